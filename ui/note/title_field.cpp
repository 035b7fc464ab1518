#include "ui/note/title_field.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFrame>

namespace kn::ui {
namespace {

// The line edit's own inset of its text inside the contents rectangle.
constexpr int kHorizontalInset = 2;
constexpr int kVerticalInset = 1;

}  // namespace

TitleField::TitleField(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

QRect TitleField::textRect() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  return contents.marginsRemoved(textMargins())
      .adjusted(kHorizontalInset, kVerticalInset, -kHorizontalInset, -kVerticalInset);
}

QString TitleField::shownText() const {
  if (hasFocus() || paintingPlain_) return text();
  return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

void TitleField::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void TitleField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Back at the start, so a click into the shortened title lands where it points. A line
  // edit works out its scroll while it paints: painting once off screen scrolls it back.
  setCursorPosition(0);
  paintingPlain_ = true;
  QPixmap scratch(size());
  render(&scratch);
  paintingPlain_ = false;
  update();
}

}  // namespace kn::ui
