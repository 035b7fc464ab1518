#include "ui/shell/vault_lock_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <future>
#include <thread>

#include "host/lib/vault_lock.h"
#include "i18n/texts.h"
#include "ui/shell/app_root.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

VaultLockAttempt lockAttempt(const std::filesystem::path& dataDir) {
  return [dataDir]() -> std::shared_ptr<void> { return host::VaultLock::tryAcquire(dataDir); };
}

bool showsWaiting(const AppRoot& root) {
  const QString waiting = QString::fromStdString(i18n::t(i18n::Language::En, "app.vaultBusy"));
  for (const QLabel* label : root.findChildren<QLabel*>())
    if (label->text() == waiting) return true;
  return false;
}

// The tool (here: this test) holds the lock while the app starts: the app shows the
// waiting line instead of failing, starts once the lock is free, and then holds it.
TEST(VaultLockWait, TheAppWaitsForTheToolThenStartsAndHoldsTheLock) {
  kn::testing::TestHost host;
  host.boot();
  const std::filesystem::path dataDir = host.host.config().dataDir;
  auto tool = host::VaultLock::tryAcquire(dataDir);
  ASSERT_TRUE(tool);

  auto root = std::make_unique<AppRoot>(host.bridge, RootOptions{.lockVault = lockAttempt(dataDir)});
  root->resize(1000, 700);
  root->show();
  root->start();
  ASSERT_TRUE(waitUntil([&] { return showsWaiting(*root); }));
  EXPECT_EQ(root->state(), AppRoot::State::Loading);

  tool.reset();
  ASSERT_TRUE(waitUntil([&] { return root->state() != AppRoot::State::Loading; }));
  ASSERT_EQ(root->state(), AppRoot::State::Ready);
  EXPECT_FALSE(host::VaultLock::tryAcquire(dataDir)) << "the app does not hold the lock";

  root.reset();
  EXPECT_TRUE(host::VaultLock::tryAcquire(dataDir)) << "the app kept the lock after it went";
}

// Closing the window while the app waits ends the wait rather than hanging on it.
TEST(VaultLockWait, AStopEndsTheWaitWithoutTheLock) {
  kn::testing::TestHost host;
  host.boot();
  const std::filesystem::path dataDir = host.host.config().dataDir;
  auto tool = host::VaultLock::tryAcquire(dataDir);
  ASSERT_TRUE(tool);

  std::stop_source stop;
  std::promise<void> told;
  std::promise<std::shared_ptr<void>> result;
  std::thread waiter([&] {
    result.set_value(waitForVaultLock(
        lockAttempt(dataDir), [&] { told.set_value(); }, stop.get_token(), std::chrono::hours(1)));
  });
  told.get_future().wait();
  stop.request_stop();
  EXPECT_EQ(result.get_future().get(), nullptr);
  waiter.join();

  // A root going away while it waits stops its start the same way, and takes no lock
  // after it has gone.
  auto root = std::make_unique<AppRoot>(host.bridge, RootOptions{.lockVault = lockAttempt(dataDir)});
  root->start();
  ASSERT_TRUE(waitUntil([&] { return showsWaiting(*root); }));
  root.reset();
  tool.reset();
  EXPECT_TRUE(host::VaultLock::tryAcquire(dataDir));
}

}  // namespace
}  // namespace kn::ui
