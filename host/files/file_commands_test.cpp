/*
 * Runs the file commands against a real host with a scripted dialog in place of the native ones. A
 * test sets what the fake user picks or where they save, invokes a command, then looks at the
 * answer, at what the dialog was asked and at the files on disk. Picked files come back as tokens,
 * which the tests trade for bytes through the read commands. The last two tests call
 * saveFileAtomically directly, since they change the umask or the working directory of the whole
 * process.
 */
#include "host/files/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/lib/durable_file.h"
#include "host/lib/host.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

namespace fs = std::filesystem;

// Answers like a user who picks `picked` or saves to `saveTarget`, and records the asks.
class FakeDialogs final : public FileDialogs {
 public:
  std::vector<fs::path> openFiles(const FileFilter* filter, bool multiple) override {
    ++opens;
    // Copies the filter, because the pointer leads to a local of the pick_import handler and is
    // dead once the command returns.
    lastFilter = filter ? std::optional<FileFilter>(*filter) : std::nullopt;
    lastMultiple = multiple;
    return picked;
  }
  std::optional<fs::path> saveFile(const std::string& suggestedName) override {
    suggested.push_back(suggestedName);
    return saveTarget;
  }

  std::vector<fs::path> picked;
  std::optional<fs::path> saveTarget;
  int opens = 0;
  std::optional<FileFilter> lastFilter;
  bool lastMultiple = false;
  std::vector<std::string> suggested;
};

class FileCommandsTest : public ::testing::Test {
 protected:
  FileCommandsTest() {
    // Runs after both members are built, so dialogs_ can be passed although it is declared last.
    // The same registries must serve the read commands, or tokens from a pick would be unknown
    // there.
    registerFileDialogCommands(host_.host.commands(), state().attachments, state().imports, dialogs_);
  }
  HostState& state() { return host_.host.state(); }
  Answer invoke(std::string_view name, Request request) {
    return host_.host.commands().invoke(name, std::move(request));
  }
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = host_.dir.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string slurp(const fs::path& p) {
    // The temporary stream lives until the end of the full expression, so its buffer stays valid
    // while the string is filled.
    return std::string(std::istreambuf_iterator<char>(std::ifstream(p).rdbuf()), {});
  }
  std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the result comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  Answer save(const std::string& name, const std::string& content) {
    // The name goes into the header as given, so a test that needs special characters must
    // percent-encode them itself.
    return invoke("save_file", Request::body(Bytes(content.begin(), content.end()), {{"x-name", name}}));
  }

  kn::testing::TestHost host_;
  FakeDialogs dialogs_;
};

TEST_F(FileCommandsTest, PickedFilesAreReadOnceByToken) {
  dialogs_.picked = {file("one.txt", "1"), file("two.txt", "22")};
  const Answer picked = invoke("pick_files", Request::args());
  ASSERT_FALSE(picked.failed()) << picked.failure();
  // No filter means any file may be picked, as the dialog interface defines a null filter.
  EXPECT_FALSE(dialogs_.lastFilter.has_value());
  EXPECT_TRUE(dialogs_.lastMultiple);
  const Json entries = picked.toJson();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["name"], "two.txt");
  EXPECT_EQ(entries[1]["size"], 2);

  const Json token = entries[1]["token"];
  EXPECT_EQ(std::get<Bytes>(invoke("read_picked", Request::args({{"token", token}})).value), Bytes({'2', '2'}));
  // The first read consumed the token, so the same request now fails although the file still
  // exists.
  EXPECT_EQ(invoke("read_picked", Request::args({{"token", token}})).failure(), "unknown file token");
  // The registries are apart: an attachment token is no import token.
  EXPECT_EQ(invoke("read_import", Request::args({{"token", entries[0]["token"]}})).failure(), "unknown file token");
}

TEST_F(FileCommandsTest, CancelledPickAnswersNoEntries) {
  // picked is empty by default, which is how a dialog reports a cancel; the answer is an empty
  // array and not a failure.
  EXPECT_EQ(invoke("pick_files", Request::args()).toJson(), Json::array());
}

TEST_F(FileCommandsTest, ImportKindsChooseFilterAndSelection) {
  struct Row {
    const char* kind;
    std::vector<std::string> extensions;
    const char* display;
    bool multiple;
  };
  for (const Row& row : {Row{"jex", {"jex"}, "jex", false}, Row{"enex", {"enex"}, "enex", false},
                         Row{"mdzip", {"zip"}, "zip", false}, Row{"md", {"md", "markdown"}, "md, markdown", true}}) {
    SCOPED_TRACE(row.kind);
    // The extension .bin fits none of the filters. The filter is passed to the dialog, and the
    // picked file isn't checked against it afterwards.
    dialogs_.picked = {file("in.bin", "data")};
    const Answer a = invoke("pick_import", Request::args({{"kind", row.kind}}));
    ASSERT_FALSE(a.failed()) << a.failure();
    ASSERT_TRUE(dialogs_.lastFilter.has_value());
    EXPECT_EQ(dialogs_.lastFilter->extensions, row.extensions);
    EXPECT_EQ(dialogs_.lastFilter->displayName, row.display);
    EXPECT_EQ(dialogs_.lastMultiple, row.multiple);
    const Json token = a.toJson()[0]["token"];
    // Four bytes is the length of "data", so the token led to the file just written.
    EXPECT_EQ(std::get<Bytes>(invoke("read_import", Request::args({{"token", token}})).value).size(), 4u);
  }
}

TEST_F(FileCommandsTest, UnknownImportKindFailsBeforeAnyDialog) {
  EXPECT_EQ(invoke("pick_import", Request::args({{"kind", "csv"}})).failure(), "unknown import kind");
  EXPECT_EQ(dialogs_.opens, 0);
}

TEST_F(FileCommandsTest, SaveSuggestsTheCleanedNameAndWritesAtomically) {
  const fs::path out = host_.dir.path() / "out";
  fs::create_directory(out);
  // The old content is longer than "new", so writing over it without truncating would leave a
  // visible tail.
  std::ofstream(out / "saved.md") << "old content that is longer";
  dialogs_.saveTarget = out / "saved.md";

  // The header decodes to "My notes/all?.md"; cleaning then turns the slash and the question mark
  // into underscores, giving "My notes_all_.md".
  const Answer a = save("My%20notes%2Fall%3F.md", "new");
  ASSERT_FALSE(a.failed()) << a.failure();
  EXPECT_EQ(a.toJson(), true);
  EXPECT_EQ(dialogs_.suggested, std::vector<std::string>{"My notes_all_.md"});
  EXPECT_EQ(slurp(out / "saved.md"), "new");
  EXPECT_EQ(listing(out), std::vector<std::string>{"saved.md"});  // no temporary file left
}

TEST_F(FileCommandsTest, CancelledSaveAnswersFalseAndWritesNothing) {
  const fs::path out = host_.dir.path() / "out";
  fs::create_directory(out);
  // saveTarget is unset, so the fake dialog answers like a user who cancels.
  const Answer a = save("x.txt", "content");
  EXPECT_EQ(a.toJson(), false);
  EXPECT_TRUE(listing(out).empty());
}

TEST_F(FileCommandsTest, SaveOfALongNameWritesWithinTheFileNameLimit) {
  const fs::path out = host_.dir.path() / "out";
  fs::create_directory(out);
  std::string cyrillic;
  // A Linux file name usually holds at most 255 bytes. 127 two-byte letters make 254, so a
  // temporary name built by adding a suffix to the full name wouldn't fit.
  for (int i = 0; i < 127; ++i) cyrillic += "\xD1\x8F";  // 254 bytes, the longest name that fits
  dialogs_.saveTarget = out / cyrillic;
  const Answer a = save("x", "body");
  ASSERT_FALSE(a.failed()) << a.failure();
  EXPECT_EQ(slurp(out / cyrillic), "body");
}

TEST_F(FileCommandsTest, SaveFailuresAnswerTheSystemTextAndLeaveNothing) {
  // The parent directory is missing, so no temporary file can be created beside the target.
  dialogs_.saveTarget = host_.dir.path() / "no-such-dir" / "x.txt";
  EXPECT_EQ(save("x.txt", "content").failure(), "No such file or directory");

  // A directory in the target's place: the rename fails after the temporary was written.
  const fs::path out = host_.dir.path() / "out";
  fs::create_directories(out / "taken");
  dialogs_.saveTarget = out / "taken";
  EXPECT_EQ(save("taken", "content").failure(), "Is a directory");
  // Just the directory remains, which shows that the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(listing(out), std::vector<std::string>{"taken"});
}

TEST_F(FileCommandsTest, SaveChecksItsBodyAndHeader) {
  EXPECT_EQ(invoke("save_file", Request::args({{"x-name", "a"}})).failure(), "expected a binary body");
  // An empty body still counts as a binary body, so this request gets as far as the header check.
  EXPECT_EQ(invoke("save_file", Request::body({})).failure(), "missing header x-name");
  EXPECT_EQ(invoke("save_file", Request::body({}, {{"x-name", "a\nb"}})).failure(), "bad header x-name");
  // No name reached the dialog: all three requests failed before the user would have been asked.
  EXPECT_TRUE(dialogs_.suggested.empty());
}

// A saved file gets the permissions the user's umask gives any new file, not the private
// ones of the app's own files.
TEST(SaveFileAtomicallyTest, ASavedFileFollowsTheUmask) {
  kn::testing::TempDir dir;
  const struct {
    mode_t umask;
    // The expected modes are 0666 with the umask bits cleared: 022 leaves 0644, 077 leaves 0600
    // and 002 leaves 0664.
    fs::perms perms;
  } cases[] = {{022, fs::perms(0644)}, {077, fs::perms(0600)}, {002, fs::perms(0664)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    // The umask belongs to the whole process and is read during the save, so it must stay set
    // across that call and be put back right after it.
    const mode_t before = ::umask(c.umask);
    // to_string prints the mask in decimal, so 022 gives "saved-18.txt"; the three names differ
    // and no case overwrites another's file.
    const fs::path target = dir.path() / ("saved-" + std::to_string(c.umask) + ".txt");
    saveFileAtomically(target, Bytes{'o', 'k'});
    ::umask(before);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, c.perms);
  }
}

TEST(SaveFileAtomicallyTest, ATargetWithoutDirectoryIsWrittenInTheWorkingDirectory) {
  kn::testing::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  saveFileAtomically("plain.txt", Bytes{'o', 'k'});
  // Restored before the checks and before dir is destroyed, so the process doesn't stay in a
  // directory that is about to go.
  fs::current_path(before);
  EXPECT_EQ(fs::file_size(dir.path() / "plain.txt"), 2u);
}

}  // namespace
}  // namespace kn::host
