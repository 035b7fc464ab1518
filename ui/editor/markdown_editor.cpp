/*
 * Wraps QPlainTextEdit as a Markdown note editor with its own line spacing, selection painting and
 * markup-aware keys. User edits raise edited at once and start a timer; when it runs out, or the
 * focus goes, handOver emits bodySettled. Formatting, spelling corrections and most markup keys
 * compute positions first and then change the text through replaceRange, which also sets the
 * caret. On each paint, pending lines are highlighted before they are drawn. Mouse and drop
 * positions are moved from the spacing onto the text before the base class sees them.
 */
#include "ui/editor/markdown_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

#include "ui/editor/line_markup.h"
#include "ui/editor/markdown_highlighter.h"
#include "ui/editor/spaced_text_layout.h"
#include "ui/editor/special_chars.h"
#include "ui/editor/spell_checker.h"
#include "ui/theme/theme_palette.h"

namespace kn::ui {
namespace {

constexpr int kTopPadding = 12;
const QString kIndentUnit = QStringLiteral("  ");

// QTextDocument reports the end of a block as U+2029, not as a newline.
bool isLineBreak(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator; }

QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

MarkdownEditor::MarkdownEditor(const QString& text, const QString& placeholder, bool editable, const EditorLook& look,
                               QWidget* parent)
    : QPlainTextEdit(parent), look_(look) {
  // QPlainTextEdit takes a document only if its layout is of the plain-text kind, so the layout is
  // installed before setDocument.
  auto* doc = new QTextDocument(this);
  layout_ = new SpacedTextLayout(doc, &MarkdownHighlighter::lineHeight);
  doc->setDocumentLayout(layout_);
  setDocument(doc);
  // Has to exist before setLook and setDoc, which both call it.
  highlighter_ = new MarkdownHighlighter(doc, look);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setLook(look);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &MarkdownEditor::fitScrollRoom);

  // Starting a running timer begins its interval again, so a burst of typing ends in one
  // bodySettled after the last change.
  handOverTimer_.setSingleShot(true);
  handOverTimer_.setInterval(kHandOverDelayMs);
  connect(&handOverTimer_, &QTimer::timeout, this, &MarkdownEditor::handOver);
  // Changes made by setDoc are not the user's, and a signal with nothing removed or added leaves
  // the text as it was; neither may count as an edit.
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (settingDoc_ || (removed == 0 && added == 0)) return;
    changePending_ = true;
    handOverTimer_.start();
    emit edited();
  });
  connect(document(), &QTextDocument::undoAvailable, this, &MarkdownEditor::reportHistory);
  connect(document(), &QTextDocument::redoAvailable, this, &MarkdownEditor::reportHistory);
  // With WidgetShortcut the keys work while this widget itself has the focus. Read-only is tested
  // when the action fires, as it can change after the actions are made.
  for (FormatCommand command : kFormatCommands) {
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(QString::fromLatin1(formatShortcut(command))));
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, [this, command] {
      if (!isReadOnly()) format(command);
    });
    addAction(action);
  }

  setDoc(text);
  setPlaceholder(placeholder);
  setEditable(editable);
  updateMargins();
}

MarkdownEditor::~MarkdownEditor() = default;

// Replaces the note without reporting an edit. A change still waiting for handOver is dropped, so
// a caller who wants it must call handOver first. Clearing focusedSinceSet_ makes insertBlock
// append at the end until the next focusInEvent. setPlainText also resets the undo history, hence
// the report.
void MarkdownEditor::setDoc(const QString& text) {
  settingDoc_ = true;
  highlighter_->replaceText([&] { setPlainText(text); });
  settingDoc_ = false;
  changePending_ = false;
  handOverTimer_.stop();
  focusedSinceSet_ = false;
  reportHistory();
}

// One separator becomes one newline, so the length is unchanged and cursor positions index the
// result directly. format relies on this.
QString MarkdownEditor::getDoc() const {
  // toPlainText would turn no-break spaces into blanks.
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  return text;
}

void MarkdownEditor::setPlaceholder(const QString& text) {
  // Kept from the base class, which would draw it above the first line's spacing.
  placeholder_ = text;
  viewport()->update();
}

// Turning read-only drops the selection and gives up the focus. Losing the focus runs
// focusOutEvent, which hands over a pending change.
void MarkdownEditor::setEditable(bool editable) {
  setReadOnly(!editable);
  if (editable) return;
  QTextCursor cursor = textCursor();
  cursor.clearSelection();
  setTextCursor(cursor);
  if (hasFocus()) clearFocus();
}

void MarkdownEditor::setLook(const EditorLook& look) {
  look_ = look;
  QPalette colors = palette();
  colors.setColor(QPalette::Base, look.bg);
  colors.setColor(QPalette::Text, look.fg);
  // The editor paints the selection itself, over the lines' spacing too.
  colors.setColor(QPalette::Highlight, Qt::transparent);
  colors.setColor(QPalette::HighlightedText, look.fg);
  setPalette(colors);
  // The application style sheet would win over the palette and the font; the margins
  // come from the viewport, not from padding.
  QString family = look.font;
  // The name is put between quotes in the style sheet, where a quote of its own would end it
  // early.
  family.remove(u'"');
  setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; padding: 0; background: %1; color: %2; "
                               "selection-background-color: transparent; selection-color: %2; "
                               "font-family: \"%3\"; font-size: %4px; }")
                    .arg(cssColor(look.bg), cssColor(look.fg), family)
                    .arg(qRound(look.pixelSize)));
  highlighter_->setLook(look);
  viewport()->update();
}

void MarkdownEditor::setSpellChecker(std::shared_ptr<SpellChecker> checker) {
  // The copy comes first, since the move below empties the parameter.
  spellChecker_ = checker;
  highlighter_->setSpellChecker(std::move(checker));
  viewport()->update();
}

bool MarkdownEditor::highlightPending() const { return highlighter_->isPending(); }

void MarkdownEditor::insert(const QString& text) {
  textCursor().insertText(text);
  ensureCursorVisible();
}

// Puts the text on lines of its own at the caret, adding a break just where none is there yet.
// Inserting "X" at 1 in "ab" gives "a\nX\nb" with the caret at 3, after the X. At either end of
// the note no break is added on that side. A selection is not replaced: from and to are the same
// point.
void MarkdownEditor::insertBlock(const QString& text) {
  QTextDocument* doc = document();
  const int length = doc->characterCount() - 1;  // without the final paragraph separator
  const int point = focusedSinceSet_ ? textCursor().position() : length;
  const QString before = point > 0 && !isLineBreak(doc->characterAt(point - 1)) ? QStringLiteral("\n") : QString();
  const QString after = point < length && !isLineBreak(doc->characterAt(point)) ? QStringLiteral("\n") : QString();
  const qsizetype caret = point + before.size() + text.size();
  replaceRange(point, point, before + text + after, caret, caret);
}

// Hands formatText just the lines the selection touches, then adds lineStart to each returned
// position. In "a\nbc" with the caret at 3, lineStart is 2 and lineEnd 4, so it sees "bc" with the
// caret at 1.
void MarkdownEditor::format(FormatCommand command) {
  const QString text = getDoc();
  const QTextCursor cursor = textCursor();
  const qsizetype start = cursor.selectionStart();
  const qsizetype end = cursor.selectionEnd();
  // lastIndexOf reads -1 as the last character, so a start of 0 needs its own case. When no
  // newline is found, -1 + 1 gives 0, the first line.
  const qsizetype lineStart = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
  qsizetype lineEnd = text.indexOf(u'\n', end);
  if (lineEnd < 0) lineEnd = text.size();
  const FormatResult r =
      formatText(text.mid(lineStart, lineEnd - lineStart), start - lineStart, end - lineStart, command);
  replaceRange(lineStart + r.from, lineStart + r.to, r.insert, lineStart + r.anchor, lineStart + r.head);
  setFocus();
}

// Works through a cursor of its own, so the user's selection is not set anew. An unknown line or
// equal text returns early, which leaves no undo step and raises no edited. EndOfBlock stops
// before the line break, so the break stays.
void MarkdownEditor::replaceLine(int line, const QString& text) {
  const QTextBlock block = document()->findBlockByNumber(line);
  if (!block.isValid() || block.text() == text) return;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(text);
}

void MarkdownEditor::handOver() {
  handOverTimer_.stop();
  if (!changePending_) return;
  // Cleared before the signal, so that a slot which calls handOver again does not emit twice.
  changePending_ = false;
  emit bodySettled();
}

// The result tells whether there was a step to take back; redo works likewise.
bool MarkdownEditor::undo() {
  if (!document()->isUndoAvailable()) return false;
  QPlainTextEdit::undo();
  return true;
}

bool MarkdownEditor::redo() {
  if (!document()->isRedoAvailable()) return false;
  QPlainTextEdit::redo();
  return true;
}

bool MarkdownEditor::event(QEvent* event) {
  // The text edit claims some of the formatting keys for itself (Ctrl+K deletes to the
  // line's end); the formatting commands come first.
  if (event->type() == QEvent::ShortcutOverride) {
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* action : actions()) {
      if (action->shortcut() == pressed) {
        // Leaving the override unaccepted lets Qt go on to match shortcuts, which triggers the
        // action. If it were accepted, the key would arrive as an ordinary key press.
        event->ignore();
        return false;
      }
    }
  }
  return QPlainTextEdit::event(event);
}

void MarkdownEditor::keyPressEvent(QKeyEvent* event) {
  if (isReadOnly()) return QPlainTextEdit::keyPressEvent(event);
  // Keypad Enter carries KeypadModifier and would otherwise not count as a plain key.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // False means there is no markup to continue, and the base class then breaks the line as
      // usual.
      if (modifiers == Qt::NoModifier && continueMarkup()) return;
      if (modifiers == Qt::ShiftModifier) {
        // Qt would insert a line separator (U+2028) into the note.
        insert(QStringLiteral("\n"));
        return;
      }
      break;
    case Qt::Key_Backspace:
      if (modifiers == Qt::NoModifier && removeMarkup()) return;
      break;
    case Qt::Key_Tab:
      if (modifiers == Qt::NoModifier) return indentLines(false);
      break;
    // Qt reports Shift+Tab as this key with Shift held, so there is no test for NoModifier.
    case Qt::Key_Backtab:
      return indentLines(true);
    default:
      break;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void MarkdownEditor::focusInEvent(QFocusEvent* event) {
  focusedSinceSet_ = true;
  QPlainTextEdit::focusInEvent(event);
}

// handOver runs before blurred is emitted, so listeners get the settled text first.
void MarkdownEditor::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  handOver();
  emit blurred();
}

// The order matters: highlighting can change line heights, so it precedes all painting. The
// selection lies under the text that the base class draws, the dots and the placeholder on top.
void MarkdownEditor::paintEvent(QPaintEvent* event) {
  highlightVisible();
  paintSelection();
  QPlainTextEdit::paintEvent(event);
  paintSpecialChars();
  paintPlaceholder();
}

void MarkdownEditor::resizeEvent(QResizeEvent* event) {
  // The margins first: the base class wraps the text at the viewport's width.
  updateMargins();
  QPlainTextEdit::resizeEvent(event);
  // Line heights depend on the wrap width, so this follows the base class.
  fitScrollRoom();
}

void MarkdownEditor::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint at = pointOnText(event->pos()).toPoint();
  // createStandardContextMenu leaves ownership to the caller. exec blocks until the menu closes,
  // so the suggestions' actions, children of the menu, live long enough.
  std::unique_ptr<QMenu> menu(createStandardContextMenu(at));
  // The window's menu shows Ctrl+Y for Redo; both keys work, one is shown.
  if (auto* redo = menu->findChild<QAction*>(QStringLiteral("edit-redo")))
    redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Y")));
  QTextCursor word = cursorForPosition(at);
  word.select(QTextCursor::WordUnderCursor);
  const QString text = word.selectedText();
  if (spellChecker_ && !isReadOnly() && !text.isEmpty() && !spellChecker_->isCorrect(text)) {
    // Null for an empty menu; insertAction then appends. Inserting each suggestion before the same
    // action keeps their order.
    QAction* first = menu->actions().value(0);
    for (const QString& suggestion : spellChecker_->suggestions(text)) {
      QAction* replace = new QAction(suggestion, menu.get());
      // The word's cursor is copied into the lambda. A QTextCursor follows edits to its document,
      // so the range still fits when the action fires.
      connect(replace, &QAction::triggered, this, [this, word, suggestion] {
        replaceRange(word.selectionStart(), word.selectionEnd(), suggestion, word.selectionStart() + suggestion.size(),
                     word.selectionStart() + suggestion.size());
      });
      menu->insertAction(first, replace);
    }
    // The separator is added only if a suggestion now stands first.
    if (first && menu->actions().first() != first) menu->insertSeparator(first);
  }
  menu->exec(event->globalPos());
}

void MarkdownEditor::mousePressEvent(QMouseEvent* event) {
  handleOnText(event, [this](QMouseEvent* e) { QPlainTextEdit::mousePressEvent(e); });
}

void MarkdownEditor::mouseMoveEvent(QMouseEvent* event) {
  handleOnText(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseMoveEvent(e); });
}

void MarkdownEditor::mouseReleaseEvent(QMouseEvent* event) {
  handleOnText(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseReleaseEvent(e); });
}

void MarkdownEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  handleOnText(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseDoubleClickEvent(e); });
}

// The base class answers on the moved copy, while Qt reads the original event, so the drop action
// and acceptance are carried back. dropEvent does the same.
void MarkdownEditor::dragMoveEvent(QDragMoveEvent* event) {
  const QPointF onText = pointOnText(event->position());
  if (onText == event->position()) return QPlainTextEdit::dragMoveEvent(event);
  QDragMoveEvent moved(onText.toPoint(), event->possibleActions(), event->mimeData(), event->buttons(),
                       event->modifiers());
  moved.setDropAction(event->dropAction());
  QPlainTextEdit::dragMoveEvent(&moved);
  event->setDropAction(moved.dropAction());
  event->setAccepted(moved.isAccepted());
}

void MarkdownEditor::dropEvent(QDropEvent* event) {
  const QPointF onText = pointOnText(event->position());
  if (onText == event->position()) return QPlainTextEdit::dropEvent(event);
  QDropEvent moved(onText, event->possibleActions(), event->mimeData(), event->buttons(), event->modifiers());
  moved.setDropAction(event->dropAction());
  QPlainTextEdit::dropEvent(&moved);
  event->setDropAction(moved.dropAction());
  event->setAccepted(moved.isAccepted());
}

// Returns false where Enter should act normally: with a selection, in fenced code, on a line
// without markup, or with the caret inside the markup. With the caret after "- [x] a" it inserts a
// break and "- [ ] "; text after the caret moves into the new item.
bool MarkdownEditor::continueMarkup() {
  const QTextCursor cursor = textCursor();
  const QTextBlock block = cursor.block();
  if (cursor.hasSelection() || MarkdownHighlighter::inFencedCode(block)) return false;
  const QString line = block.text();
  const qsizetype column = cursor.position() - block.position();
  const auto markup = lineMarkup(line);
  if (!markup || column < markup->length) return false;
  // "> - " keeps "> ", and a second Enter then clears the quote too.
  if (line.mid(markup->length).trimmed().isEmpty()) {
    // Enter on an empty item ends the list (or the innermost quote level).
    QString kept = line.left(markup->innerStart);
    // Indentation alone is not worth keeping: "  - " leaves an empty line.
    if (kept.trimmed().isEmpty()) kept.clear();
    const qsizetype caret = block.position() + kept.size();
    replaceRange(block.position(), block.position() + line.size(), kept, caret, caret);
    return true;
  }
  insert(u'\n' + markup->continuation);
  return true;
}

// Acts just when the caret stands where the text begins; elsewhere Backspace deletes one
// character. It removes the innermost part alone: "> - a" becomes "> a". A task box goes together
// with its list marker.
bool MarkdownEditor::removeMarkup() {
  const QTextCursor cursor = textCursor();
  const QTextBlock block = cursor.block();
  if (cursor.hasSelection() || MarkdownHighlighter::inFencedCode(block)) return false;
  const auto markup = lineMarkup(block.text());
  if (!markup || cursor.position() - block.position() != markup->length) return false;
  const qsizetype from = block.position() + markup->innerStart;
  replaceRange(from, block.position() + markup->length, QString(), from, from);
  return true;
}

// Tab and Shift+Tab for the lines the selection touches, or the caret's line. anchor and head are
// carried along by hand so that the selection keeps its direction.
void MarkdownEditor::indentLines(bool outdent) {
  QTextCursor cursor = textCursor();
  const bool selection = cursor.hasSelection();
  qsizetype anchor = cursor.anchor();
  qsizetype head = cursor.position();
  QTextBlock first = document()->findBlock(cursor.selectionStart());
  QTextBlock last = document()->findBlock(cursor.selectionEnd());
  // A selection that ends at the start of a line leaves that line alone.
  if (selection && last != first && cursor.selectionEnd() == last.position()) last = last.previous();

  QTextCursor edit(document());
  // One edit block makes the whole change one undo step.
  edit.beginEditBlock();
  // Going upwards leaves the starts of the lines still to come unchanged, so anchor and head can
  // be compared with them directly.
  for (QTextBlock block = last;; block = block.previous()) {
    const qsizetype start = block.position();
    const QString text = block.text();
    qsizetype removed = 0;
    while (outdent && removed < kIndentUnit.size() && removed < text.size() && text[removed] == u' ') ++removed;
    // A leading tab counts as one full level, though it is one character.
    if (outdent && text.startsWith(u'\t')) removed = 1;
    for (qsizetype* p : {&anchor, &head}) {
      // A caret inside the removed indent stops at the line's start: from column 1, taking two
      // blanks gives column 0 and not the line above.
      if (outdent && *p > start) *p = std::max(start, *p - removed);
      // A lone caret at the line's start moves with the text. A selection end there stays, so that
      // a selection starting at the line takes in the new indent.
      if (!outdent && (*p > start || (*p == start && !selection))) *p += kIndentUnit.size();
    }
    edit.setPosition(static_cast<int>(start));
    if (outdent) {
      edit.setPosition(static_cast<int>(start + removed), QTextCursor::KeepAnchor);
      edit.removeSelectedText();
    } else {
      edit.insertText(kIndentUnit);
    }
    if (block == first) break;
  }
  edit.endEditBlock();
  cursor.setPosition(static_cast<int>(anchor));
  cursor.setPosition(static_cast<int>(head), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

// from and to refer to the text before the change, anchor and head to the text after it. Inserting
// over a selection replaces it, which keeps this to one undo step.
void MarkdownEditor::replaceRange(qsizetype from, qsizetype to, const QString& text, qsizetype anchor, qsizetype head) {
  QTextCursor cursor(document());
  cursor.setPosition(static_cast<int>(from));
  cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
  cursor.insertText(text);
  cursor.setPosition(static_cast<int>(anchor));
  cursor.setPosition(static_cast<int>(head), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
  ensureCursorVisible();
}

void MarkdownEditor::fitScrollRoom() {
  // Room to scroll the last line up into the middle of the view, once the text is longer
  // than the view: a short note would otherwise show a scroll bar with nothing to scroll.
  const int view = viewport()->height();
  qreal height = 0;
  // Stops once the view is filled, so a long note costs no more than a screenful.
  for (QTextBlock block = document()->firstBlock(); block.isValid() && height <= view; block = block.next())
    height += blockBoundingRect(block).height();
  const bool overflows = height > view;
  if (centerOnScroll() != overflows) setCenterOnScroll(overflows);
}

void MarkdownEditor::updateMargins() {
  // Measured on the whole widget, because the viewport's width depends on these margins.
  const int side = textColumnPadding(width());
  setViewportMargins(side, kTopPadding, side, 0);
}

// Called from both history signals and from setDoc; comparing with the last reported pair keeps
// repeats from being emitted.
void MarkdownEditor::reportHistory() {
  const bool canUndo = document()->isUndoAvailable();
  const bool canRedo = document()->isRedoAvailable();
  if (canUndo == canUndo_ && canRedo == canRedo_) return;
  canUndo_ = canUndo;
  canRedo_ = canRedo;
  emit historyChanged(canUndo, canRedo);
}

void MarkdownEditor::highlightVisible() {
  if (!highlighter_->isPending()) return;
  // Each line is highlighted before it is laid out, so it is laid out once.
  QTextBlock block = firstVisibleBlock();
  if (!block.isValid()) return;
  highlighter_->highlightNow(block);
  double top = blockBoundingGeometry(block).translated(contentOffset()).top();
  const int bottom = viewport()->height();
  for (block = block.next(); block.isValid(); block = block.next()) {
    // The height of the line above is read after that line was highlighted, so it counts with its
    // final formats.
    top += blockBoundingRect(block.previous()).height();
    if (top > bottom) break;
    highlighter_->highlightNow(block);
  }
}

void MarkdownEditor::paintSelection() {
  const QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) return;
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  // A selected line break shows as a space's width after its line.
  const qreal lineBreak = QFontMetricsF(document()->defaultFont()).horizontalAdvance(u' ');
  QPainter painter(viewport());
  const QPointF offset = contentOffset();
  const int bottom = viewport()->height();
  for (QTextBlock block = firstVisibleBlock(); block.isValid() && block.position() < end; block = block.next()) {
    const QRectF bounds = blockBoundingGeometry(block).translated(offset);
    if (bounds.top() > bottom) break;
    // length includes the block's separator, so this skips blocks that end before the selection.
    if (block.position() + block.length() <= start) continue;
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const int lineStart = block.position() + line.textStart();
      const int lineEnd = lineStart + line.textLength();
      // The break belongs to the last wrapped line of a block. For "ab" at 0 and a selection 1..3,
      // lineEnd is 2 and end lies beyond it, so the break is drawn.
      const bool breakSelected = i + 1 == layout->lineCount() && start <= lineEnd && end > lineEnd;
      const int from = std::max(start, lineStart);
      const int to = std::min(end, lineEnd);
      // An empty line has from equal to to and shows just its selected break.
      if (from >= to && !breakSelected) continue;
      const qreal x0 = line.cursorToX(from - block.position());
      const qreal x1 = line.cursorToX(to - block.position()) + (breakSelected ? lineBreak : 0);
      const QRectF box = layout_->lineBox(block, line).translated(bounds.topLeft());
      // In right-to-left text x1 can lie left of x0.
      painter.fillRect(QRectF(QPointF(bounds.left() + std::min(x0, x1), box.top()),
                              QPointF(bounds.left() + std::max(x0, x1), box.bottom())),
                       look_.selection);
    }
  }
}

void MarkdownEditor::paintPlaceholder() {
  const QTextBlock first = document()->firstBlock();
  // Text being composed in an input method is not in the document yet, which still counts as
  // empty, so the preedit text is tested too.
  if (placeholder_.isEmpty() || !document()->isEmpty() || !first.layout()->preeditAreaText().isEmpty()) return;
  QPainter painter(viewport());
  painter.setFont(document()->defaultFont());
  painter.setPen(look_.muted);
  const int margin = qRound(document()->documentMargin());
  const int top = cursorRect(QTextCursor(document())).top();
  painter.drawText(QRectF(viewport()->rect()).adjusted(margin, top, 0, 0), Qt::AlignTop | Qt::TextWordWrap,
                   placeholder_);
}

// Moves a point in the spacing around a line to the middle of its text, keeping x. With a box from
// 0 to 30 and text from 10 to 26, y 4 becomes 18. A point already on text, or on no line, comes
// back unchanged, which callers test by equality. The ranges exclude their lower edge, so touching
// lines do not both claim a point.
QPointF MarkdownEditor::pointOnText(QPointF pos) const {
  const QTextBlock block = cursorForPosition(pos.toPoint()).block();
  if (!block.isValid()) return pos;
  const qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  const QTextLayout* layout = block.layout();
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    const QRectF box = layout_->lineBox(block, line).translated(0, top);
    if (pos.y() < box.top() || pos.y() >= box.bottom()) continue;
    const QRectF text = line.naturalTextRect().translated(0, top);
    if (pos.y() >= text.top() && pos.y() < text.bottom()) return pos;
    return {pos.x(), text.center().y()};
  }
  return pos;
}

// Just the local position is changed in the copy; scene and global positions stay true. The
// constructor takes no timestamp, so it is set afterwards, and acceptance goes back to the
// original event.
void MarkdownEditor::handleOnText(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handle) {
  const QPointF onText = pointOnText(event->position());
  if (onText == event->position()) return handle(event);
  QMouseEvent moved(event->type(), onText, event->scenePosition(), event->globalPosition(), event->button(),
                    event->buttons(), event->modifiers(), event->pointingDevice());
  moved.setTimestamp(event->timestamp());
  handle(&moved);
  event->setAccepted(moved.isAccepted());
}

void MarkdownEditor::paintSpecialChars() {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look_.marker);
  const QPointF offset = contentOffset();
  const int bottom = viewport()->height();
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF box = blockBoundingGeometry(block).translated(offset);
    if (box.top() > bottom) break;
    const QTextLayout* layout = block.layout();
    for (const qsizetype pos : specialCharPositions(block.text())) {
      const QTextLine line = layout->lineForTextPosition(static_cast<int>(pos));
      // A block not laid out yet has no line for the position.
      if (!line.isValid()) continue;
      const double radius = std::max(2.0, line.height() * 0.12);
      // Shifted right by the radius, so the dot's left edge sits where the character starts.
      const QPointF centre(box.left() + line.cursorToX(static_cast<int>(pos)) + radius,
                           box.top() + line.y() + line.height() / 2);
      painter.drawEllipse(centre, radius, radius);
    }
  }
}

}  // namespace kn::ui
