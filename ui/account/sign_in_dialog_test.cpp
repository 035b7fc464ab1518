// The sign-in and recovery-key dialogs driven as a user would, against the in-process
// cloud server over real HTTP through the relay: sign-up and the key check, two-factor
// codes, the device limit, recovery with the key, and the failures the dialog words.

#include "ui/account/sign_in_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QTextEdit>

#include "testing/cloud_server/totp.h"
#include "ui/account/account_screens_test_support.h"
#include "ui/account/account_section.h"
#include "ui/account/recovery_key_dialog.h"
#include "ui/account/recovery_key_rules.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_root.h"
#include "ui/shell/main_view.h"
#include "ui/shell/note_empty_state.h"

namespace kn::ui {
namespace {

using testing::AccountScreensTest;
using testing::kEmail;
using testing::kPassword;
using testing::waitUntil;

// Follows a new account from the form to the confirmed key, and watches the account section's
// reminder appear and go without being told.
TEST_F(AccountScreensTest, SignUpThenTheKeyIsConfirmedWithLowerCaseGroupsAndBlanks) {
  boot();
  // Created before the sign-up, so the section has to notice the new account by itself.
  AccountSection section(*app);
  SignInDialog* dialog = openDialog(SignInMode::Signup);
  EXPECT_EQ(dialog->title(), "Create account");
  EXPECT_EQ(dialog->hintText(), app->t("auth.passwordHint"));
  type(dialog->emailField(), kEmail);
  // Three characters are below the minimum of eight, so the general advice gives way to the length
  // error.
  type(dialog->passwordField(), "abc");
  EXPECT_EQ(dialog->hintText(), "At least 8 characters");
  retype(dialog->passwordField(), kPassword);
  EXPECT_TRUE(dialog->hintText().isEmpty()) << dialog->hintText().toStdString();
  // A non-empty repeat that differs is enough for the mismatch line and keeps the button off.
  type(dialog->repeatField(), "Tram");
  EXPECT_EQ(dialog->mismatchText(), "Passwords don’t match");
  EXPECT_FALSE(dialog->primaryButton()->isEnabled());
  retype(dialog->repeatField(), kPassword);
  EXPECT_TRUE(dialog->mismatchText().isEmpty());
  submitAndWait(dialog);

  auto* keyDialog = top<RecoveryKeyDialog>();
  ASSERT_NE(keyDialog, nullptr) << "the new key is shown at once";
  ASSERT_EQ(account().kind, sync::AccountKind::Cloud);
  EXPECT_FALSE(account().recoveryConfirmed);
  EXPECT_TRUE(waitUntil([&] { return section.button("acct.saveRecovery") != nullptr; }));
  // The dialog does not hand out its key, so the expected one is read from the account manager.
  const std::optional<std::string> key = services->accounts->getPendingRecoveryKey();
  ASSERT_TRUE(key.has_value());
  const QStringList groups = recoveryKeyGroups(QString::fromStdString(*key));
  ASSERT_EQ(groups.size(), 13);

  // The view may break the key with white space, so that is removed before comparing.
  EXPECT_EQ(withoutWhiteSpace(keyDialog->keyView()->toPlainText()), groups.join("-"));
  press(keyDialog->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), groups.join("-")) << "the whole key, no white space";
  EXPECT_EQ(keyDialog->copyButton()->text(), "Copied");

  // The two positions are drawn at random, so the test asks the dialog which groups to type.
  const auto [first, second] = keyDialog->askedGroups();
  EXPECT_FALSE(keyDialog->savedButton()->isEnabled());
  // Lower case and outer blanks must still match; the other field alone is to cause the refusal
  // below.
  type(keyDialog->groupField(0), "  " + groups[first].toLower() + " ");
  type(keyDialog->groupField(1), "0000");  // never a group: base32 has no 0
  press(keyDialog->savedButton());
  EXPECT_EQ(keyDialog->errorText(), "Doesn’t match. Check the key you wrote down.");
  EXPECT_FALSE(account().recoveryConfirmed);
  retype(keyDialog->groupField(1), " " + groups[second].toLower() + "  ");
  EXPECT_TRUE(keyDialog->errorText().isEmpty()) << "the mismatch goes once a field changes";
  // The dialog may be deleted after it closes. The guard then turns null, and the wait accepts
  // either sign of closing.
  QPointer<RecoveryKeyDialog> guard(keyDialog);
  press(keyDialog->savedButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }));
  EXPECT_TRUE(account().recoveryConfirmed);
  EXPECT_TRUE(toasted("Key saved"));
  EXPECT_TRUE(waitUntil([&] { return section.button("acct.saveRecovery") == nullptr; })) << "the notice is gone";
  EXPECT_FALSE(section.lines().contains(app->text("acct.recoveryNotice")));
}

// Covers both ways out of the key dialog, Later and Escape. Each must ask first, and agreeing
// closes the dialog but leaves the key unconfirmed.
TEST_F(AccountScreensTest, ClosingTheKeyDialogAsksFirstAndKeepsTheReminder) {
  boot();
  // Signing up through the manager leaves the key pending without the dialog having been shown.
  services->accounts->signUp(kEmail, kPassword);
  AccountSection section(*app);
  ASSERT_TRUE(waitUntil([&] { return section.button("acct.saveRecovery") != nullptr; }));
  // The section asks the window to open the dialog; here the test opens it as the window would.
  QString shown;
  QObject::connect(&section, &AccountSection::recoveryKeyRequested, &section, [&](const QString& key) { shown = key; });
  press(section.button("acct.saveRecovery"));
  ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
  // value_or makes a missing key fail the comparison instead of reading an empty optional.
  EXPECT_EQ(shown.toStdString(), services->accounts->getPendingRecoveryKey().value_or(""));
  RecoveryKeyDialog* keyDialog = RecoveryKeyDialog::open(*app, modals, shown);
  type(keyDialog->groupField(0), "secret-ish");

  press(keyDialog->laterButton());
  auto* ask = top<ConfirmDialog>();
  ASSERT_NE(ask, nullptr) << "Later asks before closing";
  EXPECT_EQ(ask->title(), app->t("rk.closeTitle"));
  // The focus belongs on staying, so a hasty Enter does not close the key dialog.
  EXPECT_TRUE(ask->cancelButton()->property("knAutofocus").toBool());
  press(ask->cancelButton());
  // Declining must bring back the same dialog, not a new one with other groups asked.
  ASSERT_TRUE(waitUntil([&] { return top<RecoveryKeyDialog>() == keyDialog; }));

  QTest::keyClick(keyDialog, Qt::Key_Escape);
  ask = top<ConfirmDialog>();
  ASSERT_NE(ask, nullptr) << "Escape asks too";
  QPointer<RecoveryKeyDialog> guard(keyDialog);
  QLineEdit* field = keyDialog->groupField(0);
  bool emptied = false;
  // The text is read while closed is being emitted, because the field may be gone afterwards.
  // Slots run in the order they were connected, so the dialog's own clearing comes first.
  QObject::connect(keyDialog, &ModalLayer::closed, field, [&] { emptied = field->text().isEmpty(); });
  press(ask->confirmButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }));
  EXPECT_TRUE(emptied) << "typed groups do not outlive the dialog";
  EXPECT_FALSE(account().recoveryConfirmed);
  EXPECT_NE(section.button("acct.saveRecovery"), nullptr) << "the reminder stays until the key is confirmed";
}

// A code of none of the steps the server accepts now.
std::string wrongCode(std::span<const std::uint8_t> secret) {
  // The clock is read once, and the range tested below reaches from two steps back to three steps
  // ahead of it.
  const std::int64_t step = kn::testing::totpStep(kn::testing::systemNowMs());
  // The loop has an end: six steps rule out at most six codes, so one of the first seven
  // candidates is returned.
  for (int candidate = 0;; ++candidate) {
    // Pads to six digits, so candidate 7 becomes "000007".
    const std::string code = QStringLiteral("%1").arg(candidate, 6, 10, QLatin1Char('0')).toStdString();
    bool accepted = false;
    for (std::int64_t s = step - 2; s <= step + 3; ++s) accepted = accepted || kn::testing::totpCode(secret, s) == code;
    if (!accepted) return code;
  }
}

// The account gets two-factor sign-in on another device first. This one then goes through the
// demand for a code, a wrong code and a right one.
TEST_F(AccountScreensTest, SignInAsksForTheCodeThenRefusesAWrongOneAndTakesTheRightOne) {
  sync::test::Device other(world);
  other.manager->signUp(kEmail, kPassword);
  const std::vector<std::uint8_t> secret =
      *kn::testing::base32Decode(other.manager->client().totpSetup()["secret"].get<std::string>());
  // The step is kept because its code is used up here; the sign-in at the end takes the code of
  // the step after it.
  const std::int64_t step = kn::testing::totpStep(kn::testing::systemNowMs());
  other.manager->client().totpConfirm(kn::testing::totpCode(secret, step));
  boot();

  SignInDialog* dialog = openDialog(SignInMode::Signin);
  type(dialog->emailField(), kEmail);
  type(dialog->passwordField(), kPassword);
  // The first attempt carries no code, since the dialog has no row for one yet.
  submitAndWait(dialog);
  EXPECT_TRUE(dialog->codeField()->isVisibleTo(dialog));
  EXPECT_EQ(dialog->statusText(), "Enter the code from your authenticator app");
  EXPECT_TRUE(dialog->errorText().isEmpty()) << "asking for the code is no error";
  EXPECT_TRUE(dialog->hasLoginCache()) << "the next attempt reuses the derived keys";
  EXPECT_FALSE(dialog->primaryButton()->isEnabled()) << "a code must be typed";

  // Typing in the password forgets the keys and the code field, as for a new password.
  type(dialog->passwordField(), "x");
  EXPECT_FALSE(dialog->codeField()->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->hasLoginCache());
  // The password is back to what it was, but its keys are already forgotten, so the next attempt
  // starts without a code and is asked again.
  QTest::keyClick(dialog->passwordField(), Qt::Key_Backspace);
  submitAndWait(dialog);
  ASSERT_TRUE(dialog->codeField()->isVisibleTo(dialog));

  type(dialog->codeField(), QString::fromStdString(wrongCode(secret)));
  submitAndWait(dialog);
  EXPECT_EQ(dialog->errorText(), "Wrong code, or it was already used");
  EXPECT_TRUE(dialog->codeField()->text().isEmpty()) << "a wrong code is emptied";
  // A right password with a wrong code must not leave an account behind.
  EXPECT_EQ(account().kind, sync::AccountKind::None);

  QPointer<SignInDialog> guard(dialog);
  // The blanks around the code check that submit trims it. Using step + 1 avoids offering the code
  // already given to totpConfirm.
  type(dialog->codeField(), QString::fromStdString(" " + kn::testing::totpCode(secret, step + 1) + " "));
  press(dialog->primaryButton());
  // Success closes the dialog, so the guard is tested before the dialog is used, also in the
  // failure message.
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }, 30000))
      << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(account().kind, sync::AccountKind::Cloud);
  EXPECT_EQ(account().email, kEmail);
  EXPECT_TRUE(toasted(app->t("auth.signedIn")));
}

// With room for one device, the account's first device fills the limit and the next sign-in is
// refused.
class DeviceLimitTest : public AccountScreensTest {
 protected:
  DeviceLimitTest() : AccountScreensTest({.maxDevices = 1}) {}
};

// The first attempt is refused with a list, the second names the device to replace, and the
// server's list at the end shows the exchange.
TEST_F(DeviceLimitTest, TheDialogOffersTheDevicesAndReplacesThePickedOne) {
  sync::test::Device other(world);
  other.manager->signUp(kEmail, kPassword);
  // Noted now so that the choice offered, and later its absence, can be checked by id.
  const std::string otherId = other.manager->state().deviceId;
  boot();

  SignInDialog* dialog = openDialog(SignInMode::Signin);
  type(dialog->emailField(), kEmail);
  type(dialog->passwordField(), kPassword);
  submitAndWait(dialog);
  const QList<QAbstractButton*> choices = dialog->deviceChoices();
  ASSERT_EQ(choices.size(), 1);
  EXPECT_EQ(choices[0]->property("deviceId").toString().toStdString(), otherId);
  // Only the start is compared, because the date at the end depends on the day of the run.
  EXPECT_TRUE(choices[0]->text().startsWith("Linux · 01.01\ndesktop · last seen ")) << choices[0]->text().toStdString();
  EXPECT_EQ(account().kind, sync::AccountKind::None);
  EXPECT_TRUE(dialog->hasLoginCache()) << "the retry spares a second key derivation";
  EXPECT_FALSE(dialog->primaryButton()->isEnabled()) << "a device must be picked";

  // Checking the radio button is what enables the primary button, through the group's toggle
  // signal.
  choices[0]->click();
  QPointer<SignInDialog> guard(dialog);
  press(dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }, 30000))
      << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(account().kind, sync::AccountKind::Cloud);
  const std::vector<sync::CloudDevice> devices = services->accounts->client().listDevices();
  // One device that is the current one means the old one was replaced; an added device would make
  // two.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].current) << "the picked device gave up its place";
  EXPECT_NE(devices[0].id, otherId);
}

// Starts in sign-in mode and gets to recovery through the link, as a user who forgot the password
// would.
TEST_F(AccountScreensTest, RecoveringWithTheKeySetsANewPassword) {
  sync::test::Device other(world);
  // signUp returns the recovery key, which is the only thing carried over from the other device.
  const std::string key = other.manager->signUp(kEmail, kPassword);
  boot();

  SignInDialog* dialog = openDialog(SignInMode::Signin);
  press(dialog->forgotLink());
  EXPECT_EQ(dialog->mode(), SignInMode::Recover);
  EXPECT_EQ(dialog->title(), "Recover access");
  EXPECT_TRUE(dialog->recoveryKeyField()->isVisibleTo(dialog));
  // The key stays readable so that a long text can be checked while typing; the new password is
  // hidden.
  EXPECT_EQ(dialog->recoveryKeyField()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
  type(dialog->emailField(), kEmail);
  // The outer blanks must be trimmed away, as they would come along with a pasted key.
  type(dialog->recoveryKeyField(), QString::fromStdString("  " + key + " "));
  type(dialog->passwordField(), "New tram 15 to Belem");
  type(dialog->repeatField(), "New tram 15 to Belem");
  QPointer<SignInDialog> guard(dialog);
  press(dialog->primaryButton());
  ASSERT_TRUE(waitUntil([&] { return !guard || guard->isClosed(); }, 30000))
      << (guard ? guard->errorText().toStdString() : "");
  EXPECT_EQ(account().kind, sync::AccountKind::Cloud);
  EXPECT_TRUE(toasted(app->t("auth.signedIn")));
  // This call needs the other device's session, so it would throw if recovery had ended it.
  EXPECT_NO_THROW(other.manager->client().listDevices()) << "the other device stays signed in";
}

// Runs each failure through a dialog of its own and checks the words shown, that the dialog stays
// open and that neither an account nor a session is left.
TEST_F(AccountScreensTest, FailuresAreWordedAndLeaveTheVaultWithoutAnAccount) {
  sync::test::Device other(world);
  other.manager->signUp(kEmail, kPassword);
  boot();
  struct Case {
    const char* name;
    SignInMode mode;
    const char* email;
    const char* password;
    // Empty for the cases in which the server itself refuses.
    std::function<void()> fault;
    QString error;
  };
  // A wrong password and an unknown e-mail share one message, so sign-in does not tell which of
  // the two was wrong.
  const Case cases[] = {
      {"wrong password", SignInMode::Signin, kEmail, "Not the password 1", {}, "Wrong email or password"},
      {"unknown e-mail", SignInMode::Signin, "bob@example.com", kPassword, {}, "Wrong email or password"},
      {"e-mail taken",
       SignInMode::Signup,
       kEmail,
       kPassword,
       {},
       "This email is already registered. Sign in or recover access."},
      {"bad recovery key",
       SignInMode::Recover,
       kEmail,
       kPassword,
       {},
       "The recovery key is incorrect. Check the characters and dashes."},
      {"offline", SignInMode::Signin, kEmail, kPassword,
       [this] { steps.failCommand("http_request", "network: connection refused"); },
       "Can’t reach the server. Check your connection and try again."},
      // The first request (the key parameters) goes through, the sign-in itself does not.
      {"network drops in the middle", SignInMode::Signin, kEmail, kPassword,
       [this] { steps.failNth("http_request", 2, "", "network: connection reset"); },
       "Can’t reach the server. Check your connection and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the fault of the case before, which would otherwise hit this one too.
    steps.heal("http_request");
    if (c.fault) c.fault();
    SignInDialog* dialog = openDialog(c.mode);
    type(dialog->emailField(), c.email);
    // The key typed here has 13 groups, as many as one from a sign-up, but belongs to no account.
    if (c.mode == SignInMode::Recover)
      type(dialog->recoveryKeyField(), "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-IIII-JJJJ-KKKK-LLLL-MMMM");
    type(dialog->passwordField(), c.password);
    // Sign-in hides the repeat field; the other modes need it to match before they can submit.
    if (c.mode != SignInMode::Signin) type(dialog->repeatField(), c.password);
    submitAndWait(dialog);
    EXPECT_EQ(dialog->errorText(), c.error);
    EXPECT_EQ(top<SignInDialog>(), dialog) << "the dialog stays open";
    EXPECT_EQ(account().kind, sync::AccountKind::None);
    EXPECT_FALSE(bridge.secrets().get(sync::kSessionSecret).has_value()) << "no session is kept";
    // Switching the mode clears the error.
    press(c.mode == SignInMode::Signin ? dialog->signupLink() : dialog->signinLink());
    EXPECT_TRUE(dialog->errorText().isEmpty());
    // Closed at the end of the round, with events processed, so the next case starts without this
    // dialog on the stack.
    dialog->closeLayer();
    QApplication::processEvents();
  }
  // The last case leaves its fault set, so it is taken back before the fixture shuts down.
  steps.heal("http_request");
}

// Tries to submit again and to close during a sign-up, then counts what reached the server.
TEST_F(AccountScreensTest, WhileBusyNothingClosesAndASecondSubmitIsIgnored) {
  boot();
  SignInDialog* dialog = openDialog(SignInMode::Signup);
  type(dialog->emailField(), kEmail);
  type(dialog->passwordField(), kPassword);
  type(dialog->repeatField(), kPassword);
  press(dialog->primaryButton());
  // Busy is set within the press itself, so no waiting is needed before this check.
  ASSERT_TRUE(dialog->busy());
  EXPECT_EQ(dialog->primaryButton()->text(), "Working…");
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
  EXPECT_FALSE(dialog->signinLink()->isVisibleTo(dialog)) << "the links hide while busy";
  // Called directly, because the disabled buttons would swallow the presses and the guards inside
  // the methods would go untested.
  dialog->submit();
  dialog->requestClose();
  EXPECT_EQ(top<SignInDialog>(), dialog);
  ASSERT_TRUE(waitUntil([&] { return top<RecoveryKeyDialog>() != nullptr; }, 30000));
  const std::vector<std::string> requests = world.server->requests();
  // The server's own log is the proof: a second submit that got through would show up as two
  // sign-ups.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /v1/auth/signup"), 1);
}

TEST_F(AccountScreensTest, TheWelcomeCardsSyncButtonOpensTheSignUp) {
  boot();
  auto view = std::make_unique<MainView>(*app, modals, &root);
  view->resize(root.size());
  ASSERT_TRUE(waitUntil([&] { return view->emptyState()->shown() == EmptyPane::Welcome; }));
  QPushButton* sync = nullptr;
  // Polls for the button by its text, since it is looked up among the children and may not be
  // there at once.
  ASSERT_TRUE(waitUntil([&] {
    for (QPushButton* button : view->emptyState()->findChildren<QPushButton*>())
      if (button->text() == app->t("welcome.sync")) sync = button;
    return sync != nullptr;
  }));
  press(sync);
  auto* dialog = top<SignInDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->mode(), SignInMode::Signup);
  // Closed before the view goes, and the view is destroyed explicitly while the fixture's objects
  // still exist.
  dialog->closeLayer();
  QApplication::processEvents();
  view.reset();
}

TEST_F(AccountScreensTest, TheDisabledPrimaryButtonLooksFaded) {
  boot();
  SignInDialog* dialog = openDialog(SignInMode::Signin);
  QPushButton* primary = dialog->primaryButton();
  ASSERT_TRUE(waitUntil([&] { return primary->isVisible(); }));
  // Samples one pixel of the button's fill, four pixels in from the left at half height, to stay
  // beside the centred label.
  const auto fill = [&] {
    QApplication::processEvents();
    // Drawn on the dialog, as the user sees it: a faded fill is a translucent one.
    const QImage image = dialog->box()->grab().toImage();
    const QPoint inside = primary->mapTo(dialog->box(), QPoint(4, primary->height() / 2));
    return image.pixelColor(inside);
  };
  ASSERT_FALSE(primary->isEnabled());
  const QColor disabled = fill();
  // One character is enough as a password for signing in, where the strength rules do not apply.
  type(dialog->emailField(), kEmail);
  type(dialog->passwordField(), "x");
  ASSERT_TRUE(primary->isEnabled());
  const QColor enabled = fill();
  // A translucent fill lets the light dialog through, so the disabled button must come out lighter
  // than the enabled one.
  EXPECT_GT(disabled.lightness(), enabled.lightness())
      << "faded towards the light dialog: " << disabled.name().toStdString() << " " << enabled.name().toStdString();
}

TEST_F(AccountScreensTest, LinksInADialogSitOnTheDialogWithoutABox) {
  theme.setPreference(ThemePref::Dark);  // where the buttons' fill differs from the dialog's
  boot();
  SignInDialog* dialog = openDialog(SignInMode::Signin);
  QPushButton* link = dialog->forgotLink();
  ASSERT_TRUE(waitUntil([&] { return link->isVisible(); }));
  QApplication::processEvents();
  const QImage image = dialog->box()->grab().toImage();
  // Compares a point just inside the link's corner with one six pixels past its right edge, at the
  // same height. Equal colours mean that the link paints no background of its own.
  const QPoint corner = link->mapTo(dialog->box(), QPoint(2, 2));
  const QPoint beside = link->mapTo(dialog->box(), QPoint(link->width() + 6, 2));
  EXPECT_EQ(image.pixelColor(corner).name().toStdString(), image.pixelColor(beside).name().toStdString());
}

// Copying is tried on the two password fields only, as the recovery key is shown in plain text;
// emptying is checked for all three.
TEST_F(AccountScreensTest, SecretFieldsCannotBeCopiedAndAreEmptiedOnClose) {
  boot();
  SignInDialog* dialog = openDialog(SignInMode::Recover);
  type(dialog->emailField(), kEmail);
  const std::pair<const char*, QLineEdit*> secrets[] = {{"password", dialog->passwordField()},
                                                        {"repeat", dialog->repeatField()}};
  for (const auto& [name, field] : secrets) {
    // A known text on the clipboard shows whether a copy got through, since a failed copy leaves
    // it as it was.
    QGuiApplication::clipboard()->setText("before");
    type(field, kPassword);
    field->selectAll();
    // The shortcut and the direct call are separate ways to copy, so both are tried.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    field->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << name;
  }
  type(dialog->recoveryKeyField(), "ABCD-EFGH");
  bool emptied = false;
  // Checked during the signal, after the dialog's own handler, which was connected earlier in its
  // constructor.
  QObject::connect(dialog, &ModalLayer::closed, dialog, [&] {
    emptied = dialog->passwordField()->text().isEmpty() && dialog->repeatField()->text().isEmpty() &&
              dialog->recoveryKeyField()->text().isEmpty();
  });
  press(dialog->cancelButton());
  EXPECT_TRUE(emptied);
}

// The pressed link disappears with the switch, so the dialog has to place the focus itself.
TEST_F(AccountScreensTest, SwitchingTheModeFocusesItsFirstEmptyField) {
  boot();
  // focusWidget reports nothing unless a window of the application is active.
  QApplication::setActiveWindow(&root);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  struct Case {
    const char* name;
    SignInMode from;
    const char* email;  // typed before the switch
    // Pointers to the dialog's accessors, so a row can name its link and the expected field before
    // a dialog exists.
    QPushButton* (SignInDialog::*link)() const;
    QLineEdit* (SignInDialog::*expected)() const;
  };
  // With the e-mail typed, sign-up goes on to the password, but recovery stops at the key, which
  // comes before it.
  const Case cases[] = {
      {"empty, to signup", SignInMode::Signin, "", &SignInDialog::signupLink, &SignInDialog::emailField},
      {"e-mail typed, to signup", SignInMode::Signin, kEmail, &SignInDialog::signupLink, &SignInDialog::passwordField},
      {"e-mail typed, to recovery", SignInMode::Signin, kEmail, &SignInDialog::forgotLink,
       &SignInDialog::recoveryKeyField},
      {"e-mail typed, back to sign-in", SignInMode::Signup, kEmail, &SignInDialog::signinLink,
       &SignInDialog::passwordField},
  };
  for (const Case& c : cases) {
    SignInDialog* dialog = openDialog(c.from);
    type(dialog->emailField(), c.email);
    QPushButton* link = (dialog->*c.link)();
    link->setFocus(Qt::TabFocusReason);  // reached from the keyboard, pressed with Space
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_NE(dialog->mode(), c.from) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), (dialog->*c.expected)())
        << c.name << ": focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // Leaves no dialog behind that could hold the focus in the next round.
    closeModals();
  }
}

// A stray press may close an untouched form but must not throw away typed text; Escape closes
// either.
TEST_F(AccountScreensTest, APressBesideTheDialogKeepsATypedFormOpen) {
  boot();
  struct Case {
    const char* name;
    const char* typed;
    bool staysOpen;
  };
  const Case cases[] = {{"nothing typed", "", false}, {"an e-mail typed", kEmail, true}};
  for (const Case& c : cases) {
    SignInDialog* dialog = openDialog(SignInMode::Signin);
    type(dialog->emailField(), c.typed);
    // The point (5, 5) is in the corner of the layer, beside the box that holds the form.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Comparing with top() avoids touching the dialog, which may already be gone.
    EXPECT_EQ(top<SignInDialog>() == dialog, c.staysOpen) << c.name;
    if (c.staysOpen) {
      EXPECT_EQ(dialog->emailField()->text(), kEmail) << c.name;
      QTest::keyClick(dialog->emailField(), Qt::Key_Escape);
      EXPECT_EQ(top<SignInDialog>(), nullptr) << c.name << ": Esc still closes";
    }
    closeModals();
  }
}

TEST(AccountFromSettings, ADialogOpenedFromTheSettingsTakesTheirPlace) {
  const std::pair<const char*, SignInMode> cases[] = {{"acct.signup", SignInMode::Signup},
                                                      {"acct.signin", SignInMode::Signin}};
  for (const auto& [key, mode] : cases) {
    // A fresh application for each round, so the second case does not inherit windows or state
    // from the first.
    testing::RootOverHost world;
    world.start();
    ASSERT_EQ(world.root->state(), AppRoot::State::Ready);
    world.root->mainView()->handleMenu("settings");
    auto* settings = qobject_cast<SettingsWindow*>(world.root->modals().top());
    ASSERT_NE(settings, nullptr);
    // Set before the click, because the settings window may be deleted as it gives way.
    QPointer<SettingsWindow> guard(settings);
    QPushButton* button = settings->accountSection()->button(key);
    ASSERT_NE(button, nullptr) << key;
    button->click();
    // The new dialog has to be on top right after the click, with no waiting in between.
    auto* dialog = qobject_cast<SignInDialog*>(world.root->modals().top());
    ASSERT_NE(dialog, nullptr) << key;
    EXPECT_EQ(dialog->mode(), mode) << key;
    EXPECT_TRUE(!guard || guard->isClosed()) << "the settings give way";
    dialog->closeLayer();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace kn::ui
