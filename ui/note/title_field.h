#pragma once
// The note's title, edited in place on one line. Without the focus, a title wider than
// the field shows its beginning ending in "…" (a line edit otherwise cuts it at the edge,
// often in the middle of a letter); with the focus it scrolls as any line edit does.

#include <QLineEdit>

namespace kn::ui {

class TitleField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TitleField(const QString& text, QWidget* parent = nullptr);

  // The text the field shows at its present width and focus.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect textRect() const;

  bool paintingPlain_ = false;
};

}  // namespace kn::ui
