#pragma once
// A combo box whose shown choice ends in "…" when the box is narrower than its text (the
// stock box cuts the text off at the edge, often in the middle of a letter), and whose
// pop-up takes the style sheet's look.

#include <QComboBox>

namespace kn::ui {

class ChoiceBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ChoiceBox(QWidget* parent = nullptr);

  // The text the box shows for the current choice at its present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kn::ui
