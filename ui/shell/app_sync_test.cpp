// The window over a vault that syncs: start-up with and without an account against the
// in-process cloud server over real HTTP, the sidebar foot, the menu's Sync Now, the quiet
// period after an edit and the window's visibility. The scheduler runs on a timer queue
// the tests move by hand, so each run happens exactly when a test lets it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>

#include <filesystem>
#include <fstream>

#include "core/crypto/test_support.h"
#include "core/crypto/vault_keys.h"
#include "core/crypto/vault_master_key.h"
#include "core/model/note_body.h"
#include "host/files/file_commands.h"
#include "sync/accounts/account_test_support.h"
#include "sync/scheduler/sync_texts.h"
#include "testing/test_host.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/spell_checker.h"
#include "ui/list/note_list.h"
#include "ui/note/note_pane.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/main_view.h"
#include "ui/shell/note_empty_state.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/sidebar/sidebar.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "pass one";
constexpr std::int64_t kDay = 86400000;

class AppSyncTest : public ::testing::Test {
 protected:
  AppSyncTest() { theme.setPreference(ThemePref::Light); }
  ~AppSyncTest() override { closeWindow(); }

  host::HostConfig hostConfig() {
    host::HostConfig config = kn::testing::testHostConfig(dir.path());
    config.apiUrl = world.server->baseUrl();
    return config;
  }

  void boot() { services = bootServices(bridge, {}, {.timers = &timers, .kdf = core::test::kFastKdf}); }
  // Signs up on a first start, so the next start finds the account's record.
  void bootWithAccount() {
    boot();
    services->accounts->signUp(kEmail, kPassword);
    services.reset();
    boot();
  }
  void openWindow() {
    app = std::make_unique<AppContext>(*services, texts, theme, UiPrefs{});
    app->setSpellCheckerLoader([]() -> std::unique_ptr<SpellChecker> { return nullptr; });
    view = std::make_unique<MainView>(*app, modals, &root);
    view->resize(root.size());
  }
  void closeWindow() {
    view.reset();
    workPool()->waitForDone();
    app.reset();
    services.reset();
  }

  // Lets the runs and timers that fell due happen, on this thread.
  void runDue() { timers.advance(0); }
  sync::SyncPhase phase() { return services->sync->status().phase; }
  QString footText() { return view->sidebar()->syncText(); }
  std::size_t pending() { return services->store->listPendingIds().size(); }
  bool pushedSinceMark() {
    const std::vector<std::string> requests = server.requests();
    return std::find(requests.begin() + static_cast<std::ptrdiff_t>(mark_), requests.end(), "POST /v1/push") !=
           requests.end();
  }
  void markRequests() { mark_ = server.requests().size(); }

  sync::test::CloudWorld world;
  kn::testing::CloudServer& server = *world.server;
  kn::testing::TempDir dir;
  host::Host host{hostConfig()};
  bridge::HostBridge bridge{host.commands(), nullptr, host.config().dataDir.string()};
  bridge::ManualTimerQueue timers;
  std::unique_ptr<AppServices> services;
  i18n::Texts texts;
  Theme theme;
  QWidget root;
  ModalStack modals{&root, theme, texts};
  std::unique_ptr<AppContext> app;
  std::unique_ptr<MainView> view;

 private:
  std::size_t mark_ = 0;
};

TEST_F(AppSyncTest, WithoutAnAccountNothingSyncsAndTheFootIsLocal) {
  boot();
  openWindow();
  root.show();
  EXPECT_FALSE(services->sync->active());
  EXPECT_EQ(footText(), app->t("sync.local"));
  EXPECT_TRUE(view->sidebar()->syncButton()->isHidden());

  services->repo->createNote({.title = "local"});
  app->bump();
  view->handleMenu("sync");
  workPool()->waitForDone();
  QApplication::processEvents();
  EXPECT_EQ(timers.pending(), 0u) << "no quiet period, interval or run is armed";
  EXPECT_EQ(phase(), sync::SyncPhase::Off);
  EXPECT_EQ(footText(), app->t("sync.local"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppSyncTest, WithAnAccountTheFootShowsTheFirstRunThenWhenItSynced) {
  bootWithAccount();
  openWindow();
  root.show();
  ASSERT_TRUE(services->sync->active());
  EXPECT_TRUE(app->hasAccount());
  EXPECT_EQ(footText(), "Syncing…");
  IconButton* button = view->sidebar()->syncButton();
  EXPECT_FALSE(button->isHidden());
  EXPECT_FALSE(button->isEnabled()) << "disabled while syncing";
  EXPECT_EQ(button->accessibleName(), "Sync now");
  EXPECT_TRUE(waitUntil([&] { return view->emptyState()->shown() == EmptyPane::FirstSync; }))
      << "an empty vault waits for the account's notes";
  EXPECT_TRUE(waitUntil([&] { return view->noteList()->emptyStateTitle() == app->t("welcome.loading"); }));

  runDue();
  ASSERT_TRUE(waitUntil([&] { return app->syncStatus().phase == sync::SyncPhase::Idle; }))
      << services->sync->status().error.value_or("");
  EXPECT_TRUE(footText().startsWith("Synced ")) << footText().toStdString();
  EXPECT_EQ(footText().toStdString(),
            sync::syncStatusText(app->syncStatus(), i18n::Language::En, services->repo->now()));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(waitUntil([&] { return view->emptyState()->shown() == EmptyPane::Welcome; }));
  EXPECT_EQ(view->noteList()->emptyStateTitle(), app->t("list.emptyAll"));

  texts.setLanguage(i18n::Language::Ru);
  EXPECT_TRUE(footText().startsWith("Синхронизировано ")) << footText().toStdString();
  EXPECT_EQ(button->accessibleName(), "Синхронизировать");
}

// Ctrl+R is the menu's Sync Now, which arrives as the host's `menu` event.
TEST_F(AppSyncTest, SyncNowFromTheMenuAndTheButtonPushesWhatIsPending) {
  bootWithAccount();
  openWindow();
  runDue();
  ASSERT_EQ(phase(), sync::SyncPhase::Idle);

  struct Case {
    const char* how;
    std::function<void()> ask;
  };
  const std::vector<Case> cases = {
      {"menu", [&] { host.commands().publish("menu", "sync"); }},
      {"button", [&] { view->sidebar()->syncButton()->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    services->repo->createNote({.title = std::string("sent by ") + c.how});
    ASSERT_EQ(pending(), 1u);
    markRequests();
    c.ask();
    ASSERT_TRUE(waitUntil([&] { return phase() == sync::SyncPhase::Syncing; }));
    ASSERT_TRUE(waitUntil([&] { return !view->sidebar()->syncButton()->isEnabled(); }));
    runDue();
    EXPECT_EQ(phase(), sync::SyncPhase::Idle) << services->sync->status().error.value_or("");
    EXPECT_EQ(pending(), 0u);
    EXPECT_TRUE(pushedSinceMark());
    ASSERT_TRUE(waitUntil([&] { return view->sidebar()->syncButton()->isEnabled(); }));
  }
}

TEST_F(AppSyncTest, AnEditIsSentOnceTheQuietPeriodHasPassed) {
  bootWithAccount();
  openWindow();
  runDue();
  ASSERT_EQ(phase(), sync::SyncPhase::Idle);

  services->repo->createNote({.title = "typed"});
  markRequests();
  app->bump();
  // The scheduler hears of the change off the interface thread.
  ASSERT_TRUE(waitUntil([&] { return timers.pending() == 1; }));
  timers.advance(sync::defaultDebounceMs - 1);
  EXPECT_EQ(pending(), 1u);
  EXPECT_FALSE(pushedSinceMark());
  timers.advance(1);
  EXPECT_EQ(pending(), 0u) << services->sync->status().error.value_or("");
  EXPECT_TRUE(pushedSinceMark());
}

// Without the window in the foreground the interval never arms; showing it syncs at once.
TEST_F(AppSyncTest, TheWindowsVisibilityStartsAndStopsTheInterval) {
  bootWithAccount();
  openWindow();
  runDue();
  ASSERT_EQ(timers.pending(), 0u);

  root.show();
  ASSERT_EQ(phase(), sync::SyncPhase::Syncing) << "back in the foreground: a run at once";
  runDue();
  EXPECT_EQ(phase(), sync::SyncPhase::Idle);
  EXPECT_EQ(timers.pending(), 1u) << "the interval";
  const std::size_t before = server.requests().size();
  timers.advance(sync::defaultIntervalMs - 1);
  EXPECT_EQ(server.requests().size(), before);
  timers.advance(1);
  EXPECT_GT(server.requests().size(), before) << "the interval's run";
  EXPECT_EQ(timers.pending(), 1u) << "armed again";

  root.hide();
  EXPECT_EQ(timers.pending(), 0u);
  root.show();
  runDue();
  view.reset();
  app.reset();
  EXPECT_EQ(timers.pending(), 0u) << "the window's end is the end of the foreground";
}

// At the narrowest sidebar a longer status still fits: no run of text that cannot break
// is wider than the line, and the line grows to hold every row of the text.
TEST_F(AppSyncTest, TheSyncLineFitsTheNarrowestSidebar) {
  bootWithAccount();
  openWindow();
  runDue();
  texts.setLanguage(i18n::Language::Ru);
  Sidebar narrow(*app, modals, &root);
  narrow.resize(180, 500);
  root.show();
  runDue();  // the run that showing the window asks for
  auto* label = narrow.findChild<QLabel*>("syncText");
  auto* line = narrow.findChild<QWidget*>("syncLine");
  ASSERT_TRUE(label && line);
  ASSERT_TRUE(waitUntil([&] { return label->width() > 0 && narrow.syncText().startsWith("Синхронизировано"); }));
  const int oneLine = line->minimumHeight();

  for (int i = 0; i < 3; ++i) services->repo->createNote({.title = "unsent"});
  services->sync->refreshPending();
  ASSERT_TRUE(waitUntil([&] { return narrow.syncText().contains(": 3"); })) << narrow.syncText().toStdString();
  QApplication::processEvents();
  const QFontMetrics metrics = label->fontMetrics();
  for (const QString& run :
       label->text().split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]+")), Qt::SkipEmptyParts))
    EXPECT_LE(metrics.horizontalAdvance(run), label->width()) << run.toStdString();
  EXPECT_GE(line->minimumHeight(), label->heightForWidth(label->width()));
  EXPECT_GT(line->minimumHeight(), oneLine);
}

// Overlapping edits from another device of the account: the window tells of the copy,
// which carries the mark of the window's language.
TEST_F(AppSyncTest, AConflictCopyIsToldInTheWindowsLanguage) {
  bootWithAccount();
  openWindow();
  runDue();
  const core::ItemId id = services->repo->createNote({.title = "Plan", .body = "one\ntwo\nthree"}).id;
  services->sync->syncNow();
  runDue();
  sync::test::Device other{world};
  other.manager->signIn({kEmail, kPassword});
  other.syncOnce();
  other.repo->updateNote(id, {.body = "one\nedited there\nthree"});
  other.syncOnce();

  services->repo->updateNote(id, {.body = "one\nedited here\nthree"});
  texts.setLanguage(i18n::Language::Ru);
  services->setLanguage(i18n::Language::Ru);
  services->sync->syncNow();
  runDue();
  const QString told = app->t("conflict.toast", {{"mark", "(конфликт)"}});
  EXPECT_TRUE(waitUntil([&] {
    const auto& shown = app->toasts().toasts();
    return std::any_of(shown.begin(), shown.end(), [&](const Toast& toast) { return toast.text == told; });
  })) << told.toStdString();
  std::vector<std::string> titles;
  for (const core::NoteSummary& note : services->repo->listNotes()) titles.push_back(note.title);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Plan (конфликт)"), titles.end());
}

// A file that saves into a chosen path, standing in for the native dialog.
class SaveInto final : public host::FileDialogs {
 public:
  explicit SaveInto(std::filesystem::path target) : target_(std::move(target)) {}
  std::vector<std::filesystem::path> openFiles(const host::FileFilter*, bool) override { return {}; }
  std::optional<std::filesystem::path> saveFile(const std::string&) override { return target_; }

 private:
  std::filesystem::path target_;
};

// The account has the attachment but this device has lost its bytes: saving it fetches them.
TEST_F(AppSyncTest, SavingAnAttachmentNotOnThisDeviceFetchesItsBytes) {
  const std::filesystem::path target = dir.path() / "saved.txt";
  SaveInto dialogs(target);
  host::registerFileDialogCommands(host.commands(), host.state().attachments, host.state().imports, dialogs);
  bootWithAccount();
  openWindow();
  root.show();
  const std::string text = "bytes from the account";
  const core::Item file = services->repo->addAttachment(core::test::bytesOf(text), {"text/plain", "a.txt"});
  const core::ItemId note = services->repo->createNote({.title = "With a file", .body = core::attachmentLink(file)}).id;
  services->sync->syncNow();
  runDue();
  ASSERT_EQ(pending(), 0u) << services->sync->status().error.value_or("");
  bridge.blobs().remove(file.blobId);
  ASSERT_FALSE(services->repo->getAttachmentData(file.id)->data);

  view->openNote(note);
  QPushButton* pill = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QPushButton* button : view->notePane()->findChildren<QPushButton*>())
      if (button->text().startsWith("a.txt") && button->isVisibleTo(view.get())) pill = button;
    return pill != nullptr;
  }));
  pill->click();
  const QString saved = app->t("ed.saved");
  ASSERT_TRUE(waitUntil([&] {
    const auto& shown = app->toasts().toasts();
    return std::any_of(shown.begin(), shown.end(), [&](const Toast& toast) { return toast.text == saved; });
  }));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  EXPECT_TRUE(bridge.blobs().has(file.blobId));
}

// Expired trash goes at start only while nothing syncs; with an account the run after
// the sync removes it, so that its removal is pushed at once.
TEST_F(AppSyncTest, ExpiredTrashIsPurgedAtStartOnlyWithoutAnAccount) {
  for (const bool account : {false, true}) {
    SCOPED_TRACE(account ? "account" : "no account");
    account ? bootWithAccount() : boot();
    // A repository whose clock is 31 days behind trashes the note long ago.
    const std::int64_t now = services->repo->now();
    core::Repository past(*services->store, bridge.blobs(), services->repo->currentKeys(),
                          [now] { return now - 31 * kDay; });
    const core::ItemId note = past.createNote({.title = "old"}).id;
    past.moveToTrash(note);
    services.reset();

    boot();
    const bool inTrash = services->repo->listTrash().size() == 1;
    EXPECT_EQ(inTrash, account);
    if (account) {
      runDue();
      EXPECT_EQ(phase(), sync::SyncPhase::Idle) << services->sync->status().error.value_or("");
      EXPECT_TRUE(services->repo->listTrash().empty()) << "purged after the run";
    }
    closeWindow();
  }
}

}  // namespace
}  // namespace kn::ui
