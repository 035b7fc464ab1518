// Base64, MD5, media types, path names, entity and percent decoding, legacy encodings,
// lower-casing.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "bridge/app_error.h"
#include "core/import/base64_lenient.h"
#include "core/import/legacy_text.h"
#include "core/import/md5.h"
#include "core/import/media_types.h"
#include "core/import/path_names.h"
#include "core/import/text_decoding.h"
#include "core/import/unicode_case.h"
#include "host/api/utf8.h"

namespace kn::core {
namespace {

// These two helpers copy byte for byte, with no change of encoding.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each base64 character adds six bits and only whole bytes come out: seven characters give 42
// bits, which are five bytes and two bits dropped.
TEST(Base64Lenient, AcceptsWrappedMixedAlphabetsAndStopsAtPadding) {
  struct Row {
    const char* input;
    std::string expected;
  } rows[] = {
      {"SGVsbG8=", "Hello"},
      {"SGVs\r\nbG8\t gV29y\nbGQ=", "Hello World"},
      {"SGVsbG8", "Hello"},                      // no padding, trailing bits dropped
      {"+/-_", std::string("\xFB\xFF\xBF", 3)},  // both alphabets
      {"SGk=ignored!*", "Hi"},                   // stops at "="
      {"", ""},
      {"Q", ""},  // six bits make no byte
  };
  for (const Row& row : rows) EXPECT_EQ(text(decodeBase64Lenient(row.input)), row.expected) << row.input;
  // A foreign character throws when it comes before any padding; the "*" after "=" in the rows
  // above is ignored.
  for (const char* bad : {"SGV*bG8=", "ab\x01", "\xC3\xA9"}) {
    EXPECT_THROW(decodeBase64Lenient(bad), MalformedDataError) << bad;
  }
}

// `text` as a legacy encoding writes it.
Bytes encoded(const std::u16string& text, const char* encoding) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(encoding, &status);
  // Four bytes per UTF-16 unit is the most GB18030 needs; the 16 spare ones leave room for the
  // terminator.
  std::string out(text.size() * 4 + 16, '\0');
  const int32_t length =
      ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                      reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // The returned length leaves the terminator out, so this drops the unused tail.
  out.resize(static_cast<std::size_t>(length));
  return bytes(out);
}

TEST(LegacyText, LongFilesAreDecodedWholeAndInOrder) {
  std::u16string russian, chinese;
  while (russian.size() < 200000)
    russian +=
        u"Привет, это заметка о поездке в горы. Взять палатку, спальник и тёплые вещи. "
        u"Маршрут проходит через перевал, ночёвка у озера.\n";
  // A character outside the BMP lands across the 65,536 code units converted at a time.
  while (chinese.size() < 65535) chinese += u"我们明天去山里旅行，晚上在湖边过夜。";
  // Every character of the phrase is one code unit, so the surrogate pair added next takes indexes
  // 65535 and 65536, one on each side of the boundary.
  chinese.resize(65535);
  chinese += u"\U00020000";
  while (chinese.size() < 140000) chinese += u"我们明天去山里旅行，晚上在湖边过夜。";
  // The text member is a reference, so the long strings are not copied into the table.
  const struct {
    const char* encoding;
    const std::u16string& text;
    const char* detected;
  } cases[] = {{"windows-1251", russian, "windows-1251"}, {"GB18030", chinese, "GB18030"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const DecodedText decoded = decodeTextFile(encoded(c.text, c.encoding));
    EXPECT_EQ(decoded.encoding, c.detected);
    EXPECT_FALSE(decoded.replaced);
    // EXPECT_EQ would print both texts, well over 100,000 characters each, on a mismatch.
    EXPECT_TRUE(decoded.text == utf8::fromUtf16(c.text)) << "decoded text differs";
  }
}

// The first digest has the bytes 00, 04 and 09, so dropping a byte's leading zero would show.
TEST(Md5, KnownDigests) {
  EXPECT_EQ(md5Hex(bytes("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex(bytes("The quick brown fox jumps over the lazy dog")), "9e107d9d372bb6826bd81d3542a419d6");
}

// Extensions can share a type, so going there and back may change the spelling: JPEG gives
// image/jpeg, which gives jpg.
TEST(MediaTypes, BothDirectionsAndCase) {
  EXPECT_EQ(mimeForPath("dir/Photo.JPEG"), "image/jpeg");
  EXPECT_EQ(mimeForPath("a.docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(mimeForPath("x.tif"), "image/tiff");
  EXPECT_EQ(mimeForPath("unknown.xyz"), "application/octet-stream");
  EXPECT_EQ(mimeForPath("noext"), "application/octet-stream");
  EXPECT_EQ(extensionForMime("image/jpeg"), "jpg");
  EXPECT_EQ(extensionForMime("IMAGE/TIFF"), "tiff");
  EXPECT_EQ(extensionForMime("audio/mpeg"), "mp3");
  EXPECT_EQ(extensionForMime("application/x-unknown"), "");
}

// Only dots in the last component count, so "a.b/file" has no extension, and of several dots the
// last one decides.
TEST(PathNames, ExtensionAndBaseName) {
  EXPECT_EQ(extensionOf("archive/.hidden"), "");
  EXPECT_EQ(extensionOf("a.b/file"), "");
  EXPECT_EQ(extensionOf("dir/Report.Q1.PDF"), "pdf");
  EXPECT_EQ(extensionOf("trailing."), "");
  EXPECT_EQ(baseName("a/b/c.txt"), "c.txt");
  EXPECT_EQ(baseName("plain"), "plain");
  EXPECT_EQ(baseName("dir/"), "");
}

// In "&&amp;;" the first "&" is followed by the unknown name "&amp" and stays; the second decodes,
// and the last ";" is plain text. A reference without its ";" is left alone too.
TEST(DecodeEntities, NamedNumericAndLeftAlone) {
  struct Row {
    const char* input;
    const char* expected;
  } rows[] = {
      {"no references", "no references"},     {"a &amp; b &lt;c&gt; &quot;&apos;", "a & b <c> \"'"},
      {"x&nbsp;y&#160;z&#xA0;", "x y z "},    {"&copy;&mdash;&laquo;&euro;&hellip;", "©—«€…"},
      {"&#65;&#x42;&#X43;&#x1F600;", "ABC😀"}, {"&#0;&bogus;&#xD800;&#x110000;", "&#0;&bogus;&#xD800;&#x110000;"},
      {"& alone &amp", "& alone &amp"},       {"&&amp;;", "&&;"},
  };
  for (const Row& row : rows) EXPECT_EQ(decodeEntities(row.input), row.expected) << row.input;
}

// Hex digits of either case work, and two escapes together can form one letter: D0 97 is U+0417.
TEST(PercentDecodeLenient, DecodesValidEscapesOnly) {
  EXPECT_EQ(percentDecodeLenient("Report%20Q1.pdf"), "Report Q1.pdf");
  EXPECT_EQ(percentDecodeLenient("%D0%97%d0%b0"), "За");
  EXPECT_EQ(percentDecodeLenient("100%"), "100%");
  EXPECT_EQ(percentDecodeLenient("50%off%20"), "50%off%20");
  EXPECT_EQ(percentDecodeLenient("%FF"), "%FF");  // not UTF-8
}

// U+0130 becomes two code points, i and U+0307, so lower-casing can lengthen a text.
TEST(LowerCaseText, AllScripts) {
  EXPECT_EQ(lowerCaseText("Работа WORK Ärger"), "работа work ärger");
  EXPECT_EQ(lowerCaseText("İ"), "i̇");  // full mapping, not the Turkish locale
}

}  // namespace
}  // namespace kn::core
