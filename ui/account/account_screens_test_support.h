#pragma once
// The fixture of the account screens' tests: a real host and vault whose account manager
// reaches the in-process cloud server over real HTTP through the relay, the application
// context over it, and a modal stack on an offscreen root. The scheduler runs on a timer
// queue the tests move by hand.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include "core/crypto/test_support.h"
#include "sync/accounts/account_test_support.h"
#include "testing/dropbox_relay.h"
#include "testing/scripted_invoker.h"
#include "testing/test_host.h"
#include "ui/account/sign_in_dialog.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/spell_checker.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui::testing {

inline constexpr const char* kEmail = "ann@example.com";
inline constexpr const char* kPassword = "Tram 28 to Graca";

class AccountScreensTest : public ::testing::Test {
 protected:
  explicit AccountScreensTest(kn::testing::CloudLimits limits = {}) : world(limits) {
    theme.setPreference(ThemePref::Light);
    root.resize(900, 760);
  }
  ~AccountScreensTest() override { shutDown(); }

  // Closes the dialogs and lets the vault's work end; a fixture whose members the services
  // reach calls it first in its own destructor.
  void shutDown() {
    closeModals();
    workPool()->waitForDone();
    QApplication::processEvents();
    app.reset();
    services.reset();
  }

  host::HostConfig hostConfig() {
    host::HostConfig config = kn::testing::testHostConfig(dir.path());
    config.apiUrl = world.server->baseUrl();
    config.dropboxOrigins = kn::testing::dropboxRelayOrigins(*world.dropbox);
    return config;
  }
  // `adjustWiring` may point the Dropbox side at the world's stand-in.
  void boot(std::function<void(sync::AccountWiring&)> adjustWiring = {}) {
    bootVault(std::move(adjustWiring));
    makeApp();
  }
  void bootVault(std::function<void(sync::AccountWiring&)> adjustWiring = {}) {
    services = bootServices(bridge, {},
                            {.timers = &timers, .kdf = core::test::kFastKdf, .adjustWiring = std::move(adjustWiring)});
  }
  void makeApp() {
    app = std::make_unique<AppContext>(*services, texts, theme, UiPrefs{});
    app->setSpellCheckerLoader([]() -> std::unique_ptr<SpellChecker> { return nullptr; });
    root.show();
  }
  void closeModals() {
    while (modals.top()) {
      modals.top()->closeLayer();
      QApplication::processEvents();
    }
  }
  SignInDialog* openDialog(SignInMode mode) { return SignInDialog::open(*app, modals, mode); }
  template <class Layer>
  Layer* top() {
    return qobject_cast<Layer*>(modals.top());
  }
  static void type(QLineEdit* field, const QString& text) { QTest::keyClicks(field, text); }
  static void retype(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }
  void press(QPushButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Presses the primary button and waits until the request has ended.
  void submitAndWait(SignInDialog* dialog) {
    QPointer<SignInDialog> guard(dialog);
    press(dialog->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !guard || !guard->busy(); }, 30000));
  }
  sync::AccountState account() { return services->accounts->state(); }
  bool toasted(const QString& text) {
    for (const Toast& toast : app->toasts().toasts())
      if (toast.text == text) return true;
    return false;
  }

  sync::test::CloudWorld world;
  kn::testing::TempDir dir;
  host::Host host{hostConfig()};
  kn::testing::ScriptedInvoker steps{host.commands()};
  bridge::HostBridge bridge{steps, nullptr, host.config().dataDir.string()};
  bridge::ManualTimerQueue timers;
  std::unique_ptr<AppServices> services;
  i18n::Texts texts;
  Theme theme;
  QWidget root;
  ModalStack modals{&root, theme, texts};
  std::unique_ptr<AppContext> app;
};

}  // namespace kn::ui::testing
