// The account section in each kind and phase, over a real vault whose account lives on
// the in-process cloud server: what it says, which buttons it offers and what they ask for.

#include "ui/account/account_section.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include "ui/account/account_screens_test_support.h"

namespace kn::ui {
namespace {

using testing::AccountScreensTest;
using testing::kEmail;
using testing::kPassword;
using testing::waitUntil;

// Sync runs wait on the timers until a test calls runDue(), so a test can look at the section
// before a run as well as after it.
class AccountSectionTest : public AccountScreensTest {
 protected:
  // Lets the runs that fell due happen, on this thread.
  void runDue() { timers.advance(0); }
  // Read from the context, not from the section, so the tests can tell a phase that was reached
  // from one that was drawn.
  sync::SyncPhase shownPhase() { return app->syncStatus().phase; }
};

// Create and sign in send the same signal and differ in its mode, so the test checks the argument
// and not just that something was emitted.
TEST_F(AccountSectionTest, WithoutAnAccountItOffersCreateAndSignIn) {
  boot();
  AccountSection section(*app);
  const QStringList lines = section.lines();
  EXPECT_TRUE(lines.contains("No account connected"));
  EXPECT_TRUE(lines.contains(app->t("acct.createSub")));
  QSignalSpy asked(&section, &AccountSection::signInRequested);
  const std::pair<const char*, SignInMode> buttons[] = {{"acct.signup", SignInMode::Signup},
                                                        {"acct.signin", SignInMode::Signin}};
  for (const auto& [key, mode] : buttons) {
    QPushButton* button = section.button(key);
    ASSERT_NE(button, nullptr) << key;
    button->click();
    ASSERT_FALSE(asked.isEmpty());
    // takeLast() also empties the spy, so the check above cannot pass in the second round on the
    // first button's signal.
    EXPECT_EQ(asked.takeLast().at(0).value<SignInMode>(), mode) << key;
  }
  EXPECT_EQ(section.button("acct.signup")->property("knKind").toString(), "primary");
  // Dropbox is offered exactly when an app key is built in.
  const bool dropbox = services->accounts->dropboxConfigured();
  EXPECT_EQ(section.button("acct.connectDropbox") != nullptr, dropbox);
  EXPECT_EQ(section.lines().contains(app->text("acct.dropboxSub")), dropbox);
  // These belong to the signed-in drawing and to the deletion notice, neither of which applies
  // here.
  for (const char* key : {"acct.syncNow", "acct.logout", "acct.saveRecovery", "acct.gotIt"})
    EXPECT_EQ(section.button(key), nullptr) << key;
}

// Follows one section through sign-up, the first run, the sign-out flag and the confirmed recovery
// key. Buttons are looked up anew at each step, because a redraw replaces them.
TEST_F(AccountSectionTest, SignedInItShowsTheStatusTheReminderAndTheActions) {
  boot();
  AccountSection section(*app);
  services->accounts->signUp(kEmail, kPassword);
  // The section exists before the account does, so this also shows that it redraws by itself after
  // a sign-up.
  ASSERT_TRUE(waitUntil([&] { return section.button("acct.logout") != nullptr; }));
  EXPECT_TRUE(section.lines().contains("Signed in as ann@example.com"));
  EXPECT_TRUE(section.lines().contains(app->text("acct.recoveryNotice")));
  ASSERT_NE(section.button("acct.saveRecovery"), nullptr);
  EXPECT_EQ(section.button("acct.logout")->property("knKind").toString(), "danger");
  EXPECT_EQ(section.button("acct.signup"), nullptr);
  EXPECT_EQ(section.button("acct.signinAgain"), nullptr);
  EXPECT_FALSE(section.lines().contains(app->text("acct.dropboxHistory")));

  // Joining asks for a run at once: until it ends, Sync now waits.
  ASSERT_TRUE(waitUntil([&] { return shownPhase() == sync::SyncPhase::Syncing; }));
  EXPECT_TRUE(section.lines().contains("Syncing…"));
  EXPECT_FALSE(section.button("acct.syncNow")->isEnabled());
  runDue();
  ASSERT_TRUE(waitUntil([&] { return shownPhase() == sync::SyncPhase::Idle; }));
  EXPECT_TRUE(section.button("acct.syncNow")->isEnabled());
  EXPECT_FALSE(section.lines().contains("Syncing…"));

  QSignalSpy signOut(&section, &AccountSection::signOutRequested);
  // Sets the flag alone, no sign-out runs. Clearing it must bring back a button that works, which
  // the click below shows.
  section.setSigningOut(true);
  EXPECT_FALSE(section.button("acct.logout")->isEnabled());
  section.setSigningOut(false);
  // The section only asks for the sign-out. Nobody answers the signal here, so the account stays
  // and the test can go on with it.
  section.button("acct.logout")->click();
  EXPECT_EQ(signOut.count(), 1);

  services->accounts->confirmRecoveryKey();
  ASSERT_TRUE(waitUntil([&] { return section.button("acct.saveRecovery") == nullptr; }));
  EXPECT_FALSE(section.lines().contains(app->text("acct.recoveryNotice")));
}

// A second device on the same account revokes this one. The next sync is refused, and the phase
// turns to Auth while the account itself stays in place.
TEST_F(AccountSectionTest, ARefusedSessionOffersSigningInAgainWithTheSameEmail) {
  boot();
  services->accounts->signUp(kEmail, kPassword);
  runDue();
  sync::test::Device other(world);
  other.manager->signIn({.email = kEmail, .password = kPassword});
  other.manager->client().revokeDevice(services->accounts->state().deviceId);
  // Built after the revocation but before the sync that discovers it, so the button has to come
  // from a redraw.
  AccountSection section(*app);
  app->syncNow();
  // Due runs are driven from inside the wait, so one that falls due between two looks is still
  // carried out.
  ASSERT_TRUE(waitUntil([&] {
    runDue();
    return shownPhase() == sync::SyncPhase::Auth;
  }));
  // The wait above watches the context; the section's own drawing is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return section.button("acct.signinAgain") != nullptr; }));
  EXPECT_EQ(section.button("acct.signinAgain")->property("knKind").toString(), "primary");
  QSignalSpy asked(&section, &AccountSection::signInRequested);
  section.button("acct.signinAgain")->click();
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).value<SignInMode>(), SignInMode::Signin);
  SignInDialog* dialog = openDialog(SignInMode::Signin);
  // The dialog takes the email from the account that is still there, so it need not be typed
  // again.
  EXPECT_EQ(dialog->emailField()->text(), kEmail);
}

// Here the other device deletes the whole account. The next sync finds out, and the section falls
// back to the drawing without an account, with the notice on top.
TEST_F(AccountSectionTest, AnAccountDeletedElsewhereLeavesANoticeUntilDismissed) {
  boot();
  services->accounts->signUp(kEmail, kPassword);
  runDue();
  sync::test::Device other(world);
  other.manager->signIn({.email = kEmail, .password = kPassword});
  other.manager->deleteAccount(kPassword);
  AccountSection section(*app);
  app->syncNow();
  // On a timeout the phase, the kind and the deletion flag are printed, which tells a deletion
  // that went unnoticed from a notice that was not drawn.
  ASSERT_TRUE(waitUntil(
      [&] {
        runDue();
        return section.button("acct.gotIt") != nullptr;
      },
      30000))
      << sync::phaseName(shownPhase()) << " " << sync::kindName(app->account().kind) << " "
      << services->accounts->accountDeletedRemotely();
  EXPECT_TRUE(section.lines().contains(app->text("acct.deletedNotice")));
  EXPECT_NE(section.button("acct.signup"), nullptr) << "a new account can be made";
  section.button("acct.gotIt")->click();
  ASSERT_TRUE(waitUntil([&] { return section.button("acct.gotIt") == nullptr; }));
  // The dismissal must reach the manager: were only the drawing changed, the next rebuild() would
  // bring the notice back.
  EXPECT_FALSE(services->accounts->accountDeletedRemotely());
  EXPECT_FALSE(section.lines().contains(app->text("acct.deletedNotice")));
}

}  // namespace
}  // namespace kn::ui
