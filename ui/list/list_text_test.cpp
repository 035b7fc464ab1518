/*
 * Pins down how notes read in the list and how keys move its cursor, largely through tables of
 * inputs and expected results. The text functions are called directly on literal strings and need
 * no repository. Two small helpers build bare notes and join their ids, so a sorting test can
 * compare a whole order as one short string. The last part feeds the result of listKeyAction into
 * listMoveTarget, the way from a key press to a row.
 */
#include "ui/list/list_text.h"

#include <gtest/gtest.h>

#include "testing/row_name.h"
#include "ui/list/list_keys.h"

namespace kn::ui {
namespace {

struct PlainCase {
  const char* name;
  const char* markdown;
  const char* plain;
};

class PlainTextTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainTextTest, StripsMarkdown) {
  EXPECT_EQ(plainText(QString::fromUtf8(GetParam().markdown)).toStdString(), GetParam().plain);
}

// Rows named with "Stays" or "Stay" guard text that only resembles markup, such as seven hashes, a
// box within a word or stars with blanks inside. The fence and rule rows expect their line breaks
// to survive, because such a line is emptied and not joined to its neighbours. `taskElsewhere`
// keeps the blanks from both sides of the box; collapsing them is left to a later step.
INSTANTIATE_TEST_SUITE_P(Rules, PlainTextTest,
                         ::testing::Values(PlainCase{"heading", "# Shopping", "Shopping"},
                                           PlainCase{"sevenHashesStay", "####### x", "####### x"},
                                           PlainCase{"taskBullet", "- [ ] milk", "milk"},
                                           PlainCase{"checkedNumbered", "  2) [x] done", "done"},
                                           PlainCase{"quote", ">> quoted", "quoted"},
                                           PlainCase{"taskElsewhere", "todo [x] ship", "todo  ship"},
                                           PlainCase{"boxInsideWordStays", "a[x]b", "a[x]b"},
                                           PlainCase{"image", "![ cat ](a.png) sat", "cat sat"},
                                           PlainCase{"blankImage", "![](a.png)", "🖼"},
                                           PlainCase{"link", "see [site](https://x.org) now", "see site now"},
                                           PlainCase{"cutResource", "file ![pic](:/0a1b", "file …"},
                                           PlainCase{"cutLinkWithEllipsis", "read [more](https://exa…", "read more…"},
                                           PlainCase{"cutLinkPlain", "read [more](https://exa", "read more"},
                                           PlainCase{"fence", "```js\ncode\n```", "\ncode\n"},
                                           PlainCase{"rule", "a\n---\nb", "a\n\nb"},
                                           PlainCase{"strong", "**bold** __b__ ~~s~~ `c`", "bold b s c"},
                                           PlainCase{"emphasis", "*it* and _em_", "it and em"},
                                           PlainCase{"snakeCaseStays", "snake_case_name", "snake_case_name"},
                                           PlainCase{"spacedStarStays", "2 * 3 * 4", "2 * 3 * 4"}),
                         kn::testing::RowName());

TEST(ListTextTest, TitleAndPreviewOfAnUntitledNote) {
  const QString preview = QStringLiteral("# Shopping\n- [ ] milk");
  const QString title = displayTitle(QString(), preview);
  EXPECT_EQ(title, "Shopping");
  // The title came from the heading line, so that line leaves the preview and only the task
  // remains.
  EXPECT_EQ(rowPreview(preview, title), "milk");
  // A stored title keeps the first line in the preview.
  EXPECT_EQ(rowPreview(preview, QStringLiteral("Errands")), "Shopping milk");
}

TEST(ListTextTest, ALongFirstLineIsCutAndLeavesThePreview) {
  // One letter over the 80 units at which a summary is cut.
  const QString line(81, QLatin1Char('a'));
  const QString preview = line + QStringLiteral("\nsecond line");
  // A title made of blanks counts as none, so the preview supplies it.
  const QString title = displayTitle(QStringLiteral("  "), preview);
  EXPECT_EQ(title, QString(80, QLatin1Char('a')) + QStringLiteral("…"));
  // The cut title no longer equals the 81-letter line; the line goes because it begins with the
  // title's text before the ellipsis.
  EXPECT_EQ(rowPreview(preview, title), "second line");
}

TEST(ListTextTest, AttachmentLinksNeverReachTitleOrPreview) {
  // Holds one whole attachment link and one cut off within its id. Only the links are removed, so
  // the break after the first remains in the result, and the title has to come from the second
  // line.
  const QString preview = QStringLiteral("![photo](:/0123456789abcdef0123456789abcdef)\nBody text ![half](:/01234");
  EXPECT_EQ(dropResourceLinks(preview), "\nBody text ");
  EXPECT_EQ(displayTitle(QString(), preview), "Body text");
}

TEST(ListTextTest, SnippetLosesTheTitleButKeepsMarks) {
  // In these literals the character after \x01 or \x02 must not be a hex digit, or the compiler
  // reads it as part of the escape. The words used here begin with other letters, and a blank or
  // the closing quote follows the closing mark.
  const QString snippet = QStringLiteral("Groceries \x01milk\x02 and bread");
  // The title is given in lower case to show that the comparison ignores case.
  EXPECT_EQ(snippetText(snippet, QStringLiteral("groceries")), QStringLiteral("\x01milk\x02 and bread"));
  // The title highlighted: the rest stays inside the mark.
  EXPECT_EQ(snippetText(QStringLiteral("\x01Milk run\x02 today"), QStringLiteral("Milk")),
            QStringLiteral("\x01run\x02 today"));
  // Nothing would remain: the snippet stays whole.
  EXPECT_EQ(snippetText(QStringLiteral("Groceries"), QStringLiteral("Groceries")), QStringLiteral("Groceries"));
}

// The preview is left empty, so a note with an empty title sorts as truly untitled.
core::NoteSummary note(const char* id, const char* title, std::int64_t created, std::int64_t updated,
                       bool pinned = false) {
  core::NoteSummary summary;
  summary.id = id;
  summary.title = title;
  summary.createdAt = created;
  summary.updatedAt = updated;
  // Sorting looks only at whether the time is set, so any value will do.
  if (pinned) summary.pinnedAt = 1;
  return summary;
}

// Reads well because the ids used are single letters: "cba" means c, then b, then a.
std::string order(const std::vector<core::NoteSummary>& notes) {
  std::string ids;
  for (const auto& n : notes) ids += n.id;
  return ids;
}

struct LeadCase {
  const char* name;
  const char* text;
  int room;
  const char* shown;
};

class LeadToFirstMarkTest : public ::testing::TestWithParam<LeadCase> {};

// Each character is one unit wide, so the rooms read as character counts.
TEST_P(LeadToFirstMarkTest, TheFirstHighlightStaysInView) {
  // Takes the place of font metrics.
  const auto advance = [](const QString& text) { return static_cast<int>(text.size()); };
  const QString shown = leadToFirstMark(QString::fromUtf8(GetParam().text), GetParam().room, advance);
  EXPECT_EQ(shown.toStdString(), GetParam().shown);
}

// `replacesALeadingEllipsis` fits exactly: "…beta kestrel" is 13 wide and the ellipsis reserved
// after it makes 14, while the snippet's own "…" goes with the word alpha.
// `tooNarrowStartsAtTheMatch` would need 9 of its 6 units, so the cut stops at the highlight
// although that does not fit. In the last two rows there is no lead to drop, and the text stays
// whole however small the room.
INSTANTIATE_TEST_SUITE_P(
    Rooms, LeadToFirstMarkTest,
    ::testing::Values(
        LeadCase{"fitsUnchanged", "one two \x01kestrel\x02 four", 20, "one two \x01kestrel\x02 four"},
        LeadCase{"dropsWordsBeforeTheMatch", "one two three \x01kestrel\x02 four", 18, "…three \x01kestrel\x02 four"},
        LeadCase{"replacesALeadingEllipsis", "…alpha beta \x01kestrel\x02", 14, "…beta \x01kestrel\x02"},
        LeadCase{"tooNarrowStartsAtTheMatch", "one two \x01kestrel\x02", 6, "…\x01kestrel\x02"},
        LeadCase{"matchFirstUnchanged", "\x01kestrel\x02 one two three", 5, "\x01kestrel\x02 one two three"},
        LeadCase{"noMarkUnchanged", "one two three four", 5, "one two three four"}),
    kn::testing::RowName());

TEST(ListTextTest, SortingKeepsPinnedFirstAndUntitledLast) {
  // The titles cover each rule once: d is pinned, b has no title, c and a differ in case, e begins
  // with ё, and g and f differ only in their number.
  std::vector<core::NoteSummary> notes = {
      note("a", "Банан", 1, 10), note("b", "", 2, 20),        note("c", "арбуз", 3, 30), note("d", "Zeta", 4, 40, true),
      note("e", "Ёжик", 5, 50),  note("f", "file 10", 6, 60), note("g", "file 9", 7, 70)};
  sortNotes(notes, {SortField::Title, false});
  // Cyrillic before Latin, ё with е, 9 before 10, case ignored.
  EXPECT_EQ(order(notes), "dcaegfb");
  // Only the five notes in the middle turn round; pinned d stays first and untitled b last.
  sortNotes(notes, {SortField::Title, true});
  EXPECT_EQ(order(notes), "dfgeacb");
}

TEST(ListTextTest, EqualCreationTimesFallBackToNewerUpdateInBothDirections) {
  // a and b share the creation time 5, so their update times 10 and 30 decide, while c stands
  // apart with 9.
  std::vector<core::NoteSummary> notes = {note("a", "x", 5, 10), note("b", "y", 5, 30), note("c", "z", 9, 20)};
  sortNotes(notes, {SortField::Created, false});
  EXPECT_EQ(order(notes), "cba");
  // Reversing moves c to the end, but b stays ahead of a, as the tie-break is not reversed.
  sortNotes(notes, {SortField::Created, true});
  EXPECT_EQ(order(notes), "bac");
}

TEST(ListTextTest, TrashLinesCountDaysUp) {
  const std::int64_t hour = 3600000;
  core::TrashEntry entry;
  entry.type = core::ItemType::Note;
  entry.expiresAt = 100 * hour;
  // 30 hours are left, which round up to two days.
  EXPECT_EQ(trashSubtitle(i18n::Language::En, entry, 70 * hour), "Will be deleted in 2 days");
  // 20 hours are left, which round up to one day and take the wording without a number.
  EXPECT_EQ(trashSubtitle(i18n::Language::En, entry, 80 * hour), "Will be deleted within a day");
  // One hour past the expiry.
  EXPECT_EQ(trashSubtitle(i18n::Language::En, entry, 101 * hour), "Will be deleted at the next cleanup");
  // The same entry is reused as a notebook, whose line depends on the item count and not on the
  // expiry.
  entry.type = core::ItemType::Notebook;
  entry.itemCount = 3;
  EXPECT_EQ(trashSubtitle(i18n::Language::En, entry, 0), "Notebook · 2 more items");
  entry.itemCount = 1;
  EXPECT_EQ(trashSubtitle(i18n::Language::En, entry, 0), "Notebook · empty");
}

TEST(ListTextTest, NotebookTitlesTakeTheQuotesOfTheLanguage) {
  // Quotes already within the title are kept as they are.
  EXPECT_EQ(quotedTitle(i18n::Language::Ru, QStringLiteral("A \"b\"")), QStringLiteral("«A \"b\"»"));
  EXPECT_EQ(quotedTitle(i18n::Language::En, QStringLiteral("A \"b\"")), QStringLiteral("“A \"b\"”"));
}

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  int cursor;
  int expected;  // -2: no movement action
};

class ListKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ListKeyTest, MovesTheCursor) {
  const KeyCase& c = GetParam();
  const ListKey action = listKeyAction(c.key, c.modifiers);
  // Such a key may still open or trash a note, or do nothing, but must not map to a movement; no
  // target is computed for it.
  if (c.expected == -2) {
    EXPECT_TRUE(action == ListKey::None || action == ListKey::Open || action == ListKey::Trash);
    return;
  }
  // The list has five rows, so targets run from 0 to 4, and a cursor of -1 means that there is
  // none yet.
  EXPECT_EQ(listMoveTarget(action, c.cursor, -1, 5), c.expected);
}

// Without a cursor, Down enters at the first row and Up at the last. Control turns the arrows into
// jumps to either end, and the movement stops at the ends without wrapping. The keypad flag must
// not matter, since Qt sets it for arrow keys on some platforms, whereas Shift with an arrow or
// Control with Home is no movement.
INSTANTIATE_TEST_SUITE_P(Keys, ListKeyTest,
                         ::testing::Values(KeyCase{"downFromMiddle", Qt::Key_Down, Qt::NoModifier, 2, 3},
                                           KeyCase{"downStopsAtEnd", Qt::Key_Down, Qt::NoModifier, 4, 4},
                                           KeyCase{"upStopsAtStart", Qt::Key_Up, Qt::NoModifier, 0, 0},
                                           KeyCase{"downWithoutCursor", Qt::Key_Down, Qt::NoModifier, -1, 0},
                                           KeyCase{"upWithoutCursor", Qt::Key_Up, Qt::NoModifier, -1, 4},
                                           KeyCase{"ctrlUpFirst", Qt::Key_Up, Qt::ControlModifier, 3, 0},
                                           KeyCase{"ctrlDownLast", Qt::Key_Down, Qt::ControlModifier, 1, 4},
                                           KeyCase{"home", Qt::Key_Home, Qt::NoModifier, 3, 0},
                                           KeyCase{"end", Qt::Key_End, Qt::NoModifier, 0, 4},
                                           KeyCase{"keypadArrow", Qt::Key_Down, Qt::KeypadModifier, 1, 2},
                                           KeyCase{"shiftDownIgnored", Qt::Key_Down, Qt::ShiftModifier, 1, -2},
                                           KeyCase{"ctrlHomeIgnored", Qt::Key_Home, Qt::ControlModifier, 1, -2}),
                         kn::testing::RowName());

// Can share its name with the table-driven suite above, because GoogleTest registers that one with
// the prefix "Keys/".
TEST(ListKeyTest, EnterOpensAndDeleteTrashes) {
  EXPECT_EQ(listKeyAction(Qt::Key_Return, Qt::NoModifier), ListKey::Open);
  EXPECT_EQ(listKeyAction(Qt::Key_Delete, Qt::NoModifier), ListKey::Trash);
  EXPECT_EQ(listKeyAction(Qt::Key_Delete, Qt::ShiftModifier), ListKey::None);
  // An empty list has no row to move to, so the answer is -1 and not 0.
  EXPECT_EQ(listMoveTarget(ListKey::Next, -1, -1, 0), -1);
}

}  // namespace
}  // namespace kn::ui
