/*
 * Drives a real editor widget with key, mouse, focus and drop events and compares the text, caret,
 * highlight formats or painted pixels that result. All tests but the two on special characters and
 * line markup share a fixture that turns a marked string into text plus selection and writes the
 * editor's state back in the same notation. Setting the text also resets the undo history and the
 * focus flag, so a test gives the focus after loading. Tests that measure lines or pixels show the
 * widget first, because layout and painting need a visible view. Idle highlighting runs from the
 * event loop, so what a test sees depends on whether it has let that loop run.
 */
#include "ui/editor/markdown_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "testing/row_name.h"
#include "ui/editor/line_markup.h"
#include "ui/editor/markdown_highlighter.h"
#include "ui/editor/marked_text_for_tests.h"
#include "ui/editor/special_chars.h"

namespace kn::ui {
namespace {

// Tests call this again to get expected colours and sizes, so each call must give the same values
// as the one the fixture's editor was built with.
EditorLook testLook() {
  return editorLook(themePalette(ThemeMode::Light), QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
}

class EditorTest : public ::testing::Test {
 protected:
  // Puts the anchor down first and then moves only the position with KeepAnchor, so the selection
  // runs from anchor to head. "ab‸cd" gives the text "abcd" with both at 2, which is a bare caret.
  void load(const char* marked) {
    const MarkedText in = parseMarked(marked);
    editor.setDoc(in.text);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(static_cast<int>(in.anchor));
    cursor.setPosition(static_cast<int>(in.head), QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
  }

  // The reverse of `load`. Cursor positions index straight into `getDoc`, since a block boundary
  // counts as one character, just like the line break in the string.
  std::string marked() const {
    return writeMarked(editor.getDoc(), editor.textCursor().anchor(), editor.textCursor().position());
  }

  // The editor sees a focus-in as when the user clicks into it.
  void giveFocus() {
    // The event is sent straight to the widget and handled before `sendEvent` returns, so the
    // editor needs neither a visible nor an active window here.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&editor, &focusIn);
  }

  // GoogleTest builds a new fixture for each test, so history, focus flag and waiting changes
  // never carry over from one test to the next.
  MarkdownEditor editor{QString(), QStringLiteral("Note text (Markdown)"), true, testLook()};
};

// The caret at 2 in "ab‸cd" must be ignored, as nobody has clicked into the editor yet. A line
// break is added only where one is missing: "abcd" needs one before the block, while "ab\n" and
// the empty text need none.
TEST_F(EditorTest, InsertBlockIntoNeverFocusedEditorAppendsItOnALineOfItsOwn) {
  load("ab‸cd");
  editor.insertBlock(QStringLiteral("![a](:/x)"));
  EXPECT_EQ(marked(), "abcd\n![a](:/x)‸");

  load("ab\n‸");
  editor.insertBlock(QStringLiteral("X"));
  EXPECT_EQ(marked(), "ab\nX‸");

  load("‸");
  editor.insertBlock(QStringLiteral("X"));
  EXPECT_EQ(marked(), "X‸");
}

// With the focus given, the caret counts. In "ab‸cd" the block needs a break on both sides, which
// splits the line in two; on the blank line of the second text it needs none. The second `load`
// must also clear the focus flag again.
TEST_F(EditorTest, InsertBlockGoesToTheCaretOnceFocusedUntilTheTextIsSetAgain) {
  load("ab‸cd");
  giveFocus();
  EXPECT_TRUE(editor.hasBeenFocused());
  editor.insertBlock(QStringLiteral("X"));
  EXPECT_EQ(marked(), "ab\nX‸\ncd");

  load("ab\n‸\ncd");
  EXPECT_FALSE(editor.hasBeenFocused());
  giveFocus();
  editor.insertBlock(QStringLiteral("X"));
  EXPECT_EQ(marked(), "ab\nX‸\ncd");
}

// One key press on a marked text. `before` and `after` hold the caret or selection as well as the
// text, so a row fails too when only the caret ends up in the wrong place.
struct KeyRow {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* before;
  const char* after;

  // GoogleTest finds this by argument-dependent lookup. Without it a failing row would be printed
  // as the raw bytes of the struct, pointers included.
  friend void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.name; }
};

class EditorKeys : public EditorTest, public ::testing::WithParamInterface<KeyRow> {};

// The key event goes directly to the editor, so the rows need no window and no keyboard focus.
TEST_P(EditorKeys, EditTheMarkup) {
  const KeyRow& row = GetParam();
  load(row.before);
  QTest::keyClick(&editor, row.key, row.modifiers);
  EXPECT_EQ(marked(), row.after);
}

constexpr auto kNone = Qt::NoModifier;
// Enter repeats the line's markup on the new line: the number counts on and keeps its delimiter
// ("9)" becomes "10)"), and a ticked box comes back empty. On an item without text it adds no line
// but takes away the innermost markup, so "> - " becomes "> ", and a further Enter would clear the
// quote as well. The last rows are the cases that must stay a plain line break: no markup, a caret
// before the end of the markup, fenced code, and Shift+Enter.
INSTANTIATE_TEST_SUITE_P(
    Enter, EditorKeys,
    ::testing::Values(KeyRow{"bullet", Qt::Key_Return, kNone, "- a‸", "- a\n- ‸"},
                      KeyRow{"starBulletWithIndent", Qt::Key_Return, kNone, "  * a‸", "  * a\n  * ‸"},
                      KeyRow{"numberCountsOn", Qt::Key_Return, kNone, "9) a‸", "9) a\n10) ‸"},
                      KeyRow{"checkedTaskContinuesEmpty", Qt::Key_Return, kNone, "- [x] done‸", "- [x] done\n- [ ] ‸"},
                      KeyRow{"quote", Qt::Key_Return, kNone, "> q‸", "> q\n> ‸"},
                      KeyRow{"listInQuote", Qt::Key_Return, kNone, "> 1. a‸", "> 1. a\n> 2. ‸"},
                      KeyRow{"splitsTheItem", Qt::Key_Return, kNone, "- ab‸cd", "- ab\n- ‸cd"},
                      KeyRow{"emptyItemEndsTheList", Qt::Key_Return, kNone, "- a\n- ‸", "- a\n‸"},
                      KeyRow{"emptyTaskEndsTheList", Qt::Key_Return, kNone, "- [ ] ‸", "‸"},
                      KeyRow{"emptyItemInQuoteKeepsTheQuote", Qt::Key_Return, kNone, "> - ‸", "> ‸"},
                      KeyRow{"emptyQuoteEnds", Qt::Key_Return, kNone, "> a\n> ‸", "> a\n‸"},
                      KeyRow{"plainLine", Qt::Key_Return, kNone, "plain‸", "plain\n‸"},
                      KeyRow{"caretInsideMarkup", Qt::Key_Return, kNone, "-‸ a", "-\n‸ a"},
                      KeyRow{"notAList", Qt::Key_Return, kNone, "-a‸", "-a\n‸"},
                      KeyRow{"insideFencedCode", Qt::Key_Return, kNone, "```\n- a‸\n```", "```\n- a\n‸\n```"},
                      KeyRow{"shiftEnterIsAPlainLineBreak", Qt::Key_Return, Qt::ShiftModifier, "- a‸", "- a\n‸"}),
    kn::testing::RowName());

// With the caret right behind the markup, one Backspace removes the whole innermost part: "12. "
// goes in one press, a task loses bullet and box together, and "> > " loses one level only.
// Indentation stays, so "  - [ ] ‸x" becomes "  ‸x". Anywhere else, and in fenced code, the key
// deletes a single character.
INSTANTIATE_TEST_SUITE_P(Backspace, EditorKeys,
                         ::testing::Values(KeyRow{"bullet", Qt::Key_Backspace, kNone, "- ‸a", "‸a"},
                                           KeyRow{"taskKeepsIndent", Qt::Key_Backspace, kNone, "  - [ ] ‸x", "  ‸x"},
                                           KeyRow{"number", Qt::Key_Backspace, kNone, "12. ‸", "‸"},
                                           KeyRow{"quote", Qt::Key_Backspace, kNone, "> ‸q", "‸q"},
                                           KeyRow{"innerQuoteLevel", Qt::Key_Backspace, kNone, "> > ‸q", "> ‸q"},
                                           KeyRow{"listInQuoteLeavesQuote", Qt::Key_Backspace, kNone, "> - ‸q", "> ‸q"},
                                           KeyRow{"afterTextIsPlain", Qt::Key_Backspace, kNone, "- a‸", "- ‸"},
                                           KeyRow{"insideMarkupIsPlain", Qt::Key_Backspace, kNone, "-‸ a", "‸ a"},
                                           KeyRow{"inFencedCodeIsPlain", Qt::Key_Backspace, kNone, "~~~\n- ‸\n~~~",
                                                  "~~~\n-‸\n~~~"}),
                         kn::testing::RowName());

// One step is two spaces, or one whole tab when outdenting; three spaces therefore leave one. A
// selection that ends at the very start of a line does not take in that line, so "b" in "«a\n»b"
// stays where it is. Qt reports Shift+Tab as Key_Backtab, hence the key in the last rows.
INSTANTIATE_TEST_SUITE_P(
    Indent, EditorKeys,
    ::testing::Values(KeyRow{"tabIndentsTheLine", Qt::Key_Tab, kNone, "a‸b", "  a‸b"},
                      KeyRow{"tabIndentsSelectedLines", Qt::Key_Tab, kNone, "«a\nb»", "«  a\n  b»"},
                      KeyRow{"selectionEndingAtLineStart", Qt::Key_Tab, kNone, "«a\n»b", "«  a\n»b"},
                      KeyRow{"shiftTabOutdents", Qt::Key_Backtab, Qt::ShiftModifier, "   - a‸", " - a‸"},
                      KeyRow{"shiftTabRemovesATab", Qt::Key_Backtab, Qt::ShiftModifier, "\t‸a", "‸a"},
                      KeyRow{"shiftTabOnUnindented", Qt::Key_Backtab, Qt::ShiftModifier, "a‸", "a‸"}),
    kn::testing::RowName());

// Bold keeps the selection on the word inside the new marks, while Bullet works on the whole line
// and selects it. The single undo takes back the bullet but leaves the bold marks, which shows
// that each command is a step of its own. After undo and redo only the text is compared, as the
// caret position is not fixed here.
TEST_F(EditorTest, FormatRewritesTheSelectedLinesAsOneUndoStep) {
  load("x\na «word» b");
  editor.format(FormatCommand::Bold);
  EXPECT_EQ(marked(), "x\na **«word»** b");
  editor.format(FormatCommand::Bullet);
  EXPECT_EQ(marked(), "x\n«- a **word** b»");
  EXPECT_TRUE(editor.undo());
  EXPECT_EQ(editor.getDoc().toStdString(), "x\na **word** b");
  EXPECT_TRUE(editor.redo());
  EXPECT_EQ(editor.getDoc().toStdString(), "x\n- a **word** b");
}

// Each formatting command has its key in the editor; a read-only editor ignores them.
TEST_F(EditorTest, FormattingKeysFormatTheSelection) {
  // Each row starts from a fully selected "soup". Inline commands wrap the word, line commands put
  // their mark in front of it, and the link command leaves "url" to be filled in.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* result;
  } cases[] = {
      {Qt::Key_B, Qt::ControlModifier, "**soup**"},
      {Qt::Key_I, Qt::ControlModifier, "*soup*"},
      {Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, "~~soup~~"},
      {Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, "# soup"},
      {Qt::Key_8, Qt::ControlModifier | Qt::ShiftModifier, "- soup"},
      {Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier, "1. soup"},
      {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, "- [ ] soup"},
      {Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier, "> soup"},
      {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "`soup`"},
      {Qt::Key_K, Qt::ControlModifier, "[soup](url)"},
  };
  QWidget window;
  // The editor joins the window before it is shown, so it becomes visible together with it; a
  // child added to a visible window would need its own `show`. The window must be active because
  // `setFocus` gives the keyboard focus only within the active window.
  editor.setParent(&window);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    editor.setDoc(QStringLiteral("soup"));
    editor.setFocus();
    editor.selectAll();
    QTest::keyClick(&editor, c.key, c.modifiers);
    EXPECT_EQ(editor.getDoc(), c.result);
  }
  // Switching to read-only drops the focus, but `keyClick` still delivers the key to the editor
  // itself, so the unchanged text shows that the editor ignored it.
  editor.setDoc(QStringLiteral("soup"));
  editor.setEditable(false);
  QTest::keyClick(&editor, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(editor.getDoc(), "soup");
  // A widget deletes its children when it is destroyed, and the editor is a member of the fixture,
  // not a heap object. It has to leave `window` before that goes out of scope.
  editor.setParent(nullptr);
}

TEST_F(EditorTest, SetDocStartsAFreshHistory) {
  // The spy records only what is emitted after its creation, and its arguments are (canUndo,
  // canRedo).
  QSignalSpy history(&editor, &MarkdownEditor::historyChanged);
  load("a‸");
  EXPECT_FALSE(editor.undo());
  QTest::keyClicks(&editor, "bc");
  // `last()` needs a list that is not empty. How many signals the typing causes is left open; only
  // the final state counts.
  ASSERT_GE(history.count(), 1);
  EXPECT_EQ(history.last(), (QList<QVariant>{true, false}));
  load("fresh‸");
  EXPECT_FALSE(editor.undo());
  EXPECT_EQ(history.last(), (QList<QVariant>{false, false}));
  EXPECT_EQ(editor.getDoc().toStdString(), "fresh");
}

// Follows one change through both ways of settling. `edited` fires for each typed character, while
// `bodySettled` comes once for the whole burst. `handOver` emits only while a change waits, so it
// is silent after `load` and on its second call in a row.
TEST_F(EditorTest, ChangesAreHandedOverOnceAfterTypingStopsOrAtOnce) {
  QSignalSpy edited(&editor, &MarkdownEditor::edited);
  QSignalSpy settled(&editor, &MarkdownEditor::bodySettled);
  load("a‸");
  editor.handOver();
  EXPECT_EQ(edited.count(), 0);
  EXPECT_EQ(settled.count(), 0) << "setDoc is no change";

  QTest::keyClicks(&editor, "bc");
  EXPECT_EQ(edited.count(), 2);
  EXPECT_EQ(settled.count(), 0);
  // The timer needs a running event loop, which `wait` provides. It returns at the signal,
  // normally soon after kHandOverDelayMs, and the 5 seconds are only the limit for a slow machine.
  ASSERT_TRUE(settled.wait(5000));
  EXPECT_EQ(settled.count(), 1);

  QTest::keyClick(&editor, Qt::Key_D);
  editor.handOver();
  EXPECT_EQ(settled.count(), 2);
  editor.handOver();
  EXPECT_EQ(settled.count(), 2) << "nothing changed since";
  EXPECT_EQ(editor.getDoc().toStdString(), "abcd");
}

TEST_F(EditorTest, BlurHandsOverBeforeReportingIt) {
  QStringList order;
  QObject::connect(&editor, &MarkdownEditor::bodySettled, [&] { order << "settled"; });
  QObject::connect(&editor, &MarkdownEditor::blurred, [&] { order << "blurred"; });
  load("a‸");
  // Leaves a change waiting, so the focus-out below has something to hand over. Listeners of
  // `blurred` can then count on the body having been settled already.
  QTest::keyClick(&editor, Qt::Key_B);
  QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(&editor, &focusOut);
  EXPECT_EQ(order, (QStringList{"settled", "blurred"}));
}

TEST_F(EditorTest, GetDocKeepsTheTextAsTyped) {
  load("‸");
  // QTextDocument's `toPlainText` would turn the no-break space into a blank and U+2028 into a
  // line break. The text has to come back unaltered, so `getDoc` must not lose either of them.
  const QString text = QString::fromUtf8("a\u00a0b\u2028c\n\u200b");
  editor.insert(text);
  EXPECT_EQ(editor.getDoc(), text);
}

TEST_F(EditorTest, ReadOnlyDropsTheSelectionAndIgnoresKeys) {
  load("«- a»");
  editor.setEditable(false);
  EXPECT_FALSE(editor.textCursor().hasSelection());
  // On this list line Enter would change the text of an editable editor.
  QTest::keyClick(&editor, Qt::Key_Return);
  EXPECT_EQ(editor.getDoc().toStdString(), "- a");
}

// The formats the highlighter laid over a line, at `offset` within it.
QTextCharFormat formatAt(const MarkdownEditor& editor, int offset, int line = 0) {
  const QTextBlock block = editor.document()->findBlockByNumber(line);
  // A syntax highlighter lays its formats over the block's layout and leaves the document's own
  // character formats alone, so a cursor's `charFormat` would not show them. A range covers
  // `start` up to but not including `start + length`.
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    if (offset >= range.start && offset < range.start + range.length) return range.format;
  }
  // Text under no range gets an empty format, whose weight is not bold.
  return {};
}

TEST_F(EditorTest, HighlightsHeadingsEmphasisCodeAndMarks) {
  const EditorLook look = testLook();
  editor.setDoc(QStringLiteral("# Big **b** `c` [l](https://x)"));
  // The offsets below count from the line start: "#" is 0, "Big" 2 to 4, the opening "**" 6 and 7,
  // the code "c" 13, the label "l" 17, and 21 lies inside the URL. The formats can be read right
  // after `setDoc`, because the first screen does not wait for the event loop.
  const QTextCharFormat hash = formatAt(editor, 0);
  EXPECT_EQ(hash.foreground().color(), look.muted);
  const QTextCharFormat title = formatAt(editor, 2);
  EXPECT_EQ(title.fontWeight(), QFont::Bold);
  EXPECT_EQ(title.property(QTextFormat::FontPixelSize).toInt(), qRound(look.pixelSize * 1.6));
  EXPECT_EQ(formatAt(editor, 6).foreground().color(), look.muted) << "the ** marks";
  EXPECT_EQ(formatAt(editor, 13).fontFamilies().toStringList(), QStringList{look.mono});
  EXPECT_EQ(formatAt(editor, 13).background().color(), look.codeBg);
  EXPECT_EQ(formatAt(editor, 17).foreground().color(), look.link) << "the label";
  EXPECT_TRUE(formatAt(editor, 21).fontUnderline()) << "the URL";

  editor.setDoc(QStringLiteral("```\n**not bold**\n```"));
  const QTextBlock code = editor.document()->findBlockByNumber(1);
  for (const QTextLayout::FormatRange& range : code.layout()->formats()) {
    EXPECT_NE(range.format.fontWeight(), QFont::Bold);
  }
}

// A note far longer than a screen: list items with a bold word, a fenced block and a
// heading far below the first screen.
constexpr int kLongLines = 3000;
constexpr int kFarFence = 2000;  // the fence lines are kFarFence and kFarFence + 2
// Builds 3001 lines: items 0 to 2999, of which 2000 to 2002 are replaced by the fenced block, and
// the heading as line kLongLines. The item number is padded to four digits so that the bold word
// starts at the same offset in each item.
QString longNote() {
  QStringList lines;
  for (int i = 0; i < kLongLines; ++i)
    lines << QStringLiteral("- item %1 **bold** words").arg(i, 4, 10, QLatin1Char('0'));
  lines[kFarFence] = lines[kFarFence + 2] = QStringLiteral("```");
  lines[kFarFence + 1] = QStringLiteral("**not bold**");
  lines << QStringLiteral("# End");
  return lines.join(u'\n');
}
// "- item 0000 " takes 12 characters and "**" two more, so the "b" of "bold" is at 14. This
// changes with the text that `longNote` writes.
constexpr int kBoldAt = 14;  // within an item line

// `qWaitFor` runs the event loop, and only there do the waiting slices get their turn. It answers
// false if lines still wait after 20 seconds.
bool highlightingDone(MarkdownEditor& editor) {
  return QTest::qWaitFor([&] { return !editor.highlightPending(); }, 20000);
}

// Keeps the exact ranges of each block in document order, so comparing two results also notices
// ranges that are cut differently or left over.
std::vector<QList<QTextLayout::FormatRange>> allFormats(const MarkdownEditor& editor) {
  std::vector<QList<QTextLayout::FormatRange>> lines;
  for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next()) {
    lines.push_back(block.layout()->formats());
  }
  return lines;
}

TEST_F(EditorTest, LinesFarBelowTheFirstScreenAreHighlightedByTheIdleWork) {
  const EditorLook look = testLook();
  QSignalSpy edited(&editor, &MarkdownEditor::edited);
  editor.setDoc(longNote());
  EXPECT_EQ(formatAt(editor, kBoldAt).fontWeight(), QFont::Bold) << "the first screen at once";
  ASSERT_TRUE(editor.highlightPending());
  EXPECT_TRUE(editor.document()->lastBlock().layout()->formats().isEmpty()) << "the rest waits";
  EXPECT_TRUE(MarkdownHighlighter::inFencedCode(editor.document()->findBlockByNumber(kFarFence + 1)))
      << "Enter and Backspace need the fence states at once";

  ASSERT_TRUE(highlightingDone(editor));
  EXPECT_EQ(formatAt(editor, kBoldAt, kLongLines - 1).fontWeight(), QFont::Bold);
  EXPECT_EQ(formatAt(editor, 0, kLongLines - 1).foreground().color(), look.muted) << "the list mark";
  EXPECT_NE(formatAt(editor, 4, kFarFence + 1).fontWeight(), QFont::Bold);
  EXPECT_EQ(formatAt(editor, 4, kFarFence + 1).fontFamilies().toStringList(), QStringList{look.mono});
  EXPECT_EQ(formatAt(editor, 2, kLongLines).property(QTextFormat::FontPixelSize).toInt(), qRound(look.pixelSize * 1.6));
  EXPECT_EQ(edited.count(), 0) << "highlighting is no edit";
  EXPECT_FALSE(editor.undo());
}

TEST_F(EditorTest, PaintedLinesDoNotWaitForTheIdleWork) {
  editor.resize(500, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.setDoc(longNote());
  editor.moveCursor(QTextCursor::End);
  // `repaint` paints before it returns, without going back to the event loop, so no idle slice can
  // slip in and the formats seen below come from painting alone.
  editor.viewport()->repaint();
  ASSERT_TRUE(editor.highlightPending());
  EXPECT_EQ(formatAt(editor, 2, kLongLines).fontWeight(), QFont::Bold) << "the last line is on the screen";
  EXPECT_EQ(formatAt(editor, kBoldAt, kLongLines - 1).fontWeight(), QFont::Bold);
  EXPECT_TRUE(editor.document()->findBlockByNumber(kLongLines / 2).layout()->formats().isEmpty());
}

TEST_F(EditorTest, TypingWhileTheRestWaitsIsKeptAndHighlightedLikeTheSameTextSetAtOnce) {
  const EditorLook look = testLook();
  QSignalSpy edited(&editor, &MarkdownEditor::edited);
  editor.setDoc(longNote());
  ASSERT_TRUE(editor.highlightPending());
  // A bold word at the end, then a fence opened in the middle that nothing closes.
  editor.moveCursor(QTextCursor::End);
  QTest::keyClicks(&editor, " **new**");
  EXPECT_EQ(formatAt(editor, 8, kLongLines).fontWeight(), QFont::Bold) << "a typed line is highlighted at once";
  const int opened = kLongLines / 2;
  editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(opened)));
  QTest::keyClicks(&editor, "~~~");
  QTest::keyClick(&editor, Qt::Key_Return);
  // One `edited` per key: 8 for " **new**", 3 for the tildes, 1 for Enter.
  const int typed = 8 + 3 + 1;
  // Asked before any waiting, as the new fence must reach the following lines at once. Line
  // `opened + 2` holds item 1501.
  EXPECT_TRUE(MarkdownHighlighter::inFencedCode(editor.document()->findBlockByNumber(opened + 2)));

  ASSERT_TRUE(highlightingDone(editor));
  QString expected = longNote() + QStringLiteral(" **new**");
  expected.insert(expected.indexOf(QStringLiteral("- item %1").arg(opened, 4, 10, QLatin1Char('0'))), "~~~\n");
  EXPECT_EQ(editor.getDoc(), expected);
  EXPECT_EQ(edited.count(), typed);
  EXPECT_EQ(formatAt(editor, kBoldAt, opened + 2).fontFamilies().toStringList(), QStringList{look.mono});
  EXPECT_NE(formatAt(editor, kBoldAt, opened + 2).fontWeight(), QFont::Bold) << "inside the new fence";

  // A second editor gets the final text in one go. Equal formats on every line show that nothing
  // highlighted under the old fence states was left behind.
  MarkdownEditor fresh(expected, QString(), true, look);
  ASSERT_TRUE(highlightingDone(fresh));
  EXPECT_TRUE(allFormats(editor) == allFormats(fresh));
}

// `lines` is the length of the note and `scrolls` tells whether it exceeds a view 400 pixels high.
struct ScrollRow {
  const char* name;
  int lines;
  bool scrolls;
};

class EditorScrollRoom : public EditorTest, public ::testing::WithParamInterface<ScrollRow> {};

// A note that fits shows no scroll bar; a longer one scrolls its last line up into the view.
TEST_P(EditorScrollRoom, OnlyATextLongerThanTheViewScrolls) {
  editor.resize(600, 400);
  editor.show();
  QStringList lines;
  for (int i = 0; i < GetParam().lines; ++i) lines << QStringLiteral("line %1").arg(i);
  editor.setDoc(lines.join(u'\n'));
  QApplication::processEvents();
  QScrollBar* bar = editor.verticalScrollBar();
  if (!GetParam().scrolls) {
    EXPECT_EQ(bar->maximum(), 0);
    return;
  }
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  // The last line can rise to the middle of the view, not only to its bottom edge.
  QTextCursor end(editor.document());
  end.movePosition(QTextCursor::End);
  const QRect last = editor.cursorRect(end);
  // `cursorRect` is in view coordinates. In a view 400 pixels high the last line must end above
  // 300, whereas a plain text edit scrolled to its end would leave it near 400.
  EXPECT_LT(last.bottom(), editor.viewport()->height() * 3 / 4) << last.bottom();
}

INSTANTIATE_TEST_SUITE_P(Lengths, EditorScrollRoom,
                         ::testing::Values(ScrollRow{"OneLine", 1, false}, ScrollRow{"FiveLines", 5, false},
                                           ScrollRow{"TwoHundredLines", 200, true}),
                         kn::testing::RowName());

// Where a line's text starts in the view: `line` of block `block`.
QRect lineStartRect(const MarkdownEditor& editor, int block, int line) {
  const QTextBlock b = editor.document()->findBlockByNumber(block);
  editor.document()->documentLayout()->blockBoundingRect(b);  // lays the block out
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // QRect. The failure is recorded and an empty rectangle returned before `lineAt` is asked for a
  // line that does not exist.
  if (line >= b.layout()->lineCount()) {
    ADD_FAILURE() << "block " << block << " has no line " << line;
    return {};
  }
  QTextCursor cursor(b);
  // `textStart` counts from the start of the block, the cursor from the start of the document.
  cursor.setPosition(b.position() + b.layout()->lineAt(line).textStart());
  return editor.cursorRect(cursor);
}

// A paragraph that wraps in a narrow editor.
const char* const kLongParagraph =
    "a paragraph long enough to wrap onto several lines of a narrow editor, with words and more words";

// Names two lines to compare, each by block and by wrapped line within the block. Separate lines
// differ in the block number; for a wrapped paragraph or heading the block is the same and only
// the line differs.
struct SpacingRow {
  const char* name;
  const char* text;
  int firstBlock, firstLine, secondBlock, secondLine;
  double lineHeight;  // in ems of the lines' font
  double ems;         // the lines' font size in body sizes

  friend void PrintTo(const SpacingRow& row, std::ostream* os) { *os << row.name; }
};

class EditorLineSpacing : public EditorTest, public ::testing::WithParamInterface<SpacingRow> {};

// Consecutive lines sit a line height apart, measured in their own font's size as CSS
// does, whether they are separate lines or one wrapped line.
TEST_P(EditorLineSpacing, LinesAreALineHeightApart) {
  const SpacingRow& row = GetParam();
  editor.resize(320, 600);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // Two sizes show that the distance grows with the font and is not a fixed number of pixels.
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    EditorLook look = testLook();
    look.pixelSize *= scale;
    editor.setLook(look);
    editor.setDoc(QString::fromUtf8(row.text));
    const int apart = lineStartRect(editor, row.secondBlock, row.secondLine).top() -
                      lineStartRect(editor, row.firstBlock, row.firstLine).top();
    // Sizes are rounded twice, first the body size and then the heading size made from it. A body
    // of 15 pixels gives a level one heading of 24 (15 * 1.6), whose lines are then 31.2 apart (24
    // * 1.3). The tolerance of 1.5 takes up the rounding of the two measured positions to whole
    // pixels.
    const double fontSize = qRound(qRound(look.pixelSize) * row.ems);
    EXPECT_NEAR(apart, row.lineHeight * fontSize, 1.5) << "font size " << fontSize;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EditorLineSpacing,
    ::testing::Values(SpacingRow{"body", "one\ntwo", 0, 0, 1, 0, 1.55, 1},
                      SpacingRow{"wrappedParagraph", kLongParagraph, 0, 0, 0, 1, 1.55, 1},
                      SpacingRow{"listItems", "- one\n- two", 0, 0, 1, 0, 1.55, 1},
                      SpacingRow{"headingOne", "# Big title\n# Next", 0, 0, 1, 0, 1.3, 1.6},
                      SpacingRow{"headingTwo", "## Big\n## Next", 0, 0, 1, 0, 1.3, 1.4},
                      SpacingRow{"wrappedHeading", "# A heading long enough to wrap in a narrow editor", 0, 0, 0, 1,
                                 1.3, 1.6},
                      SpacingRow{"headingThreeAsBody", "### a\n### b", 0, 0, 1, 0, 1.55, 1.2},
                      SpacingRow{"hashesInCodeAsBody", "```\n# not\n# heading\n```", 1, 0, 2, 0, 1.55, 1}),
    kn::testing::RowName());

struct HitRow {
  const char* name;
  const char* text;
  int block, line;  // the line clicked next to
  bool above;       // in the spacing above its text, else below

  friend void PrintTo(const HitRow& row, std::ostream* os) { *os << row.name; }
};

class EditorSpacingClicks : public EditorTest, public ::testing::WithParamInterface<HitRow> {};

// The application's style sheet gives every widget its font; the note text keeps its own.
TEST_F(EditorTest, TheNoteFontHoldsUnderTheApplicationStyleSheet) {
  // `before` is initialised ahead of the constructor's body and so holds the old sheet. The
  // destructor puts it back on every way out of the test, including a failed ASSERT; the sheet
  // belongs to the application and would otherwise affect later tests.
  struct SheetForTheTest {
    QString before = qApp->styleSheet();
    SheetForTheTest() {
      qApp->setStyleSheet(QStringLiteral("QWidget { font-family: \"DejaVu Serif\"; font-size: 11px; }"));
    }
    ~SheetForTheTest() { qApp->setStyleSheet(before); }
  } sheet;
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // The second size checks that the note font also wins when the look changes while the sheet is
  // already in force.
  for (const double size : {14.0, 20.0}) {
    EditorLook look = testLook();
    look.pixelSize = size;
    editor.setLook(look);
    EXPECT_EQ(editor.document()->defaultFont().pixelSize(), size);
    EXPECT_EQ(editor.document()->defaultFont().family(), look.font);
  }
}

// A click in the spacing next to a line puts the caret into that line under the pointer.
TEST_P(EditorSpacingClicks, LandOnTheLineTheyAreNextTo) {
  const HitRow& row = GetParam();
  editor.resize(320, 600);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.setDoc(QString::fromUtf8(row.text));
  const QTextBlock block = editor.document()->findBlockByNumber(row.block);
  editor.document()->documentLayout()->blockBoundingRect(block);  // lays the block out
  ASSERT_GT(block.layout()->lineCount(), row.line);
  // Two characters into the line, so that a caret that merely fell back to the line's start would
  // fail. For "first line" in block 0 this is position 2, between "fi" and "rst".
  const int aimed = block.position() + block.layout()->lineAt(row.line).textStart() + 2;
  QTextCursor at(editor.document());
  at.setPosition(aimed);
  const QRect text = editor.cursorRect(at);
  // One pixel right of the caret position keeps `aimed` the nearest gap between letters.
  // `bottom()` is the last row inside the rectangle, so both `top() - 1` and `bottom() + 2` lie
  // just outside the text.
  const QPoint click(text.left() + 1, row.above ? text.top() - 1 : text.bottom() + 2);
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, click);
  EXPECT_EQ(editor.textCursor().position(), aimed)
      << "clicked at " << click.y() << " next to " << text.top() << ".." << text.bottom();
  QTest::mouseDClick(editor.viewport(), Qt::LeftButton, {}, click);
  EXPECT_EQ(editor.document()->findBlock(editor.textCursor().selectionStart()), block) << "the word double-clicked";
}

// The first two rows click into the same gap from its two ends, and the next two do so between the
// wrapped lines of one paragraph. The caret has to go to the nearer line each time.
INSTANTIATE_TEST_SUITE_P(Lines, EditorSpacingClicks,
                         ::testing::Values(HitRow{"belowALine", "first line\nsecond line", 0, 0, false},
                                           HitRow{"aboveTheNextLine", "first line\nsecond line", 1, 0, true},
                                           HitRow{"belowAWrappedLine", kLongParagraph, 0, 0, false},
                                           HitRow{"aboveItsContinuation", kLongParagraph, 0, 1, true},
                                           HitRow{"belowAHeading", "# Heading\nbody", 0, 0, false}),
                         kn::testing::RowName());

// Text dropped into the spacing next to a line goes into that line under the pointer.
TEST_F(EditorTest, DropsInTheSpacingLandOnTheLineBeside) {
  editor.resize(320, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  for (const bool above : {false, true}) {
    SCOPED_TRACE(above ? "above the second line" : "below the first line");
    // Loaded anew for each round, as the drop changes the text.
    load("‸first line\nsecond line");
    const int line = above ? 1 : 0;
    QTextCursor at(editor.document()->findBlockByNumber(line));
    at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    const QRect text = editor.cursorRect(at);
    const QPoint point(text.left() + 1, above ? text.top() - 1 : text.bottom() + 2);
    QMimeData data;
    data.setText(QStringLiteral("X"));
    // Drag events go to the viewport, which is the widget that receives them in a scroll area, and
    // the point is in its coordinates. The order enter, move, drop is that of a real drag; without
    // an accepted enter, no drop would follow.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
    EXPECT_EQ(editor.getDoc().toStdString(), above ? "first line\nseXcond line" : "fiXrst line\nsecond line");
  }
}

// The selection covers the spacing between its lines too, in one layer of its colour.
TEST_F(EditorTest, SelectionFillsTheSpacingBetweenItsLines) {
  const EditorLook look = testLook();
  editor.resize(400, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  load("«a          b\nc          d»\ne");
  const QImage image = editor.viewport()->grab().toImage();
  const QRect first = lineStartRect(editor, 0, 0);
  const QRect second = lineStartRect(editor, 1, 0);
  const QRect third = lineStartRect(editor, 2, 0);
  QTextCursor blank(editor.document());
  // Characters 1 to 10 of the first line are blanks, and so are those of the second. The pixel
  // column found here therefore meets no letter in the selected lines, and the short third line
  // ends before it.
  blank.setPosition(5);  // among the spaces of the first line
  const int x = editor.cursorRect(blank).left();
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
  };
  // The expected colour is the translucent selection laid over the background exactly once.
  // Painting it twice would be visible: with an alpha of 0.5 the share of the selection colour
  // would rise from 0.5 to 0.75.
  const double alpha = look.selection.alphaF();
  const QColor once = QColor::fromRgbF(look.bg.redF() * (1 - alpha) + look.selection.redF() * alpha,
                                       look.bg.greenF() * (1 - alpha) + look.selection.greenF() * alpha,
                                       look.bg.blueF() * (1 - alpha) + look.selection.blueF() * alpha);
  const struct {
    const char* where;
    QPoint at;
    QColor expected;
  } points[] = {
      {"among the selected blanks", {x, first.center().y()}, once},
      {"between the selected lines", {x, (first.bottom() + second.top()) / 2}, once},
      {"below the selection's last line", {x, (second.bottom() + third.top()) / 2 + 1}, look.bg},
      {"on the line after it", {x, third.center().y()}, look.bg},
  };
  // The sample point between the lines proves something only if it lies outside both text
  // rectangles.
  ASSERT_LT(first.bottom() + 2, second.top()) << "the lines are spaced";
  for (const auto& p : points) {
    SCOPED_TRACE(p.where);
    const QColor got = image.pixelColor(p.at);
    EXPECT_TRUE(near(got, p.expected)) << got.name().toStdString() << " for " << p.expected.name().toStdString();
  }
}

// The top row of the left quarter of `image` with a pixel clearly apart from `background`,
// or -1.
int firstInkedRow(const QImage& image, QColor background) {
  // Only the left quarter is searched, which is where the text begins. The differences of the
  // three channels are added up, so 21 in each counts as ink (63) and 20 in each does not (60).
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width() / 4; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) >
          60)
        return y;
    }
  }
  return -1;
}

// The placeholder sits where the text typed in its place will be.
TEST_F(EditorTest, ThePlaceholderSitsOnTheFirstLinesText) {
  const EditorLook look = testLook();
  const QString text = QStringLiteral("Note text");
  // Read-only: no caret in the picture.
  MarkdownEditor typed(text, QString(), false, look);
  MarkdownEditor empty(QString(), text, false, look);
  int rows[2] = {};
  for (MarkdownEditor* e : {&typed, &empty}) {
    e->resize(400, 200);
    e->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    // The comparison serves as the index: 0 for `typed`, 1 for `empty`.
    rows[e == &empty] = firstInkedRow(e->viewport()->grab().toImage(), look.bg);
  }
  // Rules out -1, the answer for an empty picture; two blank pictures would otherwise pass as
  // equal.
  EXPECT_GT(rows[0], 0);
  EXPECT_EQ(rows[1], rows[0]);
}

// The caret keys keep the caret in view over spaced lines.
TEST_F(EditorTest, TheCaretStaysInViewAsItMovesThroughALongNote) {
  editor.resize(500, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  QStringList lines;
  for (int i = 0; i < 200; ++i)
    lines << (i % 20 ? QStringLiteral("line %1").arg(i) : QStringLiteral("# Part %1").arg(i));
  editor.setDoc(lines.join(u'\n'));
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_End, Qt::ControlModifier},
              {Qt::Key_PageUp, kNone},
              {Qt::Key_PageUp, kNone},
              {Qt::Key_Up, kNone},
              {Qt::Key_PageDown, kNone},
              {Qt::Key_Home, Qt::ControlModifier}};
  // No block has this number, so the first key passes the check that the caret moved.
  int previous = -1;
  for (const auto& k : keys) {
    QTest::keyClick(&editor, k.key, k.modifiers);
    const int line = editor.textCursor().blockNumber();
    SCOPED_TRACE(line);
    EXPECT_NE(line, previous);
    EXPECT_TRUE(editor.viewport()->rect().contains(editor.cursorRect())) << editor.cursorRect().top();
    previous = line;
  }
}

TEST(SpecialChars, MarksInvisibleAndControlCharactersButNotBlanks) {
  // The positions are 0 "a", 1 zero width space, 2 "b", 3 soft hyphen, 4 tab, 5 blank, 6 "c", 7
  // control character, 8 no-break space, 9 direction override. The tab and both kinds of blank
  // stay unmarked. A hex escape such as \x01 takes in all hex digits that follow, so no digit or
  // letter from a to f may come right behind it.
  const QString text = QString::fromUtf8("a\u200bb\u00ad\t c\x01\u00a0\u202e");
  EXPECT_EQ(specialCharPositions(text), (QList<qsizetype>{1, 3, 7, 9}));
}

TEST(LineMarkup, ContinuationAndInnermostPart) {
  // The quote mark takes up 0 to 2, the number starts at 3 and the text "go" at 12. The
  // continuation keeps the odd spacing, counts 7 on to 8 and empties the box. "1.5 apples" is no
  // list item because no blank follows the dot.
  const auto markup = lineMarkup(QStringLiteral(" > 7.  [X]  go"));
  ASSERT_TRUE(markup);
  EXPECT_EQ(markup->length, 12);
  EXPECT_EQ(markup->innerStart, 3);
  EXPECT_EQ(markup->continuation, QStringLiteral(" > 8.  [ ]  "));
  EXPECT_FALSE(lineMarkup(QStringLiteral("1.5 apples")));
  EXPECT_FALSE(lineMarkup(QStringLiteral("1234567890. a"))) << "at most nine digits";
}

}  // namespace
}  // namespace kn::ui
