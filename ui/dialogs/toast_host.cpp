/*
 * Draws the queue's toasts as a column of boxes in the corner of the parent widget. Each change of
 * the queue discards all boxes and builds them again in rebuild(), which then calls place() to
 * size and position the host. Parent resizes and layout requests lead to place() alone.
 */
#include "ui/dialogs/toast_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/modal.h"
#include "ui/dialogs/toast_queue.h"

namespace kn::ui {

ToastHost::ToastHost(ToastQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
  setAccessibleName(QStringLiteral("toasts"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  connect(&queue_, &ToastQueue::changed, this, &ToastHost::rebuild);
  // The parent must not be null: its resize events are watched here, and place() measures against
  // it.
  parent->installEventFilter(this);
  rebuild();
}

void ToastHost::rebuild() {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // takeAt() hands over the item but not its widget, so both are deleted.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const Toast& toast : queue_.toasts()) {
    auto* box = new QWidget(this);
    box->setProperty("knRole", toast.error ? "toastError" : "toast");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setAccessibleDescription(toast.error ? QStringLiteral("alert") : QStringLiteral("status"));
    // As wide as the text wants, up to 380 pixels; longer texts wrap.
    const QFontMetrics metrics(box->font());
    // 28 is the two side margins of 14, and 12 is the row spacing. A text 100 pixels wide gives
    // 130, or 190 with an action label of 40; a text of 400 gives 430, cut to 380.
    int natural = metrics.horizontalAdvance(toast.text) + 28 + 2;
    if (toast.action) natural += 12 + metrics.horizontalAdvance(toast.action->label) + 8;
    box->setFixedWidth(std::min(380, natural));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto* text = new QLabel(toast.text, box);
    text->setWordWrap(true);
    text->setAccessibleName(toast.text);
    row->addWidget(text, 1);
    if (toast.action) {
      auto* action = new QPushButton(toast.action->label, box);
      setButtonKind(action, ButtonKind::Link);
      action->setCursor(Qt::PointingHandCursor);
      // The id is captured instead of the toast, whose reference is good for this loop only.
      const int id = toast.id;
      connect(action, &QPushButton::clicked, this, [this, id] { queue_.runAction(id); });
      row->addWidget(action);
    }
    layout->addWidget(box, 0, Qt::AlignRight);
    // Layouts leave hidden widgets out of their size, so the box must be shown before place()
    // measures.
    box->show();
  }
  setVisible(!suppressed_ && !queue_.toasts().empty());
  place();
  raise();
}

// The boxes are built even while suppressed and just the host is hidden. The queue's timers run
// on, so a toast can expire unseen.
void ToastHost::setSuppressed(bool suppressed) {
  suppressed_ = suppressed;
  rebuild();
}

void ToastHost::place() {
  adjustSize();
  const QWidget* parent = parentWidget();
  const int width = std::min(380, std::max(sizeHint().width(), minimumSizeHint().width()));
  // Wrapped labels need a height that depends on the width; without one the size hint serves. In a
  // parent of 1000 by 700, a host of 380 by 60 lands at 604, 624.
  resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
  move(parent->width() - this->width() - 16, parent->height() - height() - 16);
}

bool ToastHost::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) place();
  return QWidget::event(event);
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kn::ui
