#include "ui/editor/spaced_text_layout.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace kn::ui {

SpacedTextLayout::SpacedTextLayout(QTextDocument* document, LineHeight lineHeight)
    : QPlainTextDocumentLayout(document), lineHeight_(std::move(lineHeight)) {
  measureFont();
}

QRectF SpacedTextLayout::blockBoundingRect(const QTextBlock& block) const {
  QRectF bounds = QPlainTextDocumentLayout::blockBoundingRect(block);
  if (!block.isVisible()) return bounds;
  // The base stacks the lines again whenever it lays the block out; placing them from
  // their heights alone gives the same result whether it did or not.
  QTextLayout* layout = block.layout();
  const qreal factor = lineHeight_(block);
  qreal top = 0;
  for (int i = 0; i < layout->lineCount(); ++i) {
    QTextLine line = layout->lineAt(i);
    const Spacing s = spacing(factor, line);
    line.setPosition(QPointF(line.position().x(), top + s.above));
    top += s.height;
  }
  if (!block.next().isValid()) top += document()->documentMargin();
  bounds.setHeight(top);
  return bounds;
}

QRectF SpacedTextLayout::lineBox(const QTextBlock& block, const QTextLine& line) const {
  const Spacing s = spacing(lineHeight_(block), line);
  const QRectF text = line.rect();
  return {text.left(), text.top() - s.above, text.width(), s.height};
}

void SpacedTextLayout::documentChanged(int from, int removed, int added) {
  // A new document font arrives as a change of the whole text, before its layout.
  if (document()->defaultFont() != font_) measureFont();
  QPlainTextDocumentLayout::documentChanged(from, removed, added);
}

SpacedTextLayout::Spacing SpacedTextLayout::spacing(qreal factor, const QTextLine& line) const {
  const qreal natural = line.height();
  // Whole pixels keep the glyphs on the pixel grid and the scrolling steps even.
  const qreal height = std::max(std::ceil(natural), std::round(factor * natural * emsPerPixel_));
  return {std::floor((height - natural) / 2), height};
}

void SpacedTextLayout::measureFont() {
  font_ = document()->defaultFont();
  // Whole pixels, as the lines measure themselves.
  const int natural = QFontMetrics(font_).lineSpacing();
  emsPerPixel_ = natural > 0 ? qreal(QFontInfo(font_).pixelSize()) / natural : 1;
}

}  // namespace kn::ui
