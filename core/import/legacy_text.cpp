#include "core/import/legacy_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "host/api/utf8.h"

namespace kn::core {
namespace {

// The detector's confidence runs from 0 to 100. Paragraphs of Russian in Windows-1251 or
// KOI8-R, and of Western text in Windows-1252, score 45 to 60; noise scores 20 or less.
constexpr int32_t kMinConfidence = 30;

// The detector reads every byte it is given, several times over; the start of a file
// tells its encoding as well as the whole does.
constexpr std::size_t kDetectionSampleBytes = 65536;

// UTF-16 code units converted at a time, so that a long file is never held as UTF-16.
constexpr std::size_t kConversionChunk = 65536;

std::optional<std::string> detectedEncoding(ByteView bytes) {
  bytes = bytes.first(std::min(bytes.size(), kDetectionSampleBytes));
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
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* const end = source + bytes.size();
  std::u16string chunk(kConversionChunk, u'\0');
  std::string out;
  out.reserve(bytes.size());
  std::size_t carried = 0;  // a lead surrogate whose trail comes with the next chunk
  while (true) {
    UChar* target = reinterpret_cast<UChar*>(chunk.data()) + carried;
    UChar* const targetStart = reinterpret_cast<UChar*>(chunk.data());
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, targetStart + chunk.size(), &source, end, nullptr, true, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
    std::size_t length = static_cast<std::size_t>(target - targetStart);
    carried = length > 0 && U16_IS_LEAD(chunk[length - 1]) && status == U_BUFFER_OVERFLOW_ERROR ? 1 : 0;
    length -= carried;
    out += utf8::fromUtf16(std::u16string_view(chunk.data(), length));
    if (carried) chunk[0] = chunk[length];
    if (status != U_BUFFER_OVERFLOW_ERROR) return out;
  }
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
