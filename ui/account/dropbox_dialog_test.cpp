// The Dropbox dialog driven as a user would, against the in-process Dropbox server through
// the real relay and the host's loopback receiver, with a browser stand-in that loads the
// consent page and follows its redirect: a new vault made in the folder, an existing one
// opened with its password, cancelling while the browser waits, and the failed starts.

#include "ui/account/dropbox_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include <atomic>

#include "core/crypto/test_support.h"
#include "sync/accounts/account_test_support.h"
#include "testing/row_name.h"
#include "testing/scripted_invoker.h"
#include "testing/test_browser.h"
#include "testing/test_host.h"
#include "ui/account/account_screens_test_support.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/spell_checker.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

// Sixteen characters with a non-ASCII letter, long and varied enough to get neither an error nor a
// warning from createHint().
constexpr const char* kPassword = "Tram 28 to Graça";

// Boots the services with the test server's app key and endpoints, and opens the browser through a
// lambda that counts its visits and visits the page only while browserAnswers is set. Tests get
// the dialog from openDialog(), wait for a step with reaches(), then use type() and press().
class DropboxDialogTest : public testing::AccountScreensTest {
 protected:
  DropboxDialogTest() {
    boot([this](sync::AccountWiring& wiring) {
      wiring.dropboxAppKey = world.dropbox->appKey();
      wiring.dropboxEndpoints = world.dropboxEndpoints();
      wiring.openBrowser = [this](const std::string& url) {
        ++browserVisits;
        if (browserAnswers) kn::testing::visitAuthorizationPage(url);
      };
    });
  }
  // shutDown() has to run in this destructor: once it returns, the members that the openBrowser
  // lambda uses are destroyed, before the base class.
  ~DropboxDialogTest() override { shutDown(); }  // the browser stand-in below goes first
  DropboxDialog* openDialog() {
    return DropboxDialog::open(*app, modals, [this](const QString& key) { shownKey = key; });
  }
  // A time-out gives false rather than a test failure, so callers assert on it and can print the
  // dialog's error text.
  bool reaches(DropboxDialog* dialog, DropboxDialogStep step) {
    return waitUntil([&] { return dialog->step() == step; }, 20000);
  }
  static void type(QLineEdit* field, const QString& text) {
    // As typed, but with the non-ASCII letters QTest cannot press.
    field->clear();
    field->insert(text);
  }
  // A click on a disabled button does nothing in Qt, so the assert catches a press that would be
  // lost silently. It ends only this helper, not the calling test.
  static void press(QPushButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
  }
  // Atomic because the dialog runs startDropbox() off the GUI thread, so the openBrowser lambda
  // can touch these while the test reads them.
  std::atomic<int> browserVisits{0};
  std::atomic<bool> browserAnswers{true};
  QString shownKey;
};

TEST_F(DropboxDialogTest, AnEmptyFolderGetsANewVaultAndItsRecoveryKey) {
  DropboxDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Connect Dropbox");
  EXPECT_FALSE(dialog->authLostShown());
  ASSERT_TRUE(reaches(dialog, DropboxDialogStep::Create)) << dialog->errorText().toStdString();
  EXPECT_EQ(browserVisits.load(), 1);
  ASSERT_NE(dialog->repeatField(), nullptr);
  EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);

  struct Typed {
    const char* password;
    const char* repeat;
    const char* hint;
    bool enabled;
  };
  // The rows follow the hint's order of precedence: too short, then mismatch, then a mere warning.
  // The third row shows that a warning leaves the button enabled, the second that a strong
  // password alone does not enable it.
  const Typed rows[] = {
      {"abc", "", "At least 8 characters", false},
      {kPassword, "Tram 28", "Passwords don’t match", false},
      {"abcdefgh", "abcdefgh", "This password is easy to guess. A phrase of several words is safer.", true},
      {kPassword, kPassword, "", true},
  };
  for (const Typed& row : rows) {
    type(dialog->passwordField(), row.password);
    type(dialog->repeatField(), row.repeat);
    EXPECT_EQ(dialog->hintText(), row.hint) << row.password;
    EXPECT_EQ(dialog->primaryButton()->isEnabled(), row.enabled) << row.password;
  }

  // The closed dialog may already be deleted when the wait looks again, so a null guard counts as
  // closed too.
  QPointer<DropboxDialog> guard(dialog);
  press(dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }, 30000))
      << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Dropbox);
  // finish() closes the layer and calls the callback in one handler, so a dialog seen closed has
  // already delivered its key.
  EXPECT_FALSE(shownKey.isEmpty()) << "the new vault's key is shown next";
  EXPECT_EQ(shownKey.toStdString(), services->accounts->getPendingRecoveryKey().value_or(""));
}

TEST_F(DropboxDialogTest, AFolderWithAVaultIsOpenedWithItsPassword) {
  // A second device connects first and leaves a vault in the shared folder, which is why the
  // dialog then arrives at Open and not Create.
  sync::test::Device other(world);
  other.connectDropbox(kPassword);

  DropboxDialog* dialog = openDialog();
  ASSERT_TRUE(reaches(dialog, DropboxDialogStep::Open)) << dialog->errorText().toStdString();
  EXPECT_TRUE(dialog->repeatField()->isHidden());
  type(dialog->passwordField(), "Not the password 1");
  press(dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy() && !dialog->errorText().isEmpty(); }, 30000));
  EXPECT_EQ(dialog->step(), DropboxDialogStep::Open) << "the form stays";
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::None);

  type(dialog->passwordField(), kPassword);
  QPointer<DropboxDialog> guard(dialog);
  press(dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }, 30000))
      << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Dropbox);
  EXPECT_TRUE(shownKey.isEmpty()) << "an opened vault makes no key";
  EXPECT_TRUE(toasted("Dropbox connected"));
}

TEST_F(DropboxDialogTest, AConnectedDropboxIsConnectedAgainWithTheLostAccessNamed) {
  // The first connection is made directly on the manager and creates the vault. The dialog
  // therefore ends at Open, and with the account kind already Dropbox it takes the reconnect title
  // and shows the notice.
  ASSERT_EQ(services->accounts->startDropbox(), sync::DropboxStep::Create);
  services->accounts->finishDropbox(kPassword);
  services->accounts->confirmRecoveryKey();
  // The dialog reads app->account(), not the manager, so the test waits until the context has
  // caught up.
  ASSERT_TRUE(waitUntil([&] { return app->account().kind == sync::AccountKind::Dropbox; }));

  DropboxDialog* dialog = openDialog();
  EXPECT_EQ(dialog->title(), app->t("dropbox.reconnectTitle"));
  ASSERT_TRUE(reaches(dialog, DropboxDialogStep::Open)) << dialog->errorText().toStdString();
  EXPECT_TRUE(dialog->authLostShown());
  type(dialog->passwordField(), kPassword);
  QPointer<DropboxDialog> guard(dialog);
  press(dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }, 30000))
      << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Dropbox);
  EXPECT_TRUE(toasted("Dropbox connected"));
}

TEST_F(DropboxDialogTest, ClosingWhileTheBrowserWaitsCancelsTheConnection) {
  // Without an answer startDropbox() keeps waiting, which holds the dialog in Wait until the
  // cancel button is pressed.
  browserAnswers = false;
  DropboxDialog* dialog = openDialog();
  ASSERT_TRUE(waitUntil([&] { return browserVisits.load() == 1; }, 20000));
  EXPECT_EQ(dialog->step(), DropboxDialogStep::Wait);
  EXPECT_EQ(dialog->statusText(), app->t("dropbox.waiting"));
  press(dialog->cancelButton());
  EXPECT_TRUE(dialog->isClosed());
  // The authorization ends as cancelled instead of waiting for the browser.
  workPool()->waitForDone();
  // Checked only after the pool is idle, when the cancelled start can no longer change the
  // account.
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::None);
  EXPECT_FALSE(services->accounts->dropboxStep().has_value());
}

// One host command made to fail with a given text, and the key of the message the dialog must then
// show.
struct FailedStartRow {
  const char* name;
  const char* command;
  const char* failure;
  const char* textKey;
};

class DropboxFailedStart : public DropboxDialogTest, public ::testing::WithParamInterface<FailedStartRow> {};

TEST_P(DropboxFailedStart, ShowsItsTextAndRetries) {
  steps.failCommand(GetParam().command, GetParam().failure);
  DropboxDialog* dialog = openDialog();
  ASSERT_TRUE(reaches(dialog, DropboxDialogStep::Failed));
  EXPECT_EQ(dialog->errorText(), app->t(GetParam().textKey));
  EXPECT_EQ(dialog->primaryButton()->text(), app->t("dropbox.retry"));
  steps.heal(GetParam().command);
  // The stand-in failure left the host's receiver waiting; a real time-out ends it.
  bridge.oauth().cancel();
  // With the command healed, the same dialog starts over: Failed goes through Wait to Create, and
  // start() has hidden the old error.
  press(dialog->primaryButton());
  ASSERT_TRUE(reaches(dialog, DropboxDialogStep::Create)) << dialog->errorText().toStdString();
  EXPECT_TRUE(dialog->errorText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, DropboxFailedStart,
                         ::testing::Values(FailedStartRow{"TimeOut", "oauth_wait", "timeout", "dropbox.timeout"},
                                           FailedStartRow{"PortsBusy", "oauth_begin", "ports busy",
                                                          "dropbox.portsBusy"}),
                         kn::testing::RowName());

// The build's own app key: empty in test builds, so there is no Dropbox to offer.
TEST(DropboxDialogWithoutAppKey, IsNeverShown) {
  kn::testing::TempDir dir;
  host::Host host{kn::testing::testHostConfig(dir.path())};
  bridge::HostBridge bridge{host.commands(), nullptr, host.config().dataDir.string()};
  bridge::ManualTimerQueue timers;
  std::unique_ptr<AppServices> services = bootServices(
      bridge, {}, {.timers = &timers, .kdf = core::test::kFastKdf, .adjustWiring = [](sync::AccountWiring& wiring) {
                     // With no key dropboxConfigured() is false, so open() returns before it
                     // builds or shows anything; the null top() below confirms it.
                     wiring.dropboxAppKey.clear();
                   }});
  i18n::Texts texts;
  Theme theme;
  QWidget root;
  ModalStack modals{&root, theme, texts};
  {
    // The inner block ends the context before the pool is drained, while the services it refers to
    // still exist.
    AppContext app(*services, texts, theme, UiPrefs{});
    EXPECT_EQ(DropboxDialog::open(app, modals, {}), nullptr);
    EXPECT_EQ(modals.top(), nullptr);
  }
  workPool()->waitForDone();
}

}  // namespace
}  // namespace kn::ui
