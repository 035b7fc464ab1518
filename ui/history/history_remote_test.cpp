// The history of a note in a vault signed in to the loopback cloud server over real HTTP:
// the server's versions join this device's, and a server that fails only adds a warning.

#include <gtest/gtest.h>

#include <QThreadPool>

#include "bridge/timer_queue.h"
#include "core/crypto/test_support.h"
#include "sync/accounts/account_test_support.h"
#include "testing/test_host.h"
#include "ui/account/account_screens_test_support.h"
#include "ui/history/history_dialog.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

// The vault is booted first, then signed up, and the app is built last, so the dialogs opened here
// find an account that is already signed in.
class HistoryRemoteTest : public testing::AccountScreensTest {
 protected:
  HistoryRemoteTest() {
    root.resize(1000, 700);
    bootVault();
    services->accounts->signUp("ann@example.com", "pass one");
    makeApp();
  }
  // Advancing the manual clock by zero runs the work already due, so the sync happens inside this
  // call. A failed ASSERT_TRUE leaves just this helper, not the test that called it, and prints
  // the error from the sync status.
  void sync() {
    services->sync->syncNow();
    timers.advance(0);
    ASSERT_TRUE(services->store->listPendingIds().empty()) << services->sync->status().error.value_or("");
  }
  // Text one is kept here and on the server, text two only on the server: the second edit
  // follows the first too closely for a revision of its own.
  core::ItemId noteEditedTwiceWithSyncs() {
    // Each edit is synced before the next, so the server receives "text two" before "text twe"
    // takes its place. At the end "text twe" is the current text, this device holds one revision
    // and the server can offer both earlier texts.
    core::Repository& repo = *services->repo;
    const core::ItemId id = repo.createNote({.title = "Plan", .body = "text one"}).id;
    sync();
    repo.updateNote(id, {.body = std::string("text two")});
    sync();
    repo.updateNote(id, {.body = std::string("text twe")});
    sync();
    EXPECT_EQ(services->store->listRevisions(id).size(), 1u);
    return id;
  }
  // Returns once the dialog has left Loading or the wait has given up. The pointer comes back in
  // both cases, so the tests assert the state before they read the versions.
  HistoryDialog* openAndWait(const core::ItemId& id) {
    HistoryDialog* dialog = HistoryDialog::open(*app, modals, id);
    EXPECT_TRUE(waitUntil([&] { return dialog->state() != HistoryDialog::State::Loading; }));
    return dialog;
  }
};

TEST_F(HistoryRemoteTest, TheServersVersionsJoinThisDevicesOnceEach) {
  HistoryDialog* dialog = openAndWait(noteEditedTwiceWithSyncs());
  ASSERT_EQ(dialog->state(), HistoryDialog::State::Versions);
  EXPECT_EQ(dialog->remoteAlertText(), "");
  std::vector<std::pair<std::string, VersionSource>> listed;
  for (const NoteVersion& version : dialog->versions()) listed.emplace_back(version.body, version.source);
  // The current "text twe" is left out, and the server's copy of "text one" gives way to the local
  // revision, so that entry is Local.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, VersionSource>>{{"text two", VersionSource::Cloud},
                                                                        {"text one", VersionSource::Local}}));
  ASSERT_EQ(dialog->versionButtons().size(), 2u);
  EXPECT_TRUE(dialog->versionButtons()[0]->text().contains("From Kestrelnote Cloud"));
  EXPECT_TRUE(dialog->versionButtons()[1]->text().contains("Saved on this computer"));
}

TEST_F(HistoryRemoteTest, AServerThatFailsOnlyAddsAWarning) {
  const core::ItemId id = noteEditedTwiceWithSyncs();
  // Added after the edits have synced, so the local revision exists and the failure meets the
  // dialog's own request.
  world.server->addFault({.method = "GET", .path = "/v1/history/", .status = 503, .times = -1});
  HistoryDialog* dialog = openAndWait(id);
  ASSERT_EQ(dialog->state(), HistoryDialog::State::Versions);
  const QString alert = dialog->remoteAlertText();
  // The fixed wording around the brackets is compared; the reason inside them is left open.
  EXPECT_TRUE(alert.startsWith("Versions from the server could not be loaded (")) << alert.toStdString();
  EXPECT_TRUE(alert.endsWith("). The versions saved on this computer are shown.")) << alert.toStdString();
  ASSERT_EQ(dialog->versions().size(), 1u);
  EXPECT_EQ(dialog->versions()[0].body, "text one");
  EXPECT_EQ(dialog->versions()[0].source, VersionSource::Local);
}

// A vault connected to Dropbox keeps history only here, and the dialog says so.
TEST(HistoryDropboxTest, ListsOnlyThisDevicesVersionsWithANote) {
  sync::test::CloudWorld world;
  sync::test::Device device(world);
  ASSERT_EQ(device.manager->startDropbox(), sync::DropboxStep::Create);
  device.manager->finishDropbox("vault password");
  const core::ItemId id = device.repo->createNote({.title = "Plan", .body = "text one"}).id;
  device.repo->updateNote(id, {.body = std::string("text two")});
  device.syncOnce();
  // Closed before the services below boot on the same bridge, so the vault is not held open twice.
  device.close();

  // The same vault as the application opens it next.
  bridge::ManualTimerQueue timers;
  std::unique_ptr<AppServices> services =
      bootServices(device.bridge, {}, {.timers = &timers, .kdf = core::test::kFastKdf});
  i18n::Texts texts;
  Theme theme;
  theme.setPreference(ThemePref::Light);
  QWidget root;
  root.resize(1000, 700);
  root.show();
  ModalStack modals{&root, theme, texts};
  auto app = std::make_unique<AppContext>(*services, texts, theme, UiPrefs{});
  ASSERT_EQ(app->account().kind, sync::AccountKind::Dropbox);
  HistoryDialog* dialog = HistoryDialog::open(*app, modals, id);
  ASSERT_TRUE(waitUntil([&] { return dialog->state() != HistoryDialog::State::Loading; }));
  EXPECT_EQ(dialog->state(), HistoryDialog::State::Versions);
  EXPECT_TRUE(dialog->showsDropboxNote());
  // Having no server versions is normal for this account and must not read as a failed load.
  EXPECT_EQ(dialog->remoteAlertText(), "");
  ASSERT_EQ(dialog->versions().size(), 1u);
  EXPECT_EQ(dialog->versions()[0].body, "text one");
  EXPECT_EQ(dialog->versions()[0].source, VersionSource::Local);
  // Taken down from the top: the dialog closes, the pool finishes its jobs, and the context goes
  // before the services it was built on.
  dialog->closeLayer();
  workPool()->waitForDone();
  app.reset();
  services.reset();
}

}  // namespace
}  // namespace kn::ui
