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
  parent->installEventFilter(this);
  rebuild();
}

void ToastHost::rebuild() {
  QLayout* layout = this->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const Toast& toast : queue_.toasts()) {
    auto* box = new QWidget(this);
    box->setProperty("knRole", toast.error ? "toastError" : "toast");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setAccessibleDescription(toast.error ? QStringLiteral("alert") : QStringLiteral("status"));
    box->setMaximumWidth(380);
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
      const int id = toast.id;
      connect(action, &QPushButton::clicked, this, [this, id] { queue_.runAction(id); });
      row->addWidget(action);
    }
    layout->addWidget(box);
  }
  setVisible(!queue_.toasts().empty());
  place();
  raise();
}

void ToastHost::place() {
  adjustSize();
  const QWidget* parent = parentWidget();
  const int width = std::min(380, sizeHint().width());
  resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
  move(parent->width() - this->width() - 16, parent->height() - height() - 16);
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kn::ui
