/*
 * Paints a rounded, dashed frame with a centred label, taking the colours from the theme at each
 * paint. The theme is held by reference and must outlive the overlay.
 */
#include "ui/note/drop_overlay.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/theme/theme.h"

namespace kn::ui {

DropOverlay::DropOverlay(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOverlay::setText(const QString& text) {
  text_ = text;
  update();
}

void DropOverlay::paintEvent(QPaintEvent*) {
  const ThemePalette& palette = theme_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 2 px pen is centred on this edge, so the frame begins 8 px inside the widget.
  const QRectF box = QRectF(rect()).adjusted(9, 9, -9, -9);
  // The soft accent is translucent: on its own it lets the note's text show through the label.
  QPainterPath shape;
  shape.addRoundedRect(box, 12, 12);
  // The surface has to be filled first, or it would cover the accent.
  painter.fillPath(shape, themeColor(palette.surface));
  painter.fillPath(shape, themeColor(palette.accentSoft));
  painter.setPen(QPen(themeColor(palette.accent), 2, Qt::DashLine));
  painter.drawPath(shape);
  QFont bold = font();
  bold.setPixelSize(15);
  bold.setWeight(QFont::Bold);
  painter.setFont(bold);
  painter.drawText(box.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

}  // namespace kn::ui
