/*
 * Paints an icon button from its own state flags. Setters and hover handlers store a change and
 * call update(); paintEvent() then turns the flags into background, focus ring and icon colour.
 * The theme is held by reference and must outlive the button; colours are read at each paint, so
 * its changed signal needs only a repaint.
 */
#include "ui/dialogs/icon_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "ui/dialogs/icons.h"
#include "ui/theme/focus_visibility.h"
#include "ui/theme/theme.h"

namespace kn::ui {

IconButton::IconButton(const Theme& theme, std::string_view icon, const QString& label, IconButtonOptions options,
                       QWidget* parent)
    : QAbstractButton(parent), theme_(theme), icon_(icon), hotkey_(options.hotkey), size_(options.size) {
  setFixedSize(size_, size_);
  setCursor(Qt::PointingHandCursor);
  // Qt::TabFocus leaves out focus by click, so an editor keeps its focus when the button is
  // pressed.
  setFocusPolicy(options.keepFocus ? Qt::TabFocus : Qt::StrongFocus);
  setLabel(label);
  connect(&theme_, &Theme::changed, this, qOverload<>(&QWidget::update));
}

void IconButton::setIcon(std::string_view icon) {
  icon_ = icon;
  update();
}

void IconButton::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  updateTooltip();
}

void IconButton::updateTooltip() {
  // One arg() call with both values, since chained calls would put the hotkey into a label
  // containing "%2".
  setToolTip(hotkey_.isEmpty() ? label_ : QStringLiteral("%1 (%2)").arg(label_, hotkey_));
}

void IconButton::setOn(bool on) {
  // Comes first because setChecked() does nothing on a button that is not checkable.
  setCheckable(true);
  setChecked(on);
  setProperty("on", on);
  update();
}

void IconButton::setSpin(bool spin) {
  if (spin && !spin_) spin_ = makeSpinAnimation(this);
  if (!spin_) return;
  spin ? spin_->start() : spin_->stop();
  update();
}

void IconButton::setDanger(bool danger) {
  danger_ = danger;
  update();
}

void IconButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
  const ThemePalette& p = theme_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  if (isDown()) {
    painter.fillPath(shape, themeColor(p.press));
  } else if (hovered_ && isEnabled()) {
    painter.fillPath(shape, themeColor(p.hover));
  }
  if (focusVisible(this) && focusPolicy() != Qt::NoFocus) {
    painter.setPen(QPen(themeColor(p.accent), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
  // The first match wins: a checked button under the pointer keeps the accent colour.
  QColor color = themeColor(danger_ ? p.danger : isChecked() ? p.accent : hovered_ ? p.text : p.muted);
  // Scales the colour's own alpha: 1.0 becomes 0.45, and 0.5 becomes 0.225.
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.45);
  const int iconSize = size_ < 24 ? 16 : 18;
  // A stopped animation keeps its last value, which would leave the icon tilted.
  const qreal angle = spin_ && spin_->state() == QAbstractAnimation::Running ? spin_->currentValue().toReal() : 0;
  paintIcon(painter, rect(), icon_, iconSize, color, angle);
}

}  // namespace kn::ui
