// The settings window's account section reaching its dialogs, over a real vault whose
// account lives on the in-process cloud server and Dropbox stand-in, through the relay:
// the cloud details follow the account's kind, Sign out asks (and asks again about unsent
// changes) above the window, and Connect Dropbox opens its dialog in the window's place.

#include <gtest/gtest.h>

#include <atomic>

#include <QLabel>
#include <QPushButton>

#include "ui/account/account_screens_test_support.h"
#include "ui/account/account_section.h"
#include "ui/account/cloud_details.h"
#include "ui/account/dropbox_dialog.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/lock/lock_controller.h"
#include "ui/settings/settings_window.h"

namespace kn::ui {
namespace {

using testing::AccountScreensTest;
using testing::kEmail;
using testing::kPassword;
using testing::waitUntil;

class SettingsAccountTest : public AccountScreensTest {
 protected:
  // The window holds the lock controller, which goes before the base closes the layers.
  ~SettingsAccountTest() override {
    while (modals.top()) {
      modals.top()->closeLayer();
      QApplication::processEvents();
    }
  }
  // The services with a Dropbox app key, for the button that needs one.
  void bootWithDropbox() {
    services = bootServices(
        bridge, {},
        {.timers = &timers, .kdf = core::test::kFastKdf, .adjustWiring = [this](sync::AccountWiring& wiring) {
           wiring.dropboxAppKey = world.dropbox->appKey();
           wiring.dropboxEndpoints = world.dropboxEndpoints();
           wiring.openBrowser = [this](const std::string&) { ++browserVisits; };
         }});
    app = std::make_unique<AppContext>(*services, texts, theme, UiPrefs{});
    app->setSpellCheckerLoader([]() -> std::unique_ptr<SpellChecker> { return nullptr; });
    root.show();
  }
  SettingsWindow* openSettings() { return SettingsWindow::open(*app, modals, lock, {}); }
  static bool gone(const QPointer<SettingsWindow>& settings) { return !settings || settings->isClosed(); }
  template <class Layer>
  Layer* waitForTop() {
    waitUntil([&] { return top<Layer>() != nullptr; });
    return top<Layer>();
  }

  LockController lock{bridge, SecurityRead{}};
  std::atomic<int> browserVisits{0};
};

TEST_F(SettingsAccountTest, TheCloudDetailsShowExactlyWhileTheAccountIsACloudOne) {
  boot();
  SettingsWindow* settings = openSettings();
  EXPECT_EQ(settings->cloudDetails(), nullptr) << "no account";

  services->accounts->signUp(kEmail, kPassword);
  ASSERT_TRUE(waitUntil([&] { return settings->cloudDetails() != nullptr; }));
  CloudDetails* details = settings->cloudDetails();
  EXPECT_TRUE(settings->accountSection()->isAncestorOf(details));
  EXPECT_TRUE(details->isVisible());
  ASSERT_TRUE(waitUntil([&] { return details->state() == CloudDetails::State::Loaded; }, 20000))
      << details->failureText().toStdString();
  ASSERT_TRUE(details->account().has_value());
  EXPECT_EQ(details->account()->email, kEmail);

  // The details of a vault already signed in are there when the window opens.
  settings->closeLayer();
  SettingsWindow* again = openSettings();
  ASSERT_NE(again->cloudDetails(), nullptr);
  EXPECT_TRUE(again->cloudDetails()->isVisible());

  services->accounts->logout({.discardUnsynced = true});
  ASSERT_TRUE(waitUntil([&] { return again->cloudDetails() == nullptr; }));
  EXPECT_TRUE(again->accountSection()->findChildren<CloudDetails*>().isEmpty());
}

TEST_F(SettingsAccountTest, SignOutOfflineWithUnsentChangesAsksAboveTheWindowThenClosesIt) {
  boot();
  services->accounts->signUp(kEmail, kPassword);
  for (const char* title : {"one", "two"}) services->repo->createNote({.title = title});
  world.server->stop();
  QPointer<SettingsWindow> settings(openSettings());
  ASSERT_TRUE(waitUntil([&] { return settings->accountSection()->button("acct.logout") != nullptr; }));

  press(settings->accountSection()->button("acct.logout"));
  auto* ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), "Sign out?");
  EXPECT_FALSE(gone(settings)) << "the question stacks above the window";
  press(ask->confirmButton());
  EXPECT_FALSE(settings->accountSection()->button("acct.logout")->isEnabledTo(settings->accountSection()))
      << "disabled while it runs";
  QPointer<ConfirmDialog> first(ask);
  // The sign-out syncs first; its run waits for the test's timer queue.
  ASSERT_TRUE(waitUntil(
      [&] {
        timers.advance(0);
        return !first && top<ConfirmDialog>();
      },
      20000));
  ask = top<ConfirmDialog>();
  EXPECT_EQ(ask->title(), "Unsent changes");
  bool counted = false;
  for (const QLabel* label : ask->findChildren<QLabel*>())
    counted = counted || label->text().startsWith("2 changes haven’t been sent.");
  EXPECT_TRUE(counted) << "the body names the count";
  ASSERT_FALSE(gone(settings));
  EXPECT_TRUE(settings->accountSection()->button("acct.logout")->isEnabledTo(settings->accountSection()))
      << "enabled again between the questions";

  press(ask->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return gone(settings); }, 20000)) << "discarding closes the settings";
  EXPECT_EQ(account().kind, sync::AccountKind::None);
  EXPECT_TRUE(services->store->listPendingIds().empty());
}

TEST_F(SettingsAccountTest, ConnectDropboxOpensItsDialogInTheWindowsPlace) {
  bootWithDropbox();
  QPointer<SettingsWindow> settings(openSettings());
  QPushButton* connectDropbox = settings->accountSection()->button("acct.connectDropbox");
  ASSERT_NE(connectDropbox, nullptr);
  press(connectDropbox);
  auto* dialog = waitForTop<DropboxDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Connect Dropbox");
  EXPECT_TRUE(waitUntil([&] { return gone(settings); }));
  // Cancelled as the user would once the browser was asked, which stops the wait for it.
  ASSERT_TRUE(waitUntil([&] { return browserVisits.load() == 1; }, 20000));
  press(dialog->cancelButton());
  EXPECT_TRUE(dialog->isClosed());
}

}  // namespace
}  // namespace kn::ui
