/*
 * Turns what the user typed into an FTS5 expression in which every term must match as a prefix.
 * The query is folded as UTF-8 bytes, cut as UTF-16 so that each code point is classified whole,
 * and the kept pieces return to UTF-8 to be quoted and joined. No state is kept between calls.
 */
#include "core/store/search_query.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "host/api/utf8.h"

namespace kn::core {

namespace {

// White space as ECMAScript's \s knows it.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isSeparator(char32_t c) {
  switch (c) {
    case '"':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ':':
    case '^':
    case '+':
    case '-':
      return true;
    default:
      return isSpace(c);
  }
}

bool isLetterOrDigit(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

}  // namespace

std::string foldSearchText(std::string_view text) {
  std::string out(text);
  // The bound is i + 1 because size() - 1 would wrap on an empty string. In valid UTF-8 both lead
  // bytes occur only at the start of a character, so a pair never straddles two.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    auto lead = static_cast<unsigned char>(out[i]);
    auto next = static_cast<unsigned char>(out[i + 1]);
    if (lead == 0xD1 && next == 0x91) {  // ё -> е
      out[i] = static_cast<char>(0xD0);
      out[i + 1] = static_cast<char>(0xB5);
      ++i;
    } else if (lead == 0xD0 && next == 0x81) {  // Ё -> Е
      out[i + 1] = static_cast<char>(0x95);
      ++i;
    }
  }
  return out;
}

std::vector<std::string> searchTerms(std::string_view query) {
  const std::u16string text = utf8::toUtf16(foldSearchText(query));
  std::vector<std::string> terms;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    bool meaningful = false;
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t at = end;
      UChar32 c;
      U16_NEXT(text.data(), end, text.size(), c);
      if (isSeparator(static_cast<char32_t>(c))) {
        // U16_NEXT has already moved past the separator; stepping back keeps it out of the term.
        end = at;
        break;
      }
      meaningful = meaningful || isLetterOrDigit(static_cast<char32_t>(c));
    }
    if (end > start && meaningful)
      terms.push_back(utf8::fromUtf16(std::u16string_view(text).substr(start, end - start)));
    i = end;
    // Skip the separator that ended the piece.
    if (i < text.size()) {
      UChar32 c;
      std::size_t next = i;
      U16_NEXT(text.data(), next, text.size(), c);
      // One separator goes per round, so the loop advances even on an empty piece: in "a--b" the
      // second hyphen gives start == end and adds no term.
      if (isSeparator(static_cast<char32_t>(c))) i = next;
    }
  }
  return terms;
}

std::string searchExpression(const std::vector<std::string>& terms) {
  std::string expression;
  for (const std::string& term : terms) {
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    for (char ch : term) {
      if (ch == '"') expression += '"';
      expression += ch;
    }
    // Quoted, OR and NEAR are plain words; the star means prefix only outside the quotes.
    expression += "\"*";
  }
  return expression;
}

std::string buildSearchQuery(std::string_view query) { return searchExpression(searchTerms(query)); }

}  // namespace kn::core
