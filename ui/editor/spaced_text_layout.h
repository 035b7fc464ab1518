#pragma once
// The editor's document layout: the plain-text layout with line heights. The base stacks
// a block's lines without gaps; here every line gets a box of its block's line height
// times the line's font size, with the text in the middle of it (half the extra above,
// half below, as in CSS), so that wrapped lines are spaced like separate ones. The base's
// block-by-block scrolling, which keeps long notes fast, stays as it is: the text edit
// reaches all block geometry through `blockBoundingRect`. GUI thread only.

#include <QFont>
#include <QPlainTextDocumentLayout>
#include <functional>

namespace kn::ui {

class SpacedTextLayout : public QPlainTextDocumentLayout {
  Q_OBJECT
 public:
  // `lineHeight` answers a block's line height in multiples of its font size; it is asked
  // whenever the block's geometry is, so it must be cheap.
  using LineHeight = std::function<qreal(const QTextBlock&)>;

  SpacedTextLayout(QTextDocument* document, LineHeight lineHeight);

  // Lays the block out when needed and moves its lines into their boxes.
  QRectF blockBoundingRect(const QTextBlock& block) const override;

  // The box of `line`, a line of `block`, relative to the block's top: its text rectangle
  // grown by its share of the spacing. Valid after the block's `blockBoundingRect`.
  QRectF lineBox(const QTextBlock& block, const QTextLine& line) const;

 protected:
  void documentChanged(int from, int removed, int added) override;

 private:
  struct Spacing {
    qreal above;   // from the box's top to the text's
    qreal height;  // of the whole box
  };
  Spacing spacing(qreal factor, const QTextLine& line) const;
  void measureFont();

  LineHeight lineHeight_;
  QFont font_;
  qreal emsPerPixel_ = 1;  // the document font's size over its natural line height
};

}  // namespace kn::ui
