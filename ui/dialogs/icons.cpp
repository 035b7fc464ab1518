/*
 * Turns an icon name and a colour into painted SVG. sourceSvg() reads the raw file once per name,
 * iconSvg() writes the colour into a copy, and paintIcon() renders it; iconPixmap() and the Icon
 * widget both draw through paintIcon(). An unknown name travels along as empty data and ends with
 * nothing drawn.
 */
#include "ui/dialogs/icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariantAnimation>

#include <array>

#include "ui/theme/assets.h"

namespace kn::ui {
namespace {

// Feeds iconNames() alone; loading goes by file name. The size must match the entries: too many do
// not compile, too few leave empty names at the end.
constexpr std::array<std::string_view, 34> kNames{
    "newNote", "plus",         "sort",     "search",    "refresh",  "paperclip", "pin",   "pinFill",      "trash",
    "restore", "trashForever", "settings", "lock",      "alert",    "close",     "check", "chevronRight", "chevronDown",
    "edit",    "eye",          "sidebar",  "allNotes",  "notebook", "tag",       "bold",  "italic",       "strike",
    "heading", "bullet",       "numbered", "checklist", "quote",    "code",      "link",
};

QByteArray sourceSvg(std::string_view name) {
  static QHash<QString, QByteArray> cache;
  const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  loadAssets();
  QFile file(QStringLiteral(":/kn/icons/%1.svg").arg(key));
  const QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  // A failed read is cached as well, so an unknown name stays empty for the rest of the run.
  cache.insert(key, svg);
  return svg;
}

}  // namespace

std::span<const std::string_view> iconNames() { return kNames; }

QByteArray iconSvg(std::string_view name, const QColor& color) {
  QByteArray svg = sourceSvg(name);
  if (svg.isEmpty()) return svg;
  const QByteArray rgb = color.name(QColor::HexRgb).toLatin1();
  const QByteArray opacity = QByteArray::number(color.alphaF(), 'g', 4);
  // Only this exact spelling is replaced. For #2f5d50 with alpha 0x80 the result is
  // stroke="#2f5d50" stroke-opacity="0.502".
  svg.replace("stroke=\"currentColor\"", "stroke=\"" + rgb + "\" stroke-opacity=\"" + opacity + "\"");
  svg.replace("fill=\"currentColor\"", "fill=\"" + rgb + "\" fill-opacity=\"" + opacity + "\"");
  return svg;
}

void paintIcon(QPainter& painter, const QRectF& rect, std::string_view name, int size, const QColor& color,
               qreal angle) {
  QSvgRenderer renderer(iconSvg(name, color));
  if (!renderer.isValid()) return;
  // In a 28 × 28 rect an icon of size 18 starts at 14 - 9 = 5 on both axes.
  const QRectF box(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (angle != 0) {
    // rotate() turns about the origin, so the box's centre is moved there and back; otherwise the
    // icon would swing around the corner.
    painter.translate(box.center());
    painter.rotate(angle);
    painter.translate(-box.center());
  }
  renderer.render(&painter, box);
  painter.restore();
}

QPixmap iconPixmap(std::string_view name, int size, const QColor& color, qreal devicePixelRatio) {
  // At ratio 2 an 18-pixel icon gets 36 × 36 device pixels, while the painting below still works
  // in 18 × 18 logical ones.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintIcon(painter, QRectF(0, 0, size, size), name, size, color);
  return pixmap;
}

QVariantAnimation* makeSpinAnimation(QWidget* target) {
  // The target is the parent, so the animation is deleted with it.
  auto* animation = new QVariantAnimation(target);
  animation->setStartValue(0.0);
  animation->setEndValue(360.0);
  animation->setDuration(900);
  animation->setLoopCount(-1);
  QObject::connect(animation, &QVariantAnimation::valueChanged, target, [target] { target->update(); });
  return animation;
}

Icon::Icon(std::string_view name, int size, QWidget* parent) : QWidget(parent), name_(name), size_(size) {
  setFixedSize(size, size);
  setAccessibleName(QString());
  // Lets clicks through to the widget beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Icon::setSpin(bool spin) {
  if (spin && !spin_) spin_ = makeSpinAnimation(this);
  if (!spin_) return;
  if (spin) {
    spin_->start();
  } else {
    spin_->stop();
    // A stopped animation reports no further values, so the upright icon needs its own repaint.
    update();
  }
}

void Icon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal angle = spin_ && spin_->state() == QAbstractAnimation::Running ? spin_->currentValue().toReal() : 0;
  paintIcon(painter, rect(), name_, size_, palette().color(foregroundRole()), angle);
}

}  // namespace kn::ui
