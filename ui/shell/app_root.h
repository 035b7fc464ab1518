#pragma once
// The window's root: composes the services off the GUI thread while it shows the
// loading line, then shows the main view, or the error screen when that failed (with a
// way to erase the local data when a key is lost).

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "bridge/host_bridge.h"
#include "i18n/texts.h"
#include "ui/shell/qt_translations.h"
#include "ui/shell/start_failure.h"
#include "ui/shell/vault_lock_wait.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

class AppContext;
class ErrorScreen;
class LockController;
class LockScreen;
class MainView;
class ModalStack;
class Theme;
class ToastHost;
struct AppServices;

struct RootOptions {
  i18n::Language initialLanguage = i18n::Language::En;  // until the preference is read
  i18n::KeyStorage keyStorage = i18n::KeyStorage::Keyring;
  // Where the secret store looks, named when a key is lost and on the lock screen. Asked
  // off the GUI thread and only when shown, since the keyring answers over D-Bus. Empty:
  // not named.
  std::function<SecretStorePlace()> secretStorePlace{};
  VaultLockAttempt lockVault{};  // empty: the vault lock is not taken
};

class AppRoot : public QWidget {
  Q_OBJECT
 public:
  enum class State { Loading, Ready, Error };

  AppRoot(bridge::HostBridge& platform, RootOptions options, QWidget* parent = nullptr);
  ~AppRoot() override;

  // Composes the services and shows the outcome; runs again after erasing.
  void start();

  State state() const { return state_; }
  ModalStack& modals() const { return *modals_; }
  Theme& theme() const { return *theme_; }
  i18n::Texts& texts() { return texts_; }
  ErrorScreen* errorScreen() const;
  MainView* mainView() const;
  AppContext* context() const { return context_.get(); }
  // Null until the vault is open.
  LockController* lock() const { return lock_; }
  LockScreen* lockScreen() const { return lockScreen_; }

  // Deletes every secret of the vault (failures ignored), then the local data, then
  // starts again. A failure of the reset shows the error screen with its text.
  QFuture<void> eraseLocalData();

 signals:
  void stateChanged(State state);
  // The main view painted for the first time.
  void mainViewPainted();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Booted;
  void showContent(QWidget* content);
  void showReady(std::shared_ptr<Booted> booted);
  // The application context and the main view, built once the window is first unlocked.
  void showMainView();
  void applyLock(bool locked);
  // Before the first unlock only quitting and closing act, without edits to save.
  void followStandaloneMenu();
  void showError(const StartFailure& failure);
  void confirmErase();
  void setState(State state);

  bridge::HostBridge& platform_;
  RootOptions options_;
  i18n::Texts texts_;
  QtTranslations qtTexts_;  // follows texts_
  Theme* theme_;
  ModalStack* modals_;
  QWidget* content_ = nullptr;
  ToastHost* toasts_ = nullptr;
  LockController* lock_ = nullptr;
  LockScreen* lockScreen_ = nullptr;
  std::vector<QPointer<QWidget>> hiddenByLock_;  // dialogs to show again on unlocking
  std::vector<host::Subscription> standaloneMenu_;
  // Declared after the views' owners so they go first: the view, then the context,
  // then the services.
  std::unique_ptr<AppServices> services_;
  UiPrefs prefs_;  // as read at start-up
  std::unique_ptr<AppContext> context_;
  QFuture<void> running_;
  std::stop_source stopping_;  // ends a wait for the vault lock when the root goes
  State state_ = State::Loading;
  int generation_ = 0;
};

}  // namespace kn::ui
