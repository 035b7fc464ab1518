// The app's start-up (kestrelnote-start-probe) and kestrelnote-cli as real processes on
// one vault: what one process does to the files must never cost the other its notes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge/host_bridge.h"
#include "core/import/zip_archive.h"
#include "host/lib/host.h"
#include "host/lib/host_config.h"
#include "host/lib/vault_lock.h"
#include "testing/temp_dir.h"

namespace kn {
namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process whose standard output is read line by line as it comes. Its standard
// input stays open until closeInput() when `keepInput`, else it ends at once.
class Child {
 public:
  Child(const std::string& binary, const std::vector<std::string>& args, const host::Environment& env,
        const std::filesystem::path& errPath, bool keepInput = false) {
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {binary};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    int input[2];
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ::close(input[0]);
    out_ = fds[0];
    in_ = input[1];
    errPath_ = errPath;
    if (!keepInput) closeInput();
  }
  ~Child() {
    if (pid_ > 0 && status_ < -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    closeInput();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void closeInput() {
    if (in_ >= 0) ::close(std::exchange(in_, -1));
  }

  // The next whole line, or nullopt at the end of the output or after `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        lines_.push_back(text);
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads the rest of the output, then the exit status (-1 for a signal).
  int wait() {
    if (pid_ <= 0) return -1;
    while (line(std::chrono::seconds(120))) {
    }
    if (!buffer_.empty()) lines_.push_back(std::exchange(buffer_, {}));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  bool exited() {
    if (pid_ <= 0 || status_ >= -1) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  const std::vector<std::string>& lines() const { return lines_; }
  std::string err() const { return readFile(errPath_); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  int status_ = -2;
  std::string buffer_;
  std::vector<std::string> lines_;
  std::filesystem::path errPath_;
};

class VaultProcesses : public ::testing::Test {
 protected:
  // Both programs are built beside this test.
  void SetUp() override {
    const auto bin = std::filesystem::canonical("/proc/self/exe").parent_path();
    cli_ = (bin / "kestrelnote-cli").string();
    probe_ = (bin / "kestrelnote-start-probe").string();
    ASSERT_TRUE(std::filesystem::exists(cli_) && std::filesystem::exists(probe_)) << "built beside " << bin;
  }

  host::Environment environment(const std::filesystem::path& root) const {
    return {{"KESTRELNOTE_DATA_DIR", (root / "data").string()},
            {"KESTRELNOTE_SECRET_STORE", "file"},
            {"KESTRELNOTE_KEYCHAIN_SERVICE", "kestrelnote-process-test"},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"HOME", root.string()},
            {"LANGUAGE", "en"}};
  }

  // A Markdown ZIP of `count` notes titled "{prefix} N", the first with an attachment.
  std::filesystem::path writeMdzip(const std::filesystem::path& path, int count, const std::string& prefix) const {
    std::vector<core::ZipFile> entries;
    for (int i = 1; i <= count; ++i) {
      const std::string text = "# " + prefix + " " + std::to_string(i) + "\n\nimported by the tool, note " +
                               std::to_string(i) + (i == 1 ? " ![[map.png]]" : "") + "\n";
      entries.push_back({"notes/" + prefix + " " + std::to_string(i) + ".md", core::Bytes(text.begin(), text.end())});
    }
    const std::string picture = "\x89PNG map of " + prefix;
    entries.push_back({"notes/map.png", core::Bytes(picture.begin(), picture.end())});
    const core::Bytes zip = core::writeZip(entries);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    return path;
  }

  std::unique_ptr<Child> spawn(const std::string& binary, const std::vector<std::string>& args,
                               const std::filesystem::path& root, const std::string& name,
                               bool keepInput = false) const {
    return std::make_unique<Child>(binary, args, environment(root), root / (name + ".err"), keepInput);
  }

  // The titles `kestrelnote-cli --json list` reads back, after the writers have quit.
  std::multiset<std::string> listedTitles(const std::filesystem::path& root) const {
    Child list(cli_, {"--json", "list"}, environment(root), root / "list.err");
    EXPECT_EQ(list.wait(), 0) << list.err();
    std::string out;
    for (const std::string& l : list.lines()) out += l + "\n";
    std::multiset<std::string> titles;
    const auto notes = nlohmann::json::parse(out, nullptr, false);
    EXPECT_TRUE(notes.is_array()) << out;
    if (notes.is_array())
      for (const auto& n : notes) titles.insert(n.value("title", ""));
    return titles;
  }

  std::string cli_;
  std::string probe_;
};

// The tool holds the vault lock through a long import; the app starts meanwhile, waits
// for it, then saves notes and stays open, as it does for hours. What the app saved must
// be there for another reader while it runs, after it quits, and in an export.
TEST_F(VaultProcesses, NotesSavedAfterWaitingForTheToolSurviveTheToolsExit) {
  testing::TempDir dir;
  constexpr int kImported = 6000;
  constexpr int kTyped = 20;
  const auto archive = writeMdzip(dir.path() / "big.zip", kImported, "Imported");

  auto tool = spawn(cli_, {"import", "mdzip", archive.string()}, dir.path(), "tool");
  ASSERT_TRUE(tool->started());
  // The tool boots, makes the vault and then takes the write lock for its import.
  const auto dataDir = dir.path() / "data";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool held = false;
  while (!held && Clock::now() < deadline && !tool->exited()) {
    if (std::filesystem::exists(host::vaultLockPath(dataDir)) && !host::VaultLock::tryAcquire(dataDir))
      held = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(held) << "the tool never held the vault lock: " << tool->err();

  auto app = spawn(probe_, {std::to_string(kTyped), "Typed"}, dir.path(), "app", true);
  ASSERT_TRUE(app->started());
  const auto first = app->line(std::chrono::seconds(60));
  ASSERT_EQ(first.value_or("<no output>"), "waiting") << "the app did not wait for the tool: " << app->err();
  ASSERT_FALSE(tool->exited()) << "the import ended before the app was waiting; make it larger";
  EXPECT_EQ(tool->wait(), 0) << tool->err();

  int saved = 0;
  while (saved < kTyped) {
    const auto l = app->line(std::chrono::seconds(60));
    if (!l) break;
    saved += l->rfind("saved ", 0) == 0;
  }
  ASSERT_EQ(saved, kTyped) << app->err();
  auto expectEverything = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::multiset<std::string> titles = listedTitles(dir.path());
    for (int i = 1; i <= kTyped; ++i) EXPECT_EQ(titles.count("Typed " + std::to_string(i)), 1u) << "Typed " << i;
    std::size_t imported = 0;
    for (const std::string& t : titles) imported += t.rfind("Imported ", 0) == 0;
    EXPECT_EQ(imported, std::size_t{kImported});
  };
  expectEverything("while the app runs");
  app->closeInput();
  EXPECT_EQ(app->wait(), 0) << app->err();
  expectEverything("after the app quit");

  const auto zipPath = dir.path() / "export.zip";
  Child exported(cli_, {"export", zipPath.string()}, environment(dir.path()), dir.path() / "export.err");
  ASSERT_EQ(exported.wait(), 0) << exported.err();
  const std::string zip = readFile(zipPath);
  for (int i = 1; i <= kTyped; ++i)
    EXPECT_NE(zip.find("Typed " + std::to_string(i) + ".md"), std::string::npos) << "Typed " << i << " not exported";
}

// Two first starts on a fresh data directory at the same moment: the app and the tool,
// or two tools. Whatever each reports as saved must be readable afterwards with the one
// key that is stored, in a completely migrated vault.
TEST_F(VaultProcesses, TwoFirstStartsAtOnceLeaveOneReadableVault) {
  const int rounds = std::getenv("KN_FIRST_START_ROUNDS") ? std::atoi(std::getenv("KN_FIRST_START_ROUNDS")) : 50;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::TempDir dir;
    const bool withApp = round % 2 == 0;
    const auto one = writeMdzip(dir.path() / "one.zip", 3, "First");
    const auto two = writeMdzip(dir.path() / "two.zip", 3, "Second");
    auto a = withApp ? spawn(probe_, {"3", "First"}, dir.path(), "a")
                     : spawn(cli_, {"import", "mdzip", one.string()}, dir.path(), "a");
    auto b = spawn(cli_, {"import", "mdzip", two.string()}, dir.path(), "b");
    ASSERT_TRUE(a->started() && b->started());
    const bool aSaved = a->wait() == 0;
    const bool bSaved = b->wait() == 0;
    // A refusal (the other one is writing) is an honest answer; a success must hold.
    std::multiset<std::string> expected;
    for (int i = 1; i <= 3; ++i) {
      if (aSaved) expected.insert("First " + std::to_string(i));
      if (bSaved) expected.insert("Second " + std::to_string(i));
    }
    if (!aSaved) {
      EXPECT_NE(a->err() + (a->lines().empty() ? "" : a->lines().back()), "") << "failed without a word";
    }

    host::Host reader([&] {
      host::HostConfig c = host::configFromEnvironment(environment(dir.path()));
      c.createVault = false;
      return c;
    }());
    bridge::HostBridge bridge(reader.commands());
    ASSERT_NO_THROW(bridge.boot()) << "the stored key does not open the vault";
    const host::SqlRows version = bridge.driver().execute("PRAGMA user_version");
    EXPECT_EQ(std::get<std::int64_t>(version.at(0, 0)), 4);
    std::multiset<std::string> listed;
    for (const std::string& title : listedTitles(dir.path()))
      if (title.rfind("First ", 0) == 0 || title.rfind("Second ", 0) == 0) listed.insert(title);
    EXPECT_EQ(listed, expected) << "a: " << a->err() << "\nb: " << b->err();
    // Attachments are sealed under the master key: the one stored key must open them all.
    const auto zipPath = dir.path() / "export.zip";
    Child exported(cli_, {"export", zipPath.string()}, environment(dir.path()), dir.path() / "export.err");
    EXPECT_EQ(exported.wait(), 0) << exported.err();
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kn
