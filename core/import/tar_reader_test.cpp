/*
 * Builds tar archives in memory and checks what readTar makes of them: names, types, data,
 * warnings and the exception for unusable input. TarBuilder appends a header with a valid
 * checksum, the data and its padding per call, so tests chain entries, usually close them with
 * end(), and may then damage single bytes through bytes(). Since entries are aligned to 512 bytes,
 * offsets of later headers can be worked out by hand: 1024 after a first entry of 1 to 512 bytes.
 */
#include "core/import/tar_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "bridge/app_error.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using ::testing::ElementsAre;

// Builds archives header by header, the way tar writers lay them out.
class TarBuilder {
 public:
  struct Header {
    std::string name{};
    char type = '0';
    std::string prefix{};  // ustar prefix field
    bool ustar = true;
    std::optional<std::string> rawSize{};  // overrides the octal size text
    bool base256Size = false;
  };

  TarBuilder& add(const Header& h, const std::string& data) {
    std::uint8_t header[512] = {};
    std::memcpy(header, h.name.data(), std::min<std::size_t>(h.name.size(), 100));
    std::memcpy(header + 100, "0000644", 7);
    if (h.base256Size) {
      // The top bit selects the binary form; the loop fills bytes 135 down to 125, so the lowest
      // byte comes last.
      header[124] = 0x80;
      std::uint64_t size = data.size();
      for (int i = 11; i >= 1; --i, size >>= 8) header[124 + i] = static_cast<std::uint8_t>(size & 0xFF);
    } else {
      char size[13];
      // Eleven octal digits leave the field's last byte as the header's zero: 5 bytes give
      // 00000000005.
      std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
      const std::string text = h.rawSize.value_or(size);
      std::memcpy(header + 124, text.data(), std::min<std::size_t>(text.size(), 12));
    }
    header[156] = static_cast<std::uint8_t>(h.type);
    // The literal is split because "\000" would be one octal escape, not a NUL and two zeros.
    if (h.ustar)
      std::memcpy(header + 257,
                  "ustar\0"
                  "00",
                  8);
    std::memcpy(header + 345, h.prefix.data(), std::min<std::size_t>(h.prefix.size(), 155));
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : header[i];
    // Six octal digits and a NUL take 7 of the 8 bytes; the largest sum, 512 * 255 = 130560, is
    // 377000 octal and fits.
    std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
    header[155] = ' ';
    bytes_.insert(bytes_.end(), header, header + 512);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // Rounds up to a whole block: 512 + 5 bytes become 1024, while an entry without data adds no
    // padding.
    bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
    return *this;
  }
  TarBuilder& file(const std::string& name, const std::string& data) { return add({.name = name}, data); }
  TarBuilder& end() {
    bytes_.resize(bytes_.size() + 1024, 0);
    return *this;
  }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

std::string text(ByteView b) { return std::string(b.begin(), b.end()); }

std::vector<std::string> names(const TarResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.name);
  return out;
}

// The 700-byte file fills two data blocks, so finding old-style behind it also proves that padding
// is skipped.
TEST(TarReader, ReadsEntriesWithTypesAndData) {
  TarBuilder tar;
  tar.file("a.md", "hello").add({.name = "resources", .type = '5'}, "").file("resources/r1.png", std::string(700, 'x'));
  tar.add({.name = "old-style", .type = '\0'}, "v7");
  tar.end();
  const TarResult r = readTar(tar.bytes());
  ASSERT_EQ(r.entries.size(), 4u);
  EXPECT_EQ(r.entries[3].type, '0');
  EXPECT_EQ(r.entries[0].name, "a.md");
  EXPECT_EQ(r.entries[0].type, '0');
  EXPECT_EQ(text(r.entries[0].data), "hello");
  EXPECT_EQ(r.entries[1].type, '5');
  EXPECT_EQ(r.entries[2].data.size(), 700u);
  EXPECT_TRUE(r.warnings.empty());
}

// A NUL ending a long name is cut. When both an L and an x header precede a file, the PAX path
// wins, and plain keeping its own name shows that neither pending name lingers.
TEST(TarReader, UstarPrefixLongNameAndPaxPath) {
  const std::string longName(150, 'n');
  TarBuilder tar;
  tar.add({.name = "file.md", .prefix = "deep/dir"}, "1")
      .add({.name = "././@LongLink", .type = 'L'}, longName + std::string(1, '\0'))
      .file("short", "2")
      .add({.name = "././@LongLink", .type = 'L'}, "long-loses")
      .add({.name = "PaxHeader", .type = 'x'}, "20 path=pax/wins.md\n")
      .file("ignored", "3")
      .add({.name = "global", .type = 'g'}, "17 comment=hello\n")
      .file("plain", "4")
      .end();
  const TarResult r = readTar(tar.bytes());
  EXPECT_THAT(names(r), ElementsAre("deep/dir/file.md", longName, "pax/wins.md", "plain"));
}

TEST(TarReader, NonUstarHeaderIgnoresPrefixField) {
  TarBuilder tar;
  tar.add({.name = "name", .prefix = "not-a-prefix", .ustar = false}, "x").end();
  EXPECT_THAT(names(readTar(tar.bytes())), ElementsAre("name"));
}

TEST(TarReader, BadSecondChecksumKeepsFirstEntryAndNamesOffset) {
  TarBuilder tar;
  tar.file("first", std::string(512, 'a')).file("second", "b").end();
  // A leading 7 claims a sum of at least 229376, more than 512 bytes can add up to, so the match
  // must fail.
  tar.bytes()[1024 + 148] = '7';  // second header starts at 1024
  const TarResult r = readTar(tar.bytes());
  EXPECT_THAT(names(r), ElementsAre("first"));
  EXPECT_THAT(r.warnings, ElementsAre("tar: bad header checksum at offset 1024, rest of archive skipped"));
  EXPECT_THAT(readTar(tar.bytes(), i18n::Language::Ru).warnings,
              ElementsAre("tar: неверная контрольная сумма заголовка по смещению 1024, остаток архива пропущен"));
}

TEST(TarReader, BadFirstHeaderOrNothingReadableFails) {
  TarBuilder bad;
  bad.file("x", "y").end();
  bad.bytes()[0] = 'z';  // breaks the checksum
  EXPECT_APP_ERROR(readTar(bad.bytes()), MalformedDataError, "Not a valid tar archive");

  // Less than one block, so the walk never starts and the final check throws.
  const Bytes junk(100, 'j');
  EXPECT_APP_ERROR(readTar(junk), MalformedDataError, "Not a valid tar archive");
}

// Zero blocks are an end marker without entries; neither they nor empty input count as damage.
TEST(TarReader, ZeroBlocksAndEmptyInputAreAnEmptyArchive) {
  EXPECT_TRUE(readTar(Bytes(1024, 0)).entries.empty());
  EXPECT_TRUE(readTar(Bytes{}).entries.empty());
  EXPECT_TRUE(readTar(Bytes(1024, 0)).warnings.empty());
}

// 1500 is 0x05DC and needs two bytes, so reaching next depends on reading them in the right order.
TEST(TarReader, Base256SizeIsBinary) {
  TarBuilder tar;
  tar.add({.name = "big", .base256Size = true}, std::string(1500, 'q')).file("next", "n").end();
  const TarResult r = readTar(tar.bytes());
  ASSERT_THAT(names(r), ElementsAre("big", "next"));
  EXPECT_EQ(r.entries[0].data.size(), 1500u);
}

TEST(TarReader, HugeSizeFieldIsTruncationNotAllocation) {
  TarBuilder first;
  // Eleven octal sevens claim 8589934591 bytes. On the first header that throws; an oversized
  // entry after a good one, as below, only warns.
  first.add({.name = "huge", .rawSize = "77777777777"}, "").end();
  EXPECT_APP_ERROR(readTar(first.bytes()), MalformedDataError, "Not a valid tar archive");

  TarBuilder later;
  later.file("ok", "fine").add({.name = "huge", .base256Size = true}, "").end();
  // Every base-256 byte set: the largest size the field can hold.
  const std::size_t field = 1024 + 124;
  // Eight 0xFF bytes already fill 64 bits, so readSize saturates at the ninth.
  for (std::size_t i = 1; i < 12; ++i) later.bytes()[field + i] = 0xFF;
  // Keep the checksum valid so only the size is wrong.
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : later.bytes()[1024 + i];
  std::snprintf(reinterpret_cast<char*>(later.bytes().data() + 1024 + 148), 8, "%06o", sum);
  const TarResult r = readTar(later.bytes());
  EXPECT_THAT(names(r), ElementsAre("ok"));
  EXPECT_THAT(r.warnings, ElementsAre("tar: archive truncated, last entry skipped"));
}

TEST(TarReader, UnreadableSizeAndTrailingGarbageWarn) {
  TarBuilder tar;
  tar.file("ok", "1").add({.name = "bad", .rawSize = "12x"}, "").end();
  EXPECT_THAT(readTar(tar.bytes()).warnings, ElementsAre("tar: bad size at offset 1024, rest of archive skipped"));

  TarBuilder trailing;
  trailing.file("ok", "1");
  // One byte is too short for a header, and without end() no marker stops the walk before it.
  trailing.bytes().push_back('!');
  const TarResult r = readTar(trailing.bytes());
  EXPECT_THAT(names(r), ElementsAre("ok"));
  EXPECT_THAT(r.warnings, ElementsAre("tar: trailing garbage ignored"));
}

TEST(TarReader, TruncatedDataOfFirstEntryFails) {
  TarBuilder tar;
  tar.file("cut", std::string(2000, 'c'));
  // Leaves the header and 100 of the 2000 bytes it promises; as the first entry, it throws rather
  // than warns.
  tar.bytes().resize(512 + 100);
  EXPECT_APP_ERROR(readTar(tar.bytes()), MalformedDataError, "Not a valid tar archive");
}

// Names come back as stored: the reader neither resolves ".." nor strips a leading slash.
TEST(TarReader, HostilePathsStayNames) {
  TarBuilder tar;
  tar.file("../../x", "a").file("/etc/passwd", "b").end();
  EXPECT_THAT(names(readTar(tar.bytes())), ElementsAre("../../x", "/etc/passwd"));
}

}  // namespace
}  // namespace kn::core
