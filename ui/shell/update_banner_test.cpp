/*
 * Runs the banner inside a whole app whose update address points at a loopback server. The server
 * counts requests, so the tests can tell a check that was held back from one that found nothing.
 * Answers and recorded times arrive through the event loop, hence the waits before values are
 * read.
 */
#include "ui/shell/update_banner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include "testing/loopback_server.h"
#include "ui/shell/build_settings.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::RootOverHost;
using testing::waitUntil;

// The maker's site as far as the check sees it: the latest-version document, and only
// for the request the app makes.
class UpdateSite {
 public:
  UpdateSite() {
    server_.server().Get("/desktop/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
      // Counted before the header is looked at, so a refused request shows in the count too.
      ++requests_;
      if (request.get_header_value("User-Agent") != "Mozilla/5.0 (compatible)") {
        response.status = 403;
        return;
      }
      response.set_content(document_, "application/json");
    });
    server_.start();
  }
  void publish(const std::string& version) {
    // The windows entry carries 9.9.9 as a decoy: a banner that read it would fail the text and
    // page expectations. Call this before the request that should see it.
    document_ = R"({"schema":1,"windows":{"version":"9.9.9","page":"https://)" + siteHost() +
                R"(/win"},"linux":{"version":")" + version + R"(","page":"https://)" + siteHost() +
                R"(/download/linux"}})";
  }
  std::string url() const { return server_.url("/desktop/latest.json"); }
  int requests() const { return requests_; }

 private:
  kn::testing::LoopbackServer server_;
  std::string document_ = "{}";
  // Raised on the server's thread while the test's thread reads it.
  std::atomic<int> requests_{0};
};

// Looked up afresh for each use, because a restart replaces the root and its banner.
UpdateBanner* bannerOf(RootOverHost& world) { return world.root->mainView()->findChild<UpdateBanner*>(); }

TEST(UpdateBanner, OffersANewerVersionOpensItsPageAndLaterPutsItOff) {
  UpdateSite site;
  site.publish("0.3.0");
  RootOverHost world([&](host::HostConfig& config) { config.updateUrl = site.url(); });
  world.start();
  ASSERT_EQ(world.root->state(), AppRoot::State::Ready);
  UpdateBanner* banner = bannerOf(world);
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
  EXPECT_EQ(banner->textLine()->text(), "Kestrelnote 0.3.0 is available");
  EXPECT_EQ(banner->x(), 16);
  // QRect::bottom() is y + height - 1, hence the 1: in a view 700 high it is 641, and 642 = 700 -
  // 58.
  EXPECT_EQ(banner->geometry().bottom() + 1, world.root->mainView()->height() - 58);
  EXPECT_LE(banner->width(), 270);

  QTest::mouseClick(banner->downloadButton(), Qt::LeftButton);
  const auto opened = world.recorder.argsOf("open_external");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.back().value("url", ""), "https://" + siteHost() + "/download/linux");

  QTest::mouseClick(banner->laterButton(), Qt::LeftButton);
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(world.root->context()->prefs().updateDismissed, "0.3.0");
  // Neither opening the page nor putting it off may cause another request.
  EXPECT_EQ(site.requests(), 1);
}

TEST(UpdateBanner, AsksOnceADayAcrossRestartsAndShowsAgainForANewerVersion) {
  UpdateSite site;
  site.publish("0.3.0");
  RootOverHost world([&](host::HostConfig& config) { config.updateUrl = site.url(); });
  // Stored before the start, so the very first offer already counts as put off.
  world.bridge.secrets().set(kUiPrefsSecret, R"({"updateDismissed":"0.3.0"})");
  world.start();
  // The request is counted on the server before the recorded time is sure to have reached the
  // preferences, so both are waited for.
  ASSERT_TRUE(waitUntil([&] { return site.requests() == 1 && world.root->context()->prefs().updateCheckedAt; }));
  QApplication::processEvents();
  EXPECT_FALSE(bannerOf(world)->isVisible());  // put off before
  // The recorded time must be stored before the root goes, or the second start could not know that
  // today's check was made.
  world.root->context()->waitForWrites();

  // A second start within the day asks nothing.
  world.root.reset();
  site.publish("0.3.1");
  world.start();
  QApplication::processEvents();
  EXPECT_EQ(site.requests(), 1);

  // A day later 0.3.1 shows although 0.3.0 was put off.
  UiPrefs dayOld = world.root->context()->prefs();
  // 24 x 60 x 60 x 1000 = 86400000 ms, a full day back.
  dayOld.updateCheckedAt = *dayOld.updateCheckedAt - 86400000;
  world.root->context()->setPrefs(dayOld);
  bannerOf(world)->check();
  ASSERT_TRUE(waitUntil([&] { return bannerOf(world)->isVisible(); }));
  EXPECT_EQ(bannerOf(world)->textLine()->text(), "Kestrelnote 0.3.1 is available");
  EXPECT_EQ(site.requests(), 2);
}

// The request loads libcurl, which would hold up the window's first paint.
TEST(UpdateBanner, TheFirstCheckWaitsForTheViewsFirstPaint) {
  UpdateSite site;
  site.publish("0.3.0");
  RootOverHost world([&](host::HostConfig& config) { config.updateUrl = site.url(); });
  world.start();
  // The app's own banner uses up the first request. The time is then moved back a day, so that the
  // daily gate cannot be what keeps the second banner quiet.
  ASSERT_TRUE(waitUntil([&] { return site.requests() == 1 && world.root->context()->prefs().updateCheckedAt; }));
  UiPrefs dayOld = world.root->context()->prefs();
  dayOld.updateCheckedAt = *dayOld.updateCheckedAt - 86400000;
  world.root->context()->setPrefs(dayOld);

  // Declared after `world`, so the view and its banner are destroyed before the context they refer
  // to.
  QWidget view;
  view.resize(800, 600);
  new UpdateBanner(*world.root->context(), &view);
  // The event loop runs, but a view that is not shown gets no paint.
  QTest::qWait(300);
  EXPECT_EQ(site.requests(), 1) << "asked before the view painted";
  view.show();
  EXPECT_TRUE(waitUntil([&] { return site.requests() == 2; }));
}

TEST(UpdateBanner, TurningTheCheckOffHidesItAndAsksNothing) {
  UpdateSite site;
  site.publish("1.0.0");
  RootOverHost world([&](host::HostConfig& config) { config.updateUrl = site.url(); });
  world.bridge.secrets().set(kUiPrefsSecret, R"({"checkUpdates":false})");
  world.start();
  QApplication::processEvents();
  EXPECT_EQ(site.requests(), 0);
  EXPECT_FALSE(bannerOf(world)->isVisible());

  UiPrefs on = world.root->context()->prefs();
  on.checkUpdates = true;
  world.root->context()->setPrefs(on);
  // No tick or paint is needed here: turning the setting on checks at once.
  ASSERT_TRUE(waitUntil([&] { return bannerOf(world)->isVisible(); }));
  UiPrefs off = world.root->context()->prefs();
  off.checkUpdates = false;
  world.root->context()->setPrefs(off);
  EXPECT_FALSE(bannerOf(world)->isVisible());
  // The one request is from turning it on; turning it off hides the card without asking.
  EXPECT_EQ(site.requests(), 1);
}

}  // namespace
}  // namespace kn::ui
