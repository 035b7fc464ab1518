/*
 * Drives the lock through a whole application root, from typed keys and menu commands to the
 * stored secrets. A test that should open locked writes its PIN settings into the secrets before
 * world.start(), because the start reads them. PIN checks and saves finish later, so the tests
 * wait with waitUntil() before they look at the result. Outcomes are read from the widgets, from
 * the secrets and from the recorder's count of host commands. PinFormsTest builds on the same
 * fixture and begins with the settings window already open.
 */
#include "ui/lock/lock_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <map>

#include "core/crypto/crypto_init.h"
#include "ui/dialogs/form_dialog.h"
#include "ui/dialogs/modal.h"
#include "ui/lock/lock_controller.h"
#include "ui/lock/pin_hash.h"
#include "ui/settings/pin_section.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::RootOverHost;
using testing::waitUntil;

constexpr const char* kPin = "4826";

// Every text a person or a screen reader could get from what is on screen.
QStringList visibleTexts(QWidget* top) {
  // The title is taken from the window, since it can be read even while the content is covered.
  QStringList texts{top->window()->windowTitle()};
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  // findChildren() does not return the widget it is called on.
  widgets.prepend(top);
  for (QWidget* widget : widgets) {
    // isVisible() stays true for a widget that another one merely covers, so content left shown
    // beneath the lock screen would still be collected here.
    if (!widget->isVisible()) continue;
    texts << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->text() << line->placeholderText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) texts << plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) texts << rich->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    // Item views paint their rows instead of holding a child widget for each, so the texts come
    // from the model: the first column of the top-level rows.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
      const QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(); ++row) {
        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
          texts << model->data(model->index(row, 0), role).toString();
      }
    }
  }
  return texts;
}

bool anyContains(const QStringList& texts, const QString& part) {
  for (const QString& text : texts) {
    if (text.contains(part)) return true;
  }
  return false;
}

// Each test gets its own world, not yet started, so that secrets can be prepared first.
class LockFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { core::initCrypto(); }
  // Call before world.start() to have the application open locked. The 60 s auto-lock is long
  // enough not to fire during a test that only types and clicks.
  void storePin() { writeSecuritySettings(world.bridge.secrets(), {.pin = hashPin(kPin), .autoLockSec = 60}); }
  LockScreen* screen() { return world.root->lockScreen(); }
  // screen() may be null, so tests ask here before they use it.
  bool lockShown() { return screen() && screen()->isVisible(); }
  void typeAndSubmit(const QString& pin) {
    QTest::keyClicks(screen()->pinField(), pin);
    // Return sets checking() before this call comes back, so the wait below cannot end before the
    // check has begun.
    QTest::keyClick(screen()->pinField(), Qt::Key_Return);
    // A failed ASSERT leaves only this helper, not the calling test, so callers still check the
    // outcome themselves.
    ASSERT_TRUE(waitUntil([&] { return !screen()->checking(); }));
  }

  RootOverHost world;
};

TEST_F(LockFlowTest, WithAPinTheWindowOpensLockedAndBuildsNothingUntilUnlocked) {
  storePin();
  world.start();
  // Ready does not mean unlocked: the root has finished starting, yet the context and the main
  // view below are still missing.
  ASSERT_EQ(world.root->state(), AppRoot::State::Ready);
  EXPECT_TRUE(lockShown());
  EXPECT_EQ(world.root->context(), nullptr);
  EXPECT_EQ(world.root->mainView(), nullptr);
  EXPECT_EQ(screen()->statusLine()->text(), "Enter PIN");
  // The field is empty, and the button needs at least one character.
  EXPECT_FALSE(screen()->unlockButton()->isEnabled());

  typeAndSubmit("1111");
  EXPECT_EQ(screen()->statusLine()->text(), "Wrong PIN");
  // A refused PIN is cleared, so the next one is typed into an empty field.
  EXPECT_TRUE(screen()->pinField()->text().isEmpty());
  EXPECT_TRUE(lockShown());

  typeAndSubmit(kPin);
  EXPECT_FALSE(lockShown());
  ASSERT_NE(world.root->mainView(), nullptr);
  EXPECT_TRUE(world.root->mainView()->isVisible());
  // The wrong attempt had raised the stored count to 1; the right PIN writes it back to 0.
  EXPECT_EQ(parsePinFails(world.bridge.secrets().get(kPinFailsSecret)), 0);
}

TEST_F(LockFlowTest, BeforeTheFirstUnlockOnlyQuitAndCloseAct) {
  storePin();
  world.start();
  ASSERT_TRUE(lockShown());
  for (const char* command : {"new-note", "settings", "lock-now", "import"})
    world.host.commands().publish("menu", command);
  // Delivers whatever the commands queued, so that the checks for nothing happening are not made
  // too early.
  QApplication::processEvents();
  EXPECT_EQ(world.root->context(), nullptr);
  EXPECT_FALSE(world.root->modals().isOpen());
  world.host.commands().publish("menu", "close-window");
  ASSERT_TRUE(waitUntil([&] { return world.recorder.count("hide_window") == 1; }));
  // Quit is tried by two routes, the quit-requested event and the menu. The recorder keeps
  // counting, hence 1 and then 2.
  world.host.commands().publish("quit-requested", nullptr);
  ASSERT_TRUE(waitUntil([&] { return world.recorder.count("quit_now") == 1; }));
  world.host.commands().publish("menu", "quit");
  ASSERT_TRUE(waitUntil([&] { return world.recorder.count("quit_now") == 2; }));
}

// The settings' PIN forms after a start with a PIN and an unlock.
class PinFormsTest : public LockFlowTest {
 protected:
  // Leaves the application unlocked with the settings window as the top modal. A failed ASSERT in
  // SetUp keeps the test body from running, so the tests can use settings without a check.
  void SetUp() override {
    storePin();
    world.start();
    typeAndSubmit(kPin);
    ASSERT_NE(world.root->mainView(), nullptr);
    world.root->mainView()->handleMenu("settings");
    settings = qobject_cast<SettingsWindow*>(world.root->modals().top());
    ASSERT_NE(settings, nullptr);
  }
  FormDialog* openForm(const char* button) {
    QTest::mouseClick(settings->pinSection()->button(button), Qt::LeftButton);
    // Null when the click opened no form, which is why callers assert the result.
    return qobject_cast<FormDialog*>(world.root->modals().top());
  }
  // Fills in the fields by key, submits, and returns the error the form shows, or an empty string
  // when it closed.
  QString submitted(FormDialog* form, const std::map<QString, QString>& values) {
    for (const auto& [key, value] : values) form->field(key)->setText(value);
    // A successful form closes itself and is gone after the next events.
    QPointer<FormDialog> open(form);
    form->submit();
    EXPECT_TRUE(waitUntil([&] { return !open || !open->busy(); }));
    return open && !open->isClosed() ? open->errorText() : QString();
  }
  std::vector<QString> toastTexts() {
    std::vector<QString> texts;
    for (const Toast& toast : world.root->context()->toasts().toasts()) texts.push_back(toast.text);
    return texts;
  }

  SettingsWindow* settings = nullptr;
};

TEST_F(PinFormsTest, ChangingChecksTheNewPinFirstThenTheCurrentOneThroughTheLimiter) {
  FormDialog* form = openForm("sec.changePin");
  ASSERT_NE(form, nullptr);
  struct Step {
    const char* current;
    const char* fresh;
    const char* error;
  };
  // The rows run in order and build on each other. The first fails on the new PIN's length before
  // the current PIN is tried. The next five are real attempts: four plain failures, then the fifth
  // starts the wait. The last row gives the right PIN and is still refused.
  const Step steps[] = {
      {"1111", "12", "Use 4 to 8 digits"},  // the new PIN first: no attempt is counted
      {"1111", "5555", "Wrong PIN"},       {"1111", "5555", "Wrong PIN"},         {"1111", "5555", "Wrong PIN"},
      {"1111", "5555", "Wrong PIN"},       {"1111", "5555", "Too many attempts"}, {kPin, "5555", "Wait 30 s"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.current) + " → " + step.fresh);
    EXPECT_EQ(submitted(form, {{"current", step.current}, {"new", step.fresh}, {"repeat", step.fresh}}),
              QString::fromUtf8(step.error));
  }
  // Five, not six or seven: the row with the short PIN never reached the limiter, and an attempt
  // made during a wait is turned away before it is counted.
  EXPECT_EQ(parsePinFails(world.bridge.secrets().get(kPinFailsSecret)), 5);
  // None of the refused changes may have replaced the stored PIN.
  EXPECT_TRUE(checkPin(kPin, *readSecuritySettings(world.bridge.secrets()).settings.pin));
}

TEST_F(PinFormsTest, ChangingAndTurningOffSaveAndSaySo) {
  FormDialog* change = openForm("sec.changePin");
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(submitted(change, {{"current", kPin}, {"new", "97531"}, {"repeat", "97531"}}), "");
  // The form goes away only after further events; until then it could still be the top modal when
  // the next one opens.
  ASSERT_TRUE(waitUntil([&] { return world.root->modals().top() == settings; }));
  // Both copies must have changed: the one the running controller uses and the stored one that the
  // next start reads.
  EXPECT_TRUE(checkPin("97531", *world.root->lock()->settings().pin));
  EXPECT_TRUE(checkPin("97531", *readSecuritySettings(world.bridge.secrets()).settings.pin));
  EXPECT_EQ(toastTexts().back(), "PIN changed");

  FormDialog* disable = openForm("sec.disable");
  ASSERT_NE(disable, nullptr);
  // The old PIN no longer counts. One failure is below the limit, so the right PIN can follow at
  // once.
  EXPECT_EQ(submitted(disable, {{"current", kPin}}), "Wrong PIN");
  EXPECT_EQ(submitted(disable, {{"current", "97531"}}), "");
  ASSERT_TRUE(waitUntil([&] { return world.root->modals().top() == settings; }));
  EXPECT_FALSE(world.root->lock()->hasPin());
  EXPECT_FALSE(readSecuritySettings(world.bridge.secrets()).settings.pin);
  EXPECT_EQ(toastTexts().back(), "PIN lock turned off");
  EXPECT_EQ(settings->pinSection()->stateLine()->text(), "Off");
  // Without a PIN there is nothing to lock with, so the timer must have stopped as well.
  EXPECT_FALSE(world.root->lock()->autoLock().active());
}

TEST_F(LockFlowTest, WithImmediatelyLeavingTheWindowLocksIt) {
  // Zero seconds means that the lock follows as soon as the window is left.
  writeSecuritySettings(world.bridge.secrets(), {.pin = hashPin(kPin), .autoLockSec = 0});
  world.start();
  typeAndSubmit(kPin);
  ASSERT_FALSE(world.root->lock()->locked());
  // Another application takes the focus.
  QApplication::setActiveWindow(nullptr);
  ASSERT_TRUE(waitUntil([&] { return world.root->lock()->locked(); }));
  EXPECT_TRUE(lockShown());

  // The window has to be active again first, or the rest of the test would run in the state that
  // has just caused the lock.
  QApplication::setActiveWindow(world.root.get());
  typeAndSubmit(kPin);
  ASSERT_FALSE(world.root->lock()->locked());
  // Minimising is the second way to leave the window and must lock it too.
  world.root->showMinimized();
  ASSERT_TRUE(waitUntil([&] { return world.root->lock()->locked(); }));
}

TEST_F(LockFlowTest, TheQuitQuestionStandsAboveTheLockScreen) {
  storePin();
  world.start();
  typeAndSubmit(kPin);
  MainView* view = world.root->mainView();
  ASSERT_NE(view, nullptr);
  // A save that fails is what makes quitting ask a question; with nothing failing there would be
  // no dialog to test.
  world.root->context()->flushes().registerFlush(
      [] { return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("disk full"))); });
  view->handleMenu("lock-now");
  ASSERT_TRUE(lockShown());
  view->handleMenu("quit");
  ASSERT_TRUE(waitUntil([&] { return view->quitQuestion() != nullptr; }));
  Modal* question = view->quitQuestion();
  EXPECT_TRUE(question->isVisible());
  const QPoint centre = question->box()->geometry().center();
  // isVisible() would hold even for a dialog hidden beneath the lock screen. childAt() returns the
  // topmost widget at the centre of the box, which has to be the question or something inside it.
  QWidget* hit = world.root->childAt(question->mapTo(world.root.get(), centre));
  EXPECT_TRUE(hit && (hit == question || question->isAncestorOf(hit)));
  // The key goes to whichever widget has the focus, so this also shows that the question took it
  // from the PIN field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return view->quitQuestion() == nullptr; }));
  // Dismissing the question must neither unlock the window nor quit.
  EXPECT_TRUE(world.root->lock()->locked());
  EXPECT_EQ(world.recorder.count("quit_now"), 0);
}

TEST_F(LockFlowTest, ThePinFieldKeepsOnlyEightDigits) {
  storePin();
  world.start();
  // The keys arrive one at a time, so the filter runs after each. "12a4" loses its letter, the ten
  // digits stop at eight, and "x-9 8" keeps 9 and 8 although it starts with characters that are
  // dropped.
  const std::pair<const char*, const char*> cases[] = {{"12a4", "124"}, {"1234567890", "12345678"}, {"x-9 8", "98"}};
  for (const auto& [typed, kept] : cases) {
    screen()->pinField()->clear();
    QTest::keyClicks(screen()->pinField(), typed);
    EXPECT_EQ(screen()->pinField()->text(), kept) << typed;
  }
}

TEST_F(LockFlowTest, AWaitStoredBeforeARestartIsServedInFull) {
  storePin();
  // Six failures are one past the fifth, which starts the waits at 30 s, so the wait has doubled
  // once to 60 s.
  world.bridge.secrets().set(kPinFailsSecret, R"({"fails":6})");
  world.start();
  // The deadline is counted from the moment of arming, not from the last failure, so time spent
  // closed does not shorten it.
  EXPECT_EQ(screen()->statusLine()->text(), "Wait 60 s");
  EXPECT_FALSE(screen()->pinField()->isEnabled());
  EXPECT_FALSE(screen()->unlockButton()->isEnabled());
}

TEST_F(LockFlowTest, TheForgottenPinTextNamesThisMachinesPlaces) {
  storePin();
  world.start();
  EXPECT_FALSE(screen()->forgotText()->isVisible());
  QTest::mouseClick(screen()->forgotButton(), Qt::LeftButton);
  ASSERT_TRUE(screen()->forgotText()->isVisible());
  // The secret store is asked for its place off the GUI thread.
  const QString store = QString::fromStdString(world.host.secrets().location().path);
  // The result is not asserted here; if the wait runs out, the checks below fail and print the
  // text that was shown.
  waitUntil([&] { return screen()->forgotText()->text().contains(store); });
  const QString text = screen()->forgotText()->text();
  EXPECT_TRUE(text.contains(QString::fromStdString(world.host.config().dataDir.string()))) << text.toStdString();
  EXPECT_TRUE(text.contains(store)) << text.toStdString();
  EXPECT_FALSE(text.contains("Mac")) << text.toStdString();
}

TEST_F(LockFlowTest, WhileLockedNothingOfANoteShowsAndOnlyQuitAndCloseAct) {
  // No PIN is stored, so the application opens unlocked and the main view exists at once.
  world.start();
  ASSERT_EQ(world.root->state(), AppRoot::State::Ready);
  AppContext& app = *world.root->context();
  MainView* view = world.root->mainView();
  // The title and the body hold different telling words, so a leak of either one is noticed.
  const core::Item note = app.repo().createNote({.title = "Zanzibar plans", .body = "Meet at the quay at nine"});
  app.bump();
  view->openNote(note.id);
  // Shows that visibleTexts() does find the note while unlocked; without this, finding nothing
  // later would prove little.
  ASSERT_TRUE(waitUntil([&] { return anyContains(visibleTexts(world.root.get()), "Zanzibar plans"); }));

  // Turn the lock on the way a person does, through the settings window.
  view->handleMenu("settings");
  auto* settings = qobject_cast<SettingsWindow*>(world.root->modals().top());
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(settings->pinSection()->button("sec.enablePin"), Qt::LeftButton);
  auto* form = qobject_cast<FormDialog*>(world.root->modals().top());
  ASSERT_NE(form, nullptr);
  QTest::keyClicks(form->field("new"), kPin);
  QTest::keyClicks(form->field("repeat"), kPin);
  form->submit();
  ASSERT_TRUE(waitUntil([&] { return world.root->lock()->hasPin() && world.root->modals().top() == settings; }));
  // Puts the note's title into a toast too, so that toasts left on show over the lock would be
  // caught.
  app.toast("Saved Zanzibar plans");

  view->handleMenu("lock-now");
  ASSERT_TRUE(world.root->lock()->locked());
  ASSERT_TRUE(lockShown());
  const QStringList shown = visibleTexts(world.root.get());
  for (const char* secret : {"Zanzibar", "quay"}) EXPECT_FALSE(anyContains(shown, secret)) << secret;
  EXPECT_TRUE(anyContains(shown, "Kestrelnote is locked"));

  // Counted while locked, to show that new-note adds nothing.
  const std::size_t notes = app.repo().listNotes().size();
  for (const char* command : {"new-note", "settings", "find", "toggle-preview", "lock-now"}) view->handleMenu(command);
  QApplication::processEvents();
  EXPECT_EQ(app.repo().listNotes().size(), notes);
  EXPECT_FALSE(anyContains(visibleTexts(world.root.get()), "Zanzibar"));
  // Closing the window is still allowed while locked and must reach the host.
  view->handleMenu("close-window");
  ASSERT_TRUE(waitUntil([&] { return world.recorder.count("hide_window") == 1; }));

  QTest::keyClicks(screen()->pinField(), kPin);
  QTest::keyClick(screen()->pinField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !world.root->lock()->locked(); }));
  // The settings window that was open comes back with the content.
  EXPECT_TRUE(anyContains(visibleTexts(world.root.get()), "Zanzibar plans"));
  EXPECT_TRUE(settings->isVisible());
}

TEST_F(LockFlowTest, ANewPinIsCheckedAndAFailedSaveKeepsTheLockOff) {
  world.start();
  MainView* view = world.root->mainView();
  view->handleMenu("settings");
  auto* settings = qobject_cast<SettingsWindow*>(world.root->modals().top());
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(settings->pinSection()->button("sec.enablePin"), Qt::LeftButton);
  auto* form = qobject_cast<FormDialog*>(world.root->modals().top());
  ASSERT_NE(form, nullptr);
  struct Case {
    const char* pin;
    const char* repeat;
    const char* error;
  };
  // The first three break the rule for a PIN: too short, too long and not all digits. The last is
  // a valid PIN whose repeat has two digits swapped.
  const Case cases[] = {
      {"123", "123", "Use 4 to 8 digits"},
      {"123456789", "123456789", "Use 4 to 8 digits"},
      {"12a4", "12a4", "Use 4 to 8 digits"},
      {"1234", "1243", "PINs don’t match, try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    form->field("new")->setText(c.pin);
    form->field("repeat")->setText(c.repeat);
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
    EXPECT_EQ(form->errorText(), QString::fromUtf8(c.error));
    // Checked after each case, since a refused form must not turn the lock on.
    EXPECT_FALSE(world.root->lock()->hasPin());
  }

  // Makes the write of the settings fail, so the form has a valid PIN but nowhere to keep it.
  world.faults.failCommand("secret_set", "credential manager: error 5");
  form->field("new")->setText(kPin);
  form->field("repeat")->setText(kPin);
  form->submit();
  ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
  EXPECT_EQ(form->errorText(), "Could not save the lock settings: credential manager: error 5");
  EXPECT_FALSE(world.root->lock()->hasPin());
  // Nothing may be left in the store either, or the next start could open locked with a PIN that
  // was reported as not saved.
  EXPECT_EQ(world.bridge.secrets().get(kSecuritySecret), std::nullopt);
  EXPECT_EQ(settings->pinSection()->stateLine()->text(), "Off");
}

TEST_F(LockFlowTest, AnUnreadableLockOpensUnlockedAndAsksForANewPin) {
  // One value is not JSON at all; the other parses, but its salt is not base64. Both have to be
  // treated as a lost lock.
  const std::string unreadable[] = {"{not json", R"({"pin":{"salt":"***","hash":"AAAA","ops":2,"mem":33554432}})"};
  for (const std::string& stored : unreadable) {
    SCOPED_TRACE(stored);
    // A root of its own for each value, because the stored settings must be in place before the
    // start.
    RootOverHost fresh;
    fresh.bridge.secrets().set(kSecuritySecret, stored);
    fresh.start();
    ASSERT_EQ(fresh.root->state(), AppRoot::State::Ready);
    EXPECT_FALSE(fresh.root->lockScreen()->isVisible());
    ASSERT_NE(fresh.root->mainView(), nullptr);
    fresh.root->mainView()->handleMenu("settings");
    auto* settings = qobject_cast<SettingsWindow*>(fresh.root->modals().top());
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->pinSection()->lostNotice(), nullptr);
    EXPECT_TRUE(settings->pinSection()->lostNotice()->text().startsWith("The saved PIN lock could not be read"));
    EXPECT_EQ(settings->pinSection()->stateLine()->text(), "Off");
    EXPECT_NE(settings->pinSection()->button("sec.enablePin"), nullptr);
    // With no readable PIN there is none that could unlock the window again, so the command must
    // leave it open.
    fresh.root->mainView()->handleMenu("lock-now");
    EXPECT_FALSE(fresh.root->lock()->locked());
  }
}

TEST_F(LockFlowTest, LockNowWithoutAPinSaysHowToTurnItOn) {
  world.start();
  world.root->mainView()->handleMenu("lock-now");
  EXPECT_FALSE(world.root->lock()->locked());
  // Asserted before back() below, which is undefined on an empty list.
  ASSERT_FALSE(world.root->context()->toasts().toasts().empty());
  EXPECT_EQ(world.root->context()->toasts().toasts().back().text, "PIN lock is off. Turn it on in Settings.");
}

TEST_F(LockFlowTest, TheLockTimeIsSavedAndShownNearest) {
  writeSecuritySettings(world.bridge.secrets(), {.pin = hashPin(kPin), .autoLockSec = 200});
  world.start();
  QTest::keyClicks(screen()->pinField(), kPin);
  QTest::keyClick(screen()->pinField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return world.root->mainView() != nullptr; }));
  world.root->mainView()->handleMenu("settings");
  auto* settings = qobject_cast<SettingsWindow*>(world.root->modals().top());
  ASSERT_NE(settings, nullptr);
  QComboBox* time = settings->pinSection()->lockTime();
  ASSERT_NE(time, nullptr);
  // The stored 200 s is shown as the choice of 300 s.
  EXPECT_EQ(time->currentData().toInt(), 300);
  time->setFocus();
  // Chosen by keyboard as a person would, so the box reports the change itself; Home goes to the
  // first entry.
  QTest::keyClick(time, Qt::Key_Home);  // "Immediately"
  ASSERT_TRUE(waitUntil([&] { return world.root->lock()->settings().autoLockSec == 0; }));
  EXPECT_EQ(readSecuritySettings(world.bridge.secrets()).settings.autoLockSec, 0);
  // The box is asked for again, so this holds even if saving has rebuilt the section.
  EXPECT_EQ(settings->pinSection()->lockTime()->currentData().toInt(), 0);
}

}  // namespace
}  // namespace kn::ui
