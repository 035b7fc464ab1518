/*
 * Checks the window's title, minimum and size against given screens, and that bringToFront
 * restores it. The sized cases need a platform that offers screens of exactly those sizes, and
 * fail when none matches.
 */
#include "host/shell/main_window.h"
#include "testing/row_name.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <ostream>

namespace kn::host {
namespace {

const QScreen* screenOfSize(QSize size) {
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().size() == size) return screen;
  return nullptr;
}

struct ScreenRow {
  const char* name;
  QSize screen;
  QSize window;
  QSize minimum;
};

void PrintTo(const ScreenRow& row, std::ostream* os) { *os << row.name; }

class MainWindowSizeTest : public ::testing::TestWithParam<ScreenRow> {};

TEST_P(MainWindowSizeTest, FitsTheScreen) {
  const ScreenRow& row = GetParam();
  const QScreen* screen = screenOfSize(row.screen);
  ASSERT_NE(screen, nullptr);

  MainWindow window(screen);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrelnote"));
  EXPECT_EQ(window.minimumSize(), row.minimum);
  EXPECT_EQ(window.size(), row.window);
  // Showing must not change the size, so it is compared a second time.
  window.show();
  EXPECT_EQ(window.size(), row.window);
}

// On the 800x600 screen the usual 820x520 minimum is too wide, so minimum and size are both
// 784x520.
INSTANTIATE_TEST_SUITE_P(Screens, MainWindowSizeTest,
                         ::testing::Values(ScreenRow{"Laptop", {1280, 800}, {1180, 706}, {820, 520}},
                                           ScreenRow{"Tiny", {800, 600}, {784, 520}, {784, 520}}),
                         kn::testing::RowName());

TEST(MainWindowTest, WithoutScreenUsesDefaults) {
  MainWindow window(nullptr);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrelnote"));
  EXPECT_EQ(window.minimumSize(), QSize(820, 520));
  EXPECT_EQ(window.size(), QSize(1180, 760));
}

TEST(MainWindowTest, BringToFrontRestoresAndShows) {
  MainWindow window(QGuiApplication::primaryScreen());
  window.showMaximized();
  // Minimising a maximised window keeps both states, so the checks below can tell that only the
  // minimised one is cleared.
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  window.bringToFront();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isMaximized());
  EXPECT_TRUE(window.isVisible());

  // A hidden window must come back as well, not just a minimised one.
  window.hide();
  window.bringToFront();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace kn::host
