/*
 * Checks the Markdown import on data built in memory: loose files go through readFiles, archives
 * are packed by writeZip and handed to readMarkdownZip, and the resulting bundle is compared field
 * by field. Many expected lists are compared whole, so the order of notebooks, tags and warnings
 * is tested along with their content. Several archive tests patch a few bytes of the central
 * directory after packing, which makes one chosen entry damaged or oversized while the others stay
 * readable. The tests share helpers but no state.
 */
#include "core/import/markdown_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/import/import_test_support.h"
#include "core/import/zip_archive.h"
#include "core/import/zip_format.h"
#include "core/model/item.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using import_test::bytesOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Entries keep the order of the pairs, and the default RepeatedPaths::Replace applies, so of two
// pairs with the same path the later one wins. The language is fixed to English so that warnings
// can be compared literally.
ImportBundle readFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<MarkdownEntry> entries;
  for (const auto& [path, text] : files) entries.push_back({path, bytesOf(text)});
  return readMarkdownFiles(std::move(entries), i18n::Language::En);
}

// Keys keep the bundle's order, so an ElementsAre on the result also checks that a parent folder
// comes before its children.
std::vector<std::string> notebookKeys(const ImportBundle& bundle) {
  std::vector<std::string> keys;
  for (const BundleNotebook& notebook : bundle.notebooks) keys.push_back(notebook.key);
  return keys;
}

// Only folders that lead to a note become notebooks: "vault" is there as the parent of
// "vault/Notes" although it holds no note itself, while "vault/img" gives none. The image no note
// embeds is dropped without a warning.
TEST(MarkdownZip, VaultWithIgnoredFoldersAndAnEmbeddedImage) {
  const Bytes zip = writeZip({{"vault/.obsidian/app.json", bytesOf("{}")},
                              {"vault/Notes/a.md", bytesOf("Look ![[p.png]] here")},
                              {"vault/img/p.png", bytesOf("PNG")},
                              {"vault/img/unused.png", bytesOf("UNUSED")},
                              {"__MACOSX/vault/._a.md", bytesOf("junk")},
                              {"vault/.DS_Store", bytesOf("junk")}});
  const ImportBundle bundle = readMarkdownZip(zip, i18n::Language::En);
  EXPECT_THAT(notebookKeys(bundle), ElementsAre("vault", "vault/Notes"));
  EXPECT_EQ(bundle.notebooks[0].parentKey, std::nullopt);
  EXPECT_EQ(bundle.notebooks[1].parentKey, "vault");
  EXPECT_EQ(bundle.notebooks[1].title, "Notes");
  ASSERT_EQ(bundle.notes.size(), 1u);
  EXPECT_EQ(bundle.notes[0].notebookKey, "vault/Notes");
  EXPECT_EQ(bundle.notes[0].title, "a");
  // The embed gives only a file name, yet the link carries the full archive path, because that
  // path is the resource key the link must match.
  EXPECT_EQ(bundle.notes[0].body, "Look ![](:/vault/img/p.png) here");
  ASSERT_EQ(bundle.resources.size(), 1u);
  EXPECT_EQ(bundle.resources[0].key, "vault/img/p.png");
  EXPECT_EQ(bundle.resources[0].filename, "p.png");
  EXPECT_EQ(bundle.resources[0].mime, "image/png");
  // Left in the archive until the import stores it.
  EXPECT_THAT(bundle.resources[0].data, IsEmpty());
  // The size is known before anything is stored, while the content has to be fetched through read;
  // a caller that looks only at data would see an empty attachment.
  EXPECT_EQ(bundle.resources[0].byteCount(), 3);
  ASSERT_TRUE(bundle.resources[0].read);
  EXPECT_EQ(bundle.resources[0].read(), bytesOf("PNG"));
  EXPECT_THAT(bundle.warnings, IsEmpty());
}

// One row of the link table: the body goes into notes/a.md beside the four other files set up in
// the test, so every expected path refers to that fixed set.
struct LinkCase {
  const char* name;
  const char* body;  // of notes/a.md
  const char* expected;
  // The whole list in order; an empty one demands that the body causes no warning at all.
  std::vector<std::string> warnings;
};

class MarkdownLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MarkdownLinks, Rewrite) {
  const LinkCase& c = GetParam();
  // Two files are called p.png on purpose. A link by bare name is expected to reach
  // other/img/p.png, which is passed last but sorts before vault/img/p.png, so the choice does not
  // follow the order of input.
  const ImportBundle bundle = readFiles({{"notes/a.md", c.body},
                                         {"vault/img/p.png", "PNG"},
                                         {"docs/Report Q1.pdf", "PDF"},
                                         {"notes/b.md", "other note"},
                                         {"other/img/p.png", "PNG2"}});
  // Notes come out in path order, which puts notes/a.md before notes/b.md.
  EXPECT_EQ(bundle.notes.at(0).body, c.expected);
  EXPECT_EQ(bundle.warnings, c.warnings);
}

// The rows fix how far a lookup may loosen. Folders in a Markdown link must match the end of a
// real path, so ../pics/p.png is reported missing, while [[pics/p.png]] falls back to the file
// name alone; a link that climbs above the top, ../../../p.png, falls back the same way. A target
// that is not found stays in the body as written, but its warning shows it decoded, with a space
// for %20. A missing target with an unknown extension gives no warning, and links to notes, URLs
// and anchors stay untouched.
INSTANTIATE_TEST_SUITE_P(
    Rows, MarkdownLinks,
    ::testing::Values(
        LinkCase{"WikiSizeAlias", "![[p.png|300]]", "![](:/other/img/p.png)", {}},
        LinkCase{"WikiLinkAlias", "[[vault/img/p.png|Plan]]", "[Plan](:/vault/img/p.png)", {}},
        LinkCase{
            "WikiPathSuffix", "[[img/p.png]] [[P.PNG#x]]", "[p.png](:/other/img/p.png) [p.png](:/other/img/p.png)", {}},
        LinkCase{"WikiToNoteStays", "[[b]] [[b.md]]", "[[b]] [[b.md]]", {}},
        LinkCase{"RelativeDecoded", "[report](../docs/Report%20Q1.pdf)", "[report](:/docs/Report Q1.pdf)", {}},
        LinkCase{"AngleAndTitle",
                 "![x](<../vault/img/p.png> \"t\") [](/docs/Report%20Q1.pdf?x#y)",
                 "![x](:/vault/img/p.png) [Report Q1.pdf](:/docs/Report Q1.pdf)",
                 {}},
        LinkCase{"MissingWarnsDecoded",
                 "[r](../docs/Report%20Q2.pdf) [z](gone.unknownext)",
                 "[r](../docs/Report%20Q2.pdf) [z](gone.unknownext)",
                 {"notes/a.md: attachment not found: ../docs/Report Q2.pdf"}},
        LinkCase{"UrlsAnchorsAndCodeStay",
                 "[w](https://x/p.png) [h](#p.png) [s](//x/p.png) `![[p.png]]`\n```\n[c](../docs/Report%20Q1.pdf)\n```",
                 "[w](https://x/p.png) [h](#p.png) [s](//x/p.png) `![[p.png]]`\n```\n[c](../docs/Report%20Q1.pdf)\n```",
                 {}},
        LinkCase{"AboveTheTopFallsBackToLoose", "![](../../../p.png)", "![](:/other/img/p.png)", {}},
        LinkCase{"FoldersMatchingAPathSuffix",
                 "![](../../img/p.png) ![](vault/img/p.png)",
                 "![](:/other/img/p.png) ![](:/vault/img/p.png)",
                 {}},
        LinkCase{"FoldersMatchingNoPathAreNotFound",
                 "![](../pics/p.png) [[pics/p.png]]",
                 "![](../pics/p.png) [p.png](:/other/img/p.png)",
                 {"notes/a.md: attachment not found: ../pics/p.png"}},
        LinkCase{"NonImageEmbedIsALink", "![[Report Q1.pdf]]", "[Report Q1.pdf](:/docs/Report Q1.pdf)", {}}),
    kn::testing::RowName());

// The byte order mark in front of "---" must not hide the front matter. The second and third files
// swap places in the result because notes are ordered by path: "b/.md" sorts before "b/Second.MD",
// and having no name before its extension it is titled "Untitled".
TEST(MarkdownFiles, TitlesTagsAndDates) {
  const ImportBundle bundle = readFiles({
      {"Meeting.markdown",
       "\xEF\xBB\xBF---\ntags: [Work, \"#Home/\"]\ncreated: 2024-03-01 09:30\n---\n"
       "Costs #2024 for #ProjectX #work"},
      {"b/Second.MD", "---\ntitle: Named\ntags: work\n---\nbody"},
      {"b/.md", "x"},
  });
  ASSERT_EQ(bundle.notes.size(), 3u);
  EXPECT_EQ(bundle.notes[0].title, "Meeting");
  EXPECT_EQ(bundle.notes[0].body, "Costs #2024 for #ProjectX #work");
  // The date names no time zone and is read as UTC: 2024-03-01 00:00 is 1709251200 seconds, 09:30
  // adds 34200, and the sum is given in milliseconds.
  EXPECT_EQ(bundle.notes[0].createdAt, 1709285400000);
  EXPECT_EQ(bundle.notes[0].updatedAt, std::nullopt);
  // Front matter tags come first, then inline ones. Keys are lower case, so #work joins "Work"
  // instead of adding a fourth tag; "#Home/" loses its hash and slash, and #2024 is no tag because
  // it is only digits.
  EXPECT_THAT(bundle.notes[0].tagKeys, ElementsAre("work", "home", "projectx"));
  EXPECT_EQ(bundle.notes[1].title, "Untitled");
  EXPECT_EQ(bundle.notes[2].title, "Named");
  EXPECT_THAT(bundle.notes[2].tagKeys, ElementsAre("work"));
  ASSERT_EQ(bundle.tags.size(), 3u);
  EXPECT_EQ(bundle.tags[0].name, "Work");  // first spelling met
  EXPECT_EQ(bundle.tags[2].name, "ProjectX");
}

// Runs the same note at the limit and one byte beyond it, so a comparison that is off by one fails
// in one of the two cases.
TEST(MarkdownFiles, ABodyTooLongForANoteIsKeptVerbatimWithoutReadingItsLinks) {
  const std::string_view frontMatter = "---\ntitle: Front\n---\n";
  const std::string head = std::string(frontMatter) + "![](p.png) #tagged\n";
  const struct {
    const char* name;
    std::size_t length;
    bool read;
  } cases[] = {{"at the bound", maxImportNoteBodyBytes, true}, {"one byte over", maxImportNoteBodyBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Padding brings the whole file, front matter included, to exactly c.length, since the limit
    // is measured before the front matter is taken off.
    const std::string text = head + std::string(c.length - head.size(), 'x');
    const ImportBundle bundle = readFiles({{"v/Long.md", text}, {"v/p.png", "PNG"}});
    ASSERT_EQ(bundle.notes.size(), 1u);
    const BundleNote& note = bundle.notes[0];
    EXPECT_EQ(note.notebookKey, "v");
    if (c.read) {
      EXPECT_EQ(note.title, "Front");
      // The front matter is gone and the link has grown from p.png to :/v/p.png, which is the 4
      // bytes of ":/v/". A body may therefore end up longer than its file was without the front
      // matter.
      EXPECT_EQ(note.body.size(), c.length - frontMatter.size() + std::string_view(":/v/").size());
      EXPECT_THAT(note.tagKeys, ElementsAre("tagged"));
      EXPECT_EQ(bundle.resources.size(), 1u);
    } else {
      // With the front matter unread, the title comes from the file name, and the block itself
      // stays at the top of the body.
      EXPECT_EQ(note.title, "Long");
      EXPECT_EQ(note.body, text);
      EXPECT_THAT(note.tagKeys, IsEmpty());
      EXPECT_THAT(bundle.resources, IsEmpty());
    }
  }
}

// Not in UTF-8, so decoding would replace every byte by three; it is never decoded.
TEST(MarkdownFiles, ABodyTooLongForAnAttachmentIsSkippedUndecoded) {
  // One byte over the attachment limit, which is a second and higher bound than the one for note
  // bodies: here the text is dropped altogether.
  const std::string text(static_cast<std::size_t>(maxImportAttachmentBytes) + 1, '\xC0');
  const ImportBundle bundle = readFiles({{"v/Dump.md", text}});
  ASSERT_EQ(bundle.notes.size(), 1u);
  EXPECT_EQ(bundle.notes[0].title, "Dump");
  // The note survives with its title and notebook so that the user can see what was left out. The
  // single warning below also shows that no encoding was reported for the skipped text.
  EXPECT_EQ(bundle.notes[0].body, "");
  EXPECT_EQ(bundle.notes[0].notebookKey, "v");
  EXPECT_THAT(bundle.warnings, ElementsAre("note “Dump”: its text of 50 MB is too large and was skipped"));
}

// Six entries give four notes: "dir/" is a folder entry and yields nothing, and "./a.md" is the
// same path as "a.md", so its text replaces the first. Leading slashes and "." parts fall away and
// backslashes count as separators, while ".." stays as an ordinary folder name.
TEST(MarkdownFiles, PathsAreNamesOnly) {
  const ImportBundle bundle = readFiles({{"../../x.md", "up"},
                                         {"/etc/passwd.md", "root"},
                                         {".\\win\\n.md", "win"},
                                         {"dir/", ""},
                                         {"a.md", "first"},
                                         {"./a.md", "replaced"}});
  // Each ".." is a notebook of its own, keyed by the path so far, so "../../x.md" needs both ".."
  // and "../..".
  EXPECT_THAT(notebookKeys(bundle), ElementsAre("..", "../..", "etc", "win"));
  ASSERT_EQ(bundle.notes.size(), 4u);
  EXPECT_EQ(bundle.notes[0].key, "../../x.md");
  EXPECT_EQ(bundle.notes[1].key, "a.md");
  EXPECT_EQ(bundle.notes[1].body, "replaced");
}

// Cyrillic text as Windows-1251 writes it: А…я are 0xC0…0xFF, ё is 0xB8.
std::string windows1251(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    // Unicode holds А…я as one run of 64 letters in the same order as the code page, so an offset
    // is enough: П is 0x0F past А and becomes 0xCF. The letter ё lies outside that run and needs
    // its own branch.
    if (c >= u'А' && c <= u'я') {
      out += static_cast<char>(0xC0 + (c - u'А'));
    } else if (c == u'ё') {
      out += '\xB8';
    } else {
      // The cast keeps only the low byte, so callers must pass nothing but А…я, ё and ASCII.
      out += static_cast<char>(c);  // ASCII
    }
  }
  return out;
}

// Detection needs enough text to judge by: the paragraph is recognised, three words are not. The
// import goes on in both cases, and only the warning tells them apart.
TEST(MarkdownFiles, LegacyEncodingsAreDetectedAndNamedElseReplacedAndSaid) {
  const std::u16string paragraph =
      u"# Поездка\n\nПривет, это заметка о поездке в горы. Взять палатку, спальник и тёплые вещи. "
      u"Маршрут проходит через перевал, ночёвка у озера.\n";
  const std::string utf8Paragraph =
      "# Поездка\n\nПривет, это заметка о поездке в горы. Взять палатку, спальник и тёплые вещи. "
      "Маршрут проходит через перевал, ночёвка у озера.\n";
  struct Row {
    const char* what;
    std::string data;
    std::string body;
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {"a paragraph in Windows-1251",
       windows1251(paragraph),
       utf8Paragraph,
       {"trip.md: not in UTF-8, read as windows-1251"}},
      {"too little text to tell",
       windows1251(u"Съешь ещё булок"),
       "\xEF\xBF\xBD",
       {"trip.md: not in UTF-8 and its encoding was not recognised; unreadable characters were replaced"}},
      {"UTF-8 says nothing", utf8Paragraph, utf8Paragraph, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ImportBundle bundle = readFiles({{"trip.md", row.data}});
    ASSERT_EQ(bundle.notes.size(), 1u);
    // Only the beginning is compared because the unrecognised row gives just the first replacement
    // character, U+FFFD, rather than the whole damaged text.
    EXPECT_THAT(bundle.notes[0].body, ::testing::StartsWith(row.body));
    EXPECT_EQ(bundle.warnings, row.warnings);
  }
  std::vector<MarkdownEntry> russian;
  russian.push_back({"trip.md", bytesOf(windows1251(paragraph))});
  EXPECT_THAT(readMarkdownFiles(std::move(russian), i18n::Language::Ru).warnings,
              ElementsAre("trip.md: не в UTF-8, прочитан в кодировке windows-1251"));
}

// The same name can be spelt with different bytes, so paths and link targets have to be brought to
// one form before they are compared. The link in b.md is percent-encoded and decomposed at once,
// so it must be decoded first and composed afterwards.
TEST(MarkdownFiles, DecomposedNamesMatchComposedLinksAndTitlesAreComposed) {
  // й and ё as macOS writes them in file names: a base letter and a combining mark.
  const std::string iDecomposed = "\xD0\xB8\xCC\x86";
  const std::string yoDecomposed = "\xD0\xB5\xCC\x88";
  const ImportBundle bundle =
      readFiles({{"Фото" + iDecomposed + "/" + yoDecomposed + "лка.md", "![](снег.png) [[край.pdf]]"},
                 {"Фото" + iDecomposed + "/снег.png", "PNG"},
                 {"кра" + iDecomposed + ".pdf", "PDF"},
                 {"b.md", "[x](%D0%BA%D1%80%D0%B0%D0%B8%CC%86.pdf)"}});
  EXPECT_THAT(notebookKeys(bundle), ElementsAre("Фотой"));
  EXPECT_EQ(bundle.notebooks[0].title, "Фотой");
  ASSERT_EQ(bundle.notes.size(), 2u);
  EXPECT_EQ(bundle.notes[0].title, "b");
  EXPECT_EQ(bundle.notes[0].body, "[x](:/край.pdf)");
  EXPECT_EQ(bundle.notes[1].title, "ёлка");
  EXPECT_EQ(bundle.notes[1].body, "![](:/Фотой/снег.png) [край.pdf](:/край.pdf)");
  // Both notes link край.pdf, yet it is stored once. It is expected first because b.md, the first
  // note, uses it.
  ASSERT_EQ(bundle.resources.size(), 2u);
  EXPECT_EQ(bundle.resources[0].filename, "край.pdf");
  EXPECT_THAT(bundle.warnings, IsEmpty());
}

// Spoils the central checksum of the named entry, so that inflating it fails.
void spoilChecksum(Bytes& zip, std::string_view name) {
  using namespace zipformat;
  // The end record is taken to be the last bytes of the archive, which holds only while no archive
  // comment follows it; its field at offset 16 says where the central directory starts.
  std::size_t at = read32(zip, zip.size() - kEndRecordSize + 16);
  while (read32(zip, at) == kCentralHeader) {
    const std::size_t nameLength = read16(zip, at + 28);
    if (std::string_view(reinterpret_cast<const char*>(&zip[at + kCentralHeaderSize]), nameLength) == name) {
      // Offset 16 of a central header holds the CRC-32. Flipping one of its bytes leaves sizes and
      // offsets intact, so the archive still opens and the mismatch shows up only when this entry
      // is inflated.
      zip[at + 16] ^= 0xFF;
      return;
    }
    // Headers vary in length: the fixed part is followed by the name, the extra field and the
    // comment, whose lengths are at offsets 28, 30 and 32.
    at += kCentralHeaderSize + nameLength + read16(zip, at + 30) + read16(zip, at + 32);
  }
  FAIL() << "no entry " << name;
}

// Three entries are spoiled but only two are reported: the one under .git is ignored by its path,
// so its bad checksum never comes to light.
TEST(MarkdownZip, DamagedEntriesAreSkippedByNameAndIgnoredOnesNeverInflated) {
  Bytes zip = writeZip({{"vault/.git/objects/ab", bytesOf("object")},
                        {"vault/a.md", bytesOf("![](p.png) [[c.pdf]]")},
                        {"vault/b.md", bytesOf("lost")},
                        {"vault/p.png", bytesOf("PNG")},
                        {"vault/c.pdf", bytesOf("PDF")}});
  for (const char* name : {"vault/.git/objects/ab", "vault/b.md", "vault/p.png"}) spoilChecksum(zip, name);
  for (const i18n::Language language : {i18n::Language::En, i18n::Language::Ru}) {
    const ImportBundle bundle = readMarkdownZip(zip, language);
    ASSERT_EQ(bundle.notes.size(), 1u);
    EXPECT_EQ(bundle.notes[0].body, "![](p.png) [c.pdf](:/vault/c.pdf)");
    ASSERT_EQ(bundle.resources.size(), 1u);
    // Index 1 falls between the missing link in a.md and the damaged p.png, as the full list below
    // shows.
    EXPECT_EQ(bundle.warnings[1], language == i18n::Language::En ? "vault/b.md: damaged, skipped"
                                                                 : "vault/b.md: файл повреждён и пропущен");
  }
  EXPECT_THAT(readMarkdownZip(zip, i18n::Language::En).warnings,
              ElementsAre("vault/a.md: attachment not found: p.png", "vault/b.md: damaged, skipped",
                          "vault/p.png: damaged, skipped"));
}

// Both PNG files are spoiled, but only the linked one is reported. It is named twice, once as a
// link that leads nowhere and once as a damaged entry.
TEST(MarkdownZip, OnlyEntriesANoteUsesAreInflated) {
  // A damaged entry tells whether it was inflated: its damage is found only then.
  Bytes zip = writeZip({{"vault/a.md", bytesOf("![](used.png)")},
                        {"vault/used.png", bytesOf("PNG")},
                        {"vault/unused.png", bytesOf("PNG")},
                        {"vault/unused.pdf", bytesOf("PDF")}});
  for (const char* name : {"vault/used.png", "vault/unused.png"}) spoilChecksum(zip, name);
  const ImportBundle bundle = readMarkdownZip(zip, i18n::Language::En);
  EXPECT_THAT(bundle.resources, IsEmpty());
  EXPECT_THAT(bundle.warnings,
              ElementsAre("vault/a.md: attachment not found: used.png", "vault/used.png: damaged, skipped"));
}

TEST(MarkdownZip, WarningsAreInTheImportLanguage) {
  Bytes zip = writeZip({{"vault/a.md", bytesOf("![](gone.png)")}, {"vault/big.bin", bytesOf("x")}});
  // The central directory claims far more than the entry limit for big.bin.
  using namespace zipformat;
  std::size_t at = read32(zip, zip.size() - kEndRecordSize + 16);
  // Steps over the header of a.md to reach big.bin, so the order of entries in writeZip matters
  // here.
  at += kCentralHeaderSize + read16(zip, at + 28) + read16(zip, at + 30) + read16(zip, at + 32);
  // Offset 24 is the uncompressed size. Four bytes of 0xF0 claim 4042322160 bytes, far above the
  // 209715200 allowed, although the entry really holds one. It is reported even though no note
  // links it, unlike a damaged entry that nothing uses.
  for (std::size_t i = 0; i < 4; ++i) zip[at + 24 + i] = 0xF0;
  EXPECT_THAT(readMarkdownZip(zip, i18n::Language::Ru).warnings,
              ElementsAre("vault/a.md: вложение не найдено: gone.png", "vault/big.bin: пропущен, слишком большой"));
  EXPECT_THAT(readMarkdownZip(zip, i18n::Language::En).warnings,
              ElementsAre("vault/a.md: attachment not found: gone.png", "vault/big.bin: skipped, too large"));
}

TEST(MarkdownZip, DamagedArchiveIsOneClearError) {
  Bytes zip = writeZip({{"a.md", bytesOf("text")}});
  // Cuts into the end record, without which the central directory cannot be found, so there are no
  // single entries left to skip.
  zip.resize(zip.size() - 10);
  try {
    readMarkdownZip(zip, i18n::Language::En);
    FAIL() << "no error";
  } catch (const MalformedDataError& e) {
    // Only the prefix is fixed; what follows describes the particular failure and may vary.
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot read zip archive: ")) << e.what();
  }
}

}  // namespace
}  // namespace kn::core
