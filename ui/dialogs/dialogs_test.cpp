/*
 * Drives the dialogs and the context menu with simulated key presses and mouse clicks and checks
 * what is open, focused and enabled afterwards. DialogTest supplies a shown window with one
 * enabled and one disabled button and a ModalStack over it; the dialogs of a test pile up on that
 * stack. Focus starts on opener, and several tests check that it comes back there. The seconds
 * counter, toast and menu placement tests use no window and call the functions directly.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "i18n/texts.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/context_menu.h"
#include "ui/dialogs/form_dialog.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/prompt_dialog.h"
#include "ui/dialogs/toast_queue.h"
#include "ui/shell/shell_test_support.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    theme.setPreference(ThemePref::Light);
    root.resize(1000, 700);
    auto* layout = new QVBoxLayout(&root);
    opener = new QPushButton("open", &root);
    disabledBefore = new QPushButton("disabled", &root);
    disabledBefore->setEnabled(false);
    layout->addWidget(opener);
    layout->addWidget(disabledBefore);
    root.show();
    QApplication::setActiveWindow(&root);
    opener->setFocus();
    // Focus may arrive only after events are handled, and tests compare later focus with this
    // start, so the constructor waits for it.
    EXPECT_TRUE(waitUntil([&] { return opener->hasFocus(); }));
  }

  // Writes through the pointer when the user confirms, so the flag must outlive the dialog; closes
  // counts the onClose calls of the dialogs opened here.
  ConfirmDialog* askDanger(bool* confirmed) {
    return ConfirmDialog::ask(modals, {.title = "Delete?",
                                       .text = "Gone for good.",
                                       .confirmLabel = "Delete",
                                       .danger = true,
                                       .onConfirm =
                                           [confirmed] {
                                             *confirmed = true;
                                             return QtFuture::makeReadyFuture();
                                           },
                                       .onClose = [this] { ++closes; }});
  }

  i18n::Texts texts;
  Theme theme;
  QWidget root;
  // Built from root, theme and texts, so it must stay declared after them: members are constructed
  // in this order and destroyed in reverse.
  ModalStack modals{&root, theme, texts};
  QPushButton* opener;
  QPushButton* disabledBefore;
  int closes = 0;
};

TEST_F(DialogTest, DangerConfirmFocusesCancelSoEnterCancels) {
  bool confirmed = false;
  ConfirmDialog* dialog = askDanger(&confirmed);
  EXPECT_TRUE(modals.isOpen());
  EXPECT_EQ(QApplication::focusWidget(), dialog->cancelButton());
  // Return goes to the focused Cancel button, so the dialog closes without running onConfirm,
  // while onClose still runs once.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(modals.isOpen());
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST_F(DialogTest, EscapeClosesTheTopDialogAndEverythingBehindIsInertMeanwhile) {
  bool confirmed = false;
  askDanger(&confirmed);
  // Opening a layer disables what lies behind it. Closing has to tell those widgets from the ones
  // that were disabled before, or it would enable disabledBefore too.
  EXPECT_FALSE(opener->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(modals.isOpen());
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(opener->isEnabled());
  // Disabled for its own reasons, it stays so.
  EXPECT_FALSE(disabledBefore->isEnabled());
}

TEST_F(DialogTest, PlainConfirmFocusesConfirmAndClosesEvenWhenConfirmingFails) {
  int runs = 0;
  ConfirmDialog* dialog = ConfirmDialog::ask(
      modals, {.title = "Sure?", .text = "x", .confirmLabel = "Yes", .onConfirm = [&runs] {
                 ++runs;
                 // The action fails through its future and not by throwing. The dialog still has
                 // to close, and it may do so only after events run, hence the wait below.
                 return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("no")));
               }});
  EXPECT_EQ(QApplication::focusWidget(), dialog->confirmButton());
  QTest::keyClick(dialog->confirmButton(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !modals.isOpen(); }));
  EXPECT_EQ(runs, 1);
}

TEST_F(DialogTest, ClosingANestedConfirmationReturnsFocusToTheControlThatOpenedIt) {
  auto* settings = new Modal(modals, "Settings");
  auto* control = new QPushButton("Log out");
  settings->body()->addWidget(control);
  settings->showModal();
  control->setFocus();
  ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
  bool confirmed = false;
  askDanger(&confirmed);
  // The confirmation disables the dialog below it just as that dialog disabled the window. Focus
  // is then restored one layer at a time: first to control, then to opener.
  EXPECT_FALSE(settings->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(settings->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), control);
  EXPECT_TRUE(modals.isOpen());
  settings->closeLayer();
  EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST_F(DialogTest, TabStaysInsideTheDialog) {
  bool confirmed = false;
  ConfirmDialog* dialog = askDanger(&confirmed);
  std::set<QWidget*> visited;
  // Six Tabs over three controls make two full rounds, so the loop also checks that focus wraps
  // round instead of leaving the dialog.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(dialog->isAncestorOf(focused)) << i;
    visited.insert(focused);
  }
  // The close button, Cancel and the confirm button take turns.
  EXPECT_EQ(visited.size(), 3u);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(DialogTest, WhileLockedOnlyLockExemptDialogsAnswerEscape) {
  // The lock holds back Escape for a plain dialog, but closeLayer() still closes it directly,
  // which clears the stack for the exempt one.
  modals.setLockedQuery([] { return true; });
  auto* plain = new Modal(modals, "Plain");
  plain->showModal();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(modals.isOpen());
  plain->closeLayer();
  auto* exempt = new Modal(modals, "Exempt", {.lockExempt = true});
  exempt->showModal();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(modals.isOpen());
}

TEST_F(DialogTest, APressOnTheScrimClosesUnlessTurnedOff) {
  auto* sticky = new Modal(modals, "Sticky", {.dismissOnScrim = false});
  sticky->showModal();
  // (5, 5) in the dialog's own coordinates lies on the scrim near the corner, while the (30, 30)
  // below is relative to the box and so lands inside it.
  QTest::mouseClick(sticky, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(modals.isOpen());
  sticky->closeLayer();
  auto* loose = new Modal(modals, "Loose");
  loose->showModal();
  QTest::mouseClick(loose->box(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_TRUE(modals.isOpen());
  QTest::mouseClick(loose, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(modals.isOpen());
}

TEST_F(DialogTest, APressOnTheScrimSparesTypedText) {
  struct Case {
    const char* name;
    const char* initial;
    const char* typed;
    bool staysOpen;
  };
  // What counts is whether the text differs from the given start: "Work" left alone closes, and
  // "x\b" ends empty again and closes too. The loop below turns \b into a Backspace press.
  const Case cases[] = {{"empty", "", "", false},
                        {"given by the dialog, untouched", "Work", "", false},
                        {"typed", "", "Ideas", true},
                        {"typed then erased", "", "x\b", false}};
  for (const Case& c : cases) {
    PromptDialog* prompt =
        PromptDialog::ask(modals, {.title = "Rename",
                                   .initial = c.initial,
                                   .fieldLabel = "Name",
                                   .confirmLabel = "Done",
                                   .onSubmit = [](const QString&) { return QtFuture::makeReadyFuture(); }});
    for (const char* key = c.typed; *key; ++key) {
      if (*key == '\b') {
        QTest::keyClick(prompt->field(), Qt::Key_Backspace);
      } else {
        QTest::keyClick(prompt->field(), *key);
      }
    }
    QTest::mouseClick(prompt, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(modals.isOpen(), c.staysOpen) << c.name;
    if (c.staysOpen) {
      QTest::keyClick(prompt->field(), Qt::Key_Escape);
      EXPECT_FALSE(modals.isOpen()) << c.name << ": Esc still closes";
    }
    QApplication::processEvents();
  }
}

TEST_F(DialogTest, PromptWaitsForTextSubmitsItTrimmedAndStaysOpenOnFailure) {
  std::vector<QString> submitted;
  bool fail = true;
  PromptDialog* prompt = PromptDialog::ask(
      modals,
      {.title = "New notebook", .fieldLabel = "Name", .confirmLabel = "Done", .onSubmit = [&](const QString& s) {
         submitted.push_back(s);
         return fail ? QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("x")))
                     : QtFuture::makeReadyFuture();
       }});
  EXPECT_EQ(QApplication::focusWidget(), prompt->field());
  EXPECT_FALSE(prompt->confirmButton()->isEnabled());
  // Spaces alone do not count as text, so Return submits nothing. The field later holds three
  // spaces, "Work" and two more spaces, and the callback gets "Work".
  QTest::keyClicks(prompt->field(), "   ");
  QTest::keyClick(prompt->field(), Qt::Key_Return);
  EXPECT_TRUE(submitted.empty());
  QTest::keyClicks(prompt->field(), "Work  ");
  EXPECT_TRUE(prompt->confirmButton()->isEnabled());
  QTest::keyClick(prompt->field(), Qt::Key_Return);
  // The enabled button shows that the failed attempt is over. The field keeps its text, so the
  // next Return sends the same name again, which gives the two entries checked at the end.
  ASSERT_TRUE(waitUntil([&] { return prompt->confirmButton()->isEnabled(); }));
  EXPECT_TRUE(modals.isOpen());
  fail = false;
  QTest::keyClick(prompt->field(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !modals.isOpen(); }));
  EXPECT_EQ(submitted, (std::vector<QString>{"Work", "Work"}));
}

TEST_F(DialogTest, FormShowsTheFailureKeepsItsFieldsAndCannotCloseWhileBusy) {
  // Left unfinished until the busy state has been checked, so the form stays at work for as long
  // as the test needs.
  QPromise<void> pending;
  int submits = 0;
  FormDialog* form = FormDialog::ask(
      modals, {.title = "Sign in",
               .fields = {{.key = "email", .label = "Email"}, {.key = "code", .label = "Code", .optional = true}},
               .confirmLabel = "Continue",
               .onSubmit = [&](const FormValues& values) {
                 ++submits;
                 EXPECT_EQ(values.at("email"), "a@b.c");
                 return pending.future();
               }});
  // The empty email blocks the button; the code field is optional and stays empty throughout.
  EXPECT_FALSE(form->confirmButton()->isEnabled());
  QTest::keyClicks(form->field("email"), "a@b.c");
  EXPECT_TRUE(form->confirmButton()->isEnabled());
  QTest::keyClick(form->field("email"), Qt::Key_Return);
  EXPECT_TRUE(form->busy());
  EXPECT_FALSE(form->field("email")->isEnabled());
  EXPECT_EQ(form->confirmButton()->text(), "Working…");
  form->submit();  // a second request while one runs is dropped
  form->requestClose();
  EXPECT_TRUE(modals.isOpen());
  // The submission settles here with an error: the form becomes usable again, shows the
  // exception's text and restores the button label, and the next typed letter clears the error.
  pending.start();
  pending.setException(std::make_exception_ptr(std::runtime_error("server said no")));
  pending.finish();
  ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(form->errorText(), "server said no");
  EXPECT_EQ(form->field("email")->text(), "a@b.c");
  EXPECT_EQ(form->confirmButton()->text(), "Continue");
  QTest::keyClicks(form->field("email"), "m");
  EXPECT_EQ(form->errorText(), "");
}

// The box is as tall as its wrapped text needs, so no scroll bar shows while the window
// has room; text lengths differ in where their lines break.
TEST_F(DialogTest, ABoxWithRoomShowsAllOfItsWrappedTextWithoutScrolling) {
  // Steps of 3 alternate between even and odd lengths, so wide and normal boxes take turns: 40 is
  // wide, 43 is not. The text is made of five-letter words with a space at every sixth place.
  for (int length = 40; length <= 400; length += 3) {
    SCOPED_TRACE(length);
    QString text;
    for (int i = 0; i < length; ++i) text += i % 6 == 5 ? QChar(' ') : QChar('a' + i % 26);
    auto* dialog = new Modal(modals, "Long", {.wide = length % 2 == 0});
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    dialog->body()->addWidget(label);
    dialog->showModal();
    QApplication::processEvents();
    auto* scroll = dialog->box()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    dialog->closeLayer();
    QApplication::processEvents();
  }
}

// Content that first overflowed and then shrank (an error line replaced by a short one)
// leaves no scroll bar behind once it fits.
TEST_F(DialogTest, AScrollBarGoesOnceTheBodyFitsAgain) {
  QString tall;
  for (int i = 0; i < 3000; ++i) tall += i % 6 == 5 ? QChar(' ') : QChar('a' + i % 26);
  for (int length = 40; length <= 400; length += 3) {
    SCOPED_TRACE(length);
    auto* dialog = new Modal(modals, "Shrinking", {.wide = true});
    auto* label = new QLabel(tall);
    label->setWordWrap(true);
    dialog->body()->addWidget(label);
    dialog->showModal();
    QApplication::processEvents();
    auto* scroll = dialog->box()->findChild<QScrollArea*>();
    // The overflow must be real first; without a visible bar here, its absence below would prove
    // nothing.
    ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
    label->setText(tall.left(length));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    dialog->closeLayer();
    QApplication::processEvents();
  }
}

// Milliseconds are cut down to whole seconds, not rounded: 3500 gives 3, and below 1000 no number
// is shown.
TEST(FormDialog, TheSecondsCounterShowsFromTheFirstWholeSecond) {
  i18n::Texts texts;
  EXPECT_EQ(workingLabel(texts, 0), "Working…");
  EXPECT_EQ(workingLabel(texts, 999), "Working…");
  EXPECT_EQ(workingLabel(texts, 1000), "Working… 1 s");
  EXPECT_EQ(workingLabel(texts, 3500), "Working… 3 s");
}

TEST(ToastQueue, AFourthToastPushesOutTheOldest) {
  ToastQueue queue;
  for (const char* text : {"one", "two", "three", "four"}) queue.show(text);
  ASSERT_EQ(queue.toasts().size(), 3u);
  EXPECT_EQ(queue.toasts().front().text, "two");
  EXPECT_EQ(queue.toasts().back().text, "four");
  EXPECT_EQ(queue.toasts().back().id, 4);
}

TEST(ToastQueue, AnActionRunsOnceAndRemovesItsToast) {
  ToastQueue queue;
  int runs = 0;
  const int id = queue.show("Moved", {.action = ToastAction{"Undo", [&runs] { ++runs; }}});
  queue.runAction(id);
  // The first run removed the toast, so its id no longer matches anything and the second call does
  // nothing.
  queue.runAction(id);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(queue.toasts().empty());
  EXPECT_EQ(toastLifetimeMs({.action = ToastAction{"Undo", {}}}), 8000);
  EXPECT_EQ(toastLifetimeMs({.error = true}), 7000);
  EXPECT_EQ(toastLifetimeMs({}), 3500);
}

TEST(ContextMenu, StaysEightPixelsInsideTheWindow) {
  // The window spans x 100 to 900 and y 50 to 650, so the limits are 892 and 642. The third point
  // lies outside at the top left and is moved to the corner itself, without the 8 pixel margin.
  const QRect window(100, 50, 800, 600);
  EXPECT_EQ(placeMenu({880, 630}, {200, 120}, window), QPoint(892 - 200, 642 - 120));
  EXPECT_EQ(placeMenu({300, 200}, {200, 120}, window), QPoint(300, 200));
  EXPECT_EQ(placeMenu({50, 20}, {200, 120}, window), QPoint(100, 50));
}

TEST_F(DialogTest, ChoosingAMenuItemClosesTheMenuBeforeItRuns) {
  bool closedFirst = false;
  bool closed = false;
  // The action copies the value of closed at the moment it starts, so closedFirst is true only if
  // onClose came earlier. Index 0 is Pin; the rule takes index 1.
  ContextMenu* menu = ContextMenu::open(&root, {10, 10}, theme,
                                        {MenuItem{.label = "Pin", .run = [&] { closedFirst = closed; }},
                                         MenuItem::rule(), MenuItem{.label = "Delete", .danger = true}},
                                        [&] { closed = true; });
  EXPECT_GE(menu->width(), 190);
  menu->choose(0);
  EXPECT_TRUE(closedFirst);
}

// A menu opened with the mouse marks no row until the pointer or a key picks one.
TEST_F(DialogTest, AMenuOpenedByClickMarksNoRowUntilAKeyMoves) {
  QTest::mouseClick(opener, Qt::LeftButton);
  ContextMenu* menu = ContextMenu::open(
      &root, {10, 10}, theme,
      {MenuItem{.label = "By date", .checked = false}, MenuItem{.label = "By title", .checked = true}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  const QList<QAbstractButton*> rows = menu->findChildren<QAbstractButton*>();
  ASSERT_EQ(rows.size(), 2);
  const QColor accent = themeColor(theme.palette().accent);
  // Pixel 3 lies left of the mark and the label, which start at 10 and 30, so its colour shows the
  // row's background and nothing else.
  auto marked = [&](QAbstractButton* row) { return row->grab().toImage().pixelColor(3, row->height() / 2) == accent; };
  EXPECT_FALSE(marked(rows[0]));
  EXPECT_FALSE(marked(rows[1]));
  // Focus was already on the first row, unmarked, so Down moves it to the second and marks that
  // one.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_FALSE(marked(rows[0]));
  EXPECT_TRUE(marked(rows[1]));
  menu->close();
}

}  // namespace
}  // namespace kn::ui
