// The cloud details and the sign-out driven as a user would, against the in-process cloud
// server over real HTTP through the relay: the password change another device then signs
// in with, two-factor sign-in on (its QR code read back with zbar) and off, disconnecting
// devices, deleting the account with a code, and signing out with unsent changes offline.

#include "ui/account/cloud_details.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "core/crypto/test_support.h"
#include "sync/accounts/account_test_support.h"
#include "testing/cloud_server/totp.h"
#include "testing/test_host.h"
#include "ui/account/account_screens_test_support.h"
#include "ui/account/qr_reader_for_tests.h"
#include "ui/account/sign_out.h"
#include "ui/account/totp_qr.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/form_dialog.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/spell_checker.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/shell_test_support.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::decodeQr;
using testing::waitUntil;

constexpr const char* kEmail = "ann@example.com";
// The ç makes this password 16 characters but 17 bytes in UTF-8, so the tests also carry non-ASCII
// input through the fields and the sign-in.
constexpr const char* kPassword = "Tram 28 to Graça";
// Long and varied enough to raise no strength warning, which is why the toast expected after the
// change ends with the plain advice.
constexpr const char* kNewPassword = "Ferry 4 to Cacilhas";

// Starts each test with a booted vault signed in to a new cloud account, but with no details shown
// yet. Tests call showDetails themselves, because several first add a device or turn two-factor
// sign-in on, and the first load has to see that. The helpers drive the real widgets and wait for
// background work by polling.
class CloudDetailsTest : public testing::AccountScreensTest {
 protected:
  CloudDetailsTest() {
    // The services come from booting the vault, and the context is made only after the sign-up, so
    // it starts with the account already in place.
    bootVault();
    services->accounts->signUp(kEmail, kPassword);
    makeApp();
  }
  ~CloudDetailsTest() override {
    // Dialogs go first, then the details, then the context. Left to the member's own destructor,
    // the details would go only after this body, when shutDown has already run.
    closeModals();
    details.reset();  // before the context it reads
    shutDown();
  }
  void showDetails() {
    details = std::make_unique<CloudDetails>(*app, modals, &root);
    details->show();
    // A failed assertion in a helper ends only the helper. The calling test goes on, so later
    // failures may merely follow from this one.
    ASSERT_TRUE(waitUntil([&] { return details->state() == CloudDetails::State::Loaded; }, 20000))
        << details->failureText().toStdString();
  }
  // Waits for a load started after this call.
  void reloaded() {
    // The wait is for the signal because the state may still be Loaded from the load before.
    bool done = false;
    QObject::connect(details.get(), &CloudDetails::loaded, details.get(), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    ASSERT_EQ(details->state(), CloudDetails::State::Loaded) << details->failureText().toStdString();
  }
  template <class Layer>
  Layer* waitForTop() {
    // The result of the wait is dropped on purpose: after a timeout top answers null, which the
    // callers check.
    waitUntil([&] { return top<Layer>() != nullptr; });
    return top<Layer>();
  }
  static void type(QLineEdit* field, const QString& text) {
    // As typed, but with the non-ASCII letters QTest cannot press.
    field->clear();
    // insert lets the field validate the result, as it does for typed keys.
    field->insert(text);
  }
  static void press(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    // A click on a disabled button does nothing, so without this check the failure would appear
    // only later, as a wait that times out.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Submits the form and waits until its request ended: the form is closed or idle again.
  static void submit(FormDialog* form) {
    // A closed form may be deleted while the wait runs; the pointer then turns null, and the
    // condition tests that before touching the form. Callers that expect success keep a guard of
    // their own, since their raw pointer may dangle after this returns.
    QPointer<FormDialog> guard(form);
    press(form->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed() || !guard->busy(); }, 30000));
  }
  // Both text and kind must match: an error toast with the expected words does not count as
  // success unless the caller asks for one.
  bool toasted(const QString& text, bool error = false) {
    for (const Toast& toast : app->toasts().toasts())
      if (toast.text == text && toast.error == error) return true;
    return false;
  }
  // Zero gives the code of the current time step and 1 that of the next. Tests that have already
  // used the current code to turn two-factor sign-in on pass 1 for their next request.
  std::string codeAt(const std::string& secret, std::int64_t stepsFromNow) {
    return kn::testing::totpCode(kn::testing::base32Decode(secret).value(),
                                 kn::testing::totpStep(kn::testing::systemNowMs()) + stepsFromNow);
  }
  // Turns two-factor sign-in on outside the dialog; answers the secret.
  std::string enableTotpDirectly() {
    // The requests bypass the details, so details already loaded go on showing two-factor sign-in
    // as off. The setup call only hands out the secret; the confirmation with a matching code
    // completes it.
    const sync::AuthClient client = services->accounts->client();
    const std::string secret = client.totpSetup()["secret"].get<std::string>();
    client.totpConfirm(codeAt(secret, 0));
    return secret;
  }

  // Empty until showDetails, which the reset in the destructor allows for.
  std::unique_ptr<CloudDetails> details;
};

TEST_F(CloudDetailsTest, ShowsUsageAndTheDevicesWithThisOneMarked) {
  // Signed in before the details are shown, so the very first load must list two devices.
  sync::test::Device other(world);
  other.manager->signIn({.email = kEmail, .password = kPassword});
  showDetails();
  const QStringList usage = details->usageTexts();
  // An assertion rather than an expectation, because the lines below index into the list.
  ASSERT_EQ(usage.size(), 4);
  EXPECT_TRUE(usage[0].startsWith("Traffic this month: ")) << usage[0].toStdString();
  EXPECT_EQ(usage[1], "Devices: 2");
  EXPECT_TRUE(usage[2].startsWith("Attachments: 0 B of ")) << usage[2].toStdString();
  ASSERT_EQ(details->devices().size(), 2u);
  // Counting catches both a list with no device marked and one with several.
  int current = 0;
  for (const sync::CloudDevice& device : details->devices()) {
    EXPECT_NE(details->revokeButton(device.id), nullptr) << device.id;
    if (device.current) {
      ++current;
      EXPECT_EQ(device.id, app->account().deviceId);
    }
  }
  EXPECT_EQ(current, 1);
  EXPECT_EQ(details->totpButton()->text(), "Turn on");
}

TEST_F(CloudDetailsTest, ASyncThatEndsReloadsTheDetails) {
  showDetails();
  // value(1) answers an empty string when the list is too short, so a missing line fails the
  // comparison instead of reading out of range.
  EXPECT_EQ(details->usageTexts().value(1), "Devices: 1");
  sync::test::Device other(world);
  // This sign-in happens on the server only. The details still say one device until something
  // makes them load again.
  other.manager->signIn({.email = kEmail, .password = kPassword});
  bool again = false;
  QObject::connect(details.get(), &CloudDetails::loaded, details.get(), [&] { again = true; });
  services->sync->syncNow();
  // Runs the sync that is due on the test's timer queue without moving its clock.
  timers.advance(0);
  ASSERT_TRUE(waitUntil([&] { return again; }, 20000)) << "a new lastSyncAt loads the details again";
  EXPECT_EQ(details->usageTexts().value(1), "Devices: 2");
  EXPECT_EQ(details->devices().size(), 2u);
}

TEST_F(CloudDetailsTest, ANewPasswordIsCheckedThenSignsInOnAnotherDevice) {
  showDetails();
  press(details->changePasswordButton());
  auto* form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "Change password");
  for (const char* key : {"old", "new", "again"}) {
    EXPECT_EQ(form->field(key)->echoMode(), QLineEdit::Password) << key;
  }

  struct Attempt {
    const char* old;
    const char* next;
    const char* again;
    const char* error;
  };
  // Each row fails exactly one check: 5 characters are under the minimum of 8, the repeat lacks
  // its last letter, and the last row passes both local checks, so only the server can refuse it.
  // The same form takes all three, which shows that a refusal leaves it usable.
  const Attempt refused[] = {
      {kPassword, "short", "short", "At least 8 characters"},
      {kPassword, kNewPassword, "Ferry 4 to Cacilha", "Passwords don’t match"},
      {"Not my password 1", kNewPassword, kNewPassword, "Wrong password"},
  };
  for (const Attempt& attempt : refused) {
    type(form->field("old"), attempt.old);
    type(form->field("new"), attempt.next);
    type(form->field("again"), attempt.again);
    submit(form);
    ASSERT_FALSE(form->isClosed()) << attempt.error;
    EXPECT_EQ(form->errorText(), attempt.error);
  }

  type(form->field("old"), kPassword);
  type(form->field("new"), kNewPassword);
  type(form->field("again"), kNewPassword);
  QPointer<FormDialog> guard(form);
  submit(form);
  // Deleted and closed both count as success; the error text is read only while the form still
  // exists.
  ASSERT_TRUE(!guard || guard->isClosed()) << (guard ? guard->errorText().toStdString() : "");
  EXPECT_TRUE(toasted("Password changed. Use it the next time you sign in on another device."));

  sync::test::Device other(world);
  // The old password has to fail as well, or the change would merely have added a second one. The
  // other device then proves that the new one works.
  EXPECT_ANY_THROW(other.manager->signIn({.email = kEmail, .password = kPassword}));
  other.manager->signIn({.email = kEmail, .password = kNewPassword});
  EXPECT_EQ(other.manager->state().kind, sync::AccountKind::Cloud);
}

TEST_F(CloudDetailsTest, TypedPasswordsAreGoneOnceAFormCloses) {
  showDetails();
  struct Form {
    const char* name;
    std::function<void()> open;
    std::vector<const char*> secretFields;
  };
  // The deletion form is reached only through its question, so that entry answers the question
  // first. An assertion inside the lambda leaves only the lambda; the check for a form after the
  // call ends the test.
  const Form forms[] = {
      {"ChangePassword", [&] { press(details->changePasswordButton()); }, {"old", "new", "again"}},
      {"DeleteAccount",
       [&] {
         press(details->deleteButton());
         auto* ask = waitForTop<ConfirmDialog>();
         ASSERT_NE(ask, nullptr);
         press(ask->confirmButton());
       },
       {"password"}},
  };
  for (const Form& entry : forms) {
    entry.open();
    auto* form = waitForTop<FormDialog>();
    ASSERT_NE(form, nullptr) << entry.name;
    std::vector<QLineEdit*> fields;
    for (const char* key : entry.secretFields) {
      QLineEdit* field = form->field(key);
      type(field, kPassword);
      EXPECT_EQ(field->echoMode(), QLineEdit::Password) << entry.name << " " << key;
      fields.push_back(field);
    }
    // Starts false, so a form that closes without its signal fails too.
    bool emptied = false;
    // The fields are read inside the signal because they belong to the form and may be deleted
    // with it soon afterwards.
    QObject::connect(form, &ModalLayer::closed, form, [&] {
      emptied = std::all_of(fields.begin(), fields.end(), [](QLineEdit* field) { return field->text().isEmpty(); });
    });
    QPointer<FormDialog> guard(form);
    // Nothing was submitted, so this covers the way out by cancelling.
    form->requestClose();
    ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); })) << entry.name;
    EXPECT_TRUE(emptied) << entry.name;
  }
}

TEST_F(CloudDetailsTest, APasswordChangeWhoseAnswerIsLostSaysSoAndKeepsTheSession) {
  showDetails();
  // The server handles the request but its answer never arrives. The form cannot know whether the
  // password changed, so it has to stay open with an error and must not show the success toast.
  world.server->addFault(
      {.method = "POST", .path = "/v1/auth/", .action = kn::testing::FaultAction::LoseAnswer, .times = -1});
  press(details->changePasswordButton());
  auto* form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  type(form->field("old"), kPassword);
  type(form->field("new"), kNewPassword);
  type(form->field("again"), kNewPassword);
  submit(form);
  ASSERT_FALSE(form->isClosed());
  EXPECT_FALSE(form->errorText().isEmpty());
  EXPECT_FALSE(toasted("Password changed. Use it the next time you sign in on another device."));
  world.server->clearFaults();
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Cloud);
  // The account kind above is only local state. A load that succeeds shows that the server still
  // accepts this device's session.
  details->reload();
  reloaded();
}

TEST_F(CloudDetailsTest, TwoFactorGoesOnWithAScannableCodeAndOffWithThePassword) {
  showDetails();
  press(details->totpButton());
  auto* form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "Turn on two-factor authentication");
  // The widgets are found by object name, so renaming them in the dialog breaks this test.
  auto* secretLabel = form->findChild<QLabel*>("totpSecret");
  auto* qr = form->findChild<QLabel*>("totpQr");
  ASSERT_NE(secretLabel, nullptr);
  ASSERT_NE(qr, nullptr);
  const std::string secret = secretLabel->text().toStdString();
  // Reading the drawn pixels back checks size, contrast and margin as a scanner would meet them,
  // beyond the text that was encoded.
  const std::optional<std::string> scanned = decodeQr(qr->pixmap().toImage());
  ASSERT_TRUE(scanned.has_value()) << "the QR code does not scan";
  EXPECT_EQ(*scanned, otpauthUri({.secret = secret}, kEmail));
  // Checks the address without relying on otpauthUri, which the line above uses for its
  // expectation. The & shows that the secret ends where the label's does.
  EXPECT_NE(scanned->find("secret=" + secret + "&"), std::string::npos) << *scanned;

  auto* copy = form->findChild<QPushButton*>("totpCopy");
  press(copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), secret);
  EXPECT_EQ(copy->text(), "Copied");

  // Should the current code happen to be 000000, 111111 is typed instead, so the entry differs
  // from it either way.
  type(form->field("code"), "000000" == codeAt(secret, 0) ? "111111" : "000000");
  submit(form);
  ASSERT_FALSE(form->isClosed());
  EXPECT_FALSE(form->errorText().isEmpty());
  // The secret from before the refusal still applies, and the spaces around the code must not
  // matter, as when it is pasted.
  type(form->field("code"), QString::fromStdString(" " + codeAt(secret, 0) + " "));
  QPointer<FormDialog> guard(form);
  submit(form);
  ASSERT_TRUE(!guard || guard->isClosed()) << (guard ? guard->errorText().toStdString() : "");
  // The form closes before the details have loaded again, so the wait is for the account they
  // hold.
  ASSERT_TRUE(waitUntil([&] { return details->account() && details->account()->totpEnabled; }, 20000));
  EXPECT_EQ(details->totpButton()->text(), "Turn off");

  press(details->totpButton());
  form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "Turn off two-factor authentication");
  type(form->field("password"), "Not my password 1");
  // The current code was used to turn this on, so the next step's is typed; the server has to
  // accept a code one step ahead.
  type(form->field("code"), QString::fromStdString(codeAt(secret, 1)));
  submit(form);
  ASSERT_FALSE(form->isClosed());
  EXPECT_EQ(form->errorText(), "Wrong password");
  // Only the password is typed again. The code stays in its field, so the refused attempt must not
  // have used it up.
  type(form->field("password"), kPassword);
  // The old guard pointed at the form that turned two-factor sign-in on; it has to follow the new
  // one before submitting.
  guard = form;
  submit(form);
  ASSERT_TRUE(!guard || guard->isClosed()) << (guard ? guard->errorText().toStdString() : "");
  ASSERT_TRUE(waitUntil([&] { return details->account() && !details->account()->totpEnabled; }, 20000));
}

TEST_F(CloudDetailsTest, DisconnectingAnotherDeviceThenThisOneStopsSync) {
  sync::test::Device other(world);
  other.manager->signIn({.email = kEmail, .password = kPassword});
  const std::string otherId = other.manager->state().deviceId;
  showDetails();
  ASSERT_TRUE(services->sync->active());

  press(details->revokeButton(otherId));
  auto* ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), "Disconnect device?");
  press(ask->confirmButton());
  // The row is gone only once the list was loaded again, so the missing button marks the end of
  // the whole round trip.
  ASSERT_TRUE(waitUntil([&] { return details->revokeButton(otherId) == nullptr; }, 20000));
  EXPECT_EQ(details->devices().size(), 1u);
  EXPECT_TRUE(services->sync->active()) << "another device's disconnect leaves this one syncing";

  // The same button on this device's row leads to a differently worded question. The wait below is
  // for the sync service, not the list, because the lost engine is what counts here.
  press(details->revokeButton(app->account().deviceId));
  ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), "Disconnect this device?");
  press(ask->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return !services->sync->active(); }, 20000)) << "sync stops at once";
}

TEST_F(CloudDetailsTest, DeletingTheAccountAsksTwiceAndTakesTheCode) {
  // Turned on before the details load, so they know about it and the form opens with its code
  // field.
  const std::string secret = enableTotpDirectly();
  const core::ItemId kept = services->repo->createNote({.title = "kept"}).id;
  showDetails();
  ASSERT_TRUE(details->account()->totpEnabled);

  press(details->deleteButton());
  auto* ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), "Delete account?");
  press(ask->confirmButton());
  auto* form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "Delete account");
  ASSERT_NE(form->field("code"), nullptr) << "two-factor sign-in is on";

  type(form->field("password"), "Not my password 1");
  // Step 1, since enableTotpDirectly has used the current code. It stays in the field for the
  // second attempt, where only the password changes.
  type(form->field("code"), QString::fromStdString(codeAt(secret, 1)));
  submit(form);
  ASSERT_FALSE(form->isClosed());
  EXPECT_EQ(form->errorText(), "Wrong password");
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Cloud);

  type(form->field("password"), kPassword);
  QPointer<FormDialog> guard(form);
  submit(form);
  ASSERT_TRUE(!guard || guard->isClosed()) << (guard ? guard->errorText().toStdString() : "");
  // Read without waiting: by the time the form closes, the local sign-out must be finished too.
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::None);
  EXPECT_TRUE(toasted("Account deleted. Your notes remain on this device."));
  EXPECT_TRUE(services->repo->get(kept).has_value()) << "local notes stay";
}

TEST_F(CloudDetailsTest, ACodeTheServerAsksForIsAddedToTheDeletion) {
  showDetails();
  ASSERT_FALSE(details->account()->totpEnabled);
  const std::string secret = enableTotpDirectly();  // after the details were loaded
  press(details->deleteButton());
  auto* ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  press(ask->confirmButton());
  auto* form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  // The form goes by the details as loaded, which still say two-factor sign-in is off.
  EXPECT_EQ(form->field("code"), nullptr);
  type(form->field("password"), kPassword);
  submit(form);
  // The form is looked up again on each poll and once more below, so the test holds whether the
  // code field joins the open form or comes with a new one.
  ASSERT_TRUE(waitUntil([&] { return top<FormDialog>() && top<FormDialog>()->field("code"); }));
  form = top<FormDialog>();
  EXPECT_EQ(form->field("password")->text(), kPassword) << "the typed password is kept for the retry";
  type(form->field("code"), QString::fromStdString(codeAt(secret, 1)));
  submit(form);
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::None) << form->errorText().toStdString();
}

TEST_F(CloudDetailsTest, ADeletionWhoseAnswerIsLostSaysSoAndTheRetryFinishesIt) {
  const core::ItemId kept = services->repo->createNote({.title = "kept"}).id;
  showDetails();
  // The fault must hit only the first request; the second attempt below has to get its answer.
  world.server->addFault({.method = "DELETE", .path = "/v1/account", .action = kn::testing::FaultAction::LoseAnswer});
  press(details->deleteButton());
  auto* ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  press(ask->confirmButton());
  auto* form = waitForTop<FormDialog>();
  ASSERT_NE(form, nullptr);
  type(form->field("password"), kPassword);
  submit(form);
  ASSERT_FALSE(form->isClosed()) << "the server deleted the account but the answer never came";
  EXPECT_FALSE(form->errorText().isEmpty());
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Cloud) << "nothing local changed";

  // The server now answers that the account is gone; the manager finishes the local part.
  QPointer<FormDialog> guard(form);
  submit(form);
  ASSERT_TRUE(!guard || guard->isClosed()) << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::None);
  EXPECT_TRUE(services->repo->get(kept).has_value());
}

TEST_F(CloudDetailsTest, SigningOutOfflineWithUnsentChangesOffersToDiscardThem) {
  // Three notes made before the server stops are the three unsent changes counted below, in the
  // dialog and in the store.
  for (const char* title : {"one", "two", "three"}) services->repo->createNote({.title = title});
  world.server->stop();
  bool signedOut = false;
  std::vector<bool> running;
  // The first callback reports the finished sign-out, and the second records each start and end of
  // the work.
  askSignOut(
      *app, modals, [&] { signedOut = true; }, [&](bool now) { running.push_back(now); });
  auto* ask = waitForTop<ConfirmDialog>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->title(), "Sign out?");
  press(ask->confirmButton());
  QPointer<ConfirmDialog> first(ask);
  // The sign-out syncs first; its run waits for the test's timer queue.
  ASSERT_TRUE(waitUntil(
      [&] {
        // Advanced on every poll, because the sync may be queued only after the first one. The
        // condition also needs the first question gone, or that dialog would be taken for the
        // second.
        timers.advance(0);
        return !first && top<ConfirmDialog>();
      },
      20000));
  ask = top<ConfirmDialog>();
  EXPECT_EQ(ask->title(), "Unsent changes");
  EXPECT_EQ(ask->confirmButton()->text(), "Discard changes and sign out");
  bool counted = false;
  // The body is searched for among all the labels of the dialog, and its start is enough, since
  // the count comes first.
  for (const QLabel* label : ask->findChildren<QLabel*>())
    counted = counted || label->text().startsWith("3 changes haven’t been sent.");
  EXPECT_TRUE(counted) << "the body names the count";
  EXPECT_FALSE(signedOut);
  // The first attempt has ended before the second question appears, so nothing counts as running
  // while the user decides.
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::Cloud) << "nothing changes before the choice";
  EXPECT_EQ(services->store->listPendingIds().size(), 3u);

  press(ask->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return signedOut; }, 20000));
  // Discarding is a second run with its own start and end, which adds another true and false.
  EXPECT_EQ(running, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(services->accounts->state().kind, sync::AccountKind::None);
  EXPECT_TRUE(services->store->listPendingIds().empty()) << "the local data is wiped";
}

}  // namespace
}  // namespace kn::ui
