#pragma once
// A 28 × 28 borderless button showing one icon: muted, the text colour on hover, the
// accent colour while pressed ("on"). Its tooltip is the label and the hotkey.

#include <QAbstractButton>

#include <string>
#include <string_view>

class QVariantAnimation;

namespace kn::ui {

class Theme;

struct IconButtonOptions {
  QString hotkey{};        // shown in the tooltip, "Esc" or "Ctrl+N"
  int size = 28;           // the button; the icon is 18 (16 below 24)
  bool keepFocus = false;  // a press leaves the focus where it is
};

class IconButton : public QAbstractButton {
  Q_OBJECT
 public:
  IconButton(const Theme& theme, std::string_view icon, const QString& label, IconButtonOptions options = {},
             QWidget* parent = nullptr);

  void setIcon(std::string_view icon);
  void setLabel(const QString& label);
  // The pressed ("on") state, announced as checked.
  void setOn(bool on);
  bool isOn() const { return isChecked(); }
  void setSpin(bool spin);
  // The icon in the danger colour whatever the state (a failure to look at).
  void setDanger(bool danger);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void updateTooltip();

  const Theme& theme_;
  std::string icon_;
  QString label_;
  QString hotkey_;
  int size_;
  bool hovered_ = false;
  bool danger_ = false;
  QVariantAnimation* spin_ = nullptr;
};

}  // namespace kn::ui
