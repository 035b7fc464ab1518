/*
 * Turns HTML character references and %-escapes into UTF-8 text in single left-to-right passes.
 * Entity decoding works reference by reference and leaves a bad one as written, whereas percent
 * decoding is all or nothing and returns the input when anything in it is wrong. Decoded output is
 * not scanned again, so "&amp;lt;" becomes "&lt;".
 */
#include "core/import/text_decoding.h"

#include <utility>

#include "core/import/ascii.h"
#include "host/api/utf8.h"

namespace kn::core {

namespace {

constexpr std::pair<std::string_view, char32_t> kNamedEntities[] = {
    {"amp", U'&'},    {"lt", U'<'},     {"gt", U'>'},    {"quot", U'"'},   {"apos", U'\''}, {"nbsp", U' '},
    {"copy", U'©'},   {"reg", U'®'},    {"trade", U'™'}, {"hellip", U'…'}, {"mdash", U'—'}, {"ndash", U'–'},
    {"laquo", U'«'},  {"raquo", U'»'},  {"lsquo", U'‘'}, {"rsquo", U'’'},  {"ldquo", U'“'}, {"rdquo", U'”'},
    {"bull", U'•'},   {"middot", U'·'}, {"euro", U'€'},  {"deg", U'°'},    {"times", U'×'}, {"divide", U'÷'},
    {"plusmn", U'±'}, {"para", U'¶'},   {"sect", U'§'},  {"pound", U'£'},  {"yen", U'¥'},   {"cent", U'¢'},
};

// The longest reference name or number we look at; anything longer is left as written.
constexpr std::size_t kMaxReferenceLength = 16;

// Decodes the reference starting at text[0] == '&'; returns the characters consumed, or
// 0 to leave the "&" as written.
std::size_t decodeReference(std::string_view text, std::string& out) {
  // The window holds "&", 16 characters and ";", so a stray "&" in a long text costs a short
  // search, not one to the end.
  const auto semicolon = text.substr(0, kMaxReferenceLength + 2).find(';', 1);
  if (semicolon == std::string_view::npos || semicolon == 1) return 0;
  const std::string_view body = text.substr(1, semicolon - 1);
  if (body[0] != '#') {
    for (const auto& [name, character] : kNamedEntities) {
      if (name == body) {
        appendUtf8(out, character);
        return semicolon + 1;
      }
    }
    return 0;
  }
  const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (hex ? !isHexDigit(c) : !isAsciiDigit(c)) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(hex ? hexValue(c) : c - '0');
    // Checked after each digit, so value cannot overflow however many digits follow.
    if (value > 0x10FFFF) return 0;
  }
  // UTF-8 has no form for the surrogates, D800 to DFFF, so such numbers stay as written.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  appendUtf8(out, value == 160 ? U' ' : static_cast<char32_t>(value));
  return semicolon + 1;
}

}  // namespace

// The first byte's high bits give the length, and each later byte carries six bits: U+20AC becomes
// E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decodeEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      // decodeReference appends only when it succeeds; on 0 the "&" is copied as plain text and
      // the scan resumes one character later.
      if (const std::size_t used = decodeReference(text.substr(i), out)) {
        i += used;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string percentDecodeLenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // One bad escape undoes all: "50%off%20" comes back whole, its valid %20 included, because
    // "of" is not hex.
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::string(text);
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  // A character may span several escapes, so validity can only be judged once all bytes are
  // joined.
  return utf8::isValid(out) ? out : std::string(text);
}

}  // namespace kn::core
