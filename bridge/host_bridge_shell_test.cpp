// The bridge's file exchange, menu, link, update and quit members over a real host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "bridge/host_bridge.h"
#include "host/files/file_commands.h"
#include "host/lib/command_surface.h"
#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the desktop's dialogs and returns at once. A test sets `picked` or `target`
// beforehand; an unset `target` acts as a cancelled save. The filter and the flag are ignored, and
// `suggested` keeps the name the host proposed.
class FakeDialogs final : public host::FileDialogs {
 public:
  std::vector<fs::path> openFiles(const host::FileFilter*, bool) override { return picked; }
  std::optional<fs::path> saveFile(const std::string& name) override {
    suggested = name;
    return target;
  }
  std::vector<fs::path> picked;
  std::optional<fs::path> target;
  std::string suggested;
};

// Puts the fake dialogs behind a real host. A call goes from the bridge to the recorder, which
// exposes headers and a hook, then to the fault injector, which can fail a command by name, and
// then to the host. The manual timers let tests step through the grace period without waiting.
class BridgeFilesTest : public ::testing::Test {
 protected:
  BridgeFilesTest() {
    auto& state = host_.host.state();
    host::registerFileDialogCommands(host_.host.commands(), state.attachments, state.imports, dialogs_);
  }
  fs::path file(const std::string& name, std::size_t size) {
    const fs::path p = host_.dir.path() / name;
    // The temporary stream closes at the end of this statement, so the file has its full size on
    // disk before the path is returned.
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    return p;
  }

  kn::testing::TestHost host_;
  FakeDialogs dialogs_;
  kn::testing::ScriptedInvoker recorder_{host_.faults};
  ManualTimerQueue timers_;
  HostBridge bridge_{recorder_, &timers_};
};

TEST_F(BridgeFilesTest, SaveSendsTheNameAsAUriComponent) {
  dialogs_.target = host_.dir.path() / "out.md";
  const std::string name = "a b/\xD1\x8F+?(ok)!~*'.md";
  EXPECT_TRUE(bridge_.files().save(name, Bytes{'h', 'i'}));
  // Slash, space, plus, question mark and the two bytes of the Cyrillic letter are escaped, which
  // keeps the header plain ASCII. The characters ( ) ! ~ * ' stay as they are.
  EXPECT_EQ(recorder_.lastHeaders().at("x-name"), "a%20b%2F%D1%8F%2B%3F(ok)!~*'.md");
  EXPECT_EQ(dialogs_.suggested, "a b_\xD1\x8F+_(ok)!~_'.md");  // decoded, then "/", "?", "*" replaced
  EXPECT_EQ(fs::file_size(host_.dir.path() / "out.md"), 2u);

  // With no target the dialog counts as cancelled, which is a false result and not an error.
  dialogs_.target.reset();
  EXPECT_FALSE(bridge_.files().save("x", {}));
}

TEST(EncodeUriComponentTest, KeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(encodeUriComponent("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  EXPECT_EQ(encodeUriComponent(" #$%&+,/:;=?@[]\"\\"), "%20%23%24%25%26%2B%2C%2F%3A%3B%3D%3F%40%5B%5D%22%5C");
  // Escaping works byte by byte: the four-byte emoji becomes four escapes, and a newline keeps its
  // leading zero as %0A.
  EXPECT_EQ(encodeUriComponent("\xF0\x9F\x98\x80\n"), "%F0%9F%98%80%0A");
}

TEST_F(BridgeFilesTest, PickedFilesAreReadOnceWithTheHostsTexts) {
  // The second file is 10 MiB plus one byte (10,485,760 + 1), which is over the limit for read.
  dialogs_.picked = {file("small.txt", 3), file("big.bin", 10'485'761)};
  const std::vector<FileEntry> entries = bridge_.files().pick();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "small.txt");
  EXPECT_EQ(entries[0].size, 3u);
  EXPECT_EQ(entries[0].token.size(), 32u);
  EXPECT_EQ(bridge_.files().read(entries[0].token), Bytes(3, 'x'));
  // The first read used up the token, so a second one fails as if it had never been issued.
  EXPECT_APP_ERROR(bridge_.files().read(entries[0].token), AppError, "unknown file token");
  // pick still lists the oversized file with a token; the size limit is enforced only when it is
  // read.
  EXPECT_APP_ERROR(bridge_.files().read(entries[1].token), PickedFileTooLargeError, "too_large");

  dialogs_.picked = {file("big.jex", 10'485'761)};
  const std::vector<FileEntry> imports = bridge_.files().pickImport("jex");
  ASSERT_EQ(imports.size(), 1u);
  // The same size passes here, because imports are not held to the limit of ordinary picked files.
  EXPECT_EQ(bridge_.files().readImport(imports[0].token).size(), 10'485'761u);
  EXPECT_APP_ERROR(bridge_.files().pickImport("csv"), AppError, "unknown import kind");
}

TEST_F(BridgeFilesTest, GraceHoldsDuringTheDialogAndUntil500msAfter) {
  // Starts at -1 so that a hook that never ran cannot be mistaken for a grace of zero.
  int seenDuring = -1;
  // The hook runs as the command passes the recorder, so a value of 1 proves that the counter is
  // raised before the dialog command is sent.
  recorder_.beforeCall = [&](std::string_view, const host::Request&) { seenDuring = bridge_.nativeDialogGrace(); };
  bridge_.files().pick();
  EXPECT_EQ(seenDuring, 1);
  EXPECT_EQ(bridge_.nativeDialogGrace(), 1);
  ASSERT_EQ(timers_.pending(), 1u);
  // At 499 ms the grace still holds, and one more millisecond reaches 500 and drops it.
  timers_.advance(499);
  EXPECT_EQ(bridge_.nativeDialogGrace(), 1);
  timers_.advance(1);
  EXPECT_EQ(bridge_.nativeDialogGrace(), 0);
}

// A failed dialog command must release its grace in the same delayed way as a successful one;
// otherwise the counter would stay raised for good or drop too early. The import kind is refused
// by the host, so even a dialog that never opened counts.
TEST_F(BridgeFilesTest, GraceHoldsAfterAnImmediateFailure) {
  host_.faults.failCommand("pick_files", "dialog failed");
  host_.faults.failCommand("save_file", "disk full");
  EXPECT_APP_ERROR(bridge_.files().pick(), AppError, "dialog failed");
  EXPECT_APP_ERROR(bridge_.files().save("n", {}), AppError, "disk full");
  EXPECT_APP_ERROR(bridge_.files().pickImport("csv"), AppError, "unknown import kind");
  // The grace is a count and not a flag: three overlapping calls give 3, each with its own timer
  // that takes one away.
  EXPECT_EQ(bridge_.nativeDialogGrace(), 3);
  ASSERT_EQ(timers_.pending(), 3u);
  timers_.advance(500);
  EXPECT_EQ(bridge_.nativeDialogGrace(), 0);
}

TEST_F(BridgeFilesTest, ReadingNeedsNoGrace) {
  EXPECT_APP_ERROR(bridge_.files().read("nope"), AppError, "unknown file token");
  EXPECT_EQ(bridge_.nativeDialogGrace(), 0);
  EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(BridgeFilesTest, PendingGraceOutlivesTheBridge) {
  // Uses a real timer thread and is declared outside the block, so the queue outlives the bridge
  // as its constructor requires. The failing pick leaves a decrement pending when the bridge is
  // destroyed.
  ThreadTimerQueue timers;
  {
    HostBridge shortLived(recorder_, &timers);
    host_.faults.failCommand("pick_files", "x");
    EXPECT_APP_ERROR(shortLived.files().pick(), AppError, "x");
  }
  // The queue still runs the decrement after the bridge is gone; ASan checks the rest.
  std::promise<void> done;
  // Due at 600 ms, after the decrement scheduled earlier for 500 ms, so waiting for it keeps the
  // test alive past that step.
  timers.schedule(600, [&] { done.set_value(); });
  done.get_future().wait();
}

// Publishes each event on the host's surface and checks what the bridge's callbacks received. The
// expectations follow without any wait, so delivery has finished when publish returns.
TEST_F(BridgeFilesTest, EventsReachTheirCallbacks) {
  std::vector<std::vector<FileEntry>> drops;
  std::vector<bool> drags;
  std::vector<std::string> menus;
  int quits = 0;
  // The returned subscriptions must be kept in variables, since a callback is delivered only while
  // its subscription lives.
  auto s1 = bridge_.files().onDrop([&](std::vector<FileEntry> e) { drops.push_back(std::move(e)); });
  auto s2 = bridge_.files().onDragState([&](bool inside) { drags.push_back(inside); });
  auto s3 = bridge_.onMenu([&](const std::string& id) { menus.push_back(id); });
  auto s4 = bridge_.onQuitRequested([&] { ++quits; });

  host::CommandSurface& events = host_.host.commands();
  events.publish("drag-state", true);
  events.publish("drag-state", false);
  events.publish("files-dropped", Json::array({{{"token", "ab"}, {"name", "n.txt"}, {"size", 4}}}));
  // An empty drop still reaches the callback, as an empty list, so receivers must handle that
  // case.
  events.publish("files-dropped", Json::array());
  events.publish("menu", "new-note");
  events.publish("quit-requested", nullptr);
  EXPECT_EQ(drags, (std::vector<bool>{true, false}));
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[0], (std::vector<FileEntry>{{"ab", "n.txt", 4}}));
  EXPECT_TRUE(drops[1].empty());
  EXPECT_EQ(menus, std::vector<std::string>{"new-note"});
  EXPECT_EQ(quits, 1);

  // Resetting the subscription ends delivery, so the next menu event leaves the list at one entry.
  s3.reset();
  events.publish("menu", "sync");
  EXPECT_EQ(menus.size(), 1u);
}

// Members that only name a command: each sends its command with its arguments and
// passes the host's failure text through.
TEST(BridgeShellCommandsTest, SendTheirCommandsAndArguments) {
  // A bare surface with recording handlers replaces the host, so hiding and quitting return here
  // instead of ending the process.
  host::CommandSurface surface;
  std::vector<std::pair<std::string, Json>> calls;
  for (const char* name : {"open_external", "open_help", "set_menu_language", "hide_window", "quit_now", "quit_cancel"})
    surface.registerCommand(name, [&calls, name](host::Request& r) {
      calls.emplace_back(name, host::jsonArgs(r));
      return host::Answer::json();
    });
  surface.registerCommand("check_latest", [](host::Request&) { return host::Answer::json("{\"schema\":1}"); });
  HostBridge bridge(surface);

  bridge.openExternal("mailto:a@b.c");
  bridge.openHelp("privacy", "ru");
  // The bridge sends "RU" as given, without changing its case; the choice of language is left to
  // the host.
  bridge.setMenuLanguage("RU");
  bridge.hideWindow();
  bridge.quit();
  bridge.quitCancel();
  EXPECT_EQ(bridge.checkLatest(), "{\"schema\":1}");
  const std::vector<std::pair<std::string, Json>> expected = {{"open_external", {{"url", "mailto:a@b.c"}}},
                                                              {"open_help", {{"kind", "privacy"}, {"lang", "ru"}}},
                                                              {"set_menu_language", {{"lang", "RU"}}},
                                                              {"hide_window", Json::object()},
                                                              {"quit_now", Json::object()},
                                                              {"quit_cancel", Json::object()}};
  // The comparison covers order as well as arguments. Commands without arguments send an empty
  // object, not null.
  EXPECT_EQ(calls, expected);

  // Registering the same name again replaces the recording handler, so this call meets the failing
  // one.
  surface.registerCommand("open_help",
                          [](host::Request&) -> host::Answer { throw host::CommandError("unknown help link"); });
  EXPECT_APP_ERROR(bridge.openHelp("faq", "en"), AppError, "unknown help link");
}

// A surface that breaks the host's contract is logged and ignored, never trusted.
TEST(HostBridgeContract, AnswersOutsideTheHostsShapesAreLoggedAndDropped) {
  host::CommandSurface surface;
  HostBridge bridge(surface);
  std::vector<std::string> menus;
  std::vector<bool> drags;
  auto menu = bridge.onMenu([&](const std::string& id) { menus.push_back(id); });
  auto drag = bridge.files().onDragState([&](bool inside) { drags.push_back(inside); });
  struct Row {
    const char* name;
    std::function<void()> act;
  };
  // Each row provokes one malformed answer or event. The blob rows expect nullopt, the same result
  // as for a missing blob, so a caller gets no exception and no made-up content.
  const Row rows[] = {
      {"empty blob answer",
       [&] {
         // An answer with no bytes at all is not how an empty blob arrives: with a real host, an
         // existing empty blob reads back as an empty array, not as nullopt.
         surface.registerCommand("blob_get", [](host::Request&) { return host::Answer::bytes({}); });
         EXPECT_EQ(bridge.blobs().get(std::string(64, 'a')), std::nullopt);
       }},
      {"json blob answer",
       [&] {
         surface.registerCommand("blob_get", [](host::Request&) { return host::Answer::json(true); });
         EXPECT_EQ(bridge.blobs().get(std::string(64, 'a')), std::nullopt);
       }},
      {"menu id not a string", [&] { surface.publish("menu", 5); }},
      {"drag state not a boolean", [&] { surface.publish("drag-state", "yes"); }},
  };
  for (const Row& row : rows) {
    ::testing::internal::CaptureStderr();
    // stderr is captured around this call alone, so every row must produce its own log line
    // starting with "check failed: ".
    row.act();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("check failed: ", 0), 0u) << row.name;
  }
  // Checked after all rows: the malformed events were logged, and neither callback ran.
  EXPECT_TRUE(menus.empty());
  EXPECT_TRUE(drags.empty());
}

}  // namespace
}  // namespace kn::bridge
