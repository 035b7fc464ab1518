/*
 * Decodes UTF-8 with ICU's macros to strip white space from both ends of a text or from all of it.
 * One predicate, isTrimmedSpace, decides for every function here, so trimming, the blank test and
 * removal agree on what white space is.
 */
#include "core/repo/blank_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kn::core {
namespace {

bool isTrimmedSpace(UChar32 c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0xFEFF:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      // U8_NEXT and U8_PREV give a negative value for malformed bytes. Testing c > 0 makes those
      // count as text, so they end a trim and are kept.
      return c > 0 && u_charType(c) == U_SPACE_SEPARATOR;
  }
}

}  // namespace

std::string_view trimText(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, length, c);
    if (!isTrimmedSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    // Stepping back stops at `begin`, so the part already trimmed is not read again.
    U8_PREV(s, begin, previous, c);
    if (!isTrimmedSpace(c)) break;
    end = previous;
  }
  // The result is a view into the caller's text and lives no longer than that text.
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isBlankText(std::string_view text) { return trimText(text).empty(); }

std::string withoutWhiteSpace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string kept;
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(s, at, length, c);
    if (!isTrimmedSpace(c))
      kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  return kept;
}

}  // namespace kn::core
