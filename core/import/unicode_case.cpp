/*
 * Lower-cases UTF-8 text through ICU's u_strToLower on a UTF-16 copy, and hands back the input
 * unchanged when ICU fails.
 */
#include "core/import/unicode_case.h"

#include <unicode/ustring.h>

#include "host/api/utf8.h"

namespace kn::core {

std::string lowerCaseText(std::string_view text) {
  const std::u16string source = utf8::toUtf16(text);
  // Lower-casing can lengthen text: "İ" becomes "i" plus a combining dot.
  std::u16string lowered(source.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), source.data(),
                                        static_cast<int32_t>(source.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // After an overflow, length is the size ICU needs, so the second attempt fits.
      lowered.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    lowered.resize(static_cast<std::size_t>(length));
    return utf8::fromUtf16(lowered);
  }
  return std::string(text);
}

}  // namespace kn::core
