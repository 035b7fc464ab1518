/*
 * Pins down the sniffer's answer for small inputs and the exact wording of the mismatch message in
 * both languages. The inputs are archives made by writeZip or hand-made bytes that carry little
 * more than the signature under test. Messages are compared whole, so a changed quote mark, hint
 * or space in the tables fails here.
 */
#include "core/import/file_kind.h"

#include <gtest/gtest.h>

#include "core/import/zip_archive.h"

namespace kn::core {
namespace {

// A plain literal ends at its first NUL on the way in, so the empty ZIP row builds its string with
// explicit lengths: 4 signature bytes and 18 zeros, the 22 bytes of an end record.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Without the marker at offset 257 the zero bytes would make this "unknown", so a "tar" answer can
// only come from the marker.
Bytes tarLike() {
  Bytes b(1024, 0);
  std::copy_n("ustar", 5, b.begin() + 257);
  return b;
}

// "PK but short" has three bytes, fails the four-byte minimum and becomes "unknown" through its
// control byte 03. The escape character, 27, is refused in the same way, while tab and CR LF leave
// the Markdown row as text.
TEST(SniffKind, Table) {
  struct Row {
    const char* name;
    Bytes input;
    const char* kind;
  } rows[] = {
      {"zip local header", writeZip({{"a", {}}}), "zip"},
      {"empty zip", bytes(std::string("PK\x05\x06", 4) + std::string(18, '\0')), "zip"},
      {"PK but short", bytes("PK\x03"), "unknown"},
      {"PK then text", bytes("PK is a name"), "text"},
      {"gzip", bytes("\x1F\x8B\x08"), "gzip"},
      {"tar", tarLike(), "tar"},
      {"bom xml enex", bytes("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE en-export><en-export>"), "enex"},
      {"en-export first, any case", bytes("  \n<EN-EXPORT>"), "enex"},
      {"plain xml", bytes("<?xml version=\"1.0\"?><root/>"), "xml"},
      {"doctype html", bytes("<!doctype html><html>"), "xml"},
      {"markdown", bytes("# Title\n\nText\twith tab\r\n"), "text"},
      {"empty", Bytes{}, "text"},
      {"binary", Bytes{0x00, 0x01, 0x02, 'a'}, "unknown"},
      {"escape char", bytes("abc\x1B[0m"), "unknown"},
  };
  for (const Row& row : rows) EXPECT_EQ(sniffKind(row.input), row.kind) << row.name;
}

// The declaration takes 21 characters, so the tag starts at offset 5021, past the 4096 bytes
// searched.
TEST(SniffKind, EnExportBeyondTheWindowIsPlainXml) {
  std::string doc = "<?xml version=\"1.0\"?>" + std::string(5000, ' ') + "<en-export>";
  EXPECT_EQ(sniffKind(bytes(doc)), "xml");
}

// The "de" row shows that a language other than "en" gets Russian, and the rows with an empty name
// start with the generic word for a file. The "md" row passes binary bytes and still expects no
// message, since that import has no entry to check against.
TEST(KindMismatchMessage, Sentences) {
  const Bytes zip = writeZip({{"a.md", bytes("x")}});
  const Bytes enex = bytes("<?xml version=\"1.0\"?><en-export></en-export>");
  struct Row {
    const char* importKind;
    Bytes input;
    const char* fileName;
    const char* language;
    std::optional<std::string> expected;
  } rows[] = {
      {"jex", zip, "notes.zip", "en",
       "“notes.zip”: this is a ZIP archive, but a Joplin export (.jex) is needed. If it contains Markdown files, use "
       "“Markdown (.zip)”."},
      {"jex", zip, "notes.zip", "ru",
       "«notes.zip»: это ZIP-архив, а нужен экспорт Joplin (.jex). Если внутри Markdown-файлы, используйте «Markdown "
       "(.zip)»."},
      {"mdzip", tarLike(), "", "en",
       "The file: this is a JEX archive (Joplin), but a ZIP archive with Markdown is needed. Use “Joplin (.jex)”."},
      {"enex", bytes("\x1F\x8B"), "", "de", "Файл: это сжатый gzip-файл, а нужен экспорт Evernote (.enex)."},
      {"mdzip", enex, "a.enex", "en",
       "“a.enex”: this is an Evernote export (.enex), but a ZIP archive with Markdown is needed. Use “Evernote "
       "(.enex)”."},
      {"enex", Bytes{0, 1}, "x.bin", "en",
       "“x.bin”: this is a binary file of unknown format, but an Evernote export (.enex) is needed."},
      {"jex", tarLike(), "a.jex", "en", std::nullopt},
      {"mdzip", zip, "a.zip", "ru", std::nullopt},
      {"enex", enex, "a.enex", "en", std::nullopt},
      {"md", Bytes{0, 1, 2}, "a.md", "en", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kindMismatchMessage(row.importKind, row.input, row.fileName, row.language), row.expected)
        << row.importKind << " " << row.fileName << " " << row.language;
  }
}

}  // namespace
}  // namespace kn::core
