#pragma once
// The icon set: line icons drawn for this app on a 20 × 20 grid with 1.5-pixel round
// strokes in the current colour, kept as SVG in the assets.

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <span>
#include <string_view>

class QVariantAnimation;

namespace kn::ui {

std::span<const std::string_view> iconNames();

// The icon's SVG with `currentColor` made concrete (Qt SVG draws nothing for colours
// with alpha, so the alpha goes into the opacity attributes); empty for an unknown name.
QByteArray iconSvg(std::string_view name, const QColor& color);

// Square, `size` logical pixels at `devicePixelRatio`; transparent for an unknown name.
QPixmap iconPixmap(std::string_view name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// An icon as a widget, in the widget's foreground colour; hidden from assistive technology.
class Icon : public QWidget {
 public:
  Icon(std::string_view name, int size = 18, QWidget* parent = nullptr);
  // Turns once every 0.9 s while on.
  void setSpin(bool spin);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  int size_;
  QVariantAnimation* spin_ = nullptr;
};

// Paints `name` centred in `rect`, turned by `angle` degrees.
void paintIcon(QPainter& painter, const QRectF& rect, std::string_view name, int size, const QColor& color,
               qreal angle = 0);

// An animation of the angle for spinning icons; `target` repaints on every step.
QVariantAnimation* makeSpinAnimation(QWidget* target);

}  // namespace kn::ui
