#pragma once
// The dashed frame over the open note's text while files are dragged over the window.
// It lets the mouse through. GUI thread only.

#include <QString>
#include <QWidget>

namespace kn::ui {

class Theme;

class DropOverlay : public QWidget {
  Q_OBJECT
 public:
  DropOverlay(const Theme& theme, QWidget* parent = nullptr);
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Theme& theme_;
  QString text_;
};

}  // namespace kn::ui
