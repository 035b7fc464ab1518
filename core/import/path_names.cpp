/*
 * Takes "/"-separated names apart by searching from the right for the last slash or dot.
 */
#include "core/import/path_names.h"

#include "core/import/ascii.h"

namespace kn::core {

std::string baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extensionOf(std::string_view path) {
  const std::string name = baseName(path);
  const auto dot = name.rfind('.');
  // A dot at index 0 of the base name starts a hidden name, not an extension; a dot at the end
  // passes and gives an empty one.
  if (dot == std::string::npos || dot == 0) return {};
  return asciiLower(std::string_view(name).substr(dot + 1));
}

bool endsWithShortExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return false;
  for (char c : ext) {
    if (!isAsciiAlnum(c)) return false;
  }
  return true;
}

}  // namespace kn::core
