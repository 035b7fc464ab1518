/*
 * Keeps a stack of modal widgets over one root widget and steers focus, keys and enabled state by
 * whichever is on top. A layer enters through open(), which calls push(), and leaves through
 * closeLayer() or its destructor, which call remove(). Both paths run updateInert() before focus
 * is placed, since a disabled widget cannot take it. The closed_ flag is shared by the two classes
 * and must be set before remove() runs. An application-wide event filter, installed while layers
 * are open, sends Escape to the top layer's requestClose() and Tab to trapTab().
 */
#include "ui/dialogs/modal_stack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace kn::ui {
namespace {

bool contains(const QWidget* outer, const QWidget* inner) {
  return outer && inner && (outer == inner || outer->isAncestorOf(inner));
}

std::vector<QWidget*> focusChain(QWidget* layer) {
  std::vector<QWidget*> chain;
  // Qt links the widgets of a window into a ring, so the walk covers the whole window and ends
  // when it comes back to the layer; widgets outside the layer are filtered out.
  for (QWidget* w = layer->nextInFocusChain(); w && w != layer; w = w->nextInFocusChain()) {
    if (contains(layer, w) && isFocusable(w, layer)) chain.push_back(w);
  }
  return chain;
}

}  // namespace

// A widget with a focus proxy is left out, because focus given to it would land on the proxy,
// which is judged on its own. Of `within` only its window is used here; focusChain() adds the
// containment test.
bool isFocusable(const QWidget* widget, const QWidget* within) {
  return widget->isEnabled() && widget->isVisibleTo(within->window()) && widget->isVisible() &&
         (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

ModalStack::ModalStack(QWidget* root, const Theme& theme, const i18n::Texts& texts)
    : QObject(root), root_(root), theme_(theme), texts_(texts) {
  root_->installEventFilter(this);
}

ModalStack::~ModalStack() {
  qApp->removeEventFilter(this);
  // Layers outlive the stack while their root tears down; they must not call back.
  for (const Entry& e : layers_) {
    if (e.layer) e.layer->closed_ = true;
  }
}

void ModalStack::setExempt(QWidget* widget) { exempt_.emplace_back(widget); }

void ModalStack::push(ModalLayer* layer) {
  QWidget* focused = QApplication::focusWidget();
  const bool focusInside = contains(layer, focused);
  QPointer<QWidget> restore = focused;
  // The focus is already on a child of the new layer, which will go away with it and is no place
  // to return to. The layer takes over the target of the last closed one instead.
  if (focusInside) restore = lastClosedRestore_;
  const bool wasOpen = isOpen();
  layers_.push_back({layer, restore});
  layer->setGeometry(root_->rect());
  layer->show();
  layer->raise();
  for (const auto& exempt : exempt_) {
    if (exempt) exempt->raise();
  }
  // Above the lock screen too, which is one of the exempt widgets.
  if (layer->lockExempt() && locked_ && locked_()) layer->raise();
  updateInert();
  if (!wasOpen) qApp->installEventFilter(this);
  // Disabling what is behind may have pushed the focus somewhere; place it by the rules.
  if (!focusInside) {
    if (QWidget* target = layer->initialFocus()) target->setFocus(Qt::PopupFocusReason);
  }
  if (!wasOpen) emit openChanged(true);
}

void ModalStack::remove(ModalLayer* layer) {
  const auto it = std::find_if(layers_.begin(), layers_.end(), [layer](const Entry& e) { return e.layer == layer; });
  if (it == layers_.end()) return;
  // Copied first, because erase() destroys the entry it sits in.
  const QPointer<QWidget> restore = it->restore;
  layers_.erase(it);
  QWidget* focused = QApplication::focusWidget();
  // No focus at all counts as inside. Focus held elsewhere, for example by an exempt widget, is
  // left alone.
  const bool focusWasInside = !focused || contains(layer, focused);
  lastClosedRestore_ = restore;
  lastClosedLayer_ = layer;
  layer->hide();
  updateInert();
  if (focusWasInside) {
    ModalLayer* newTop = top();
    // Tested after updateInert(), so a target that was inert under this layer is enabled again by
    // now. With another layer still open, the target must also lie inside that one, or focus would
    // escape the trap.
    const bool restoreFits = restore && restore != root_->window() && restore->isEnabled() &&
                             (!newTop || contains(newTop, restore)) && restore->isVisible();
    if (restoreFits) {
      restore->setFocus(Qt::OtherFocusReason);
    } else if (newTop) {
      focusInitial(newTop);
    }
  }
  if (!isOpen()) {
    qApp->removeEventFilter(this);
    emit openChanged(false);
  }
}

void ModalStack::updateInert() {
  ModalLayer* topLayer = top();
  auto isExempt = [this](QWidget* w) {
    return std::any_of(exempt_.begin(), exempt_.end(), [w](const QPointer<QWidget>& e) { return e == w; });
  };
  std::vector<QWidget*> wanted;
  if (topLayer) {
    for (QObject* child : root_->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // Children that are windows of their own are not covered by the layer and stay usable. Lower
      // layers do get disabled: with A below B, A is inert until B closes.
      if (!w || w == topLayer || w->isWindow() || isExempt(w)) continue;
      if (auto* layer = qobject_cast<ModalLayer*>(w); layer && layer->isClosed()) continue;
      wanted.push_back(w);
    }
  }
  // Give back what is no longer wanted, then mark what is new; widgets that were
  // disabled for their own reasons are never touched.
  std::erase_if(madeInert_, [&](const QPointer<QWidget>& w) {
    if (!w) return true;
    if (std::find(wanted.begin(), wanted.end(), w.data()) != wanted.end()) return false;
    w->setEnabled(true);
    return true;
  });
  for (QWidget* w : wanted) {
    const bool mine = std::any_of(madeInert_.begin(), madeInert_.end(), [w](const auto& m) { return m == w; });
    if (mine || !w->isEnabled()) continue;
    w->setEnabled(false);
    madeInert_.emplace_back(w);
  }
}

void ModalStack::focusInitial(ModalLayer* layer) {
  if (contains(layer, QApplication::focusWidget())) return;
  if (QWidget* target = layer->initialFocus()) target->setFocus(Qt::PopupFocusReason);
}

// Moves focus one step and wraps at the ends: with A, B, C, forward from C gives A and backward
// from A gives C. Focus outside the chain enters at the first or last widget. It answers true even
// with nothing focusable, so that Tab is swallowed and cannot leave the layer.
bool ModalStack::trapTab(ModalLayer* layer, bool forward) {
  const std::vector<QWidget*> chain = focusChain(layer);
  if (chain.empty()) return true;
  const auto current = std::find(chain.begin(), chain.end(), QApplication::focusWidget());
  QWidget* next;
  if (current == chain.end()) {
    next = forward ? chain.front() : chain.back();
  } else if (forward) {
    next = std::next(current) == chain.end() ? chain.front() : *std::next(current);
  } else {
    next = current == chain.begin() ? chain.back() : *std::prev(current);
  }
  next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool ModalStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root_ && event->type() == QEvent::Resize) {
    for (const Entry& e : layers_) {
      if (e.layer) e.layer->setGeometry(root_->rect());
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  ModalLayer* layer = top();
  auto* target = qobject_cast<QWidget*>(watched);
  // The application filter also sees events for other windows and for objects that are not
  // widgets; those pass through.
  if (!layer || !target || target->window() != root_->window()) return false;
  if (locked_ && locked_() && !layer->lockExempt()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
  if (key->key() != Qt::Key_Escape && !tab) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // the key is ours, not a shortcut's
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    layer->requestClose();
    return true;
  }
  // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both go backward.
  const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
  return trapTab(layer, forward);
}

ModalLayer::ModalLayer(ModalStack& stack, bool lockExempt)
    : QWidget(stack.root()), stack_(stack), lockExempt_(lockExempt) {
  // An explicit hide() keeps Qt from showing the layer together with its parent; push() shows it.
  hide();
  setFocusPolicy(Qt::NoFocus);
}

// Covers a layer destroyed while still open: it leaves the stack, but closed() is not emitted.
ModalLayer::~ModalLayer() {
  if (opened_ && !closed_) {
    closed_ = true;
    stack_.remove(this);
  }
}

// Works once per layer, since opened_ is not reset on closing.
void ModalLayer::open() {
  if (opened_) return;
  opened_ = true;
  stack_.push(this);
}

void ModalLayer::closeLayer() {
  if (closed_) return;
  // Set before remove(), so that updateInert() skips this layer, which stays a child of the root
  // until its deferred deletion, and a nested call returns at once.
  closed_ = true;
  if (opened_) stack_.remove(this);
  emit closed();
  deleteLater();
}

// Looks in order for a widget marked knAutofocus, an editable text field, then a footer button
// that is not of the "danger" kind, so that a stray Enter does not start a destructive action. The
// layer itself is the last resort: its NoFocus policy bars Tab and clicks, not setFocus().
QWidget* ModalLayer::initialFocus() {
  const auto widgets = findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (w->property("knAutofocus").toBool() && isFocusable(w, this)) return w;
  }
  for (QWidget* w : widgets) {
    if (!isFocusable(w, this)) continue;
    if (auto* line = qobject_cast<QLineEdit*>(w); line && !line->isReadOnly()) return w;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && !plain->isReadOnly()) return w;
    if (auto* rich = qobject_cast<QTextEdit*>(w); rich && !rich->isReadOnly()) return w;
  }
  for (QWidget* w : widgets) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (button && button->property("knFooter").toBool() && button->property("knKind").toString() != "danger" &&
        isFocusable(w, this)) {
      return w;
    }
  }
  return this;
}

}  // namespace kn::ui
