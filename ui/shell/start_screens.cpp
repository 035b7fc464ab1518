/*
 * Builds the loading line and the error page, whose texts and buttons are chosen once, in the
 * constructor, from the StartFailure. The page keeps its column, button row and buttons because it
 * returns to them later: an event filter on the column decides at each resize whether the buttons
 * fit side by side, and the first show puts the focus on Quit. The buttons only emit signals, so
 * the owner does the erasing or quitting.
 */
#include "ui/shell/start_screens.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "core/errors/error_message.h"
#include "i18n/texts.h"
#include "ui/dialogs/modal.h"

namespace kn::ui {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QLabel* wrapped(const QString& content, const char* style, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setWordWrap(true);
  label->setProperty("knText", style);
  return label;
}

// Kinds with their own wording return inside the switch, and Other falls out to the general text.
// For Storage the exception itself is passed on, so `failure.error` has to be set along with the
// kind.
std::string explanation(const i18n::Texts& texts, const StartFailure& failure) {
  switch (failure.kind) {
    case StartFailure::Kind::KeyMissing:
      return texts.t("app.keyMissing");
    case StartFailure::Kind::MasterKeyMissing:
      return texts.tr("app.masterKeyMissing", {{"store", secretStorePhrase(texts, failure.secretStore)}});
    case StartFailure::Kind::MovedAside: {
      // The failure carries only the new path, so the old one is rebuilt from its folder:
      // /d/kestrelnote-damaged-1.db gives /d/kestrelnote.db. This holds as long as the file was
      // moved within its own folder.
      const std::filesystem::path moved(failure.movedTo);
      return texts.tr("app.movedAside",
                      {{"db", (moved.parent_path() / "kestrelnote.db").string()}, {"moved", failure.movedTo}});
    }
    case StartFailure::Kind::Storage:
      return core::errorMessage(failure.error, texts.language());
    case StartFailure::Kind::Other:
      break;
  }
  return texts.tr("app.dbFailedText");
}

}  // namespace

LoadingScreen::LoadingScreen(const i18n::Texts& texts, QWidget* parent, const char* key) : QWidget(parent) {
  setProperty("knRole", "root");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  auto* line = wrapped(text(texts.t(key)), "muted", this);
  line->setAlignment(Qt::AlignCenter);
  layout->addWidget(line, 0, Qt::AlignCenter);
}

ErrorScreen::ErrorScreen(const i18n::Texts& texts, const StartFailure& failure, QWidget* parent)
    : QWidget(parent), kind_(failure.kind) {
  setProperty("knRole", "root");
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(this);
  auto* column = new QWidget(this);
  column_ = column;
  column->setMaximumWidth(520);
  // Its width comes from the screen, never from a row of buttons that would not fit.
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(12);
  auto* heading = wrapped(text(texts.tr("app.dbFailed")), "heading", column);
  heading->setAccessibleName(heading->text());
  layout->addWidget(heading);
  layout->addWidget(wrapped(text(explanation(texts, failure)), "muted", column));
  // A lost master key needs no such line, since its explanation already names the store. With an
  // empty path there is no place to name, and the line is left out.
  if (failure.kind == StartFailure::Kind::KeyMissing && !failure.secretStore.path.empty()) {
    auto* where = wrapped(text(texts.tr("app.keyLookedIn", {{"store", secretStorePhrase(texts, failure.secretStore)}})),
                          "muted", column);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
  }
  if (!failure.keyLost()) {
    auto* toggle = new QToolButton(column);
    toggle->setText(text(texts.tr("app.dbDetails")));
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    auto* details = new QLabel(text(failure.message), column);
    details->setProperty("knRole", "details");
    details->setWordWrap(true);
    // Without this QLabel guesses the format, and a message containing tags could be drawn as rich
    // text instead of being shown as it is.
    details->setTextFormat(Qt::PlainText);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->hide();
    connect(toggle, &QToolButton::toggled, details, [toggle, details](bool open) {
      details->setVisible(open);
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(details);
  }
  buttons_ = new QBoxLayout(QBoxLayout::LeftToRight);
  buttons_->setSpacing(8);
  if (failure.keyLost()) {
    erase_ = new QPushButton(text(texts.t("app.eraseLocal")), column);
    setButtonKind(erase_, ButtonKind::Danger);
    erase_->setAutoDefault(true);
    connect(erase_, &QPushButton::clicked, this, &ErrorScreen::eraseRequested);
    buttons_->addWidget(erase_, 0, Qt::AlignLeft);
  }
  quit_ = new QPushButton(text(texts.t("app.quit")), column);
  quit_->setAutoDefault(true);  // Enter presses the focused button, as in a dialog
  connect(quit_, &QPushButton::clicked, this, &ErrorScreen::quitRequested);
  buttons_->addWidget(quit_, 0, Qt::AlignLeft);
  buttons_->addStretch(1);
  // A squeezed button cuts its label; below their width the buttons stack instead.
  for (QPushButton* button : {erase_, quit_})
    if (button) button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // From Quit, Tab reaches the other choice first.
  if (erase_) setTabOrder(quit_, erase_);
  layout->addSpacing(4);
  layout->addLayout(buttons_);
  // Wrapped texts need their width from the layout, not from their own size hint.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // At 100 parts to 1 and 1 the column gets nearly the whole width until it reaches its maximum of
  // 520; the two side stretches then share the rest and centre it.
  row->addWidget(column, 100);
  row->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(row);
  // Two parts below against one above place the column a third of the way down the spare height.
  outer->addStretch(2);
  // Comes after the buttons are made, because fitButtons uses `quit_` and `buttons_` without a
  // null check.
  column->installEventFilter(this);
}

// Only watches: the event goes on to the base class, so the column still handles its own resize.
bool ErrorScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == column_ && event->type() == QEvent::Resize) fitButtons();
  return QWidget::eventFilter(watched, event);
}

// Compares the buttons' preferred widths plus the gap with the column's width inside its margins.
// With hints of 300 and 90 and the gap of 8, 398 are needed: a room of 398 keeps one row, 397
// stacks them. A lone Quit counts without a gap.
void ErrorScreen::fitButtons() {
  int needed = quit_->sizeHint().width();
  if (erase_) needed += buttons_->spacing() + erase_->sizeHint().width();
  const QMargins margins = column_->layout()->contentsMargins();
  const int room = column_->width() - margins.left() - margins.right();
  const auto direction = needed <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (buttons_->direction() != direction) buttons_->setDirection(direction);
}

// Focus is set on the first show only, so hiding and showing the screen again does not take it
// from the button the user had moved to.
void ErrorScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (focused_) return;
  focused_ = true;
  quit_->setFocus(Qt::OtherFocusReason);
}

}  // namespace kn::ui
