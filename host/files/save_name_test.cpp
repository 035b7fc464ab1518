/*
 * Pins down name cleaning, form decoding and temporary names by exact results. Cleaning runs as a
 * table in which each row has an input and its expected name, and the test body adds the limits
 * that hold for all rows. Length rows are built with repeat() so that the cut falls on a chosen
 * unit or byte.
 */
#include "host/files/save_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include "host/api/utf8.h"
#include "testing/row_name.h"

namespace kn::host {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct NameRow {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's label in place
// of its raw content.
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

class CleanSaveNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(CleanSaveNameTest, Cleans) {
  const std::string cleaned = cleanSaveName(GetParam().input);
  EXPECT_EQ(cleaned, GetParam().expected);
  EXPECT_LE(cleaned.size(), 255u);
  EXPECT_LE(utf8::utf16Length(cleaned), 255u);
  EXPECT_TRUE(utf8::isValid(cleaned));
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units, four bytes
const std::string kYa = "\xD1\x8F";             // я, one unit, two bytes

// Literals are split after \x7F and \x85 because the next letter would be read as another hex
// digit. In CyrillicCutToBytes 204 units fit but 404 bytes do not: 255 - 4 leaves 251 bytes, or
// 125 two-byte letters. In CutEndsInSpace the stem's 252 units end in a space, which is trimmed,
// so the result is one short of the limit.
INSTANTIATE_TEST_SUITE_P(
    Rows, CleanSaveNameTest,
    ::testing::Values(
        NameRow{"Plain", "Notes 2024.md", "Notes 2024.md"}, NameRow{"SlashAndQuestionMark", "a/b?.txt", "a_b_.txt"},
        NameRow{"EveryForbiddenPrintable", "a\"*<>|\\:b", "a_______b"},
        NameRow{"ControlCharacters",
                "a\tb\x7F"
                "c\xC2\x85"
                "d\xC2\xA0",
                "a_b_c_d\xC2\xA0"},
        NameRow{"TrailingDotsAndSpaces", "report. . .", "report"}, NameRow{"OnlyDots", "....", "file"},
        NameRow{"Empty", "", "file"}, NameRow{"DeviceWithExtension", "CON.txt", "_CON.txt"},
        NameRow{"DeviceLowerCase", "com1", "_com1"}, NameRow{"ComZeroIsNoDevice", "COM0", "COM0"},
        NameRow{"DeviceWithSuperscript", "lpt\xC2\xB2.log", "_lpt\xC2\xB2.log"},
        NameRow{"DeviceBeforeSpaces", "nul .tar.gz", "_nul .tar.gz"}, NameRow{"ConsoleDevices", "conout$", "_conout$"},
        NameRow{"DeviceIsOnlyTheWholeBase", "CONSOLE.txt", "CONSOLE.txt"},
        NameRow{"LongWithExtension", repeat("a", 297) + ".md", repeat("a", 252) + ".md"},
        NameRow{"LongWithLongExtension", repeat("a", 280) + "." + repeat("x", 20), repeat("a", 255)},
        NameRow{"LongLeadingDotIsNoExtension", "." + repeat("a", 300), "." + repeat("a", 254)},
        NameRow{"CutEndsInSpace", repeat("x", 251) + "  . y" + repeat("y", 100) + ".md", repeat("x", 251) + ".md"},
        NameRow{"CyrillicCutToBytes", repeat(kYa, 200) + ".txt", repeat(kYa, 125) + ".txt"},
        NameRow{"EmojiCutToUnitsThenBytes", repeat(kEmoji, 200) + ".md", repeat(kEmoji, 63) + ".md"},
        NameRow{"EmojiNeverSplit", "a" + repeat(kEmoji, 200), "a" + repeat(kEmoji, 63)},
        NameRow{"CyrillicExtensionKept", repeat("b", 300) + "." + repeat(kYa, 3),
                repeat("b", 248) + "." + repeat(kYa, 3)}),
    kn::testing::RowName());

TEST(DecodeFormValueTest, DecodesLikeAForm) {
  EXPECT_EQ(decodeFormValue("a+b%20c"), "a b c");
  EXPECT_EQ(decodeFormValue("%D0%AF%d0%af"), "\xD0\xAF\xD0\xAF");
  EXPECT_EQ(decodeFormValue("100%25"), "100%");
  EXPECT_EQ(decodeFormValue("%zz%4"), "%zz%4");
  // The decoded plus stays a plus, since the value is scanned once.
  EXPECT_EQ(decodeFormValue("%2B"), "+");
  EXPECT_EQ(decodeFormValue("%FFok"), "\xEF\xBF\xBDok");
}

TEST(TemporarySaveNameTest, WrapsTheNameAndStaysWithinTheLimit) {
  EXPECT_EQ(temporarySaveName("notes.md", "0a1b2c3d"), ".notes.md.0a1b2c3d.tmp");
  // The names take 255, 254 and 255 bytes, and 224 are available with this suffix. The emoji name
  // must therefore stop at 1 + 55 * 4 = 221 bytes.
  for (const std::string& name : {repeat("z", 255), repeat(kYa, 127), "q" + repeat(kEmoji, 63) + "qq"}) {
    const std::string temp = temporarySaveName(name, "0a1b2c3d");
    // Room is left for the writer's fallback suffix ("." and 16 hex).
    EXPECT_LE(temp.size() + 17, 255u);
    EXPECT_TRUE(utf8::isValid(temp));
    EXPECT_EQ(temp.substr(temp.size() - 13), ".0a1b2c3d.tmp");
    // Dropping the leading dot and the 13-byte tail leaves the shortened name, and rfind(..., 0)
    // == 0 tests that it is a prefix of the full one.
    EXPECT_EQ(name.rfind(temp.substr(1, temp.size() - 14), 0), 0u);
  }
}

}  // namespace
}  // namespace kn::host
