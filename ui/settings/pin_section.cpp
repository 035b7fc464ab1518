/*
 * Shows the app lock's state and lets the user change it. The widget keeps one outer layout with a
 * single content widget, and rebuild replaces that content whenever the lock settings or the
 * language change. The buttons open the PIN forms or lock at once, while the selector saves a new
 * lock time itself. Pointers to the inner widgets are valid only until the next rebuild.
 */
#include "ui/settings/pin_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "ui/dialogs/modal.h"
#include "ui/dialogs/plain_label.h"
#include "ui/lock/lock_controller.h"
#include "ui/settings/pin_dialogs.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"

namespace kn::ui {

int lockChoiceFor(double autoLockSec) {
  // NaN and infinity are caught here too, since no distance to them could be compared.
  if (!std::isfinite(autoLockSec) || autoLockSec <= 0) return 0;
  int best = kLockChoices[0];
  for (const int choice : kLockChoices) {
    // The strict comparison keeps the earlier, smaller choice on a tie: 180 is 120 away from both
    // 60 and 300, so 60 stays. A time of 20 gives 0, and 5000 gives 900.
    if (std::abs(choice - autoLockSec) < std::abs(best - autoLockSec)) best = choice;
  }
  return best;
}

PinSection::PinSection(AppContext& app, ModalStack& modals, LockController& lock, QWidget* parent)
    : QWidget(parent), app_(app), modals_(modals), lock_(lock) {
  // The outer layout must exist before the first rebuild, which adds the content through layout().
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  connect(&lock_, &LockController::settingsChanged, this, &PinSection::rebuild);
  connect(&app_, &AppContext::languageChanged, this, &PinSection::rebuild);
  rebuild();
}

// Finds a button by its key, whatever the language of its label. The result is null for a button
// the current state does not show, such as "sec.lockNow" while the lock is off.
QPushButton* PinSection::button(const char* key) const {
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (button->property("knKey").toString() == QLatin1String(key)) return button;
  }
  return nullptr;
}

void PinSection::rebuild() {
  // Deletes all inner widgets with their connections. The notice and the selector may not be
  // created again below, so their pointers are cleared; state_ is always set anew.
  delete content_;
  lost_ = nullptr;
  lockTime_ = nullptr;
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const bool on = lock_.hasPin();
  state_ = plainLabel(on ? app_.t("lock.on") : app_.t("lock.offState"), "muted");
  column->addWidget(state_);
  if (lock_.lockLost()) {
    lost_ = plainLabel(app_.text("lock.lost"), "warn");
    column->addWidget(lost_);
  }

  // The turning-off button on a row of its own: three buttons are too wide in Russian.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* danger = new QHBoxLayout;
  auto addButton = [&](const char* key, const QString& label, ButtonKind kind, auto open) {
    auto* button = new QPushButton(label, content_);
    button->setProperty("knKey", key);
    setButtonKind(button, kind);
    connect(button, &QPushButton::clicked, this, open);
    (kind == ButtonKind::Danger ? danger : buttons)->addWidget(button);
  };
  if (!on) {
    addButton("sec.enablePin", app_.text("sec.enablePin"), ButtonKind::Plain,
              [this] { openEnablePin(app_, modals_, lock_); });
  } else {
    addButton("sec.changePin", app_.text("sec.changePin"), ButtonKind::Plain,
              [this] { openChangePin(app_, modals_, lock_); });
    addButton("sec.lockNow", app_.text("sec.lockNow"), ButtonKind::Plain, [this] { lock_.lockNow(); });
    addButton("sec.disable", app_.text("sec.disable"), ButtonKind::Danger,
              [this] { openDisablePin(app_, modals_, lock_); });
  }
  buttons->addStretch(1);
  danger->addStretch(1);
  column->addLayout(buttons);
  column->addLayout(danger);

  if (on) {
    column->addWidget(plainLabel(app_.t("lock.after")));
    lockTime_ = new QComboBox(content_);
    lockTime_->addItem(app_.text("sec.now"), kLockChoices[0]);
    lockTime_->addItem(app_.text("sec.1m"), kLockChoices[1]);
    lockTime_->addItem(app_.text("sec.5m"), kLockChoices[2]);
    lockTime_->addItem(app_.t("lock.t15"), kLockChoices[3]);
    // findData needs an exact match, so the stored time is first mapped to a choice: 120 becomes
    // 60 and selects index 1.
    lockTime_->setCurrentIndex(lockTime_->findData(lockChoiceFor(lock_.settings().autoLockSec)));
    lockTime_->setAccessibleName(app_.t("lock.after"));
    // The activated signal comes from the user's choice only, so setting the index above saves
    // nothing.
    connect(lockTime_, &QComboBox::activated, this, &PinSection::chooseLockTime);
    column->addWidget(lockTime_, 0, Qt::AlignLeft);
  }
  column->addWidget(plainLabel(app_.t("lock.note"), "muted"));
}

void PinSection::chooseLockTime(int index) {
  SecuritySettings next = lock_.settings();
  next.autoLockSec = lockTime_->itemData(index).toInt();
  // The comparison is with the stored time, not the shown one: picking 60 while 120 is stored
  // still saves, although the selector already showed 60.
  if (next == lock_.settings()) return;
  whenSettled(
      lock_.update(next), this, [] {},
      [this](std::exception_ptr failure) {
        app_.errorToast(app_.t("lock.saveFailed", {{"message", app_.messageOf(failure).toStdString()}}));
        // The selector goes back to the time still in force.
        rebuild();
      });
}

}  // namespace kn::ui
