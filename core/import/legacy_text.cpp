#include "core/import/legacy_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <memory>
#include <optional>
#include <string_view>

#include "host/api/utf8.h"

namespace kn::core {
namespace {

// The detector's confidence runs from 0 to 100. Paragraphs of Russian in Windows-1251 or
// KOI8-R, and of Western text in Windows-1252, score 45 to 60; noise scores 20 or less.
constexpr int32_t kMinConfidence = 30;

std::optional<std::string> detectedEncoding(ByteView bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
  if (U_FAILURE(status)) return std::nullopt;
  ucsdet_setText(detector.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                 &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status)) return std::nullopt;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = ucsdet_getName(matches[i], &status);
    const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
    if (U_FAILURE(status)) return std::nullopt;
    // The bytes are known not to be UTF-8, whatever the detector guesses.
    if (std::string_view(name) == "UTF-8") continue;
    if (confidence < kMinConfidence) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> decodeAs(ByteView bytes, const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding.c_str(), &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  const auto* source = reinterpret_cast<const char*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  const int32_t needed = ucnv_toUChars(converter.get(), nullptr, 0, source, length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string text(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), needed, source, length, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return utf8::fromUtf16(text);
}

}  // namespace

DecodedText decodeTextFile(ByteView bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (utf8::isValid(raw)) return {.text = std::string(raw)};
  if (const auto encoding = detectedEncoding(bytes)) {
    if (auto text = decodeAs(bytes, *encoding)) return {.text = std::move(*text), .encoding = *encoding};
  }
  return {.text = utf8::lossy(raw), .replaced = true};
}

}  // namespace kn::core
