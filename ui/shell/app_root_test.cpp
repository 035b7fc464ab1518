/*
 * Runs AppRoot over a test host and checks what each start-up outcome shows: the main view, the
 * error screen, or the erase question on top of it. Each test arranges secrets or faults before
 * start(), which returns before the outcome is known, so the tests poll until the state leaves
 * Loading or the expected effect appears. In the tests that build both themselves, the host is
 * declared before the root and so outlives it, which the bridge reference held by the root needs.
 */
#include "ui/shell/app_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/crypto/master_key_store.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/shell/app_context.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/start_screens.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

TEST(AppRoot, AMissingDatabaseKeyOffersErasingAndErasingStartsAfresh) {
  kn::testing::TestHost host;
  host.boot();
  // An arbitrary marker: after erasing, the stored master key is compared with this text to show
  // that the old one was not kept.
  host.bridge.secrets().set(core::kMasterKeySecret, "b2xkIGtleQ==");
  host.bridge.secrets().set(kUiPrefsSecret, R"({"theme":"dark"})");
  // The database made by boot() stays while its key goes; the start reports this pair as
  // KeyMissing instead of making a new vault.
  host.host.secrets().remove("lw.dbKey.v1");

  AppRoot root(host.bridge, {});
  root.resize(1000, 700);
  root.show();
  // QApplication::focusWidget() reports focus only within the active window, so the check on
  // Cancel below depends on this.
  QApplication::setActiveWindow(&root);
  root.start();
  ASSERT_TRUE(waitUntil([&] { return root.state() != AppRoot::State::Loading; }));
  ASSERT_EQ(root.state(), AppRoot::State::Error);
  ErrorScreen* screen = root.errorScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->kind(), StartFailure::Kind::KeyMissing);
  ASSERT_NE(screen->eraseButton(), nullptr);

  QTest::mouseClick(screen->eraseButton(), Qt::LeftButton);
  ASSERT_TRUE(root.modals().isOpen());
  auto* confirm = qobject_cast<ConfirmDialog*>(root.modals().top());
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Erase local data?");
  EXPECT_EQ(QApplication::focusWidget(), confirm->cancelButton());
  // The state is still Error right after the click, so waiting only for "not Loading" would pass
  // at once on the old outcome. Seeing Loading again proves that a second start began; the
  // listener must be connected before the click to catch it.
  bool restarted = false;
  QObject::connect(&root, &AppRoot::stateChanged, &root, [&restarted](AppRoot::State state) {
    if (state == AppRoot::State::Loading) restarted = true;
  });
  QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);

  ASSERT_TRUE(
      waitUntil([&] { return restarted && root.state() != AppRoot::State::Loading && !root.modals().isOpen(); }));
  ASSERT_EQ(root.state(), AppRoot::State::Ready)
      << (root.errorScreen() ? root.errorScreen()->findChildren<QLabel*>().back()->text().toStdString() : "");
  // Every secret went: the old master key and the preferences are not read back.
  EXPECT_NE(host.bridge.secrets().get(core::kMasterKeySecret), "b2xkIGtleQ==");
  ASSERT_NE(root.context(), nullptr);
  // Nothing but the time of the update check the new start made.
  UiPrefs fresh;
  // Copying this one field lets the comparison cover all the others: a leftover "dark" theme from
  // the stored preferences would make it fail.
  fresh.updateCheckedAt = root.context()->prefs().updateCheckedAt;
  EXPECT_EQ(root.context()->prefs(), fresh);
  EXPECT_TRUE(root.context()->repo().listNotes().empty());
}

// Keys, not clicks: the screen opens on Quit, Enter there quits, and the erase question
// opens on Cancel, so two Enters in a row never erase anything.
TEST(AppRoot, EnterNeverErasesFromTheKeyMissingScreen) {
  struct Case {
    i18n::Language language;
    const char* eraseBody;
  };
  const Case cases[] = {
      {i18n::Language::En,
       "The local database, attachments and keys on this computer will be deleted. This cannot be undone."},
      {i18n::Language::Ru,
       "Локальная база данных, вложения и ключи на этом компьютере будут удалены. Это нельзя отменить."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(i18n::languageCode(c.language));
    kn::testing::TestHost host;
    host.boot();
    host.bridge.secrets().set(core::kMasterKeySecret, "b2xkIGtleQ==");
    host.host.secrets().remove("lw.dbKey.v1");
    const std::filesystem::path database = host.host.config().dataDir / "kestrelnote.db";
    // Makes the same check at the end meaningful: the file is there before any key is pressed.
    ASSERT_TRUE(std::filesystem::exists(database));

    AppRoot root(
        host.bridge,
        {.initialLanguage = c.language,
         .keyStorage = i18n::KeyStorage::File,
         .secretStorePlace =
             [&host] { return SecretStorePlace{.collectionLabel = {}, .path = host.host.secrets().location().path}; },
         .lockVault = {}});
    root.resize(1000, 700);
    root.show();
    QApplication::setActiveWindow(&root);
    root.start();
    ASSERT_TRUE(waitUntil([&] { return root.state() != AppRoot::State::Loading; }));
    ErrorScreen* screen = root.errorScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->kind(), StartFailure::Kind::KeyMissing);
    bool namesTheFile = false;
    for (QLabel* label : screen->findChildren<QLabel*>())
      namesTheFile =
          namesTheFile || label->text().contains(QString::fromStdString(host.host.secrets().location().path));
    EXPECT_TRUE(namesTheFile) << "the screen names the secret file it looked in";

    // Focus may settle only after the error state is reached, so it is polled. The keys then go to
    // whichever widget has focus, as real typing would.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == screen->quitButton(); }));
    QSignalSpy quits(screen, &ErrorScreen::quitRequested);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(quits.count(), 1);
    EXPECT_FALSE(root.modals().isOpen());

    // One Tab from Quit has to land on the erase button, so erasing stays reachable by keyboard
    // but takes a deliberate step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), screen->eraseButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(root.modals().isOpen());
    auto* confirm = qobject_cast<ConfirmDialog*>(root.modals().top());
    ASSERT_NE(confirm, nullptr);
    // Matches a label's whole text, unlike the path search above, which accepts a label that
    // merely contains the path.
    QStringList body;
    for (QLabel* label : confirm->findChildren<QLabel*>()) body << label->text();
    EXPECT_TRUE(body.contains(QString::fromUtf8(c.eraseBody))) << body.join("\n").toStdString();
    ASSERT_EQ(QApplication::focusWidget(), confirm->cancelButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return !root.modals().isOpen(); }));
    // Delivers events still queued after the dialog closed, so that a restart set off by it could
    // show before the state is checked.
    QApplication::processEvents();
    EXPECT_EQ(root.state(), AppRoot::State::Error);
    // The same screen object, not just the same state: a new start that failed again would also
    // end in Error.
    EXPECT_EQ(root.errorScreen(), screen);
    EXPECT_EQ(host.bridge.secrets().get(core::kMasterKeySecret), "b2xkIGtleQ==") << "nothing was erased";
    EXPECT_TRUE(std::filesystem::exists(database));
    // Still one: the Enter that closed the question did not reach the Quit button behind it as
    // well.
    EXPECT_EQ(quits.count(), 1);
  }
}

TEST(AppRoot, OtherFailuresShowTheirDetailsAndNoErasing) {
  kn::testing::TestHost host;
  // The fault is set before start(), and its text must reach a label unchanged. With a Storage
  // failure the erase button is absent altogether, not merely hidden.
  host.faults.failCommand("boot", "open: disk I/O error");
  AppRoot root(host.bridge, {});
  root.start();
  ASSERT_TRUE(waitUntil([&] { return root.state() != AppRoot::State::Loading; }));
  ASSERT_EQ(root.state(), AppRoot::State::Error);
  ErrorScreen* screen = root.errorScreen();
  EXPECT_EQ(screen->kind(), StartFailure::Kind::Storage);
  EXPECT_EQ(screen->eraseButton(), nullptr);
  bool detailsFound = false;
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    if (label->text() == "open: disk I/O error") detailsFound = true;
  }
  EXPECT_TRUE(detailsFound);
}

// On the start-up error screen, File → Exit and the host's quit request (a closed window
// or SIGTERM) quit at once rather than waiting for the host's watchdog.
TEST(AppRoot, TheErrorScreenQuitsAtOnce) {
  // The menu event carries its command as payload, while the quit request has none; each pair gets
  // a root and host of its own, so the count of quit_now starts afresh.
  const std::pair<const char*, host::Json> requests[] = {{"menu", "quit"}, {"quit-requested", nullptr}};
  for (const auto& [event, payload] : requests) {
    SCOPED_TRACE(event);
    testing::RootOverHost over;
    over.faults.failCommand("boot", "open: disk I/O error");
    over.start();
    ASSERT_EQ(over.root->state(), AppRoot::State::Error);
    over.host.commands().publish(event, payload);
    EXPECT_TRUE(waitUntil([&] { return over.recorder.count("quit_now") == 1; }));
  }
}

TEST(AppRoot, AFreshVaultOpensTheMainViewWithTheStoredPreferences) {
  kn::testing::TestHost host;
  // Stored without booting the host first, so the start finds preferences but no vault yet. The
  // options leave the initial language at English; ending in Russian shows that the stored
  // preference replaces it.
  host.bridge.secrets().set(kUiPrefsSecret, R"({"theme":"dark","language":"ru","listWidth":300})");
  AppRoot root(host.bridge, {});
  root.start();
  ASSERT_TRUE(waitUntil([&] { return root.state() == AppRoot::State::Ready; }));
  EXPECT_EQ(root.texts().language(), i18n::Language::Ru);
  EXPECT_EQ(root.theme().mode(), ThemeMode::Dark);
  EXPECT_EQ(root.context()->prefs().listWidth, 300.0);
}

}  // namespace
}  // namespace kn::ui
