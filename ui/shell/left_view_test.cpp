/*
 * Covers the stored view in two stages: the text format alone, then reading against a vault with
 * live, trashed and unknown items. The second test builds its items once, then writes each row's
 * view over the previous one and compares what comes back. Views are compared whole, so a row also
 * proves that the fields it does not target stay right.
 */
#include "ui/shell/left_view.h"

#include <gtest/gtest.h>

#include <functional>

#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

TEST(LeftViewTest, EncodesAndDecodesWhatWasLeft) {
  // Each field differs from its default, so one lost in encoding or decoding would break the
  // equality.
  const LeftView left{.selection = Selection::tag("t1"), .noteId = "n1", .preview = true, .collapsed = {"a", "b"}};
  EXPECT_EQ(decodeLeftView(encodeLeftView(left)), left);
  EXPECT_EQ(decodeLeftView(encodeLeftView(LeftView{})), LeftView{});
  // The first three yield no usable object; the fourth names a kind that needs an id but has none,
  // and the fifth names an unknown kind.
  for (const char* unreadable : {"", "not json", "[]", R"({"list":"notebook"})", R"({"list":"elsewhere"})"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_EQ(decodeLeftView(unreadable).selection, Selection::all());
  }
}

// What was left, read back against what the vault holds now.
TEST(LeftViewTest, ReadingDropsWhatNoLongerExists) {
  testing::BootedShell shell;
  core::Repository& repo = *shell.services->repo;
  core::ItemStore& store = *shell.services->store;
  const core::Item book = repo.createNotebook("Book");
  const core::Item nested = repo.createNotebook("Nested", book.id);
  // The tag is made by putting its name on a note, then fetched from the tag list to learn its id.
  const core::Item tag = [&] {
    const core::Item tagged = repo.createNote({.title = "Tagged"});
    repo.setNoteTags(tagged.id, {"work"});
    return repo.listTags().at(0);
  }();
  const core::Item note = repo.createNote({.notebookId = book.id, .title = "Open"});
  const core::Item binned = repo.createNote({.title = "Binned"});
  repo.moveToTrash(binned.id);
  const core::Item gone = repo.createNotebook("Gone");
  repo.moveToTrash(gone.id);

  struct Case {
    const char* name;
    LeftView left;
    LeftView read;
  };
  // Each row holds the view written, then the view expected. The trashed notebook row also loses
  // its note, though that note is live, because list and note reset together. The missing note row
  // keeps preview true while its list falls back. In the last row only the nested notebook stays:
  // one id is trashed and one unknown.
  const Case cases[] = {
      {"all there",
       {Selection::notebook(book.id), note.id, true, {book.id}},
       {Selection::notebook(book.id), note.id, true, {book.id}}},
      {"a tag", {Selection::tag(tag.id), std::nullopt, false, {}}, {Selection::tag(tag.id), std::nullopt, false, {}}},
      {"trashed notebook", {Selection::notebook(gone.id), note.id, false, {}}, {}},
      {"unknown tag", {Selection::tag("no-such-tag"), std::nullopt, false, {}}, {}},
      {"missing note",
       {Selection::notebook(book.id), "no-such-note", true, {}},
       {Selection::all(), std::nullopt, true, {}}},
      {"trashed note outside the trash", {Selection::all(), binned.id, false, {}}, {}},
      {"trashed note in the trash",
       {Selection::trash(), binned.id, false, {}},
       {Selection::trash(), binned.id, false, {}}},
      {"collapsed ids gone",
       {Selection::all(), std::nullopt, false, {gone.id, nested.id, "no-such"}},
       {Selection::all(), std::nullopt, false, {nested.id}}},
  };
  // Must come before the loop, whose first write puts a value under the key.
  EXPECT_EQ(readLeftView(repo, store), LeftView{}) << "nothing kept yet";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeLeftView(store, c.left);
    EXPECT_EQ(readLeftView(repo, store), c.read);
  }
}

}  // namespace
}  // namespace kn::ui
