// Runs the built kestrelnote-cli as a subprocess over a temporary data directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/import/zip_archive.h"
#include "host/lib/host.h"
#include "host/lib/host_config.h"
#include "host/lib/vault_lock.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace kn {
namespace {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readFile(const std::filesystem::path& path) {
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

  CliRun run(const std::vector<std::string>& args) {
    std::vector<std::string> envText;
    for (const auto& [k, v] : env_) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {binary_};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = (dir_.path() / "stdout").string(), errPath = (dir_.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    CliRun result;
    if (posix_spawn(&pid, binary_.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
  }

  host::HostConfig config() { return host::configFromEnvironment(env_); }

  std::filesystem::path writeMdzip() {
    const auto bytes = [](std::string_view t) { return core::Bytes(t.begin(), t.end()); };
    const core::Bytes zip = core::writeZip(
        {{"vault/Trips/Lisbon.md", bytes("---\ntitle: Lisbon plan\ntags: [travel]\n---\nTram 28 ![[map.png]]")},
         {"vault/img/map.png", bytes("\x89PNG map")}});
    const auto path = dir_.path() / "vault.zip";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    return path;
  }

  testing::TempDir dir_;
  std::string binary_;
  host::Environment env_;
};

TEST_F(Cli, ImportListSearchStatsAndExport) {
  const CliRun imported = run({"--json", "import", "mdzip", writeMdzip().string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const auto result = nlohmann::json::parse(imported.out);
  EXPECT_EQ(result["notes"], 1);
  EXPECT_EQ(result["resources"], 1);
  EXPECT_TRUE(result["title"].get<std::string>().starts_with("Import from Markdown "));
  EXPECT_EQ(imported.err, "");  // no progress without a terminal

  const CliRun listed = run({"list", "--notebook", "Trips"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("/ vault / Trips / Lisbon plan\n"), std::string::npos) << listed.out;
  const CliRun missing = run({"list", "--notebook", "Nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "No notebook is named “Nowhere”.\n");

  const auto hits = nlohmann::json::parse(run({"--json", "search", "tram"}).out);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["title"], "Lisbon plan");
  const auto stats = nlohmann::json::parse(run({"--json", "stats"}).out);
  EXPECT_EQ(stats["notes"], 1);
  EXPECT_EQ(stats["tags"], 1);
  EXPECT_EQ(stats["notebooks"], 3);  // the import's root, vault, Trips

  const auto target = dir_.path() / "out.zip";
  const CliRun exported = run({"export", target.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string zipText = readFile(target);
  const auto files =
      core::readZip(core::ByteView(reinterpret_cast<const std::uint8_t*>(zipText.data()), zipText.size()));
  std::map<std::string, std::string> byName;
  for (const auto& f : files) byName.emplace(f.name, std::string(f.data.begin(), f.data.end()));
  EXPECT_EQ(byName.at("_resources/map.png"), "\x89PNG map");
  bool found = false;
  for (const auto& [name, text] : byName)
    if (name.ends_with("/vault/Trips/Lisbon plan.md")) {
      found = true;
      EXPECT_TRUE(text.ends_with("Tram 28 ![](../../../_resources/map.png)")) << text;
    }
  EXPECT_TRUE(found);
}

TEST_F(Cli, RefusesToWriteWhileTheVaultIsLockedOrAnAccountStepIsOpen) {
  ASSERT_EQ(run({"stats"}).status, 0);  // creates the vault
  {
    auto lock = host::VaultLock::tryAcquire(config().dataDir);
    ASSERT_TRUE(lock);
    const CliRun refused = run({"import", "mdzip", writeMdzip().string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "The vault is in use by Kestrelnote or another kestrelnote-cli; close it and try again.\n");
    EXPECT_EQ(run({"stats"}).status, 0);  // reading goes on
  }
  {
    host::Host host(config());
    host.secrets().set("lw.wipePending.v1", "1");
  }
  env_["LANGUAGE"] = "ru";
  const CliRun refused = run({"import", "mdzip", writeMdzip().string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Изменение учётной записи не завершено; откройте Kestrelnote, чтобы завершить его, и повторите.\n");
  EXPECT_EQ(nlohmann::json::parse(run({"--json", "stats"}).out)["notes"], 0);
}

TEST_F(Cli, UsageAndFailuresExitNonZeroWithOneLine) {
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"import", "docx", "a"}).status, 2);
  const CliRun absent = run({"import", "jex", (dir_.path() / "absent.jex").string()});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(std::count(absent.err.begin(), absent.err.end(), '\n'), 1) << absent.err;
  const CliRun wrongKind = run({"import", "jex", writeMdzip().string()});
  EXPECT_EQ(wrongKind.status, 1);
  EXPECT_EQ(wrongKind.err,
            "kestrelnote-cli: “vault.zip”: this is a ZIP archive, but a Joplin export (.jex) is needed. If it contains "
            "Markdown files, use “Markdown (.zip)”.\n");
}

}  // namespace
}  // namespace kn
