/*
 * Drives a MainLayout with synthetic key, mouse and resize events and checks the column widths,
 * the separators' commits and the widthsToSave records. Tests call build() first, then read the
 * result through layoutNow(), the pane widgets or a QSignalSpy. A width change passes through two
 * stages: the separator moves the column at once, and the record to save follows after a pause, or
 * immediately on a double click. With nothing saved, the expected widths start from 224 for the
 * sidebar and 300 for the list.
 */
#include "ui/layout/main_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "i18n/texts.h"
#include "testing/row_name.h"
#include "ui/dialogs/icon_button.h"
#include "ui/layout/column_separator.h"
#include "ui/shell/shell_test_support.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

class MainLayoutTest : public ::testing::Test {
 protected:
  // Must run before a test touches layout or the panes, which are null until then. The window is
  // made active because a widget holds keyboard focus only in the active window, and the drawer
  // test waits for that focus.
  void build(int width, SavedWidths saved) {
    layout = std::make_unique<MainLayout>(theme, texts);
    sidebar = new QWidget;
    auto* sideLayout = new QVBoxLayout(sidebar);
    sideRow = new QLineEdit;
    sideLayout->addWidget(sideRow);
    list = new QWidget;
    pane = new QWidget;
    layout->setPanes(sidebar, list, pane);
    layout->setSavedWidths(saved);
    layout->resize(width, 700);
    layout->show();
    QApplication::setActiveWindow(layout.get());
  }

  i18n::Texts texts;
  Theme theme;
  // Declared after texts and theme, so it is destroyed before the two objects it was built with.
  std::unique_ptr<MainLayout> layout;
  QWidget* sidebar = nullptr;
  QLineEdit* sideRow = nullptr;
  QWidget* list = nullptr;
  QWidget* pane = nullptr;
};

// The expected width also decides the number of commits: a row where it equals start must emit
// none.
struct KeyRow {
  const char* name;
  double start;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int expected;
};

class SeparatorKeys : public MainLayoutTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(SeparatorKeys, MoveTheSidebarWithinItsRange) {
  const KeyRow& row = GetParam();
  build(1600, {row.start, std::nullopt});
  // The table's numbers hold only for this maximum, so a different range stops the test here.
  ASSERT_EQ(layout->layoutNow().sideMax, 360);
  ColumnSeparator* separator = layout->sideSeparator();
  QSignalSpy commits(separator, &ColumnSeparator::committed);
  QTest::keyClick(separator, row.key, row.modifiers);
  EXPECT_EQ(layout->layoutNow().side, row.expected);
  EXPECT_EQ(sidebar->width(), row.expected);
  EXPECT_EQ(commits.count(), row.expected == row.start ? 0 : 1);
}

// A plain arrow moves 16, so 224 becomes 240 or 208. With Shift the step is at least 44, since one
// press takes 224 down to 180, and from 330 it is cut off at 360.
INSTANTIATE_TEST_SUITE_P(
    Keys, SeparatorKeys,
    ::testing::Values(KeyRow{"shiftRightStopsAtTheMaximum", 330, Qt::Key_Right, Qt::ShiftModifier, 360},
                      KeyRow{"right", 224, Qt::Key_Right, Qt::NoModifier, 240},
                      KeyRow{"left", 224, Qt::Key_Left, Qt::NoModifier, 208},
                      KeyRow{"shiftLeftStopsAtTheMinimum", 224, Qt::Key_Left, Qt::ShiftModifier, 180},
                      KeyRow{"home", 300, Qt::Key_Home, Qt::NoModifier, 180},
                      KeyRow{"end", 200, Qt::Key_End, Qt::NoModifier, 360},
                      KeyRow{"atTheMaximumNothingChanges", 360, Qt::Key_Right, Qt::NoModifier, 360},
                      KeyRow{"ctrlIsIgnored", 224, Qt::Key_Right, Qt::ControlModifier, 224},
                      KeyRow{"altIsIgnored", 224, Qt::Key_Left, Qt::AltModifier, 224}),
    kn::testing::RowName());

TEST_F(MainLayoutTest, CommitsAreWrittenOnceAfterThePause) {
  build(1600, {});
  QSignalSpy writes(layout.get(), &MainLayout::widthsToSave);
  QTest::keyClick(layout->listSeparator(), Qt::Key_Right);
  QTest::keyClick(layout->listSeparator(), Qt::Key_Right);
  QTest::keyClick(layout->sideSeparator(), Qt::Key_Left);
  // Shown at once, written later as one record.
  EXPECT_EQ(layout->layoutNow().list, 300 + 32);
  EXPECT_EQ(writes.count(), 0);
  // Runs the event loop until the first record arrives, or fails after five seconds.
  ASSERT_TRUE(writes.wait(5000));
  EXPECT_EQ(writes.count(), 1);
  const auto saved = writes.takeFirst().at(0).value<SavedWidths>();
  EXPECT_EQ(saved.listWidth, 332.0);
  // One step of 16 below 224; this commit shares the record with the two from the list separator.
  EXPECT_EQ(saved.sideWidth, 208.0);
}

TEST_F(MainLayoutTest, DraggingStopsAtTheMaximumAndReleasingAtTheStartWritesNothing) {
  build(1600, {});
  ColumnSeparator* separator = layout->listSeparator();
  const int start = layout->layoutNow().list;
  QSignalSpy commits(separator, &ColumnSeparator::committed);
  const QPointF grip(4, 300);
  // Taken once, before the press, so that all offsets count from the same point even if the
  // separator moves during the drag.
  const QPointF startGlobal = separator->mapToGlobal(grip);
  auto send = [&](QEvent::Type type, double dx, Qt::MouseButton button, Qt::MouseButtons held) {
    // In a Qt mouse event, button is the one that changed and held is what is down afterwards, so
    // moves pass NoButton and the release holds nothing.
    QMouseEvent event(type, grip + QPointF(dx, 0), startGlobal + QPointF(dx, 0), button, held, {});
    QApplication::sendEvent(separator, &event);
  };
  send(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, 900, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(layout->layoutNow().list, layout->layoutNow().listMax);
  send(QEvent::MouseMove, 0, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 0, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(layout->layoutNow().list, start);
  EXPECT_EQ(commits.count(), 0);
}

TEST_F(MainLayoutTest, DoubleClickDropsTheSavedWidthAndWritesAtOnce) {
  build(1600, {300, 400});
  QSignalSpy writes(layout.get(), &MainLayout::widthsToSave);
  QTest::keyClick(layout->listSeparator(), Qt::Key_Right);  // pending 416
  QTest::mouseDClick(layout->sideSeparator(), Qt::LeftButton, {}, QPoint(4, 300));
  // There is no wait here: the record must be written while the double click is handled, and it
  // takes the list's pending width along.
  ASSERT_EQ(writes.count(), 1);
  const auto saved = writes.takeFirst().at(0).value<SavedWidths>();
  EXPECT_EQ(saved.sideWidth, std::nullopt);
  EXPECT_EQ(saved.listWidth, 416.0);
  EXPECT_EQ(layout->layoutNow().side, kSideDefault);
}

TEST_F(MainLayoutTest, NarrowWindowsTurnTheSidebarIntoADrawer) {
  build(900, {});
  EXPECT_TRUE(layout->narrow());
  EXPECT_FALSE(sidebar->isVisible());
  layout->setDrawerOpen(true);
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_FALSE(list->isEnabled());
  EXPECT_FALSE(pane->isEnabled());
  // The focus may arrive after setDrawerOpen() returns, so it is waited for instead of checked
  // once.
  EXPECT_TRUE(waitUntil([&] { return sideRow->hasFocus(); }));
  // The key goes to a field inside the sidebar, so Escape must close the drawer from there too.
  QTest::keyClick(sideRow, Qt::Key_Escape);
  EXPECT_FALSE(layout->drawerOpen());
  EXPECT_TRUE(list->isEnabled());
  // Growing wide again closes the drawer for good.
  layout->setDrawerOpen(true);
  // 1200 counts as wide where 900 was narrow, so the sidebar becomes a column again, at 224
  // because nothing was saved.
  layout->resize(1200, 700);
  EXPECT_FALSE(layout->narrow());
  EXPECT_FALSE(layout->drawerOpen());
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_EQ(sidebar->width(), 224);
}

}  // namespace
}  // namespace kn::ui
