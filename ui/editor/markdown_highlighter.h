#pragma once
// Markdown highlighting of the editor: heading sizes, emphasis, strikethrough, code,
// links and URLs, quotes, and the marks themselves in the muted colour. Line-based;
// a block's state tells whether it ends inside a fenced code block.

#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <memory>

#include "ui/editor/editor_look.h"

namespace kn::ui {

class SpellChecker;

class MarkdownHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  MarkdownHighlighter(QTextDocument* document, const EditorLook& look);
  ~MarkdownHighlighter() override;

  void setLook(const EditorLook& look);
  // Underlines misspelt words outside code and addresses; null checks nothing.
  void setSpellChecker(std::shared_ptr<SpellChecker> checker);

  struct Formats;  // the character formats of one look

  // Whether `block` lies inside a fenced code block (the fence lines included).
  static bool inFencedCode(const QTextBlock& block);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  std::unique_ptr<const Formats> formats_;
  std::shared_ptr<SpellChecker> spellChecker_;
};

}  // namespace kn::ui
