/*
 * Keeps the whole text in full_ and hands QLabel only the part that fits, so text() may be
 * shortened while full_ is not. New text, a resize and a font or style change each lead to
 * elide(), which works out the shown text and tooltip from full_ again. The size hints measure
 * full_ too, so a label that is already cut still asks for its full width.
 */
#include "ui/dialogs/eliding_label.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kn::ui {

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // With automatic detection QLabel could take a text containing tags for rich text.
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFullText(text);
}

void ElidingLabel::setFullText(const QString& text) {
  full_ = text;
  setAccessibleName(text);
  elide();
  updateGeometry();
}

int ElidingLabel::textWidth() const {
  // Rounded up: the eliding measures fractional advances, and a width rounded down would
  // cut a text that was given exactly its own width.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
}

QSize ElidingLabel::sizeHint() const {
  ensurePolished();
  const QMargins margins = contentsMargins();
  return {textWidth() + margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidingLabel::minimumSizeHint() const {
  ensurePolished();
  const QMargins margins = contentsMargins();
  const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…"));
  // A text narrower than the ellipsis needs only its own width; an empty one needs just the
  // margins.
  return {std::min(ellipsis, textWidth()) + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidingLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A style sheet's font arrives after construction.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    elide();
    updateGeometry();
  }
}

void ElidingLabel::elide() {
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
  // QLabel::setText() asks for a new layout, so an unchanged result is not set again on each
  // resize.
  if (shown != text()) QLabel::setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace kn::ui
