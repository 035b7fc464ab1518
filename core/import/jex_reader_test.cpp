/*
 * Checks the item parser on plain text and the archive reader on small tar files built in memory.
 * `item` makes one archive entry, `tarOf` packs the entries, and `noteByKey` picks a note out of
 * the resulting bundle. Warnings are mostly compared as whole lists, so an extra one, a missing
 * one or a changed order fails the test. Texts that the reader adds itself are checked in English
 * and Russian.
 */
#include "core/import/jex_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/import/import_test_support.h"
#include "testing/app_error_matcher.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using import_test::bytesOf;
using import_test::jexItem;
using import_test::tarOf;
using ::testing::ElementsAre;
using Meta = std::vector<std::pair<std::string, std::string>>;

// The entry is named after the id and lies at the top level, where the reader looks for items.
// `meta` is taken by value, so putting the id in front leaves the caller's list alone.
std::pair<std::string, Bytes> item(const std::string& id, const std::string& title, const std::string& body,
                                   Meta meta) {
  meta.insert(meta.begin(), {"id", id});
  return {id + ".md", bytesOf(jexItem(title, body, meta))};
}

// Returns a reference into `bundle`, which must outlive it. A missing key throws, so the test
// fails there instead of reading a wrong note.
const BundleNote& noteByKey(const ImportBundle& bundle, const std::string& key) {
  for (const BundleNote& note : bundle.notes)
    if (note.key == key) return note;
  throw std::runtime_error("no note " + key);
}

TEST(JexItem, SplitsTitleBodyAndTheTrailingMetadataBlock) {
  // The "key:" line has the form of metadata but is cut off from the block by an empty line, where
  // the upward walk stops. The empty lines after the block must not hide it.
  const JexItem parsed = parseJexItem(
      "Title\r\n\r\nline one\r\nkey: looks like metadata but is not last\r\n\r\nlast body line\r\n\r\n"
      "id: abc\r\nparent_id:\r\ntype_: 1\r\n\r\n\r\n");
  EXPECT_EQ(parsed.title, "Title");
  EXPECT_EQ(parsed.body, "line one\nkey: looks like metadata but is not last\n\nlast body line");
  EXPECT_THAT(parsed.metadata, ElementsAre(std::pair<std::string, std::string>{"id", "abc"},
                                           std::pair<std::string, std::string>{"parent_id", ""},
                                           std::pair<std::string, std::string>{"type_", "1"}));
  // A key with upper case or a value without its space is body text, not metadata.
  const JexItem loose = parseJexItem("T\n\nBody\nKey: x\nid:x");
  // The walk starts at the bottom and stops at once at "id:x", which lacks the space, so no line
  // is taken as metadata.
  EXPECT_TRUE(loose.metadata.empty());
  EXPECT_EQ(loose.body, "Body\nKey: x\nid:x");
  // Empty text leaves no content lines at all, and the title stays empty.
  EXPECT_EQ(parseJexItem("").title, "");
}

TEST(JexReader, NotebooksNotesTagsAndLinks) {
  // Besides a plain tree, the archive holds a note with an unknown parent, a repeated link, a link
  // to a missing tag, two values of `deleted_time` and a type that is not supported.
  const Bytes jex = tarOf({
      item("nb1", "Work", "", {{"type_", "2"}}),
      item("nb2", "Projects", "", {{"parent_id", "nb1"}, {"type_", "2"}}),
      item("n1", "Plan", "See :/r1 and :/n2",
           {{"parent_id", "nb2"},
            {"created_time", "2024-03-01T09:30:00.000Z"},
            {"user_created_time", "2024-03-02T09:30:00.000Z"},
            {"updated_time", "1709285400000"},
            {"type_", "1"}}),
      item("n2", "Orphan", "body", {{"parent_id", "nowhere"}, {"type_", "1"}}),
      item("t1", "Urgent", "", {{"type_", "5"}}),
      item("l1", "", "", {{"note_id", "n1"}, {"tag_id", "t1"}, {"type_", "6"}}),
      item("l2", "", "", {{"note_id", "n1"}, {"tag_id", "t1"}, {"type_", "6"}}),
      item("l3", "", "", {{"note_id", "n1"}, {"tag_id", "gone"}, {"type_", "6"}}),
      item("x1", "Old", "", {{"deleted_time", "1709285400000"}, {"type_", "1"}}),
      item("x2", "Kept", "", {{"deleted_time", "0"}, {"type_", "1"}}),
      item("s1", "Search", "", {{"type_", "7"}}),
  });
  const ImportBundle bundle = readJex(jex, i18n::Language::En);
  ASSERT_EQ(bundle.notebooks.size(), 2u);
  EXPECT_EQ(bundle.notebooks[1].parentKey, "nb1");
  // "n1", "n2" and "x2" remain; "x1" has a real deletion time and is skipped.
  ASSERT_EQ(bundle.notes.size(), 3u);
  const BundleNote& plan = noteByKey(bundle, "n1");
  EXPECT_EQ(plan.notebookKey, "nb2");
  EXPECT_EQ(plan.body, "See :/r1 and :/n2");
  // The links l1 and l2 say the same and count once; l3 names a tag that is not in the archive.
  EXPECT_THAT(plan.tagKeys, ElementsAre("t1"));
  // 1709371800000 is 2024-03-02 09:30 UTC, exactly 86400000 ms after the `created_time` of the day
  // before.
  EXPECT_EQ(plan.createdAt, 1709371800000);  // user_created_time wins
  // No `user_updated_time` is given, so `updated_time` is used; it is written in milliseconds,
  // where the creation times are ISO text.
  EXPECT_EQ(plan.updatedAt, 1709285400000);
  EXPECT_EQ(noteByKey(bundle, "n2").notebookKey, std::nullopt);
  EXPECT_NO_THROW(noteByKey(bundle, "x2"));
  ASSERT_EQ(bundle.tags.size(), 1u);
  EXPECT_EQ(bundle.tags[0].name, "Urgent");
  // Only the unsupported type is reported. The unknown parent, the dead link and the deleted note
  // pass without a warning.
  EXPECT_THAT(bundle.warnings, ElementsAre("s1.md: unsupported item type 7"));
}

// "A" and "B" are each other's parent, and "C" hangs below "B" without being part of the loop.
TEST(JexReader, NotebookCycleEndsAtTopLevelWithOneWarning) {
  const ImportBundle bundle = readJex(tarOf({item("a", "A", "", {{"parent_id", "b"}, {"type_", "2"}}),
                                             item("b", "B", "", {{"parent_id", "a"}, {"type_", "2"}}),
                                             item("c", "C", "", {{"parent_id", "b"}, {"type_", "2"}})}),
                                      i18n::Language::En);
  ASSERT_EQ(bundle.notebooks.size(), 3u);
  // Both members of the loop move to the top level, while "C" keeps its parent. The one warning
  // names "A", the first of them in the archive.
  EXPECT_EQ(bundle.notebooks[0].parentKey, std::nullopt);
  EXPECT_EQ(bundle.notebooks[1].parentKey, std::nullopt);
  EXPECT_EQ(bundle.notebooks[2].parentKey, "b");
  EXPECT_THAT(bundle.warnings, ElementsAre("notebook cycle broken at \"A\""));
}

// One way of naming an attachment: its metadata and entry name go in, the file name and type come
// out. The item's title is "photo" in all rows.
struct ResourceCase {
  const char* name;
  Meta meta;
  const char* entry;  // the content's name in the archive
  const char* filename;
  const char* mime;
};

class JexResource : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(JexResource, NameAndType) {
  const ResourceCase& c = GetParam();
  Meta meta = c.meta;
  // Added here because every row is a resource. The content is packed after its item, so the test
  // also shows that the order in the archive does not matter.
  meta.emplace_back("type_", "4");
  const ImportBundle bundle =
      readJex(tarOf({item("r1", "photo", "", meta), {c.entry, bytesOf("DATA")}}), i18n::Language::En);
  ASSERT_EQ(bundle.resources.size(), 1u);
  EXPECT_EQ(bundle.resources[0].key, "r1");
  EXPECT_EQ(bundle.resources[0].filename, c.filename);
  EXPECT_EQ(bundle.resources[0].mime, c.mime);
  EXPECT_EQ(bundle.resources[0].data, bytesOf("DATA"));
}

// Where a row gives no `mime`, the type follows from the finished file name: "scan.pdf" gives
// application/pdf. "TitleAndMime" goes the other way, from the type to ".png". "blob" offers
// neither, so it gets the general type and no extension.
INSTANTIATE_TEST_SUITE_P(
    Rows, JexResource,
    ::testing::Values(
        ResourceCase{"FilenameGetsExtension",
                     {{"filename", "scan"}, {"file_extension", "pdf"}},
                     "resources/r1.pdf",
                     "scan.pdf",
                     "application/pdf"},
        ResourceCase{"ExtensionAnyCase",
                     {{"filename", "scan.PDF"}, {"file_extension", "pdf"}},
                     "resources/r1.pdf",
                     "scan.PDF",
                     "application/pdf"},
        ResourceCase{"TitleAndMime", {{"mime", "image/png"}}, "resources/r1", "photo.png", "image/png"},
        ResourceCase{
            "LeadingDotExtension", {{"file_extension", ".jpg"}}, "./resources/r1.jpg", "photo.jpg", "image/jpeg"},
        ResourceCase{
            "UnknownTypeStaysBare", {{"filename", "blob"}}, "resources/r1", "blob", "application/octet-stream"}),
    kn::testing::RowName());

TEST(JexReader, ResourceWithoutContentIsAWarning) {
  const ImportBundle bundle = readJex(tarOf({item("r9", "gone", "", {{"type_", "4"}})}), i18n::Language::En);
  EXPECT_TRUE(bundle.resources.empty());
  EXPECT_THAT(bundle.warnings, ElementsAre("resource r9: file data missing"));
}

TEST(JexReader, TodosBecomeChecklistsInEitherLanguage) {
  // The first to-do is done, has a due date and spaces around its title; the second is open,
  // without a title, and uses 0 for "not set".
  const Bytes jex = tarOf({
      item("t1", " Call ", "old body",
           {{"is_todo", "1"}, {"todo_completed", "1709285400000"}, {"todo_due", "1709285400000"}, {"type_", "1"}}),
      item("t2", "", "", {{"is_todo", "1"}, {"todo_completed", "0"}, {"todo_due", "0"}, {"type_", "1"}}),
  });
  const ImportBundle en = readJex(jex, i18n::Language::En);
  // 1709285400000 is 2024-03-01 09:30 UTC. The title is trimmed, and an empty line parts the
  // checklist from the old body.
  EXPECT_EQ(noteByKey(en, "t1").body, "- [x] Call\nDue: 2024-03-01 09:30 UTC\n\nold body");
  EXPECT_EQ(noteByKey(en, "t2").body, "- [ ] Untitled");
  // One warning for the whole archive with the number of to-dos, not one for each.
  EXPECT_THAT(en.warnings,
              ElementsAre("2 to-dos imported as checklists (due dates kept as text; reminders not imported)"));
  const ImportBundle ru = readJex(jex, i18n::Language::Ru);
  EXPECT_EQ(noteByKey(ru, "t1").body, "- [x] Call\nСрок: 2024-03-01 09:30 UTC\n\nold body");
  EXPECT_THAT(ru.warnings, ElementsAre("Задачи импортированы как чек-листы: 2 задачи (сроки сохранены текстом, "
                                       "напоминания не переносятся)"));
}

TEST(JexReader, WarningsAreInTheImportLanguage) {
  Bytes jex = tarOf({item("a", "A", "", {{"parent_id", "b"}, {"type_", "2"}}),
                     item("b", "B", "", {{"parent_id", "a"}, {"type_", "2"}}), item("r9", "gone", "", {{"type_", "4"}}),
                     item("s1", "odd", "", {{"type_", "7"}})});
  // 1024 bytes are the two zero blocks that `tarOf` puts at the end.
  jex.resize(jex.size() - 1024);  // no end marker, and a stray byte after the last entry
  jex.push_back('!');
  // The order is fixed: first the tar reader's warning, then those of the items as they come in
  // the archive, last the notebook cycle.
  EXPECT_THAT(readJex(jex, i18n::Language::Ru).warnings,
              ElementsAre("tar: лишние данные в конце архива пропущены", "вложение r9: нет данных файла",
                          "s1.md: неподдерживаемый тип элемента 7", "цикл блокнотов разорван на «A»"));
  EXPECT_THAT(readJex(jex, i18n::Language::En).warnings,
              ElementsAre("tar: trailing garbage ignored", "resource r9: file data missing",
                          "s1.md: unsupported item type 7", "notebook cycle broken at \"A\""));
}

TEST(JexReader, DamageAfterTheFirstEntryKeepsWhatWasRead) {
  Bytes jex = tarOf({item("n1", "One", "", {{"type_", "1"}}), item("n2", "Two", "", {{"type_", "1"}})});
  // The first entry takes 512 bytes of header and 512 of padded data, so 100 bytes of the second
  // header are left.
  jex.resize(1024 + 100);  // the second header is cut short
  const ImportBundle bundle = readJex(jex, i18n::Language::En);
  ASSERT_EQ(bundle.notes.size(), 1u);
  EXPECT_EQ(bundle.notes[0].title, "One");
  // Only the presence of a warning is checked, not its text.
  EXPECT_FALSE(bundle.warnings.empty());
  // These 24 bytes are shorter than a single header, so nothing could be read and the result is an
  // error instead of a warning.
  EXPECT_APP_ERROR(readJex(bytesOf("not a tar archive at all"), i18n::Language::En), MalformedDataError,
                   "Not a valid tar archive");
}

}  // namespace
}  // namespace kn::core
