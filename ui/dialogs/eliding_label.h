#pragma once
// A one-line label that shows as much of its text as its width allows, ending in "…"
// (a plain label cuts the text off at its edge, often in the middle of a letter). It asks
// for the whole text's width but can shrink to the ellipsis; while cut, the whole text
// is its tooltip.

#include <QLabel>

namespace kn::ui {

class ElidingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  int textWidth() const;

  QString full_;
};

}  // namespace kn::ui
