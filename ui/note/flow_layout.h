#pragma once
// A layout that places its items in lines, left to right, starting a new line when the
// next item does not fit: the note's tag chips wrap instead of being squeezed. An item
// wider than a line gets the line's width; an item that expands horizontally (the tag
// input) takes the rest of its line, or a line of its own when less than its minimum is
// left. Items in a line are centred vertically.

#include <QLayout>
#include <QList>

namespace kn::ui {

class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int spacing);
  ~FlowLayout() override;

  void insertWidget(int index, QWidget* widget);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (margins included); moves them only when `apply`. Gives
  // the height used.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
};

}  // namespace kn::ui
