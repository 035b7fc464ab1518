/*
 * Exercises the ZIP reader, the entry-by-entry archive and the writer. ZipBuilder lays out
 * archives from entry descriptions, so a test can set a wrong size, a foreign name encoding or an
 * unknown method; failureOf turns the reader's exceptions into text that is matched by substring.
 * Tests that corrupt bytes rely on the builder's fixed layout: local records first, then the
 * central directory, then an end record with a seven-byte comment. Writer tests read their output
 * back, and one hands it to the installed unzip tools.
 */
#include "core/import/zip_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "bridge/app_error.h"
#include "core/import/zip_format.h"
#include "testing/temp_dir.h"

namespace kn::core {
namespace {

using namespace zipformat;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Negative window bits give a raw DEFLATE stream without the zlib header and trailer, which is how
// ZIP stores it. The buffer has deflateBound bytes, so a single Z_FINISH call completes the
// stream; total_out then trims the slack.
Bytes rawDeflate(const Bytes& data) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, data.size()));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Lays out an archive record by record, so tests can write what other tools write
// (and what hostile files claim).
class ZipBuilder {
 public:
  // The defaults describe an honest stored entry. Tests fill it with designated initializers,
  // which must follow the declaration order, so reordering fields breaks them.
  struct Entry {
    std::string rawName;  // bytes as stored
    Bytes data;
    bool deflate = false;
    bool utf8Flag = false;
    bool zip64Sizes = false;                     // sizes in a ZIP64 extra field of the central record
    std::optional<std::uint32_t> claimedSize{};  // a lying uncompressed size
    std::uint16_t method = 0xFFFF;               // overrides the method when set
    Bytes extra{};                               // more extra fields of the central record
  };

  ZipBuilder& add(Entry e) {
    entries_.push_back(std::move(e));
    return *this;
  }

  // Local records go straight to `out` while the matching central records collect in `central`,
  // which is appended once every local offset is known.
  Bytes build() const {
    Bytes out;
    Bytes central;
    for (const Entry& e : entries_) {
      const Bytes payload = e.deflate ? rawDeflate(e.data) : e.data;
      const std::uint16_t method = e.method != 0xFFFF ? e.method : e.deflate ? kMethodDeflate : kMethodStored;
      const std::uint16_t flags = e.utf8Flag ? kFlagUtf8Name : 0;
      // The checksum covers the real uncompressed data, so an entry with a claimed size or an
      // overridden method still carries the right CRC and fails only for the reason under test.
      const auto crc = static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
      const std::uint32_t original = e.claimedSize.value_or(static_cast<std::uint32_t>(e.data.size()));
      const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
      put32(out, kLocalHeader);
      put16(out, 20);
      put16(out, flags);
      put16(out, method);
      put32(out, 0);
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(payload.size()));
      // The local header keeps 32-bit sizes even for a ZIP64 entry; the reader takes sizes from
      // the central record and only the name and extra lengths from here.
      put32(out, original);
      put16(out, static_cast<std::uint16_t>(e.rawName.size()));
      put16(out, 0);
      out.insert(out.end(), e.rawName.begin(), e.rawName.end());
      out.insert(out.end(), payload.begin(), payload.end());

      put32(central, kCentralHeader);
      put16(central, 45);
      put16(central, 45);
      put16(central, flags);
      put16(central, method);
      put32(central, 0);
      put32(central, crc);
      // All ones in a 32-bit size tells the reader to take the value from the ZIP64 extra field
      // instead.
      put32(central, e.zip64Sizes ? kMax32 : static_cast<std::uint32_t>(payload.size()));
      put32(central, e.zip64Sizes ? kMax32 : original);
      put16(central, static_cast<std::uint16_t>(e.rawName.size()));
      // an unrelated extra field first
      put16(central, static_cast<std::uint16_t>((e.zip64Sizes ? 4 + 16 + 4 : 4) + e.extra.size()));
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      put32(central, 0);
      put32(central, offset);
      central.insert(central.end(), e.rawName.begin(), e.rawName.end());
      if (e.zip64Sizes) {
        put16(central, 0x5455);  // extended timestamp, skipped by the reader
        put16(central, 0);
        put16(central, kZip64ExtraId);
        // Two 8-byte sizes. The offset is left out because its 32-bit field below kMax32 already
        // holds the real value.
        put16(central, 16);
        // Original size precedes compressed size, the order in which the reader consumes them.
        put64(central, original);
        put64(central, payload.size());
      } else {
        put16(central, 0x5455);
        put16(central, 0);
      }
      central.insert(central.end(), e.extra.begin(), e.extra.end());
    }
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, kEndOfCentralDirectory);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    // With a 7-byte comment the end record does not start 22 bytes before the end, so the reader
    // has to search backwards for it. Tests that locate it by hand subtract 22 + 7.
    put16(out, 7);
    out.insert(out.end(), {'c', 'o', 'm', 'm', 'e', 'n', 't'});
    return out;
  }

 private:
  std::vector<Entry> entries_;
};

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Only MalformedDataError is turned into text; any other exception escapes and fails the test. The
// fallback text contains none of the expected messages, so an archive that reads without error
// cannot pass as damaged.
std::string failureOf(const Bytes& zip, const ZipFilter& filter = {}, const ZipLimits& limits = {}) {
  try {
    readZip(zip, filter, limits);
  } catch (const MalformedDataError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(ZipReader, ReadsStoredDeflateAndZip64Entries) {
  // The 5003 bytes are mostly one repeated letter, so the deflated payload is far shorter than the
  // recorded size and the two sizes cannot be swapped unnoticed.
  const Bytes text = bytesOf(std::string(5000, 'a') + "end");
  const Bytes zip =
      ZipBuilder()
          .add({.rawName = "stored.txt", .data = bytesOf("plain")})
          .add({.rawName = "dir/deflated.md", .data = text, .deflate = true})
          .add({.rawName = "big.bin", .data = bytesOf("zip64 sized"), .deflate = true, .zip64Sizes = true})
          .build();
  const auto files = readZip(zip);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "stored.txt");
  EXPECT_EQ(textOf(files[0].data), "plain");
  EXPECT_EQ(files[1].name, "dir/deflated.md");
  EXPECT_EQ(files[1].data, text);
  EXPECT_EQ(textOf(files[2].data), "zip64 sized");
}

// An Info-ZIP Unicode Path extra field naming the entry whose stored name is `rawName`.
Bytes unicodePathField(std::string_view rawName, std::string_view utf8Name, int crcDelta = 0) {
  // A nonzero crcDelta makes the field's checksum disagree with rawName, as if the entry had been
  // renamed after the field was written.
  Bytes field;
  put16(field, kUnicodePathExtraId);
  // The 5 counts the version byte and the 4-byte CRC in front of the name.
  put16(field, static_cast<std::uint16_t>(5 + utf8Name.size()));
  field.push_back(1);
  put32(field,
        static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(rawName.data()), static_cast<uInt>(rawName.size())) + crcDelta));
  field.insert(field.end(), utf8Name.begin(), utf8Name.end());
  return field;
}

// Each case removes one more hint about the encoding. The cp866 bytes start with 0x87, which
// cannot begin a UTF-8 character, so without a matching path field every byte becomes its own
// character: 0x87 turns into C2 87. In "caf\xE9.txt" the E9 would need two continuation bytes but
// is followed by a dot, so it becomes C3 A9.
TEST(ZipReader, NamesAreUtf8WhereAnyMarkSaysSoElseOneCharacterPerByte) {
  const std::string utf8Name = "Заметка.md";
  const std::string cp866Name = "\x87\xA0\xAC\xA5\xE2\xAA\xA0.md";  // the same name as an MS-DOS tool writes it
  struct Case {
    const char* what;
    ZipBuilder::Entry entry;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"flag", {.rawName = utf8Name, .data = {}, .utf8Flag = true}, utf8Name},
      {"valid UTF-8 without the flag, as the Linux zip command writes", {.rawName = utf8Name, .data = {}}, utf8Name},
      {"Unicode Path field",
       {.rawName = cp866Name, .data = {}, .extra = unicodePathField(cp866Name, utf8Name)},
       utf8Name},
      {"Unicode Path field of another name",
       {.rawName = cp866Name, .data = {}, .extra = unicodePathField(cp866Name, utf8Name, 1)},
       "\xC2\x87\xC2\xA0\xC2\xAC\xC2\xA5\xC3\xA2\xC2\xAA\xC2\xA0.md"},
      {"no mark and not UTF-8", {.rawName = "caf\xE9.txt", .data = {}}, "caf\xC3\xA9.txt"},
  };
  for (const Case& c : cases) {
    // A fresh archive holding a single entry keeps one case's name from affecting another's.
    const auto files = readZip(ZipBuilder().add(c.entry).build());
    ASSERT_EQ(files.size(), 1u) << c.what;
    EXPECT_EQ(files[0].name, c.expected) << c.what;
  }
}

TEST(ZipReader, FilterSeesSizesBeforeInflatingAndSkips) {
  const Bytes zip = ZipBuilder()
                        .add({.rawName = "keep.txt", .data = bytesOf("k")})
                        .add({.rawName = "skip.bin", .data = Bytes(4096, 7), .deflate = true})
                        .build();
  // Records what the filter is told, to prove that it is also called for the entry it refuses,
  // with the real recorded size.
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  const auto files = readZip(zip, [&](const ZipEntryInfo& info) {
    seen.emplace_back(info.name, info.originalSize);
    return info.originalSize < 100;
  });
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, std::uint64_t>{"keep.txt", 1},
                                std::pair<std::string, std::uint64_t>{"skip.bin", 4096}));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "keep.txt");
}

// The second "a" replaces the data at index 0 instead of adding a third file, so the order stays
// a, b.
TEST(ZipReader, RepeatedNameKeepsFirstPlaceAndLastBytes) {
  const Bytes zip = ZipBuilder()
                        .add({.rawName = "a", .data = bytesOf("old")})
                        .add({.rawName = "b", .data = bytesOf("b")})
                        .add({.rawName = "a", .data = bytesOf("new")})
                        .build();
  const auto files = readZip(zip);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a");
  EXPECT_EQ(textOf(files[0].data), "new");
}

// Names must come back byte for byte, with no path cleaning; a caller that writes files has to
// deal with ".." and leading slashes itself.
TEST(ZipReader, HostileNamesAreOnlyNames) {
  const Bytes zip = ZipBuilder()
                        .add({.rawName = "../../x", .data = bytesOf("1")})
                        .add({.rawName = "/etc/passwd", .data = bytesOf("2")})
                        .build();
  const auto files = readZip(zip);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "../../x");
  EXPECT_EQ(files[1].name, "/etc/passwd");
}

TEST(ZipReader, BombIsBoundedByItsRecordedSizeAndTheTotal) {
  // 8 MiB of zeros deflate to about 8 KiB; the entry claims to hold only 1 KiB.
  const Bytes zeros(8u << 20, 0);
  const Bytes liar = ZipBuilder().add({.rawName = "bomb", .data = zeros, .deflate = true, .claimedSize = 1024}).build();
  // The output buffer holds the claimed 1024 bytes. Once it is full the reader offers one more
  // byte of room, and the stream writing into it gives the lie away.
  EXPECT_THAT(failureOf(liar), HasSubstr("bomb inflates beyond its recorded size"));

  const Bytes honest = ZipBuilder().add({.rawName = "bomb", .data = zeros, .deflate = true}).build();
  // Zeros are as dense as DEFLATE gets, so the buffer bounded by its ratio still fits them.
  EXPECT_EQ(readZip(honest).at(0).data, zeros);
  // The limit of 1048576 is compared with the recorded 8388608 bytes before the entry is inflated.
  EXPECT_THAT(failureOf(honest, {}, ZipLimits{.maxTotalBytes = 1u << 20}), HasSubstr("exceeds 1048576 bytes"));
  // A filter that refuses by size never inflates it.
  EXPECT_TRUE(readZip(honest, [](const ZipEntryInfo& i) { return i.originalSize <= 1u << 20; }).empty());
}

TEST(ZipReader, DamagedArchivesFailWithClearMessages) {
  // A single deflated entry at offset 0 keeps the byte positions below easy to compute; several
  // cases capture it by reference and copy it before changing anything.
  const Bytes good =
      ZipBuilder().add({.rawName = "n.md", .data = bytesOf(std::string(3000, 'z')), .deflate = true}).build();
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return Bytes{}; }, "end of central directory not found"},
      {"not a zip", [] { return bytesOf(std::string(100, 'x')); }, "end of central directory not found"},
      {"truncated at the end", [&] { return Bytes(good.begin(), good.end() - 10); },
       "end of central directory not found"},
      {"cut inside the data",
       [&] {
         // Keep the end record but drop bytes in front of it: offsets now point wrong.
         Bytes cut(good.begin() + 20, good.end());
         // The end record is intact, and its offset plus size still fits in the shortened bytes,
         // so the range check passes. The directory now starts 20 bytes earlier than recorded, and
         // reading fails at the first record's signature.
         return cut;
       },
       "truncated central directory"},
      {"checksum",
       [&] {
         Bytes b = good;
         b[14] ^= 0xFF;  // the local CRC is not used; corrupt the central one
         // The end record starts 22 + 7 bytes from the end, and its field at 16 holds the offset
         // of the central directory.
         const std::size_t cd = read32(b, b.size() - 22 - 7 + 16);
         // The entry's CRC is at offset 16 of its central record.
         b[cd + 16] ^= 0xFF;
         return b;
       },
       "checksum mismatch in n.md"},
      {"corrupt deflate",
       [&] {
         Bytes b = good;
         // The payload begins after the 30-byte local header and the 4-byte name "n.md". A first
         // byte of 0xFF selects the reserved DEFLATE block type, which zlib rejects at once.
         for (std::size_t i = 30 + 4; i < 30 + 4 + 8; ++i) b[i] = 0xFF;
         return b;
       },
       "n.md"},
      {"unsupported method",
       [] { return ZipBuilder().add({.rawName = "x", .data = bytesOf("1"), .method = 14}).build(); },
       "unsupported compression method 14 in x"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(failureOf(c.make()), HasSubstr(c.message)) << c.name;
  }
}

// Checking an entry is how a reader learns of damage without holding the data, and an
// entry inflated later is read without its archive: both must find every damage
// inflating finds, and nothing else.
TEST(ZipArchive, CheckingOrInflatingLaterFindsWhatInflatingFinds) {
  // 200004 bytes need more than three of the 65536-byte windows that check uses, so its running
  // checksum has to carry over from one window to the next.
  const Bytes text = bytesOf(std::string(200000, 'z') + "tail");
  Bytes badCrc = ZipBuilder().add({.rawName = "crc", .data = text, .deflate = true}).build();
  // Flips the low CRC byte in the central record, found as in the damage test above; the data
  // itself stays intact, so nothing but the checksum can fail.
  badCrc[read32(badCrc, badCrc.size() - 22 - 7 + 16) + 16] ^= 0xFF;
  // "claims less" overruns its recorded 1000 bytes, "claims more" ends at 200004 of 300000, and
  // the stored entry fails before its data is looked at, because stored sizes must be equal.
  // "empty" covers a stream that yields no bytes at all.
  const Bytes zip = ZipBuilder()
                        .add({.rawName = "deflated", .data = text, .deflate = true})
                        .add({.rawName = "stored", .data = text})
                        .add({.rawName = "empty", .data = {}, .deflate = true})
                        .add({.rawName = "claims less", .data = text, .deflate = true, .claimedSize = 1000})
                        .add({.rawName = "claims more", .data = text, .deflate = true, .claimedSize = 300000})
                        .add({.rawName = "stored claims less", .data = text, .claimedSize = 1000})
                        .build();
  // Gives the three ways of reading a common result that can be compared: the exact message, or
  // "ok" when nothing was thrown.
  auto outcome = [](const std::function<void()>& work) -> std::string {
    try {
      work();
    } catch (const MalformedDataError& e) {
      return e.what();
    }
    return "ok";
  };
  // The cases refer to the archives by reference, so zip and badCrc must outlive the loop.
  const struct {
    const Bytes& archive;
    std::size_t index;
    const char* expected;
  } cases[] = {
      {zip, 0, "ok"},
      {zip, 1, "ok"},
      {zip, 2, "ok"},
      {zip, 3, "claims less inflates beyond its recorded size"},
      {zip, 4, "claims more does not match its recorded size"},
      {zip, 5, "stored claims less does not match its recorded size"},
      {badCrc, 0, "checksum mismatch in crc"},
  };
  for (const auto& c : cases) {
    const ZipArchive archive(c.archive);
    SCOPED_TRACE(archive.info(c.index).name);
    EXPECT_EQ(outcome([&] { archive.check(c.index); }), c.expected);
    EXPECT_EQ(outcome([&] { archive.inflate(c.index); }), c.expected);
    // The second pair of parentheses runs the returned function. Making it can throw too, so both
    // steps belong inside the lambda.
    EXPECT_EQ(outcome([&] { archive.inflateLater(c.index)(); }), c.expected);
  }
  std::function<Bytes()> later;
  {
    const Bytes copy = zip;
    // The temporary archive dies at the end of this statement and `copy` at the closing brace, so
    // the call below succeeds only if the function owns its input.
    later = ZipArchive(copy).inflateLater(0);
  }
  EXPECT_EQ(later(), text);  // the archive and its bytes are gone by now
}

// Covers repetitive, non-ASCII, empty and poorly compressible entries in one archive.
TEST(ZipWriter, RoundTripsThroughTheReader) {
  const std::vector<ZipFile> files = {
      {"_resources/p.png", Bytes(3000, 0x42)},
      {"Notes/Заметка.md", bytesOf("---\ntitle: \"x\"\n---\n\nbody")},
      {"empty.txt", {}},
      {"random.bin",
       [] {
         Bytes b(2048);
         std::uint32_t x = 12345;
         // A linear congruential generator with a fixed start gives the same noisy bytes on every
         // run; bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
         for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
         return b;
       }()},
  };
  const Bytes zip = writeZip(files);
  const auto back = readZip(zip);
  ASSERT_EQ(back.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(back[i].name, files[i].name);
    EXPECT_EQ(back[i].data, files[i].data) << files[i].name;
  }
  // Compressible data is deflated; the UTF-8 flag is set only on the non-ASCII name.
  EXPECT_LT(zip.size(), 3000u + 2048u);
  // Written archives are expected to have no comment, so the end record is exactly the last 22
  // bytes.
  const std::size_t cd = read32(zip, zip.size() - 22 + 16);
  EXPECT_EQ(read16(zip, cd + 8) & kFlagUtf8Name, 0);
  // Skips the first record's fixed part and name. This lands on the second record only while the
  // first has no extra field or comment.
  const std::size_t second = cd + kCentralHeaderSize + files[0].name.size();
  EXPECT_NE(read16(zip, second + 8) & kFlagUtf8Name, 0);
}

// What a program's standard output holds once it has ended.
std::string outputOf(const std::string& command) {
  std::string out;
  // A failed popen leaves the result empty, just like a command that prints nothing. The exit
  // status is ignored and standard error is not captured.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(ZipWriter, DebianUnzipShowsNonAsciiNamesAndUnixModes) {
  // The shell prints the path of unzip when it exists and nothing otherwise.
  if (outputOf("command -v unzip").empty()) GTEST_SKIP() << "unzip is not installed";
  const kn::testing::TempDir dir;
  const std::string path = (dir.path() / "export.zip").string();
  const Bytes zip = writeZip({{"Блокнот/Заметка.md", bytesOf("текст")}, {"plain.md", bytesOf("x")}});
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before unzip opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::ssize(zip));
  // The UTF-8 locale lets unzip print the Cyrillic name as it is, whatever locale the test runs
  // in.
  const std::string listing = outputOf("LC_ALL=C.UTF-8 unzip -l '" + path + "'");
  EXPECT_THAT(listing, HasSubstr("Блокнот/Заметка.md")) << listing;
  const std::string details = outputOf("LC_ALL=C.UTF-8 zipinfo '" + path + "'");
  // zipinfo prints the Unix permissions, then the version and system recorded as the entry's
  // maker.
  EXPECT_THAT(details, HasSubstr("-rw-r--r--  2.0 unx")) << details;
}

TEST(ZipWriter, ManyEntriesUseZip64Records) {
  std::vector<ZipFile> files;
  // 70000 is more than the 65535 that the end record's 16-bit count can hold.
  for (int i = 0; i < 70000; ++i) files.push_back({"f" + std::to_string(i), {}});
  const Bytes zip = writeZip(files);
  // The field at 10 is the total entry count; all ones there means that the real number is in the
  // ZIP64 end record.
  EXPECT_EQ(read16(zip, zip.size() - 22 + 10), kMax16);
  const auto back = readZip(zip);
  ASSERT_EQ(back.size(), 70000u);
  // The last name shows that the count was not cut to 16 bits and that the order held.
  EXPECT_EQ(back.back().name, "f69999");
}

}  // namespace
}  // namespace kn::core
