/*
 * Checks formatText by table: a row holds a text before and after one command, with the selection
 * drawn into the text itself. parseMarked splits that into plain text, anchor and head; the test
 * runs the command, applies the returned replacement and has writeMarked draw the new selection
 * in, so that rows compare as strings. Three tables cover inline marks, links and line prefixes,
 * and two single tests cover clamping and the command names.
 */
#include "ui/editor/format_text.h"

#include "testing/row_name.h"
#include "ui/editor/marked_text_for_tests.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kn::ui {
namespace {

// In before and after, « and » enclose the selection, and ‸ is a caret with nothing selected.
struct FormatRow {
  const char* name;
  FormatCommand command;
  const char* before;
  const char* after;

  // gtest finds this by argument-dependent lookup and names the row in a failure; without it the
  // struct would print as raw bytes.
  friend void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }
};

class FormatTextTable : public ::testing::TestWithParam<FormatRow> {};

// The first check looks at the outcome and not at the range replaced, so formatText may rewrite
// more text than it must. The second is stricter: with anchor and head swapped the whole
// FormatResult has to be equal, so the direction of the selection is not kept.
TEST_P(FormatTextTable, RewritesTheTextAndSelection) {
  const FormatRow& row = GetParam();
  const MarkedText in = parseMarked(row.before);
  const FormatResult result = formatText(in.text, in.anchor, in.head, row.command);
  // from and to index the old text, anchor and head the new one, so the replacement is made on a
  // copy before the selection is drawn in. QString::replace takes a length, hence to - from.
  EXPECT_EQ(writeMarked(QString(in.text).replace(result.from, result.to - result.from, result.insert), result.anchor,
                        result.head),
            row.after);
  // The reversed selection gives the same answer.
  EXPECT_EQ(formatText(in.text, in.head, in.anchor, row.command), result);
}

using C = FormatCommand;
// Marks to remove may lie just outside the selection or at its inner ends. Bold and italic share
// the asterisk, so the length of the run decides: one or three hold italic, two are bold alone,
// and runs of one and two around a word do not match, so italic adds a pair. Strike needs at least
// two tildes on each side: three leave one behind, one counts as text. Outer blanks stay outside
// new marks.
INSTANTIATE_TEST_SUITE_P(
    Inline, FormatTextTable,
    ::testing::Values(FormatRow{"boldUnwrapsWrappedWord", C::Bold, "a **«word»** b", "a «word» b"},
                      FormatRow{"boldWrapsWord", C::Bold, "a «word» b", "a **«word»** b"},
                      FormatRow{"boldKeepsOuterBlanks", C::Bold, "«  text »", "  **«text»** "},
                      FormatRow{"boldOnlyBlanksGivesEmptyMarks", C::Bold, "a«   »b", "a**‸**b"},
                      FormatRow{"boldEmptySelection", C::Bold, "ab‸", "ab**‸**"},
                      FormatRow{"boldBetweenEmptyMarksRemovesThem", C::Bold, "a**‸**b", "a‸b"},
                      FormatRow{"boldUnwrapsInsideSelection", C::Bold, "x «**word**» y", "x «word» y"},
                      FormatRow{"boldTooShortInsideIsWrapped", C::Bold, "«****»", "**«****»**"},
                      FormatRow{"italicInsideBoldAddsMarks", C::Italic, "**«word»**", "***«word»***"},
                      FormatRow{"italicUnwrapsOddRun", C::Italic, "***«word»***", "**«word»**"},
                      FormatRow{"italicUnwrapsSingle", C::Italic, "*«word»*", "«word»"},
                      FormatRow{"italicKeepsSelectedBold", C::Italic, "«**word**»", "*«**word**»*"},
                      FormatRow{"italicUnwrapsSelectedItalic", C::Italic, "«*word*»", "«word»"},
                      FormatRow{"italicUnevenRunsWrap", C::Italic, "*«word»**", "**«word»***"},
                      FormatRow{"strikeWraps", C::Strike, "«gone»", "~~«gone»~~"},
                      FormatRow{"strikeUnwrapsLongerRuns", C::Strike, "~~~«gone»~~", "~«gone»"},
                      FormatRow{"strikeSingleTildeIsNotWrapped", C::Strike, "~«x»~", "~~~«x»~~~"},
                      FormatRow{"codeWraps", C::Code, "run «ls» now", "run `«ls»` now"},
                      FormatRow{"codeUnwraps", C::Code, "`«ls»`", "«ls»"},
                      FormatRow{"codeCountsUtf16Units", C::Code, "😀 «é»", "😀 `«é»`"},
                      FormatRow{"codeAcrossLines", C::Code, "«a\nb»", "`«a\nb»`"}),
    kn::testing::RowName());

// Three outcomes: plain text becomes the label with "url" selected for typing over, an address
// becomes the target with the caret in the empty label, and a complete link shrinks to its label.
// An address needs something after its scheme and no blank inside; blanks around it are dropped.
INSTANTIATE_TEST_SUITE_P(
    Link, FormatTextTable,
    ::testing::Values(FormatRow{"wordBecomesLinkWithUrlSelected", C::Link, "«see»", "[see](«url»)"},
                      FormatRow{"emptySelectionInsertsTemplate", C::Link, "a ‸", "a [‸](url)"},
                      FormatRow{"httpsAddressGoesIntoTarget", C::Link, "« https://x.org/a »", "[‸](https://x.org/a)"},
                      FormatRow{"mailAddressAnyCase", C::Link, "«MAILTO:a@b.c»", "[‸](MAILTO:a@b.c)"},
                      FormatRow{"addressWithSpaceIsText", C::Link, "«https://x y»", "[https://x y](«url»)"},
                      FormatRow{"bareSchemeIsText", C::Link, "«https://»", "[https://](«url»)"},
                      FormatRow{"linkBecomesLabel", C::Link, "«[see](https://x)»", "«see»"},
                      FormatRow{"linkWithEmptyLabel", C::Link, "x «[](u)»", "x ‸"},
                      FormatRow{"bracketInTargetIsNotALink", C::Link, "«[a](b)c)»", "[[a](b)c)](«url»)"}),
    kn::testing::RowName());

// Line commands act on whole lines, even when the selection starts or ends inside them. The first
// non-empty line sets the heading level for all: "## a" above "b" makes both level three. A list
// or quote is taken off when all non-empty lines have it, else it is put on, replacing another
// kind of marker. Empty lines get no prefix and no number, unless the line is the sole one.
// Indentation stays in front of the prefix.
INSTANTIATE_TEST_SUITE_P(
    Lines, FormatTextTable,
    ::testing::Values(FormatRow{"headingOne", C::Heading, "Title‸", "# Title‸"},
                      FormatRow{"headingTwo", C::Heading, "# Title‸", "## Title‸"},
                      FormatRow{"headingThree", C::Heading, "## Title‸", "### Title‸"},
                      FormatRow{"headingOff", C::Heading, "### Title‸", "Title‸"},
                      FormatRow{"headingSixOff", C::Heading, "###### T‸", "T‸"},
                      FormatRow{"sevenHashesAreText", C::Heading, "####### T‸", "# ####### T‸"},
                      FormatRow{"headingCaretMovesPastNewMarks", C::Heading, "‸Title", "# ‸Title"},
                      FormatRow{"headingReplacesBullet", C::Heading, "- it‸em", "# it‸em"},
                      FormatRow{"headingOnlyTouchesCaretLine", C::Heading, "a\nb‸\nc", "a\n# b‸\nc"},
                      FormatRow{"headingOffMovesCaretBack", C::Heading, "### ‸x", "‸x"},
                      FormatRow{"headingFollowsFirstNonEmptyLine", C::Heading, "«\n## a\nb»", "«\n### a\n### b»"},
                      FormatRow{"headingKeepsIndent", C::Heading, "  «x»", "«  # x»"},
                      FormatRow{"numberedSkipsEmptyLine", C::Numbered, "«a\n\nb»", "«1. a\n\n2. b»"},
                      FormatRow{"numberedSingleEmptyLineGetsPrefix", C::Numbered, "‸", "1. ‸"},
                      FormatRow{"numberedOff", C::Numbered, "«1. a\n2) b»", "«a\nb»"},
                      FormatRow{"bulletOffWhenAllBullets", C::Bullet, "«- a\n* b\n+ c»", "«a\nb\nc»"},
                      FormatRow{"bulletOnMixMakesAllBullets", C::Bullet, "«- a\nb»", "«- a\n- b»"},
                      FormatRow{"bulletReplacesNumber", C::Bullet, "«3. a»", "«- a»"},
                      FormatRow{"bulletReplacesChecklist", C::Bullet, "«- [x] a»", "«- a»"},
                      FormatRow{"bulletOnEmptyLinesDropsTheirPrefix", C::Bullet, "«a\n-  \nb»", "«- a\n\n- b»"},
                      FormatRow{"checklistFromBullet", C::Checklist, "- item‸", "- [ ] item‸"},
                      FormatRow{"checklistOffFromChecked", C::Checklist, "«- [X] a\n* [ ] b»", "«a\nb»"},
                      FormatRow{"boxWithoutBlankAfterIsBullet", C::Checklist, "«- [ ]x»", "«- [ ] [ ]x»"},
                      FormatRow{"quoteOn", C::Quote, "«a\nb»", "«> a\n> b»"},
                      FormatRow{"quoteOffWithoutBlank", C::Quote, "«>a\n> b»", "«a\nb»"},
                      FormatRow{"selectionEndingAtLineStartLeavesThatLine", C::Quote, "«a\n»b", "«> a»\nb"},
                      FormatRow{"selectionInsideLinesTakesWholeLines", C::Bullet, "x\na«b\nc»d\ny",
                                "x\n«- ab\n- cd»\ny"},
                      FormatRow{"indentKept", C::Bullet, "«  a\n\tb»", "«  - a\n\t- b»"},
                      FormatRow{"caretOnSecondLineMovesWithIt", C::Numbered, "a\nb‸", "a\n1. b‸"}),
    kn::testing::RowName());

// -5 becomes 0 and 99 becomes 2, so both letters are selected. Comparing the whole struct also
// pins the range replaced, which the tables leave open; 2..4 are the letters inside the new marks.
TEST(FormatText, OutOfRangePositionsAreClamped) {
  const FormatResult result = formatText(QStringLiteral("ab"), -5, 99, FormatCommand::Bold);
  EXPECT_EQ(result, (FormatResult{0, 2, QStringLiteral("**ab**"), 2, 4}));
}

// The joined string fails on a renamed command as well as on a changed order in kFormatCommands.
TEST(FormatText, CommandNamesFollowTheBarOrder) {
  QStringList names;
  for (FormatCommand command : kFormatCommands) names << QString::fromLatin1(formatCommandName(command));
  EXPECT_EQ(names.join(u','), QStringLiteral("bold,italic,strike,heading,bullet,numbered,checklist,quote,code,link"));
}

}  // namespace
}  // namespace kn::ui
