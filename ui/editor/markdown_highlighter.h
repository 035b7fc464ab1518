#pragma once
// Markdown highlighting of the editor: heading sizes, emphasis, strikethrough, code,
// links and URLs, quotes, and the marks themselves in the muted colour. Line-based;
// a block's state tells whether it ends inside a fenced code block and whether it is a
// heading set with tighter lines.
//
// A new text, look or spell checker restyles every line, but only about a screenful at
// once: the rest follows in short slices from the event loop, and the editor asks for
// the lines it paints before the slices reach them. Fence states are always current.

#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/editor/editor_look.h"

namespace kn::ui {

class SpellChecker;

class MarkdownHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  // Characters highlighted at once from the top after a restyle: about a screenful, and
  // all of most notes.
  static constexpr int kFirstScreenChars = 4000;
  // The longest one slice of the remaining lines holds the GUI thread.
  static constexpr int kSliceMs = 4;

  MarkdownHighlighter(QTextDocument* document, const EditorLook& look);
  ~MarkdownHighlighter() override;

  void setLook(const EditorLook& look);
  // Underlines misspelt words outside code and addresses; null checks nothing.
  void setSpellChecker(std::shared_ptr<SpellChecker> checker);

  // Runs `replace`, which sets a new text, giving its lines their fence states only;
  // then restyles.
  void replaceText(const std::function<void()>& replace);
  // Highlights `block` now unless it is up to date.
  void highlightNow(const QTextBlock& block);
  // Whether lines wait for their slice.
  bool isPending() const { return pending_; }
  struct Formats;  // the character formats of one look

  // Whether `block` lies inside a fenced code block (the fence lines included).
  static bool inFencedCode(const QTextBlock& block);
  // The line height of `block` in multiples of its font size: tighter for the two largest
  // heading levels than for the rest of the text.
  static qreal lineHeight(const QTextBlock& block);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void restyle();
  // Highlights the lines from the sweep's place on until `maxChars` characters or
  // `maxMs` went by, and schedules the next slice while lines are left.
  void sweep(qsizetype maxChars, qint64 maxMs);
  bool isCurrent(const QTextBlock& block) const;
  void markCurrent(QTextBlock block) const;

  std::unique_ptr<const Formats> formats_;
  std::shared_ptr<SpellChecker> spellChecker_;
  quint64 generation_ = 0;  // a line is up to date when its mark holds this restyle's
  bool fenceStatesOnly_ = false;
  bool pending_ = false;
  int sweepAt_ = 0;  // the position the next slice starts at
  QTimer sweepTimer_;
};

}  // namespace kn::ui
