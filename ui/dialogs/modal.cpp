#include "ui/dialogs/modal.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/texts.h"
#include "ui/dialogs/icon_button.h"
#include "ui/theme/theme.h"

namespace kn::ui {

void setButtonKind(QPushButton* button, ButtonKind kind) {
  static constexpr const char* kNames[] = {"", "primary", "danger", "link"};
  button->setProperty("knKind", kNames[static_cast<int>(kind)]);
  button->style()->unpolish(button);
  button->style()->polish(button);
}

Modal::Modal(ModalStack& stack, const QString& title, ModalOptions options)
    : ModalLayer(stack, options.lockExempt), options_(options) {
  setAccessibleName(title);
  box_ = new QFrame(this);
  box_->setProperty("knRole", "dialog");
  box_->setAccessibleName(title);
  box_->setFocusPolicy(Qt::NoFocus);
  auto* shadow = new QGraphicsDropShadowEffect(box_);
  shadow->setBlurRadius(30);
  shadow->setOffset(0, 10);
  shadow->setColor(themeColor(stack.theme().palette().shadow));
  box_->setGraphicsEffect(shadow);

  auto* outer = new QVBoxLayout(box_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* head = new QWidget(box_);
  auto* headLayout = new QHBoxLayout(head);
  headLayout->setContentsMargins(20, 14, 12, 6);
  title_ = new QLabel(title, head);
  title_->setProperty("knText", "title");
  title_->setWordWrap(true);
  closeButton_ = new IconButton(stack.theme(), "close", QString::fromStdString(stack.texts().tr("common.close")),
                                {.hotkey = QStringLiteral("Esc")}, head);
  connect(closeButton_, &QAbstractButton::clicked, this, [this] { requestClose(); });
  headLayout->addWidget(title_, 1);
  headLayout->addWidget(closeButton_, 0, Qt::AlignTop);
  outer->addWidget(head);

  scroll_ = new QScrollArea(box_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  bodyWidget_ = new QWidget(scroll_);
  bodyLayout_ = new QVBoxLayout(bodyWidget_);
  bodyLayout_->setContentsMargins(20, 6, 20, 18);
  bodyLayout_->setSpacing(10);
  scroll_->setWidget(bodyWidget_);
  bodyWidget_->installEventFilter(this);
  outer->addWidget(scroll_, 1);
}

QString Modal::title() const { return title_->text(); }

void Modal::setTitle(const QString& title) { title_->setText(title); }

QPushButton* Modal::addFooterButton(const QString& text, ButtonKind kind) {
  if (!footer_) {
    auto* rule = new QFrame(box_);
    rule->setProperty("knRole", "rule");
    box_->layout()->addWidget(rule);
    footer_ = new QWidget(box_);
    footerLayout_ = new QHBoxLayout(footer_);
    footerLayout_->setContentsMargins(20, 12, 20, 14);
    footerLayout_->setSpacing(8);
    footerLayout_->addStretch(1);
    box_->layout()->addWidget(footer_);
  }
  auto* button = new QPushButton(text, footer_);
  button->setProperty("knFooter", true);
  button->setAutoDefault(true);  // Enter presses the focused button
  setButtonKind(button, kind);
  footerLayout_->addWidget(button);
  return button;
}

void Modal::showModal() {
  placeBox();
  open();
}

QWidget* Modal::initialFocus() {
  QWidget* target = ModalLayer::initialFocus();
  return target == this ? box_ : target;
}

void Modal::setBoxWidth(int pixels) {
  boxWidth_ = pixels;
  placeBox();
}

void Modal::placeBox() {
  const int wanted = boxWidth_ > 0 ? boxWidth_ : options_.wide ? 520 : 420;
  const int width = std::max(0, std::min(wanted, this->width() - 40));
  const int maxHeight = static_cast<int>(height() * 0.82);
  box_->setFixedWidth(width);
  box_->layout()->activate();
  // The body gets the width inside the box's border; measured at the full width, a line
  // that breaks in between makes the body taller than the room it is given.
  const int bodyWidth = std::max(0, box_->contentsRect().width());
  const int bodyHeight = bodyWidget_->layout()->totalHeightForWidth(bodyWidth) > 0
                             ? bodyWidget_->layout()->totalHeightForWidth(bodyWidth)
                             : bodyWidget_->sizeHint().height();
  const int chrome = box_->sizeHint().height() - scroll_->sizeHint().height();
  const int boxHeight = std::min(maxHeight, chrome + bodyHeight + 2);
  // A scroll bar shown while the body was taller narrows it, so the body stays too tall
  // for the room it now has: show one only when the body really does not fit.
  scroll_->setVerticalScrollBarPolicy(boxHeight < maxHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  box_->setFixedHeight(std::max(boxHeight, 0));
  box_->move((this->width() - width) / 2, static_cast<int>(height() * 0.09));
}

void Modal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), themeColor(stack().theme().palette().scrim));
}

void Modal::resizeEvent(QResizeEvent* event) {
  ModalLayer::resizeEvent(event);
  placeBox();
}

bool Modal::holdsTypedText() const {
  // Text set by the dialog itself (a prefilled e-mail, a name to rename) is not the user's
  // work: only what was typed counts, and only while something of it is left.
  for (const QLineEdit* line : box_->findChildren<QLineEdit*>()) {
    if (!line->isReadOnly() && line->isModified() && !line->text().isEmpty()) return true;
  }
  for (const QPlainTextEdit* plain : box_->findChildren<QPlainTextEdit*>()) {
    if (!plain->isReadOnly() && plain->document()->isModified() && !plain->document()->isEmpty()) return true;
  }
  for (const QTextEdit* rich : box_->findChildren<QTextEdit*>()) {
    if (!rich->isReadOnly() && rich->document()->isModified() && !rich->document()->isEmpty()) return true;
  }
  return false;
}

void Modal::mousePressEvent(QMouseEvent* event) {
  // A stray press beside the box must not throw away what the user typed; Esc, the close
  // button and Cancel still close.
  const bool outside = !box_->geometry().contains(event->position().toPoint());
  if (options_.dismissOnScrim && outside && !holdsTypedText()) requestClose();
  event->accept();  // presses never reach the page behind
}

bool Modal::eventFilter(QObject* watched, QEvent* event) {
  // Content shown or hidden after opening (an error line) changes the box's height.
  if (watched == bodyWidget_ && event->type() == QEvent::LayoutRequest && isVisible()) {
    QMetaObject::invokeMethod(this, &Modal::placeBox, Qt::QueuedConnection);
  }
  return ModalLayer::eventFilter(watched, event);
}

}  // namespace kn::ui
