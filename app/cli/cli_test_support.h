#pragma once
// The built kestrelnote-cli run as a subprocess over a temporary data directory, for the
// tool's tests: the environment it starts with, what it wrote, and the vault it left.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bridge/host_bridge.h"
#include "core/import/zip_archive.h"
#include "host/lib/host.h"
#include "host/lib/host_config.h"
#include "testing/temp_dir.h"

namespace kn::cli::test {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  long peakKib = 0;  // the process's peak resident memory
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("KN_CLI_BINARY");
    if (!binary) GTEST_SKIP() << "KN_CLI_BINARY is not set";
    binary_ = binary;
    env_ = {{"KESTRELNOTE_DATA_DIR", (dir_.path() / "data").string()},
            {"KESTRELNOTE_SECRET_STORE", "file"},
            {"KESTRELNOTE_KEYCHAIN_SERVICE", "kestrelnote-cli-test"},
            {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
            {"HOME", dir_.path().string()},
            {"LANGUAGE", "en"}};
  }

  // `input` is what the tool reads on standard input.
  CliRun run(const std::vector<std::string>& args, const std::string& input = {}) { return finish(start(args, input)); }

  // The tool started on its own, in a session of its own, so it has no controlling
  // terminal; finish() waits for it and collects what it wrote.
  pid_t start(const std::vector<std::string>& args, const std::string& input = {}) {
    std::ofstream(inPath(), std::ios::binary | std::ios::trunc) << input;
    std::vector<std::string> envText = environmentText();
    std::vector<char*> envp = pointers(envText);
    std::vector<std::string> argText = argumentText(args);
    std::vector<char*> argv = pointers(argText);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (posix_spawn(&pid, binary_.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  CliRun finish(pid_t pid) {
    CliRun result;
    if (pid > 0) {
      int status = 0;
      struct rusage usage {};
      wait4(pid, &status, 0, &usage);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result.peakKib = usage.ru_maxrss;
    }
    result.out = readFile(outPath());
    result.err = readFile(errPath());
    return result;
  }

  // The tool's command line and environment, as execve takes them through pointers().
  std::vector<std::string> argumentText(const std::vector<std::string>& args) const {
    std::vector<std::string> text = {binary_};
    text.insert(text.end(), args.begin(), args.end());
    return text;
  }
  std::vector<std::string> environmentText() const {
    std::vector<std::string> text;
    for (const auto& [k, v] : env_) text.push_back(k + "=" + v);
    return text;
  }
  // Null-terminated, pointing into `texts`.
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  }

  std::string inPath() const { return (dir_.path() / "stdin").string(); }
  std::string outPath() const { return (dir_.path() / "stdout").string(); }
  std::string errPath() const { return (dir_.path() / "stderr").string(); }

  host::HostConfig config() { return host::configFromEnvironment(env_); }

  // The database and its key, as a first start that stopped before the master key leaves them.
  void bootEmptyVault() {
    host::Host host(config());
    bridge::HostBridge(host.commands()).boot();
  }

  std::optional<std::string> storedMasterKey() {
    host::HostConfig reader = config();
    reader.createVault = false;
    return host::Host(reader).secrets().get("lw.masterKey.v1");
  }

  // Every file and directory below the data directory, and the file secret store's file.
  std::vector<std::string> madeFiles() {
    std::vector<std::string> made;
    const auto data = config().dataDir;
    if (std::filesystem::exists(data))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
        made.push_back(entry.path().string());
    const auto secrets = config().secretFileDir / "secrets.json";
    if (std::filesystem::exists(secrets)) made.push_back(secrets.string());
    return made;
  }

  std::filesystem::path writeMdzip() {
    const auto bytes = [](std::string_view t) { return core::Bytes(t.begin(), t.end()); };
    const core::Bytes zip =
        core::writeZip({{"vault/Trips/Lisbon.md",
                         bytes("---\ntitle: Lisbon plan\ntags: [travel]\n---\nTram 28 ![[map.png]] ![[route.png]]")},
                        {"vault/img/map.png", bytes("\x89PNG map")},
                        {"vault/img/route.png", bytes("\x89PNG route")}});
    const auto path = dir_.path() / "vault.zip";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    return path;
  }

  // The names of the blob files on disk.
  std::set<std::string> blobFiles() {
    std::set<std::string> names;
    const auto dir = config().dataDir / "blobs";
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos) names.insert(name);
    }
    return names;
  }

  testing::TempDir dir_;
  std::string binary_;
  host::Environment env_;
};

}  // namespace kn::cli::test
