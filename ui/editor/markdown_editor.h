#pragma once
// The note body editor: plain Markdown text with highlighting, list and quote
// continuation, indenting, visible special characters, soft wrapping and the
// formatting commands. GUI thread only.

#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/editor/editor_look.h"
#include "ui/editor/format_text.h"

namespace kn::ui {

class MarkdownHighlighter;
class SpacedTextLayout;
class SpellChecker;

class MarkdownEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  // The quiet time after the last change before `bodySettled`.
  static constexpr int kHandOverDelayMs = 120;

  MarkdownEditor(const QString& text, const QString& placeholder, bool editable, const EditorLook& look,
                 QWidget* parent = nullptr);
  ~MarkdownEditor() override;

  // Replaces text, history and selection; clears the focus flag. Emits no change.
  void setDoc(const QString& text);
  QString getDoc() const;
  void setPlaceholder(const QString& text);
  // Off also drops the focus and the selection.
  void setEditable(bool editable);
  void setLook(const EditorLook& look);
  // Underlines misspelt words and offers replacements in the context menu; null: none.
  void setSpellChecker(std::shared_ptr<SpellChecker> checker);

  // Replaces the selection with `text`.
  void insert(const QString& text);
  // Inserts `text` on lines of its own at the caret, or at the end while the editor has
  // not had the focus since its text was set.
  void insertBlock(const QString& text);
  // Applies `formatText` to the lines of the selection, then focuses the editor.
  void format(FormatCommand command);
  // Replaces the text of line `line` (0-based) as one step of the history, which the
  // rest of the history survives; the caret stays.
  void replaceLine(int line, const QString& text);

  // Whether the editor had the focus since its text was last set.
  bool hasBeenFocused() const { return focusedSinceSet_; }
  // Whether lines of a large text still wait to be highlighted (in slices from the event
  // loop; painted lines never wait).
  bool highlightPending() const;

  // Emits `bodySettled` now when a change waits for it (on blur, before previewing, before
  // every flush).
  void handOver();

 public slots:
  // Answer whether something was undone or redone.
  bool undo();
  bool redo();

 signals:
  // Every change of the text (not `setDoc`).
  void edited();
  // kHandOverDelayMs after the last change, or at once through `handOver`.
  void bodySettled();
  void blurred();
  void historyChanged(bool canUndo, bool canRedo);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool continueMarkup();
  bool removeMarkup();
  void indentLines(bool outdent);
  void replaceRange(qsizetype from, qsizetype to, const QString& text, qsizetype anchor, qsizetype head);
  void updateMargins();
  void fitScrollRoom();
  void reportHistory();
  void highlightVisible();
  void paintSelection();
  void paintSpecialChars();
  void paintPlaceholder();
  // The text edit finds a line only where its text is; a point in the spacing around a
  // line is moved onto the line.
  QPointF pointOnText(QPointF pos) const;
  void handleOnText(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handle);

  SpacedTextLayout* layout_;
  MarkdownHighlighter* highlighter_;
  std::shared_ptr<SpellChecker> spellChecker_;
  EditorLook look_;
  QString placeholder_;
  QTimer handOverTimer_;
  bool changePending_ = false;
  bool settingDoc_ = false;
  bool focusedSinceSet_ = false;
  bool canUndo_ = false;
  bool canRedo_ = false;
};

}  // namespace kn::ui
