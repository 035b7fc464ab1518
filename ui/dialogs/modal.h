#pragma once
// The modal frame: a scrim over the whole window holding a dialog box with a title, a
// close button, a scrolling body and an optional footer row of buttons.

#include <QFrame>
#include <QPushButton>

#include <functional>

#include "ui/dialogs/modal_stack.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace kn::ui {

class IconButton;

struct ModalOptions {
  bool wide = false;           // 520 pixels instead of 420
  bool dismissOnScrim = true;  // a press on the scrim closes, unless text was typed
  bool lockExempt = false;     // usable above the lock screen
};

enum class ButtonKind { Plain, Primary, Danger, Link };

// Sets the look of a button (the style sheet reads it).
void setButtonKind(QPushButton* button, ButtonKind kind);

class Modal : public ModalLayer {
  Q_OBJECT
 public:
  Modal(ModalStack& stack, const QString& title, ModalOptions options = {});

  // The body's layout; content added before `show()`.
  QVBoxLayout* body() const { return bodyLayout_; }
  // Adds a button to the right-aligned footer (created on first use).
  QPushButton* addFooterButton(const QString& text, ButtonKind kind);
  QWidget* box() const { return box_; }
  QString title() const;
  // A new title, when the interface language changed while the dialog is open.
  void setTitle(const QString& title);
  // For content that changes its width while open; 0 goes back to the options' width.
  void setBoxWidth(int pixels);

  // Opens the layer: shows the dialog and moves the focus into it.
  void showModal();

  QWidget* initialFocus() override;
  // Whether an editable field holds text the user typed.
  bool holdsTypedText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeBox();

  ModalOptions options_;
  int boxWidth_ = 0;
  QFrame* box_;
  QLabel* title_;
  IconButton* closeButton_;
  QScrollArea* scroll_;
  QWidget* bodyWidget_;
  QVBoxLayout* bodyLayout_;
  QWidget* footer_ = nullptr;
  QHBoxLayout* footerLayout_ = nullptr;
};

}  // namespace kn::ui
