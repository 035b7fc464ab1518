/*
 * Rates a password in stages that stop at the first finding: codePoints turns the UTF-8 into
 * characters, too few are refused, isWeak looks for guessable patterns, and a length below
 * kGoodLength gives the milder warning. The order decides the answer, so a short common word
 * reports pw.min and not pw.weak. Nothing is kept between calls.
 */
#include "sync/accounts/password_strength.h"

#include <unicode/utf8.h>

#include <set>
#include <string>
#include <vector>

namespace kn::sync {
namespace {

constexpr int kGoodLength = 12;

// Matched inside the lower-cased password.
constexpr std::u32string_view kCommonPasswords[] = {U"password", U"letmein", U"iloveyou", U"admin",    U"qwerty",
                                                    U"йцукен",   U"пароль",  U"12345678", U"123456789"};

bool isLatinOrCyrillicLower(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'а' && c <= U'я') || c == U'ё'; }
bool isLatinOrCyrillicUpper(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'А' && c <= U'Я') || c == U'Ё'; }

// Both alphabets keep lower case 0x20 above upper case, as А (U+0410) and а (U+0430); Ё (U+0401)
// lies outside that range and needs its own line.
char32_t lowered(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'А' && c <= U'Я')) return c + 0x20;
  if (c == U'Ё') return U'ё';
  return c;
}

// Malformed bytes count as one character each, so they still add length.
std::u32string codePoints(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT advances i itself and gives a negative c for an ill-formed sequence.
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

int classCount(const std::u32string& password) {
  bool lower = false, upper = false, digit = false, other = false;
  for (const char32_t c : password) {
    if (isLatinOrCyrillicLower(c)) {
      lower = true;
    } else if (isLatinOrCyrillicUpper(c)) {
      upper = true;
    } else if (c >= U'0' && c <= U'9') {
      digit = true;
    } else {
      // Spaces, punctuation and letters of other alphabets share this class; ç counts here.
      other = true;
    }
  }
  return int{lower} + int{upper} + int{digit} + int{other};
}

bool isWeak(const std::u32string& password) {
  std::u32string lower;
  for (const char32_t c : password) lower.push_back(lowered(c));
  for (const std::u32string_view common : kCommonPasswords)
    if (lower.find(common) != std::u32string::npos) return true;
  // Counted in the typed case, so a and A are two: abABabABabABabAB has four distinct characters
  // and is weak despite its length of sixteen.
  const std::set<char32_t> distinct(password.begin(), password.end());
  if (distinct.size() == 1) return true;
  if (password.size() < kGoodLength && classCount(password) < 2) return true;
  return distinct.size() < 5;
}

}  // namespace

PasswordStrength passwordStrength(std::string_view password) {
  const std::u32string characters = codePoints(password);
  if (characters.size() < kMinPasswordLength) return {.ok = false, .warning = {}, .error = "pw.min"};
  if (isWeak(characters)) return {.ok = true, .warning = "pw.weak", .error = {}};
  if (characters.size() < kGoodLength) return {.ok = true, .warning = "pw.longer", .error = {}};
  return {.ok = true, .warning = {}, .error = {}};
}

}  // namespace kn::sync
