/*
 * Connects the screens to the services on the GUI thread. News from sync and the accounts arrives
 * on other threads, is queued to this object, and goes out as Qt signals, the status and the
 * account only when they differ from the copy held here. Slow work goes the other way: preference
 * writes and the scheduler's notice of local changes each have a pool, and the dictionaries load
 * off the GUI thread. The destructor cuts the incoming calls before it waits for the pools, whose
 * tasks still use the services.
 */
#include "ui/shell/app_context.h"

#include <QMetaObject>
#include <QPointer>

#include "core/errors/error_message.h"
#include "sync/merge/conflict_suffix.h"
#include "ui/editor/spell_checker.h"
#include "ui/shell/async.h"

namespace kn::ui {
AppContext::AppContext(AppServices& services, i18n::Texts& texts, Theme& theme, UiPrefs prefs, QObject* parent)
    : QObject(parent), services_(services), texts_(texts), theme_(theme), prefs_(std::move(prefs)) {
  // A single thread runs the tasks in the order they were queued, so an older set of preferences
  // can't overwrite a newer one.
  writer_.setMaxThreadCount(1);
  syncCalls_.setMaxThreadCount(1);
  languageToken_ = texts_.subscribe([this](i18n::Language) { emit languageChanged(); });
  // Sync calls the hooks from its own threads; they continue on the GUI thread.
  QPointer<AppContext> self(this);
  services_.hooks.install(
      [self] {
        QMetaObject::invokeMethod(self, [self] {
          if (!self) return;
          // Counts up here instead of calling bump(), which would also report the change to the
          // scheduler as a local one.
          ++self->version_;
          emit self->versionChanged(self->version_);
        });
      },
      [self](int) {
        QMetaObject::invokeMethod(self, [self] {
          if (self)
            self->toast(self->t("conflict.toast", {{"mark", sync::conflictSuffix(self->texts_.language()).substr(1)}}));
        });
      });
  // The scheduler and the account manager tell from their own threads, too. Subscribed
  // before reading, so no change falls between.
  unsubscribeSync_ = services_.sync->subscribe([self](const sync::SyncStatus& status) {
    QMetaObject::invokeMethod(self, [self, status] {
      if (self) self->setSyncStatus(status);
    });
  });
  unsubscribeAccount_ = services_.accounts->subscribe([self](const sync::AccountState& account) {
    QMetaObject::invokeMethod(self, [self, account] {
      if (self) self->setAccount(account);
    });
  });
  // A change told since subscribing is queued and handled after this read; if it brings the same
  // value, the setter drops it without a signal.
  syncStatus_ = services_.sync->status();
  account_ = services_.accounts->state();
}

AppContext::~AppContext() {
  texts_.unsubscribe(languageToken_);
  unsubscribeSync_();
  unsubscribeAccount_();
  services_.sync->setForeground(false);
  services_.hooks.restorePlaceholders();
  writer_.waitForDone();
  syncCalls_.waitForDone();
}

QString AppContext::text(std::string_view key, const i18n::Values& values) const {
  return QString::fromStdString(texts_.tr(key, values));
}

QString AppContext::t(std::string_view key, const i18n::Values& values) const {
  return QString::fromStdString(texts_.t(key, values));
}

// The first run is a direct call, so the texts are set before this returns. The connection belongs
// to `context` and ends with it, so `apply` may use what lives as long as that object.
void AppContext::withTexts(QObject* context, std::function<void()> apply) {
  apply();
  connect(this, &AppContext::languageChanged, context, std::move(apply));
}

// Once loaded, `ready` runs inside this call; before that, it waits for the signal. Callers that
// arrive during the loading only connect, so the dictionaries load once.
void AppContext::withSpellChecker(QObject* context, std::function<void(const std::shared_ptr<SpellChecker>&)> ready) {
  if (spellState_ == SpellState::Loaded) {
    ready(spellChecker_);
    return;
  }
  connect(
      this, &AppContext::spellCheckerLoaded, context, [this, ready] { ready(spellChecker_); },
      Qt::SingleShotConnection);
  if (spellState_ == SpellState::Loading) return;
  spellState_ = SpellState::Loading;
  // The state changes before the signal, so a `ready` that asks again gets its answer at once. A
  // failed load also ends here, with null, and is not tried again.
  const auto loaded = [this](std::shared_ptr<SpellChecker> checker) {
    spellChecker_ = std::move(checker);
    spellState_ = SpellState::Loaded;
    emit spellCheckerLoaded();
  };
  runOffGui(
      this, [load = loadSpelling_] { return std::shared_ptr<SpellChecker>(load ? load() : SpellChecker::load()); },
      loaded, [loaded](std::exception_ptr) { loaded(nullptr); });
}

void AppContext::bump() {
  ++version_;
  emit versionChanged(version_);
  // It counts the pending entries, which would hold the interface while a run writes.
  syncCalls_.start([sync = services_.sync] { sync->localChanged(); });
}

void AppContext::setSyncStatus(const sync::SyncStatus& status) {
  if (syncStatus_ == status) return;
  syncStatus_ = status;
  emit syncStatusChanged(syncStatus_);
}

void AppContext::setAccount(const sync::AccountState& account) {
  if (account_ == account) return;
  account_ = account;
  emit accountChanged(account_);
}

void AppContext::setForeground(bool foreground) { services_.sync->setForeground(foreground); }

void AppContext::syncNow() { services_.sync->syncNow(); }

// The signal comes before the write, so the interface never waits for the secret store. The task
// holds its own copy of the whole set, unaffected by later changes.
void AppContext::setPrefs(const UiPrefs& prefs) {
  prefs_ = prefs;
  emit prefsChanged(prefs_);
  writer_.start([&secrets = services_.platform.secrets(), prefs] {
    try {
      writeUiPrefs(secrets, prefs);
    } catch (const std::exception&) {
      // The window keeps the change; the next write tries again.
    }
  });
}

int AppContext::toast(const QString& text, ToastOptions options) { return toasts_.show(text, std::move(options)); }

QString AppContext::messageOf(const std::exception_ptr& failure) const {
  return QString::fromStdString(core::errorMessage(failure, texts_.language()));
}

}  // namespace kn::ui
