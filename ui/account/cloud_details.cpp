/*
 * Shows a cloud account's usage, security settings and devices from two server requests that
 * settle as one load. The constructor builds the fixed widgets once; reload() then leads to
 * showLoaded() or showFailure(), and a generation number decides which load counts. Texts are
 * written by retranslate() from account_ and devices_, so a language change and a new answer take
 * the same path. The two-factor and device dialogs get reload() as their follow-up, so a change
 * shows as the server reports it.
 */
#include "ui/account/cloud_details.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "ui/account/cloud_details_dialogs.h"
#include "ui/account/cloud_details_rules.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/plain_label.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"

namespace kn::ui {

// The two requests of one load, asked in parallel; whichever ends last shows the outcome.
struct CloudDetails::Load {
  // Compared with the widget's generation_ when the load settles; a difference means that a newer
  // load has started.
  std::uint64_t generation = 0;
  std::optional<sync::AccountInfo> account;
  std::optional<std::vector<sync::CloudDevice>> devices;
  // Set by the first request that fails. The whole load then counts as failed, even if the other
  // request was answered.
  std::exception_ptr failure;
  // Requests still open. Must match the number of runOffGui() calls in reload(): with a higher
  // count the load would never settle.
  int waiting = 2;
};

namespace {

constexpr int kSectionGap = 10;  // pixels above each heading after the first

// Made without a text, which retranslate() fills in, and without a parent, which comes with the
// layout.
QLabel* heading() {
  auto* label = new QLabel;
  label->setProperty("knText", "section");
  return label;
}

}  // namespace

CloudDetails::CloudDetails(AppContext& app, ModalStack& modals, QWidget* parent)
    : QWidget(parent), app_(app), modals_(modals) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  limitsHeading_ = heading();
  layout->addWidget(limitsHeading_);
  loading_ = plainLabel({}, "muted");
  layout->addWidget(loading_);

  failure_ = new QWidget;
  auto* failureLayout = new QHBoxLayout(failure_);
  failureLayout->setContentsMargins(0, 0, 0, 0);
  failureText_ = plainLabel({}, "error");
  failureText_->setAccessibleDescription(QStringLiteral("alert"));
  retry_ = new QPushButton;
  setButtonKind(retry_, ButtonKind::Plain);
  connect(retry_, &QPushButton::clicked, this, &CloudDetails::reload);
  failureLayout->addWidget(failureText_, 1);
  failureLayout->addWidget(retry_);
  failure_->hide();
  layout->addWidget(failure_);

  loadedPart_ = new QWidget;
  auto* loaded = new QVBoxLayout(loadedPart_);
  loaded->setContentsMargins(0, 0, 0, 0);
  // usageLines() has to return at least as many lines as there are labels here, because
  // retranslate() indexes its result by label.
  for (int i = 0; i < 4; ++i) {
    usage_.push_back(plainLabel({}));
    loaded->addWidget(usage_.back());
  }
  securityHeading_ = heading();
  loaded->addSpacing(kSectionGap);
  loaded->addWidget(securityHeading_);
  changePassword_ = new QPushButton;
  connect(changePassword_, &QPushButton::clicked, this, [this] { openChangePassword(app_, modals_); });
  auto* totpRow = new QHBoxLayout;
  totpState_ = plainLabel({});
  totp_ = new QPushButton;
  // One button serves both directions and decides when clicked, from the account as last loaded.
  // Before the first answer it does nothing.
  connect(totp_, &QPushButton::clicked, this, [this] {
    if (!account_) return;
    if (account_->totpEnabled) {
      openTotpDisable(app_, modals_, [this] { reload(); });
    } else {
      startTotpSetup();
    }
  });
  totpRow->addWidget(totpState_, 1);
  totpRow->addWidget(totp_);
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(changePassword_);
  passwordRow->addStretch(1);
  loaded->addLayout(passwordRow);
  loaded->addLayout(totpRow);

  devicesHeading_ = heading();
  loaded->addSpacing(kSectionGap);
  loaded->addWidget(devicesHeading_);
  deviceRows_ = new QVBoxLayout;
  loaded->addLayout(deviceRows_);

  deleteHeading_ = heading();
  loaded->addSpacing(kSectionGap);
  loaded->addWidget(deleteHeading_);
  auto* deleteRow = new QHBoxLayout;
  deleteText_ = plainLabel({}, "muted");
  delete_ = new QPushButton;
  setButtonKind(delete_, ButtonKind::Danger);
  // Without a loaded account two-factor sign-in counts as off. If that is wrong, the delete form
  // asks for the code once the server demands it.
  connect(delete_, &QPushButton::clicked, this,
          [this] { askDeleteAccount(app_, modals_, account_ && account_->totpEnabled); });
  deleteRow->addWidget(deleteText_, 1);
  deleteRow->addWidget(delete_);
  loaded->addLayout(deleteRow);
  loadedPart_->hide();
  layout->addWidget(loadedPart_);

  // The baseline for the handler below: a status change that leaves this time as it was starts no
  // load.
  lastSyncAt_ = app_.syncStatus().lastSyncAt;
  connect(&app_, &AppContext::syncStatusChanged, this, [this](const sync::SyncStatus& status) {
    if (status.lastSyncAt == lastSyncAt_) return;
    lastSyncAt_ = status.lastSyncAt;
    reload();
  });
  app_.withTexts(this, [this] { retranslate(); });
  reload();
}

// Both requests share one Load, kept alive by their callbacks. A view already loaded stays visible
// and keeps its state during a reload; only a failed one goes back to Loading.
void CloudDetails::reload() {
  auto load = std::make_shared<Load>();
  // Example: load 1 is still open when a sync ends and starts load 2. When load 1 settles, 1
  // differs from 2, so its answers are dropped and loaded() is not emitted for it.
  load->generation = ++generation_;
  if (state_ == State::Failed) {
    failure_->hide();
    loading_->show();
    state_ = State::Loading;
  }
  const sync::AuthClient client = app_.services().accounts->client();
  // Called once per request: waiting goes from 2 to 1, which returns, then to 0, which goes on.
  // The decrement comes first in the condition, so it also happens for an outdated load.
  const auto settle = [this, load] {
    if (--load->waiting > 0 || load->generation != generation_) return;
    if (load->failure) {
      showFailure(app_.messageOf(load->failure));
    } else {
      // With waiting at 0 and no failure both answers are in, so the optionals may be
      // dereferenced.
      showLoaded(*load->account, std::move(*load->devices));
    }
    emit loaded();
  };
  const auto fail = [load, settle](std::exception_ptr failure) {
    // The first failure is the one shown; a second one is dropped.
    if (!load->failure) load->failure = failure;
    settle();
  };
  runOffGui(
      this, [client] { return client.getAccount(); },
      [load, settle](const sync::AccountInfo& account) {
        load->account = account;
        settle();
      },
      fail);
  runOffGui(
      this, [client] { return client.listDevices(); },
      [load, settle](std::vector<sync::CloudDevice> devices) {
        load->devices = std::move(devices);
        settle();
      },
      fail);
}

// The members are set before retranslate(), which draws the usage, the two-factor state and the
// device rows from them.
void CloudDetails::showLoaded(const sync::AccountInfo& account, std::vector<sync::CloudDevice> devices) {
  state_ = State::Loaded;
  account_ = account;
  devices_ = std::move(devices);
  loading_->hide();
  failure_->hide();
  loadedPart_->show();
  retranslate();
}

// account_ and devices_ keep their earlier values, so their accessors still return the last good
// answer while the view is hidden. Callers that need fresh data must look at state() first.
void CloudDetails::showFailure(const QString& message) {
  // A failed reload keeps what an earlier one showed out of sight: it may be stale.
  state_ = State::Failed;
  loading_->hide();
  loadedPart_->hide();
  failureText_->setText(app_.t("acct.loadFailed") + QStringLiteral(": ") + message);
  failure_->show();
}

void CloudDetails::showDevices() {
  // takeAt() gives up the layout item but does not delete its widget, so both are deleted here.
  // The row widget takes its labels and its button with it.
  while (QLayoutItem* item = deviceRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // These pointers belonged to the rows just deleted.
  revokeButtons_.clear();
  if (devices_.empty()) {
    QLabel* empty = plainLabel({}, "muted");
    empty->setText(app_.t("acct.devicesEmpty"));
    deviceRows_->addWidget(empty);
    return;
  }
  const i18n::Language language = app_.texts().language();
  for (const sync::CloudDevice& device : devices_) {
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* names = new QVBoxLayout;
    QLabel* title = plainLabel({});
    title->setText(QString::fromStdString(deviceTitle(language, device)));
    QLabel* sub = plainLabel({}, "muted");
    sub->setText(QString::fromStdString(deviceSubtitle(language, device)));
    names->addWidget(title);
    names->addWidget(sub);
    auto* revoke = new QPushButton(app_.text("acct.revoke"));
    // The device is captured by value, because a load that settles while the question is open
    // replaces devices_.
    connect(revoke, &QPushButton::clicked, this,
            [this, device] { askRevokeDevice(app_, modals_, device, [this] { reload(); }); });
    rowLayout->addLayout(names, 1);
    rowLayout->addWidget(revoke, 0, Qt::AlignVCenter);
    deviceRows_->addWidget(row);
    revokeButtons_.emplace_back(device.id, revoke);
  }
}

// Gets the secret from the server first and opens the dialog with the answer. The button is off
// meanwhile, so a second click cannot start another setup; both outcomes have to switch it on
// again.
void CloudDetails::startTotpSetup() {
  totp_->setEnabled(false);
  const sync::AuthClient client = app_.services().accounts->client();
  runOffGui(
      this, [client] { return readTotpSetup(client.totpSetup()); },
      [this](const TotpParameters& totp) {
        totp_->setEnabled(true);
        openTotpEnable(app_, modals_, totp, [this] { reload(); });
      },
      [this](std::exception_ptr failure) {
        totp_->setEnabled(true);
        app_.errorToast(app_.text("acct.startFailed") + QStringLiteral(": ") + app_.messageOf(failure));
      });
}

// Before the first successful load there is no account, and only the fixed texts are set. After
// that each call also rebuilds the device rows, so a language change replaces the revoke buttons
// too.
void CloudDetails::retranslate() {
  limitsHeading_->setText(app_.text("acct.limits"));
  loading_->setText(app_.text("acct.loading"));
  retry_->setText(app_.t("f.retry"));
  securityHeading_->setText(app_.text("acct.security"));
  changePassword_->setText(app_.text("acct.changePassword"));
  devicesHeading_->setText(app_.text("acct.devices"));
  deleteHeading_->setText(app_.text("acct.deleteRow"));
  deleteText_->setText(app_.text("acct.deleteRowSub"));
  delete_->setText(app_.text("acct.deleteRow"));
  if (!account_) return;
  const std::vector<std::string> lines = usageLines(app_.texts().language(), *account_);
  for (std::size_t i = 0; i < usage_.size(); ++i) usage_[i]->setText(QString::fromStdString(lines[i]));
  totpState_->setText(app_.text("acct.totp") + QStringLiteral(": ") +
                      app_.text(account_->totpEnabled ? "acct.on" : "acct.off"));
  totp_->setText(app_.text(account_->totpEnabled ? "acct.totpDisable" : "acct.totpEnable"));
  setButtonKind(totp_, account_->totpEnabled ? ButtonKind::Danger : ButtonKind::Plain);
  showDevices();
}

// Tied to the state, since after a failed reload the hidden labels still hold the earlier numbers.
QStringList CloudDetails::usageTexts() const {
  QStringList texts;
  if (state_ != State::Loaded) return texts;
  for (const QLabel* line : usage_) texts << line->text();
  return texts;
}

// The label keeps its last message after a later success, so the state decides whether it counts.
QString CloudDetails::failureText() const { return state_ == State::Failed ? failureText_->text() : QString(); }

// The pointer is good until the rows are drawn again, by a new load or a language change.
QPushButton* CloudDetails::revokeButton(const std::string& deviceId) const {
  for (const auto& [id, button] : revokeButtons_) {
    if (id == deviceId) return button;
  }
  return nullptr;
}

}  // namespace kn::ui
