#pragma once
// The stack of in-window modal layers over one root widget. While a layer is open,
// everything else in the root is inert (disabled by the stack, which re-enables only
// what it disabled itself), the top layer gets the keyboard focus and traps Tab, and
// Escape closes it; closing gives the focus back to where it was.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <set>
#include <vector>

namespace kn::i18n {
class Texts;
}

namespace kn::ui {

class Theme;
class ModalLayer;

class ModalStack : public QObject {
  Q_OBJECT
 public:
  ModalStack(QWidget* root, const Theme& theme, const i18n::Texts& texts);
  ~ModalStack() override;

  QWidget* root() const { return root_; }
  const Theme& theme() const { return theme_; }
  const i18n::Texts& texts() const { return texts_; }

  bool isOpen() const { return !layers_.empty(); }
  ModalLayer* top() const { return layers_.empty() ? nullptr : layers_.back().layer.data(); }

  // Children of the root that stay usable while a layer is open (the toast stack, the
  // lock screen).
  void setExempt(QWidget* widget);
  // While it answers true, only lock-exempt layers respond to keys.
  void setLockedQuery(std::function<bool()> locked) { locked_ = std::move(locked); }

 signals:
  void openChanged(bool open);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ModalLayer;
  void push(ModalLayer* layer);
  void remove(ModalLayer* layer);
  void updateInert();
  void focusInitial(ModalLayer* layer);
  bool trapTab(ModalLayer* layer, bool forward);

  struct Entry {
    QPointer<ModalLayer> layer;
    QPointer<QWidget> restore;
  };

  QWidget* root_;
  const Theme& theme_;
  const i18n::Texts& texts_;
  std::vector<Entry> layers_;
  std::vector<QPointer<QWidget>> exempt_;
  std::vector<QPointer<QWidget>> madeInert_;
  QPointer<QWidget> lastClosedRestore_;
  QPointer<QWidget> lastClosedLayer_;
  std::function<bool()> locked_;
};

// One layer: a widget covering the whole root. Subclasses build their content, then call
// `open()`. A layer deletes itself after closing.
class ModalLayer : public QWidget {
  Q_OBJECT
 public:
  ModalLayer(ModalStack& stack, bool lockExempt);
  ~ModalLayer() override;

  bool lockExempt() const { return lockExempt_; }
  bool isClosed() const { return closed_; }
  ModalStack& stack() const { return stack_; }

  // Escape, the scrim and the close button ask through here; a busy form refuses.
  virtual void requestClose() { closeLayer(); }
  // Removes the layer, restores the focus, tells `closed` and deletes the layer later.
  void closeLayer();
  // The focus target when the layer opens (or becomes the top again).
  virtual QWidget* initialFocus();

 signals:
  void closed();

 protected:
  void open();

 private:
  friend class ModalStack;
  ModalStack& stack_;
  bool lockExempt_;
  bool opened_ = false;
  bool closed_ = false;
};

// Enabled, visible inside `within` and accepting focus from the keyboard.
bool isFocusable(const QWidget* widget, const QWidget* within);

}  // namespace kn::ui
