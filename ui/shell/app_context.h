#pragma once
// What every screen reads: the services, the data version counter, the preferences,
// the texts, the theme, the toast queue and the flush registry. Built once the services
// are composed; lives as long as the main view. GUI thread only.

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

#include "i18n/texts.h"
#include "sync/accounts/account_state.h"
#include "sync/scheduler/sync_status.h"
#include "ui/dialogs/toast_queue.h"
#include "ui/shell/app_services.h"
#include "ui/shell/flush_registry.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

class SpellChecker;
class Theme;

class AppContext : public QObject {
  Q_OBJECT
 public:
  // Installs the sync hooks and follows the sync status and the account; the destructor
  // puts the placeholders back and tells the scheduler the window is gone.
  AppContext(AppServices& services, i18n::Texts& texts, Theme& theme, UiPrefs prefs, QObject* parent = nullptr);
  ~AppContext() override;

  AppServices& services() const { return services_; }
  bridge::HostBridge& platform() const { return services_.platform; }
  core::Repository& repo() const { return *services_.repo; }
  i18n::Texts& texts() const { return texts_; }
  Theme& theme() const { return theme_; }
  ToastQueue& toasts() { return toasts_; }
  FlushRegistry& flushes() { return flushes_; }

  // A text of the shared table (text) or the desktop table (t). Not named tr: Q_OBJECT
  // declares a static tr(const char*) that string literals would pick.
  QString text(std::string_view key, const i18n::Values& values = {}) const;
  QString t(std::string_view key, const i18n::Values& values = {}) const;
  // Runs `apply` now and again after every change of the interface language, for as long
  // as `context` lives: a widget sets its texts in `apply` once and stays translated.
  void withTexts(QObject* context, std::function<void()> apply);

  // The spelling dictionaries, loaded in the background on the first call; `ready` runs on
  // the GUI thread with them (null when none is installed) while `context` lives.
  void withSpellChecker(QObject* context, std::function<void(const std::shared_ptr<SpellChecker>&)> ready);
  // Replaces the loading of the system's dictionaries (tests); call it before the first
  // withSpellChecker. The loader runs off the GUI thread.
  void setSpellCheckerLoader(std::function<std::unique_ptr<SpellChecker>()> load) { loadSpelling_ = std::move(load); }

  int version() const { return version_; }
  // Data changed: every live query runs again and the scheduler restarts its quiet period.
  void bump();

  // As last heard on the GUI thread.
  const sync::SyncStatus& syncStatus() const { return syncStatus_; }
  const sync::AccountState& account() const { return account_; }
  bool hasAccount() const { return account_.kind != sync::AccountKind::None; }
  // Whether the window is seen (shown, not minimised): the interval runs only then.
  void setForeground(bool foreground);
  // Starts a run or joins the one in progress; never waits.
  void syncNow();

  const UiPrefs& prefs() const { return prefs_; }
  // Applies at once; the write to the secret store happens in the background and its
  // failure is ignored. Writes keep their order.
  void setPrefs(const UiPrefs& prefs);

  int toast(const QString& text, ToastOptions options = {});
  int errorToast(const QString& text) { return toast(text, {.error = true}); }
  // The error as the user reads it (errorMessage in the interface language).
  QString messageOf(const std::exception_ptr& failure) const;

  // Waits for pending preference writes (tests and shutdown).
  void waitForWrites() { writer_.waitForDone(); }

 signals:
  void versionChanged(int version);
  void languageChanged();
  void prefsChanged(const UiPrefs& prefs);
  void spellCheckerLoaded();
  void syncStatusChanged(const kn::sync::SyncStatus& status);
  void accountChanged(const kn::sync::AccountState& account);

 private:
  void setSyncStatus(const sync::SyncStatus& status);
  void setAccount(const sync::AccountState& account);

  AppServices& services_;
  i18n::Texts& texts_;
  Theme& theme_;
  UiPrefs prefs_;
  int version_ = 0;
  int languageToken_;
  sync::SyncStatus syncStatus_;
  sync::AccountState account_;
  std::function<void()> unsubscribeSync_;
  std::function<void()> unsubscribeAccount_;
  ToastQueue toasts_;
  FlushRegistry flushes_;
  QThreadPool writer_;
  QThreadPool syncCalls_;
  enum class SpellState { Unloaded, Loading, Loaded } spellState_ = SpellState::Unloaded;
  std::shared_ptr<SpellChecker> spellChecker_;
  std::function<std::unique_ptr<SpellChecker>()> loadSpelling_;
};

}  // namespace kn::ui
