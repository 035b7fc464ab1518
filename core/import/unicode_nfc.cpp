/*
 * Composes non-ASCII text with ICU's NFC normalizer on a UTF-16 copy, and returns the input
 * unchanged when ICU reports an error.
 */
#include "core/import/unicode_nfc.h"

#include <unicode/unorm2.h>

#include <algorithm>

#include "host/api/utf8.h"

namespace kn::core {

std::string nfcText(std::string_view text) {
  // ASCII is already composed, and is nearly every name.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::string(text);
  const std::u16string source = utf8::toUtf16(text);
  // Composing usually shortens text, so the source length is a good first guess; the few
  // characters that expand under NFC take the overflow branch.
  std::u16string composed(source.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU does nothing when handed a failed status, so the overflow must be cleared before the
    // retry.
    status = U_ZERO_ERROR;
    const int32_t length =
        unorm2_normalize(nfc, reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                         reinterpret_cast<UChar*>(composed.data()), static_cast<int32_t>(composed.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      composed.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    composed.resize(static_cast<std::size_t>(length));
    return utf8::fromUtf16(composed);
  }
  return std::string(text);
}

}  // namespace kn::core
