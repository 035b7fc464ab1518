/*
 * Measures how much of an old note body an edit replaced, by stripping what both ends have in
 * common.
 */
#include "core/repo/body_change.h"

#include <algorithm>
#include <string>

#include "core/repo/blank_text.h"
#include "host/api/utf8.h"

namespace kn::core {

bool isLargeBodyChange(std::string_view before, std::string_view after) {
  if (isBlankText(before)) return false;
  if (isBlankText(after)) return true;
  const std::u16string a = utf8::toUtf16(before);
  const std::u16string b = utf8::toUtf16(after);
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  // The bound stops prefix and suffix from overlapping: "aaa" to "aa" gives prefix 2, suffix 0 and
  // one unit replaced. A pure insertion gives 0.
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  const std::size_t replaced = a.size() - prefix - suffix;
  return replaced >= kLargeChangeUnits || (replaced >= kSmallestLargeChangeUnits && 2 * replaced >= a.size());
}

}  // namespace kn::core
