/*
 * Drives two real buttons with simulated mouse and key input and checks when the second one's
 * focus is drawn. Each row starts from a click on the first button, runs its own action, and must
 * leave the focus on the second. The filter under test is installed on the application, so it sees
 * the events without being connected to the buttons.
 */
#include "ui/theme/focus_visibility.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "testing/row_name.h"

namespace kn::ui {
namespace {

// What the user does to the second of two buttons, and whether its focus is then drawn.
struct FocusRow {
  const char* name;
  // Gets both buttons because some rows type into the first to move the focus or to set the
  // keyboard state beforehand.
  std::function<void(QPushButton& first, QPushButton& second)> act;
  bool visible;
};

class FocusVisibilityTest : public ::testing::TestWithParam<FocusRow> {};

TEST_P(FocusVisibilityTest, OnlyKeyboardFocusIsDrawn) {
  // A fresh filter per row, so the keyboard state of one row cannot leak into the next.
  FocusVisibility visibility;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QPushButton(QStringLiteral("first"), &window);
  auto* second = new QPushButton(QStringLiteral("second"), &window);
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  QApplication::setActiveWindow(&window);
  // hasFocus is true only in the active window, so the checks below mean nothing before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // A click first: the rows start from pointer input, as a window shown by a click does.
  QTest::mouseClick(first, Qt::LeftButton);
  GetParam().act(*first, *second);
  // focusVisible is also false for a widget without focus, so the rows expecting false would pass
  // for the wrong reason without this.
  ASSERT_TRUE(second->hasFocus());
  EXPECT_EQ(focusVisible(second), GetParam().visible);
  EXPECT_FALSE(focusVisible(first));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FocusVisibilityTest,
    ::testing::Values(FocusRow{"Click", [](QPushButton&, QPushButton& b) { QTest::mouseClick(&b, Qt::LeftButton); },
                               false},
                      FocusRow{"Tab", [](QPushButton& a, QPushButton&) { QTest::keyClick(&a, Qt::Key_Tab); }, true},
                      FocusRow{"ClickThenKey",
                               [](QPushButton&, QPushButton& b) {
                                 QTest::mouseClick(&b, Qt::LeftButton);
                                 // The focus does not move here: the key press itself has to mark
                                 // the button that already holds it.
                                 QTest::keyClick(&b, Qt::Key_A);
                               },
                               true},
                      FocusRow{"ClickThenModifierAlone",
                               [](QPushButton&, QPushButton& b) {
                                 QTest::mouseClick(&b, Qt::LeftButton);
                                 // A modifier alone leaves the pointer state in place, so no ring
                                 // appears.
                                 QTest::keyClick(&b, Qt::Key_Control);
                               },
                               false},
                      FocusRow{"ProgrammaticAfterClick",
                               [](QPushButton&, QPushButton& b) { b.setFocus(Qt::OtherFocusReason); }, false},
                      FocusRow{"ProgrammaticAfterKeys",
                               [](QPushButton& a, QPushButton& b) {
                                 // The key sets the keyboard state while the first button has the
                                 // focus; the later setFocus, whose reason is not Tab, then draws
                                 // the ring because of that state.
                                 QTest::keyClick(&a, Qt::Key_A);
                                 b.setFocus(Qt::OtherFocusReason);
                               },
                               true},
                      FocusRow{"TabThenClickOnItself",
                               [](QPushButton& a, QPushButton& b) {
                                 QTest::keyClick(&a, Qt::Key_Tab);
                                 // The second button already has the focus, so no FocusIn follows;
                                 // the mouse press must clear the ring itself.
                                 QTest::mouseClick(&b, Qt::LeftButton);
                               },
                               false},
                      FocusRow{"TabThenClick",
                               [](QPushButton& a, QPushButton& b) {
                                 QTest::keyClick(&a, Qt::Key_Tab);
                                 // Takes the focus away again, so the last click gives the second
                                 // button a new FocusIn from the pointer, unlike the row above.
                                 QTest::mouseClick(&a, Qt::LeftButton);
                                 QTest::mouseClick(&b, Qt::LeftButton);
                               },
                               false}),
    kn::testing::RowName());

}  // namespace
}  // namespace kn::ui
