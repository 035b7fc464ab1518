/*
 * Draws the account block by discarding one content widget and building another from the current
 * account state and sync status. Changes arrive through the context's signals, a direct
 * subscription to the account manager and text changes, and they all end in rebuild(). Clicks
 * leave as signals for the owner, go to the context or run account calls on the work pool. The
 * widget in details_ sits outside the content, so it survives a redraw and is just shown or
 * hidden.
 */
#include "ui/account/account_section.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "sync/scheduler/sync_texts.h"
#include "ui/dialogs/modal.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {

AccountSection::AccountSection(AppContext& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  connect(&app_, &AppContext::accountChanged, this, &AccountSection::rebuild);
  // Neither connection passes the new value on: rebuild() takes no argument and reads the account
  // and the status back from app_, so it can serve any trigger.
  connect(&app_, &AppContext::syncStatusChanged, this, &AccountSection::rebuild);
  // Straight from the manager: the deleted-account notice changes without the state.
  unsubscribe_ =
      app_.services().accounts->subscribe([guard = QPointer<AccountSection>(this)](const sync::AccountState&) {
        // Widgets may be touched only in the GUI thread, where the application object lives. A
        // notification from another thread is queued there, one from the GUI thread runs at once.
        // The widget may be gone by then, hence the check of the guard inside.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard] {
          if (guard) guard->rebuild();
        });
      });
  // The manager outlives the context, but not always this widget.
  connect(&app_, &QObject::destroyed, this, [this] { std::exchange(unsubscribe_, nullptr)(); });
  // The first drawing comes from here as well; nothing else in the constructor builds the content.
  app_.withTexts(this, [this] { rebuild(); });
}

AccountSection::~AccountSection() {
  if (unsubscribe_) unsubscribe_();
}

// The former details widget is deleted first, so a null argument simply removes it. The layout
// makes the new one a child of this section and puts it at the end, below the content that
// rebuild() inserts at index 0.
void AccountSection::setCloudDetails(QWidget* details) {
  delete details_;
  details_ = details;
  if (details_) {
    layout()->addWidget(details_);
    // Set here too, since rebuild() may not run again until the next change.
    details_->setVisible(app_.account().kind == sync::AccountKind::Cloud);
  }
}

// The flag lives in a member because the button it disables is replaced by every redraw: a status
// change during a sign-out then draws the new button disabled as well.
void AccountSection::setSigningOut(bool running) {
  signingOut_ = running;
  rebuild();
}

// The pointer is good until the next rebuild(), which deletes the button, so look it up again
// after a change.
QPushButton* AccountSection::button(std::string_view key) const {
  for (const auto& [name, button] : buttons_)
    if (name == key) return button;
  return nullptr;
}

// Covers the labels inside content_, in the order addLine() made them. Button captions and the
// details widget are left out.
QStringList AccountSection::lines() const {
  QStringList out;
  if (!content_) return out;
  for (QLabel* label : content_->findChildren<QLabel*>()) out << label->text();
  return out;
}

// Plain text keeps an email or a text with angle brackets from being read as markup. A null style
// leaves the property unset.
QLabel* AccountSection::addLine(const QString& text, const char* style) {
  auto* label = new QLabel(text, content_);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (style) label->setProperty("knText", style);
  column_->addWidget(label);
  return label;
}

// Registers the button under its key for button(). With a null row it gets a line of its own,
// aligned left so that it does not stretch across the column.
QPushButton* AccountSection::addButton(const char* key, const QString& text, ButtonKind kind, QLayout* row) {
  auto* button = new QPushButton(text, content_);
  setButtonKind(button, kind);
  buttons_.emplace_back(key, button);
  if (row) {
    row->addWidget(button);
  } else {
    column_->addWidget(button, 0, Qt::AlignLeft);
  }
  return button;
}

void AccountSection::rebuild() {
  // The old drawing goes at once: a later lookup must find only the new buttons.
  buttons_.clear();
  // Takes the labels, buttons and layouts of the old drawing with it, so column_ is invalid until
  // it is set again below. On the first call content_ is null, which delete accepts.
  delete content_;
  content_ = new QWidget(this);
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, content_);

  const sync::AccountState& account = app_.account();
  sync::AccountManager& accounts = *app_.services().accounts;
  const auto newRow = [this] {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column_->addLayout(row);
    return row;
  };
  if (details_) details_->setVisible(account.kind == sync::AccountKind::Cloud);

  // A remote deletion also ends up here and puts its notice above the offers until it is
  // dismissed.
  if (account.kind == sync::AccountKind::None) {
    if (accounts.accountDeletedRemotely()) {
      addLine(app_.text("acct.deletedNotice"), "warn");
      connect(addButton("acct.gotIt", app_.text("acct.gotIt"), ButtonKind::Plain, nullptr), &QPushButton::clicked, this,
              &AccountSection::dismissDeletedNotice);
    }
    addLine(app_.t("acct.noAccount"), "strong");
    addLine(app_.t("acct.createSub"), "muted");
    QHBoxLayout* row = newRow();
    connect(addButton("acct.signup", app_.text("acct.signup"), ButtonKind::Primary, row), &QPushButton::clicked, this,
            [this] { emit signInRequested(SignInMode::Signup); });
    connect(addButton("acct.signin", app_.text("acct.signin"), ButtonKind::Plain, row), &QPushButton::clicked, this,
            [this] { emit signInRequested(SignInMode::Signin); });
    row->addStretch(1);
    if (accounts.dropboxConfigured()) {
      column_->addSpacing(4);
      addLine(app_.text("acct.dropboxSub"), "muted");
      connect(addButton("acct.connectDropbox", app_.text("acct.connectDropbox"), ButtonKind::Plain, nullptr),
              &QPushButton::clicked, this, &AccountSection::dropboxRequested);
    }
    return;
  }

  // From here on, whatever is not Cloud is treated as Dropbox.
  const bool cloud = account.kind == sync::AccountKind::Cloud;
  const sync::SyncStatus& status = app_.syncStatus();
  addLine(cloud ? app_.t("acct.signedInAs", {{"email", account.email}}) : app_.text("acct.dropboxConnected"), "strong");
  // An empty text gets no line, so the drawing may have no syncStatus label.
  const std::string line = sync::syncStatusText(status, app_.texts().language(), app_.repo().now());
  if (!line.empty()) addLine(QString::fromStdString(line), "muted")->setObjectName(QStringLiteral("syncStatus"));
  // A lost authorization is repaired through the same signals that set up an account: cloud asks
  // for a sign-in, Dropbox for a new connection.
  if (status.phase == sync::SyncPhase::Auth) {
    if (cloud) {
      connect(addButton("acct.signinAgain", app_.text("acct.signinAgain"), ButtonKind::Primary, nullptr),
              &QPushButton::clicked, this, [this] { emit signInRequested(SignInMode::Signin); });
    } else {
      addLine(app_.text("acct.authLostDropbox"), "warn");
      connect(addButton("acct.reconnectDropbox", app_.text("acct.reconnectDropbox"), ButtonKind::Primary, nullptr),
              &QPushButton::clicked, this, &AccountSection::dropboxRequested);
    }
  }
  if (!cloud) addLine(app_.text("acct.dropboxHistory"), "muted");
  if (!account.recoveryConfirmed) {
    addLine(app_.text("acct.recoveryNotice"), "warn");
    connect(addButton("acct.saveRecovery", app_.text("acct.saveRecovery"), ButtonKind::Plain, nullptr),
            &QPushButton::clicked, this, &AccountSection::showRecoveryKey);
  }
  QHBoxLayout* row = newRow();
  QPushButton* syncNow = addButton("acct.syncNow", app_.text("acct.syncNow"), ButtonKind::Plain, row);
  syncNow->setEnabled(status.phase != sync::SyncPhase::Syncing);
  connect(syncNow, &QPushButton::clicked, this, [this] { app_.syncNow(); });
  // The text key is also the lookup key, so button() needs "acct.logout" for a cloud account and
  // "acct.disconnect" for Dropbox.
  const char* leave = cloud ? "acct.logout" : "acct.disconnect";
  QPushButton* signOut = addButton(leave, app_.text(leave), ButtonKind::Danger, row);
  signOut->setEnabled(!signingOut_);
  connect(signOut, &QPushButton::clicked, this, &AccountSection::signOutRequested);
  row->addStretch(1);
}

// The key is fetched again on each click and not kept here. A missing key and an empty one both
// end in the toast, so recoveryKeyRequested never carries an empty string.
void AccountSection::showRecoveryKey() {
  whenSettled(
      QtConcurrent::run(workPool(),
                        [accounts = app_.services().accounts.get()] { return accounts->getPendingRecoveryKey(); }),
      this,
      [this](const std::optional<std::string>& key) {
        if (key && !key->empty()) {
          emit recoveryKeyRequested(QString::fromStdString(*key));
        } else {
          app_.errorToast(app_.text("rk.cantShow"));
        }
      },
      [this](const std::exception_ptr& failure) { app_.errorToast(app_.messageOf(failure)); });
}

// On success rebuild() reads the manager's flag again, which takes the notice and its button away.
// After a failure both stay for another try.
void AccountSection::dismissDeletedNotice() {
  whenSettled(
      QtConcurrent::run(workPool(), [accounts = app_.services().accounts.get()] { accounts->dismissDeletedNotice(); }),
      this, [this] { rebuild(); },
      [this](const std::exception_ptr& failure) { app_.errorToast(app_.messageOf(failure)); });
}

}  // namespace kn::ui
