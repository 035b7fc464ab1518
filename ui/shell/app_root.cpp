/*
 * Takes the app from launch to a usable window and back down again. start() boots the services on
 * a worker thread behind a loading screen, and the result returns to the GUI thread, where either
 * showReady() or showError() takes over. One content widget fills the root at a time, with
 * dialogs, toasts and the lock screen above it. When the app starts locked, the main view and its
 * context are built only at the first unlock. Erasing the local data from the error screen leads
 * back to start().
 */
#include "ui/shell/app_root.h"

#include <QResizeEvent>
#include <QThreadPool>

#include <optional>

#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/dialogs/toast_host.h"
#include "ui/lock/lock_controller.h"
#include "ui/lock/lock_screen.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/async.h"
#include "ui/shell/language_choice.h"
#include "ui/shell/main_view.h"
#include "ui/shell/start_screens.h"
#include "ui/shell/storage_keys.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui {

// Carries the outcome of a boot from the worker thread to the GUI thread. Either `services` or
// `failure` is set, never both.
struct AppRoot::Booted {
  std::unique_ptr<AppServices> services;
  UiPrefs prefs;
  SecurityRead security;
  std::optional<StartFailure> failure;  // then no services
};

AppRoot::AppRoot(bridge::HostBridge& platform, RootOptions options, QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      options_(options),
      texts_(options.keyStorage),
      theme_(new Theme(this)),
      modals_(new ModalStack(this, *theme_, texts_)) {
  setProperty("knRole", "root");
  // A plain QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  texts_.setLanguage(options_.initialLanguage);
  qtTexts_.use(texts_.language());
}

// Takes things down from the outside in: the lock's connections, the running boot or erase, the
// views, their background work, then the context and last the services it refers to. Changing this
// order would leave something using an object already gone.
AppRoot::~AppRoot() {
  // Closing the window would count as leaving it and lock a root that is going. The
  // lock itself stays until the end: a PIN check may still run on its limiter.
  if (lock_) {
    disconnect(lock_, nullptr, this, nullptr);
    lock_->stopWatching();
  }
  if (MainView* view = mainView()) view->setLock(nullptr);
  modals_->setLockedQuery({});
  delete lockScreen_;
  lockScreen_ = nullptr;
  // Asks a boot that is waiting for a busy vault to give up; the wait below could otherwise last
  // as long as the vault stays locked.
  stopping_.request_stop();
  try {
    running_.waitForFinished();
  } catch (...) {
    // Its failure was shown already; only its end matters here.
  }
  delete content_;
  content_ = nullptr;
  delete toasts_;
  // Work the views started off the GUI thread still uses the services.
  workPool()->waitForDone();
  context_.reset();
  services_.reset();
}

ErrorScreen* AppRoot::errorScreen() const { return qobject_cast<ErrorScreen*>(content_); }
MainView* AppRoot::mainView() const { return qobject_cast<MainView*>(content_); }

void AppRoot::setState(State state) {
  state_ = state;
  emit stateChanged(state);
}

// Takes ownership of `content` and deletes the previous widget at once, so pointers to the old
// screen are invalid afterwards.
void AppRoot::showContent(QWidget* content) {
  delete content_;
  content_ = content;
  content_->setParent(this);
  content_->setGeometry(rect());
  content_->show();
  // A newly shown child sits on top of its siblings, so it is lowered to keep the lock screen,
  // dialogs and toasts above it.
  content_->lower();
}

void AppRoot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
  if (lockScreen_) lockScreen_->setGeometry(rect());
}

void AppRoot::start() {
  // Marks this attempt. If a second start makes the counter 2, whatever attempt 1 still delivers
  // carries 1 and is ignored.
  const int generation = ++generation_;
  bridge::HostBridge& platform = platform_;
  VaultLockStep lock{.attempt = options_.lockVault,
                     .onWaiting =
                         [this, generation] {
                           // From the booting thread; the root outlives it (its destructor waits).
                           QMetaObject::invokeMethod(
                               this,
                               [this, generation] {
                                 // This call is queued, so it can arrive after the boot has ended;
                                 // without the state check it would replace the finished screen
                                 // with a loading one.
                                 if (generation == generation_ && state_ == State::Loading)
                                   showContent(new LoadingScreen(texts_, nullptr, "app.vaultBusy"));
                               },
                               Qt::QueuedConnection);
                         },
                     .stop = stopping_.get_token()};
  // Runs on a worker thread and touches no widget; what fails in here is returned as a
  // StartFailure rather than thrown.
  auto work = [&platform, lock, describeStore = options_.secretStorePlace] {
    auto booted = std::make_shared<Booted>();
    try {
      booted->services = bootServices(platform, lock);
      booted->prefs = readUiPrefs(platform.secrets());
      booted->security = readSecuritySettings(platform.secrets());
    } catch (...) {
      // The services may already be up when reading the preferences or the security settings
      // throws; they are dropped so that a failure never comes with services.
      booted->services.reset();
      StartFailure failure = classifyStartFailure(std::current_exception());
      // The name of the secret store is looked up only for a lost key, and only if the options
      // supply a way to describe it.
      if (failure.keyLost() && describeStore) failure.secretStore = describeStore();
      booted->failure = std::move(failure);
    }
    return booted;
  };
  // The vault opens while the style sheet, parsed and matched against the fonts, is
  // applied for the loading screen: both take milliseconds the first paint waits for.
  auto run = QtConcurrent::run(workPool(), work);
  // Kept so the destructor can wait for the boot, which uses the platform and may call back into
  // this object.
  running_ = QFuture<void>(run);
  theme_->setPreference(ThemePref::System);  // the stored choice follows with the services
  showContent(new LoadingScreen(texts_));
  setState(State::Loading);
  whenSettled(
      run, this,
      [this, generation](std::shared_ptr<Booted> booted) {
        if (generation != generation_) return;
        if (booted->failure)
          showError(*booted->failure);
        else
          showReady(std::move(booted));
      },
      [this, generation](std::exception_ptr failure) {
        if (generation == generation_) showError(classifyStartFailure(failure));
      });
}

// Applies the stored language and theme before building any view, so the first one appears with
// them. The lock comes next, because its state decides whether the main view may be built yet.
void AppRoot::showReady(std::shared_ptr<Booted> booted) {
  services_ = std::move(booted->services);
  prefs_ = booted->prefs;
  texts_.setLanguage(resolveLanguage(prefs_.language, services_->info.lang));
  qtTexts_.use(texts_.language());
  services_->setLanguage(texts_.language());
  theme_->setPreference(prefs_.theme);
  // A host that can't change its menu language doesn't stop the start; the menu just keeps the
  // language it had.
  try {
    platform_.setMenuLanguage(std::string(i18n::languageCode(texts_.language())));
  } catch (const std::exception&) {
  }
  lock_ = new LockController(platform_, booted->security, this);
  lockScreen_ = new LockScreen(*lock_, texts_, *theme_, {platform_.dataDir(), options_.secretStorePlace}, this);
  lockScreen_->hide();
  modals_->setExempt(lockScreen_);
  modals_->setLockedQuery([lock = lock_] { return lock->locked(); });
  connect(lock_, &LockController::lockedChanged, this, &AppRoot::applyLock);
  if (window()) lock_->watchWindow(window());
  if (lock_->locked()) {
    // Nothing of the vault is built until the first unlock.
    showContent(new QWidget);
    followStandaloneMenu();
    applyLock(true);
  } else {
    showMainView();
  }
  // Ready is also reached while locked, so mainView() can still be null in this state.
  setState(State::Ready);
}

// Answers the menu while no main view exists: on the error screen and before the first unlock.
// Only quitting and closing the window are handled; other ids do nothing.
void AppRoot::followStandaloneMenu() {
  standaloneMenu_.clear();
  // Queues each step on the GUI thread, so the host's callback returns before the step calls the
  // host again.
  auto later = [this](std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
  };
  auto quit = [this] {
    try {
      platform_.quit();
    } catch (const std::exception&) {
    }
  };
  standaloneMenu_.push_back(platform_.onMenu([later, quit, this](const std::string& id) {
    if (id == "quit") later(quit);
    if (id == "close-window")
      later([this] {
        try {
          platform_.hideWindow();
        } catch (const std::exception&) {
        }
      });
  }));
  standaloneMenu_.push_back(platform_.onQuitRequested([later, quit] { later(quit); }));
}

// Runs once the vault may be shown, either straight from showReady() or from applyLock() at the
// first unlock. The standalone handlers go first, so quit and close are not answered twice.
void AppRoot::showMainView() {
  standaloneMenu_.clear();
  context_ = std::make_unique<AppContext>(*services_, texts_, *theme_, prefs_);
  connect(context_.get(), &AppContext::prefsChanged, this, [this](const UiPrefs& next) {
    theme_->setPreference(next.theme);
    const i18n::Language language = resolveLanguage(next.language, services_->info.lang);
    // True only when the language really changed; a new theme alone thus sends no menu call to the
    // host.
    if (texts_.setLanguage(language)) {
      qtTexts_.use(language);
      services_->setLanguage(language);
      try {
        platform_.setMenuLanguage(std::string(i18n::languageCode(language)));
      } catch (const std::exception&) {
      }
    }
  });
  auto* view = new MainView(*context_, *modals_);
  view->setLock(lock_);
  // Gives the lock a way to save unsaved edits through the context's flush registry.
  lock_->setFlush([context = context_.get()] { return context->flushes().flushAll(); });
  connect(view, &MainView::firstPaint, this, &AppRoot::mainViewPainted);
  showContent(view);
  new UpdateBanner(*context_, view);
  // The toasts belong to the root, not to the view, so hiding the content on lock doesn't hide
  // them; applyLock() suppresses them separately.
  toasts_ = new ToastHost(context_->toasts(), this);
  modals_->setExempt(toasts_);
}

void AppRoot::applyLock(bool locked) {
  if (locked) {
    // Nothing of a note stays on screen: the content, the toasts and every dialog but
    // the lock-exempt ones go out of sight until the PIN is entered.
    content_->hide();
    if (toasts_) toasts_->setSuppressed(true);
    for (ModalLayer* layer : findChildren<ModalLayer*>(Qt::FindDirectChildrenOnly)) {
      // Only layers visible now are remembered, so unlocking doesn't bring up one that was already
      // hidden.
      if (!layer->lockExempt() && layer->isVisible()) {
        layer->hide();
        hiddenByLock_.push_back(layer);
      }
    }
    lockScreen_->setGeometry(rect());
    lockScreen_->show();
    lockScreen_->raise();
    // Raising the lock screen also covered the exempt dialogs, so they are lifted above it again.
    for (ModalLayer* layer : findChildren<ModalLayer*>(Qt::FindDirectChildrenOnly)) {
      if (layer->lockExempt()) layer->raise();
    }
    lockScreen_->open();
    return;
  }
  lockScreen_->hide();
  // No context means the app started locked and this is the first unlock: the main view is built
  // now. Later unlocks only show again what was hidden.
  if (!context_) {
    showMainView();
  } else {
    content_->show();
    toasts_->setSuppressed(false);
  }
  // A dialog may have been destroyed while the lock was on; its QPointer is then null and is
  // skipped.
  for (const QPointer<QWidget>& layer : hiddenByLock_) {
    if (layer) layer->show();
  }
  hiddenByLock_.clear();
  // Hiding a dialog takes the keyboard focus from it, so the topmost one gets it back.
  if (ModalLayer* top = modals_->top()) {
    if (QWidget* focus = top->initialFocus()) focus->setFocus(Qt::OtherFocusReason);
  }
}

void AppRoot::showError(const StartFailure& failure) {
  // The screen explains; the log keeps the failure's own text for whoever helps.
  qWarning("Kestrelnote could not open the vault: %s", failure.message.c_str());
  auto* screen = new ErrorScreen(texts_, failure);
  connect(screen, &ErrorScreen::eraseRequested, this, &AppRoot::confirmErase);
  connect(screen, &ErrorScreen::quitRequested, this, [this] {
    try {
      platform_.quit();
    } catch (const std::exception&) {
    }
  });
  showContent(screen);
  // Nothing else answers the menu and the host's quit request here: unanswered, a
  // close of the window waits out the host's watchdog.
  followStandaloneMenu();
  setState(State::Error);
}

// The focus starts on Cancel, so pressing Enter right away doesn't erase anything. The dialog
// receives the future of eraseLocalData() and can follow the work through it.
void AppRoot::confirmErase() {
  ConfirmDialog::ask(*modals_, {
                                   .title = QString::fromStdString(texts_.t("app.eraseConfirmTitle")),
                                   .text = QString::fromStdString(texts_.t("app.eraseConfirmBody")),
                                   .confirmLabel = QString::fromStdString(texts_.t("app.erase")),
                                   .danger = true,
                                   .focusCancel = true,
                                   .lockExempt = false,
                                   .onConfirm = [this] { return eraseLocalData(); },
                                   .onClose = {},
                               });
}

QFuture<void> AppRoot::eraseLocalData() {
  bridge::HostBridge& platform = platform_;
  // Runs off the GUI thread. A secret that can't be removed doesn't keep the others from being
  // removed, but a failure of resetLocalData() leaves the task and ends on the error screen.
  QFuture<void> erase = QtConcurrent::run(workPool(), [&platform] {
    for (std::string_view name : kStorageKeys) {
      try {
        platform.secrets().remove(std::string(name));
      } catch (const std::exception&) {
      }
    }
    platform.resetLocalData();
  });
  // The destructor waits on this future, so the root doesn't go while the erase still uses the
  // platform.
  running_ = erase;
  // The confirmation waits until the app starts again or shows the error, not only for `erase`.
  return thenOnGui(
      erase, this, [this] { start(); },
      [this](std::exception_ptr failure) { showError(classifyStartFailure(failure)); });
}

}  // namespace kn::ui
