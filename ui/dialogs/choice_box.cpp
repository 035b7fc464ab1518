#include "ui/dialogs/choice_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace kn::ui {

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
  // The stock pop-up draws its rows as a native menu, which the style sheet cannot reach.
  setItemDelegate(new QStyledItemDelegate(this));
}

QString ChoiceBox::shownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // The style draws the label one pixel in from each side of the field.
  return fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
}

void ChoiceBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = shownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace kn::ui
