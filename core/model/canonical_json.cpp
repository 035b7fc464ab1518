/*
 * Turns a JSON tree into text by walking it recursively and appending to one string. The canonical
 * and the compact form share this walk and differ only in a flag that sorts object keys. Every
 * number, integers included, passes through a double and then through ecmaNumberText, which
 * rearranges the shortest round-trip digits into ECMAScript's layout. Non-finite and binary values
 * throw, so a caller gets either the whole text or none.
 */
#include "core/model/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "bridge/app_error.h"
#include "host/api/utf8.h"

namespace kn::core {
namespace {

using Json = nlohmann::ordered_json;

void appendString(std::string& out, std::string_view raw) {
  // Declared outside the if because raw may point into it for the rest of the function.
  std::string repaired;
  if (!utf8::isValid(raw)) {
    repaired = utf8::lossy(raw);
    raw = repaired;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) throw MalformedDataError("number is not finite");
  out += ecmaNumberText(value);
}

void appendValue(std::string& out, const Json& value, bool sortKeys) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      appendNumber(out, static_cast<double>(value.get<std::int64_t>()));
      return;
    case Json::value_t::number_unsigned:
      appendNumber(out, static_cast<double>(value.get<std::uint64_t>()));
      return;
    case Json::value_t::number_float:
      appendNumber(out, value.get<double>());
      return;
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::binary:
      throw MalformedDataError("binary value has no json text");
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        appendValue(out, element, sortKeys);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      // Holds iterators, so no member value is copied for sorting. Without sortKeys the key
      // strings stay empty and the stored order remains.
      std::vector<std::pair<std::u16string, Json::const_iterator>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        // UTF-8 byte order would differ for characters above U+FFFF, whose surrogates sort before
        // U+E000 to U+FFFF.
        members.emplace_back(sortKeys ? utf8::toUtf16(it.key()) : std::u16string(), it);
      }
      if (sortKeys) {
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [unused, it] : members) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, it.key());
        out.push_back(':');
        appendValue(out, it.value(), sortKeys);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

// The value must be finite: the text of an infinity or NaN has no exponent to find. appendNumber
// checks this before calling.
std::string ecmaNumberText(double value) {
  if (value == 0) return "0";  // also -0
  if (value < 0) return "-" + ecmaNumberText(-value);

  // Shortest round-trip digits in scientific form "d[.ddd]e±x": the digits s (k of them)
  // and the decimal exponent n with value = 0.s × 10^n, as ECMAScript names them.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus sign, so a plus is stepped over. Leading zeros do no
  // harm: "e-07" gives -7.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  // Example: 123.456 is "1.23456e+02", so digits is "123456", k is 6 and n is 3; the point goes
  // after the third digit.
  const int n = exponent + 1;

  // 1e20 has k = 1 and n = 21 and gets 20 zeros; 1e21 has n = 22 and takes the exponent form.
  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21) return digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(n);
  // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and falls through to
  // the exponent form.
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  std::string out = digits.substr(0, 1);
  if (k > 1) out += "." + digits.substr(1);
  out += n - 1 >= 0 ? "e+" : "e-";
  out += std::to_string(std::abs(n - 1));
  return out;
}

std::string canonicalJson(const nlohmann::ordered_json& value) {
  std::string out;
  appendValue(out, value, true);
  return out;
}

std::string compactJson(const nlohmann::ordered_json& value) {
  std::string out;
  appendValue(out, value, false);
  return out;
}

}  // namespace kn::core
