/*
 * Checks the header and empty state rules as tables: each row gives a selection, a search and a
 * context, and the exact texts and controls expected for them. The params() helper and the four
 * contexts build the inputs, two parameterized tests run the rows against listHeader() and
 * listEmptyState(), and a last test repeats some cases in Russian. The functions under test are
 * pure, so the rows need no repository, widgets or shared setup. Expected texts are the real
 * translations, so rewording one of them means changing the rows here as well.
 */
#include "ui/list/list_header.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

#include <array>

namespace kn::ui {
namespace {

// The defaults describe a list without a search; a non-empty query is what makes it one. Sort and
// language are left at their ListParams defaults, so a test that needs another language must set
// it on the Texts object.
ListParams params(Selection selection, std::string query = {}, bool everywhere = false) {
  return {.selection = std::move(selection), .query = std::move(query), .everywhere = everywhere};
}

const ListContext kKitchen{QStringLiteral("Kitchen"), true};
const ListContext kFood{QStringLiteral("food"), true};
// Found but without a title, which must read as "Untitled".
const ListContext kBlankTitle{QString(), true};
// Not found and without a name. It stands for a notebook that is gone, and also serves the
// selections that have no context to look up, such as all notes and the trash.
const ListContext kMissing{};

// One call of listHeader() and its full result. The flags are compared as one array, so a new flag
// in ListHeader needs a place in shown, in the test's array and in each row.
struct HeaderCase {
  const char* name;
  ListParams params;
  ListContext context;
  bool hasRows;
  // In the rows below this is true exactly when the query is set, though listHeader() takes the
  // two separately.
  bool typed;
  const char* title;
  // sort, new note, empty trash, search field, scope switch, trash line
  std::array<bool, 6> shown;
  // Empty when neither a notebook nor a tag is selected.
  const char* scopeHint;
  // GoogleTest finds this through the argument's type and prints the row's name in a failure,
  // where it would otherwise dump the bytes of the struct.
  friend void PrintTo(const HeaderCase& row, std::ostream* os) { *os << row.name; }
};

class ListHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ListHeaderTest, TitlesAndShowsWhatTheListOffers) {
  const HeaderCase& c = GetParam();
  // A fresh Texts answers in English, which the expected strings rely on.
  const i18n::Texts texts;
  const ListHeader header = listHeader(texts, c.params, c.context, c.hasRows, c.typed);
  // The conversion to std::string makes this compare characters as UTF-8; the expected side is
  // only a char pointer.
  EXPECT_EQ(header.title.toStdString(), c.title);
  // The outer parentheses are needed: without them the macro would split its arguments at the
  // commas inside the template list and the braces.
  EXPECT_EQ((std::array<bool, 6>{header.sort, header.newNote, header.emptyTrash, header.search, header.scope,
                                 header.trashNote}),
            c.shown);
  EXPECT_EQ(header.scopeHereHint.toStdString(), c.scopeHint);
}

// The rows follow the order of the rules. Sorting goes away for an empty list ("noNotesNoSort")
// but stays for a search without hits ("search"). A missing notebook is titled "Notebook" while
// its hint says “Untitled”, because the hint looks at the blank name alone. The scope switch needs
// both a notebook or tag and typed text, and it stays when the search already runs everywhere, so
// that the user can switch back. In the trash, the button to empty it and the line about keeping
// things appear only with rows.
INSTANTIATE_TEST_SUITE_P(Rules, ListHeaderTest,
                         ::testing::Values(HeaderCase{"allNotes",
                                                      params(Selection::all()),
                                                      kMissing,
                                                      true,
                                                      false,
                                                      "All notes",
                                                      {true, true, false, true, false, false},
                                                      ""},
                                           HeaderCase{"noNotesNoSort",
                                                      params(Selection::all()),
                                                      kMissing,
                                                      false,
                                                      false,
                                                      "All notes",
                                                      {false, true, false, true, false, false},
                                                      ""},
                                           HeaderCase{"notebook",
                                                      params(Selection::notebook("a")),
                                                      kKitchen,
                                                      true,
                                                      false,
                                                      "Kitchen",
                                                      {true, true, false, true, false, false},
                                                      "Only notes in “Kitchen”"},
                                           HeaderCase{"untitledNotebook",
                                                      params(Selection::notebook("a")),
                                                      kBlankTitle,
                                                      true,
                                                      false,
                                                      "Untitled",
                                                      {true, true, false, true, false, false},
                                                      "Only notes in “Untitled”"},
                                           HeaderCase{"missingNotebook",
                                                      params(Selection::notebook("a")),
                                                      kMissing,
                                                      false,
                                                      false,
                                                      "Notebook",
                                                      {false, true, false, true, false, false},
                                                      "Only notes in “Untitled”"},
                                           HeaderCase{"tag",
                                                      params(Selection::tag("t")),
                                                      kFood,
                                                      true,
                                                      false,
                                                      "#food",
                                                      {true, true, false, true, false, false},
                                                      "Only notes in #food"},
                                           HeaderCase{"search",
                                                      params(Selection::all(), "soup"),
                                                      kMissing,
                                                      false,
                                                      true,
                                                      "Search",
                                                      {true, true, false, true, false, false},
                                                      ""},
                                           HeaderCase{"searchInNotebook",
                                                      params(Selection::notebook("a"), "soup"),
                                                      kKitchen,
                                                      false,
                                                      true,
                                                      "Search in “Kitchen”",
                                                      {true, true, false, true, true, false},
                                                      "Only notes in “Kitchen”"},
                                           HeaderCase{"searchEverywhere",
                                                      params(Selection::tag("t"), "soup", true),
                                                      kFood,
                                                      true,
                                                      true,
                                                      "Search all notes",
                                                      {true, true, false, true, true, false},
                                                      "Only notes in #food"},
                                           HeaderCase{"trash",
                                                      params(Selection::trash()),
                                                      kMissing,
                                                      true,
                                                      false,
                                                      "Trash",
                                                      {false, false, true, false, false, true},
                                                      ""},
                                           HeaderCase{"emptyTrash",
                                                      params(Selection::trash()),
                                                      kMissing,
                                                      false,
                                                      false,
                                                      "Trash",
                                                      {false, false, false, false, false, false},
                                                      ""},
                                           // A query kept from before the trash is not the trash's title.
                                           HeaderCase{"trashWithAQuery",
                                                      params(Selection::trash(), "soup"),
                                                      kMissing,
                                                      true,
                                                      true,
                                                      "Trash",
                                                      {false, false, true, false, false, true},
                                                      ""}),
                         kn::testing::RowName());

// One call of listEmptyState() and its full result; text and button are empty strings where the
// state has none.
struct EmptyCase {
  const char* name;
  ListParams params;
  ListContext context;
  // Set to true also in rows where it must make no difference, to show which rule wins.
  bool firstSync;
  const char* icon;
  const char* title;
  const char* text;
  const char* button;
  friend void PrintTo(const EmptyCase& row, std::ostream* os) { *os << row.name; }
};

class ListEmptyStateTest : public ::testing::TestWithParam<EmptyCase> {};

// Compares all four fields, so a row also fails when a state gains a text or button it should not
// have.
TEST_P(ListEmptyStateTest, SaysWhyNothingShows) {
  const EmptyCase& c = GetParam();
  const i18n::Texts texts;
  const ListEmptyState state = listEmptyState(texts, c.params, c.context, c.firstSync);
  EXPECT_EQ(state.icon, c.icon);
  EXPECT_EQ(state.title.toStdString(), c.title);
  EXPECT_EQ(state.text.toStdString(), c.text);
  EXPECT_EQ(state.button.toStdString(), c.button);
}

// Several rows test which rule comes first. A running first sync changes the state of all notes to
// "Loading your notes…", but not that of a notebook, a search or the trash. The trash row also
// carries the query "soup" and still gets the trash texts. The "Search everywhere" button appears
// for a search inside a notebook or tag; "searchedEverywhere" has the same tag and query as
// "searchInTag" but loses the button, because there is nothing wider left to search.
INSTANTIATE_TEST_SUITE_P(
    Rules, ListEmptyStateTest,
    ::testing::Values(
        EmptyCase{"allNotes", params(Selection::all()), kMissing, false, "newNote", "No notes yet",
                  "Press Ctrl+N to write the first one.", ""},
        EmptyCase{"firstSync", params(Selection::all()), kMissing, true, "refresh", "Loading your notes…", "", ""},
        EmptyCase{"notebookDuringSync", params(Selection::notebook("a")), kKitchen, true, "notebook",
                  "No notes in this notebook yet", "Press Ctrl+N to create a note here.", ""},
        EmptyCase{"tag", params(Selection::tag("t")), kFood, false, "tag", "No notes with this tag yet",
                  "Press Ctrl+N to create a note here.", ""},
        EmptyCase{"search", params(Selection::all(), "soup"), kMissing, true, "search", "Nothing found",
                  "Try different words or check the spelling.", ""},
        EmptyCase{"searchInNotebook", params(Selection::notebook("a"), "soup"), kKitchen, false, "search",
                  "Nothing found", "Nothing in “Kitchen” matches. The words may be in other notes.",
                  "Search everywhere"},
        EmptyCase{"searchInTag", params(Selection::tag("t"), "soup"), kFood, false, "search", "Nothing found",
                  "Nothing in #food matches. The words may be in other notes.", "Search everywhere"},
        EmptyCase{"searchedEverywhere", params(Selection::tag("t"), "soup", true), kFood, false, "search",
                  "Nothing found", "Try different words or check the spelling.", ""},
        EmptyCase{"trash", params(Selection::trash(), "soup"), kMissing, true, "trash", "Trash is empty",
                  "Deleted notes and notebooks are kept here for 30 days and can be restored.", ""}),
    kn::testing::RowName());

// Covers what the English tables cannot: the quotation marks and the word for a missing title must
// both follow the language.
TEST(ListHeaderRussianTest, QuotesTheSelectionInTheLanguage) {
  i18n::Texts texts;
  texts.setLanguage(i18n::Language::Ru);
  // The language inside these params stays English, so Russian output proves that the labels take
  // their language from texts.
  const ListParams p = params(Selection::notebook("a"), "суп");
  // The name itself is not translated; only the words and quotes around it change.
  EXPECT_EQ(listHeader(texts, p, kKitchen, false, true).title.toStdString(), "Поиск: «Kitchen»");
  // The blank title is replaced by the Russian untitled text first and quoted afterwards, so it
  // gets the same «» marks as a real name.
  EXPECT_EQ(listEmptyState(texts, p, kBlankTitle, false).text.toStdString(),
            "В «Без названия» ничего не найдено. Возможно, эти слова есть в других заметках.");
}

}  // namespace
}  // namespace kn::ui
