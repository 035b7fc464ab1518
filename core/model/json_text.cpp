#include "core/model/json_text.h"

#include <optional>
#include <string>

namespace kn::core {
namespace {

constexpr std::string_view kReplacementEscape = "ufffd";  // after the backslash, same length

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape whose backslash is at `at`, if there is one.
std::optional<unsigned> unicodeEscape(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool isLowSurrogateEscape(std::string_view text, std::size_t at) {
  const std::optional<unsigned> unit = unicodeEscape(text, at);
  return unit && isLowSurrogate(*unit);
}

// Valid JSON holds a backslash only inside a string, where it always starts an escape, so
// walking from escape to escape never mistakes the 'u' of an escaped backslash for one. The
// text is copied only when it holds a lone surrogate.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
  std::optional<std::string> fixed;
  std::size_t at = text.find('\\');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    const std::optional<unsigned> unit = unicodeEscape(text, at);
    std::size_t next = at + 2;
    if (unit && isHighSurrogate(*unit) && isLowSurrogateEscape(text, at + 6)) {
      next = at + 12;
    } else if (unit && (isHighSurrogate(*unit) || isLowSurrogate(*unit))) {
      if (!fixed) fixed.emplace(text);
      fixed->replace(at + 1, kReplacementEscape.size(), kReplacementEscape);
      next = at + 6;
    }
    at = text.find('\\', next);
  }
  return fixed;
}

}  // namespace

nlohmann::ordered_json parseJsonText(std::string_view text) {
  if (const std::optional<std::string> fixed = withLoneSurrogatesReplaced(text)) {
    return nlohmann::ordered_json::parse(*fixed, nullptr, false);
  }
  return nlohmann::ordered_json::parse(text, nullptr, false);
}

}  // namespace kn::core
