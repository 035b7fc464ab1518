/*
 * Walks a real widget through showing, minimising, restoring and hiding, and records each reported
 * flag in a vector. The steps run in order on the same window, so each starts from the state the
 * one before left.
 */
#include "ui/shell/foreground_tracker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <vector>

namespace kn::ui {
namespace {

TEST(ForegroundTracker, ReportsAtOnceAndAtEveryChangeOfVisibility) {
  QWidget window;
  std::vector<bool> reports;
  auto tracker = std::make_unique<ForegroundTracker>(&window, [&](bool foreground) { reports.push_back(foreground); });
  EXPECT_EQ(reports, std::vector<bool>{false}) << "a window not shown yet is not seen";

  struct Step {
    const char* what;
    std::function<void()> run;
    bool expected;
  };
  const std::vector<Step> steps = {
      {"shown", [&] { window.show(); }, true},
      {"minimised", [&] { window.setWindowState(Qt::WindowMinimized); }, false},
      {"restored", [&] { window.setWindowState(Qt::WindowNoState); }, true},
      {"hidden", [&] { window.hide(); }, false},
      {"shown again", [&] { window.show(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    reports.clear();
    step.run();
    QApplication::processEvents();
    ASSERT_FALSE(reports.empty());
    // Only the last report counts, since one step can raise several events, such as a show
    // followed by an activation.
    EXPECT_EQ(reports.back(), step.expected);
  }

  // Activation tells again, so a scheduler that missed a change hears of it.
  reports.clear();
  // Sent by hand, so the test does not depend on the platform giving the window focus; the window
  // is still shown, hence one true.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&window, &activate);
  EXPECT_EQ(reports, std::vector<bool>{true});

  // Destroying the tracker removes its filter, so the hide below reaches no callback.
  tracker.reset();
  reports.clear();
  window.hide();
  EXPECT_TRUE(reports.empty()) << "a tracker gone reports nothing";
}

}  // namespace
}  // namespace kn::ui
