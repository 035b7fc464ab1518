/*
 * Turns named values into text and puts them in place of their placeholders in a single pass from
 * left to right. The same values can also be read as numbers, which is how a count given as text
 * can still choose a plural form.
 */
#include "i18n/interpolate.h"

#include <charconv>

namespace kn::i18n {
namespace {

// Spelled-out ranges do not depend on the C locale, and bytes of multi-byte UTF-8 characters fall
// outside them.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string numberText(double number) {
  // Shortest round-trip form: 5.0 prints as "5", 1.5 as "1.5".
  char buffer[32];
  // The shortest form of a double takes at most 24 characters, so the buffer holds it and the
  // error code is not checked.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string Value::text() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&value_)) return std::to_string(*integer);
  return numberText(std::get<double>(value_));
}

std::optional<double> Value::number() const {
  if (const auto* integer = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*integer);
  if (const auto* real = std::get_if<double>(&value_)) return *real;
  const auto& text = std::get<std::string>(value_);
  double parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be used up: "5 files" parses as 5 but stops at the space, so it is no
  // number.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return parsed;
}

std::string interpolate(std::string_view text, const Values& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t end = open + 1;
    while (end < text.size() && isWordChar(text[end])) ++end;
    out.append(text, pos, open - pos);
    if (end > open + 1 && end < text.size() && text[end] == '}') {
      const auto found = values.find(text.substr(open + 1, end - open - 1));
      if (found != values.end()) {
        out += found->second.text();
        pos = end + 1;
        continue;
      }
    }
    // Not a placeholder with a value: keep the brace and look for the next one after it.
    out += '{';
    // Moving on by just the brace lets "{{x}}" work: the first brace is copied, then "{x}" is
    // found and filled, giving "{1}" for x = 1.
    pos = open + 1;
  }
  out.append(text, pos);
  return out;
}

}  // namespace kn::i18n
