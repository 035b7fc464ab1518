#include "core/repo/bundle_links.h"

#include <functional>
#include <set>

namespace kn::core {

std::string rewriteBundleLinks(std::string_view body, const std::map<std::string, std::string>& ids) {
  if (ids.empty() || body.find(":/") == std::string_view::npos) return std::string(body);
  std::set<std::size_t, std::greater<>> lengths;
  for (const auto& [key, id] : ids) lengths.insert(key.size());
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  for (std::size_t link; (link = body.find(":/", pos)) != std::string_view::npos;) {
    const std::size_t keyStart = link + 2;
    out.append(body.substr(pos, keyStart - pos));
    pos = keyStart;
    for (std::size_t length : lengths) {
      if (keyStart + length > body.size()) continue;
      auto it = ids.find(std::string(body.substr(keyStart, length)));
      if (it == ids.end()) continue;
      out.append(it->second);
      pos = keyStart + length;
      break;
    }
  }
  out.append(body.substr(pos));
  return out;
}

}  // namespace kn::core
