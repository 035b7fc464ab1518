/*
 * Tests the secret commands, the file store behind them and the automatic backend choice. Most
 * cases drive a real Host in a temporary directory through its command surface, then inspect the
 * JSON file or its permissions directly, so both the answers and what lands on disk are checked.
 * The choice tests call the resolver with a counting probe instead, which shows when the Secret
 * Service question is asked at all.
 */
#include "host/secrets/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "host/lib/host.h"
#include "host/secrets/secret_backend_choice.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent is created here because tests plant files before a store has made its directory.
// Existing content is replaced.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class SecretCommandsTest : public ::testing::Test {
 protected:
  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  // Built from the config as it stands at this point. A test that changes the config afterwards
  // has to build a new Host for the change to count. The member order matters too: the directory
  // comes first, then the config that points into it, then the host.
  std::unique_ptr<Host> host = std::make_unique<Host>(config);

  Answer call(const char* name, Json args) { return host->commands().invoke(name, Request::args(std::move(args))); }
  Json ok(const char* name, Json args) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.failed()) << name << ": " << (a.failed() ? a.failure() : "");
    return a.toJson();
  }
  // An unexpected success is reported and yields an empty string, so a caller comparing the text
  // fails as well.
  std::string failure(const char* name, Json args) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.failed()) << name << " succeeded";
    return a.failed() ? a.failure() : "";
  }
  Json get(const std::string& name) { return ok("secret_get", {{"name", name}}); }
  void set(const std::string& name, const std::string& value) { ok("secret_set", {{"name", name}, {"value", value}}); }

  std::filesystem::path storeFile() const { return config.secretFileDir / "secrets.json"; }
  // Parses the file itself, past the store, so tests see the full entry names that the commands
  // hide.
  Json storedEntries() const { return Json::parse(readText(storeFile())); }
};

struct NameRow {
  const char* label;
  std::string name;
  bool allowed;
};

class SecretNameRuleTest : public SecretCommandsTest, public ::testing::WithParamInterface<NameRow> {};

TEST_P(SecretNameRuleTest, AppliesToEveryCommand) {
  const NameRow& row = GetParam();
  if (row.allowed) {
    // An allowed name goes through a whole cycle: null while absent, the value once set, null
    // again after the delete.
    EXPECT_EQ(get(row.name), nullptr);
    set(row.name, "v");
    EXPECT_EQ(get(row.name), "v");
    ok("secret_delete", {{"name", row.name}});
    EXPECT_EQ(get(row.name), nullptr);
  } else {
    EXPECT_EQ(failure("secret_set", {{"name", row.name}, {"value", "v"}}), "secret name is not allowed");
    EXPECT_EQ(failure("secret_get", {{"name", row.name}}), "secret name is not allowed");
    EXPECT_EQ(failure("secret_delete", {{"name", row.name}}), "secret name is not allowed");
    // Refused before the store is touched.
    EXPECT_FALSE(std::filesystem::exists(config.secretFileDir));
  }
}

// The long rows sit on both sides of the limit: "lw.Az09.-_" is 10 bytes and 54 more make 64,
// while 3 + 62 makes 65. The first of them also covers the permitted kinds of character. The
// database key is well formed and is refused by name alone.
INSTANTIATE_TEST_SUITE_P(
    Names, SecretNameRuleTest,
    ::testing::Values(NameRow{"PrefixAlone", "lw.", true},
                      NameRow{"SixtyFourBytes", "lw.Az09.-_" + std::string(54, 'x'), true},
                      NameRow{"TypicalName", "lw.session.v1", true}, NameRow{"TwoBytes", "lw", false},
                      NameRow{"SixtyFiveBytes", "lw." + std::string(62, 'x'), false}, NameRow{"Slash", "lw.a/b", false},
                      NameRow{"Space", "lw.a b", false}, NameRow{"UpperCasePrefix", "LW.session.v1", false},
                      NameRow{"NoPrefix", "session.v1", false}, NameRow{"NonAscii", "lw.caf\xc3\xa9", false},
                      NameRow{"Empty", "", false}, NameRow{"DatabaseKey", "lw.dbKey.v1", false}),
    [](const ::testing::TestParamInfo<NameRow>& row) { return std::string(row.param.label); });

TEST_F(SecretCommandsTest, DatabaseKeyIsHiddenFromThePageEvenWhenStored) {
  // Written through the store itself, which applies no name rule; the commands would refuse it.
  // The last check reads it the same way, to show that the refused delete and set changed nothing.
  host->secrets().set(kDbKeySecretName, std::string(64, 'a'));
  EXPECT_EQ(failure("secret_get", {{"name", kDbKeySecretName}}), "secret name is not allowed");
  EXPECT_EQ(failure("secret_delete", {{"name", kDbKeySecretName}}), "secret name is not allowed");
  EXPECT_EQ(failure("secret_set", {{"name", kDbKeySecretName}, {"value", "x"}}), "secret name is not allowed");
  EXPECT_EQ(host->secrets().get(kDbKeySecretName), std::string(64, 'a'));
}

TEST_F(SecretCommandsTest, ValuesUpToTheLimitAreStoredAndLargerOnesRefused) {
  // Exactly 2560 bytes are accepted and 2561 refused. Reading the name again after the refusal
  // shows that the earlier value is still there.
  const std::string atLimit(kMaxSecretBytes, 'a');
  set("lw.big.v1", atLimit);
  EXPECT_EQ(get("lw.big.v1"), atLimit);

  EXPECT_EQ(failure("secret_set", {{"name", "lw.big.v1"}, {"value", std::string(kMaxSecretBytes + 1, 'b')}}),
            "credential manager: value is too large");
  EXPECT_EQ(get("lw.big.v1"), atLimit);

  // The limit counts bytes: 1280 two-byte characters fit, one more does not.
  std::string cyrillic;
  // 1280 × 2 bytes is exactly 2560; the extra character below makes 2562.
  for (int i = 0; i < 1280; ++i) cyrillic += "\xd0\x96";
  set("lw.big.v1", cyrillic);
  EXPECT_EQ(get("lw.big.v1"), cyrillic);
  EXPECT_EQ(failure("secret_set", {{"name", "lw.big.v1"}, {"value", cyrillic + "\xd0\x96"}}),
            "credential manager: value is too large");
}

TEST_F(SecretCommandsTest, EmptyValuesAndOverwritesRoundTrip) {
  set("lw.a.v1", "");
  // An empty value must come back as "" and not as null, which would mean that nothing is stored.
  EXPECT_EQ(get("lw.a.v1"), "");
  set("lw.a.v1", "second");
  set("lw.b.v1", "other");
  EXPECT_EQ(get("lw.a.v1"), "second");
  EXPECT_EQ(get("lw.b.v1"), "other");
}

TEST_F(SecretCommandsTest, DeletingANameNeverStoredSucceeds) {
  // The first delete meets a store nothing was written to, the second a store holding another
  // entry, which must stay.
  EXPECT_EQ(ok("secret_delete", {{"name", "lw.never.v1"}}), nullptr);
  set("lw.kept.v1", "k");
  EXPECT_EQ(ok("secret_delete", {{"name", "lw.never.v1"}}), nullptr);
  EXPECT_EQ(get("lw.kept.v1"), "k");
}

TEST_F(SecretCommandsTest, SecretsSurviveAFreshHost) {
  set("lw.session.v1", "token");
  // The new Host is constructed before the assignment destroys the old one, so for a moment both
  // exist on the same directory. The value can then come only from what the first one stored.
  host = std::make_unique<Host>(config);
  EXPECT_EQ(get("lw.session.v1"), "token");
}

TEST_F(SecretCommandsTest, EntriesAreNamedServiceSlashName) {
  // The service has to change before the Host is rebuilt, as it becomes part of the entry names.
  config.service = "test";
  host = std::make_unique<Host>(config);
  set("lw.session.v1", "token");
  EXPECT_EQ(storedEntries(), Json({{"test/lw.session.v1", "token"}}));

  // Another service sharing the file sees none of it.
  HostConfig other = config;
  other.service = "other";
  Host otherHost(other);
  EXPECT_EQ(otherHost.secrets().get("lw.session.v1"), std::nullopt);
  otherHost.secrets().set("lw.session.v1", "theirs");
  EXPECT_EQ(get("lw.session.v1"), "token");
  // One name under two services makes two entries, so the second set did not replace the first.
  EXPECT_EQ(storedEntries().size(), 2u);
}

TEST_F(SecretCommandsTest, TheFileStoreNamesItsFileBeforeAndAfterTheFirstWrite) {
  // The location must be known without the file existing. The label stays empty because it belongs
  // to keyring collections.
  const SecretStoreLocation expected{.collectionLabel = {}, .path = storeFile().string()};
  EXPECT_EQ(host->secrets().location(), expected);
  set("lw.session.v1", "token");
  EXPECT_EQ(host->secrets().location(), expected);
}

TEST_F(SecretCommandsTest, StoreFileIsPrivate) {
  set("lw.session.v1", "token");
  struct stat st {};
  ASSERT_EQ(::stat(storeFile().c_str(), &st), 0);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
  // that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(config.secretFileDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The secrets belong in their own directory, not straight in the data directory.
  EXPECT_FALSE(std::filesystem::exists(config.dataDir / "secrets.json"));
}

// Four threads set ten different names each through one Host. A set that read the file, lost the
// race and wrote back old entries would drop someone else's name, leaving fewer than 4 × 10 = 40.
// Storing the name as its own value also exposes values that end up under the wrong name.
TEST_F(SecretCommandsTest, ConcurrentWritersInThreadsLoseNothing) {
  constexpr int kThreads = 4, kNamesEach = 10;
  std::vector<std::thread> threads;
  // Atomic because the writer threads share it; it is checked after the joins.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNamesEach; ++i) {
        std::string name = "lw.t" + std::to_string(t) + "n" + std::to_string(i);
        Answer a = host->commands().invoke("secret_set", Request::args({{"name", name}, {"value", name}}));
        if (a.failed()) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(storedEntries().size(), std::size_t{kThreads * kNamesEach});
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kNamesEach; ++i) {
      std::string name = "lw.t" + std::to_string(t) + "n" + std::to_string(i);
      EXPECT_EQ(get(name), name);
    }
}

TEST_F(SecretCommandsTest, ConcurrentWritersInProcessesLoseNothing) {
  constexpr int kProcesses = 3, kNamesEach = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The child gets a copy of the whole test process, so it must leave through _exit: returning
    // would run the fixture's destructors and the rest of the tests a second time.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each process opens the store of its own, as a second program would.
      int status = 0;
      try {
        auto store = openSecretStore(config);
        for (int i = 0; i < kNamesEach; ++i) store->set("lw.p" + std::to_string(p) + "n" + std::to_string(i), "v");
      } catch (...) {
        // An exception must not unwind into the test framework inside the child; it is turned into
        // an exit status that the parent checks.
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first because the exit status means something only for a child that ended
    // normally; one killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Three processes with eight distinct names each must leave 24 entries.
  EXPECT_EQ(storedEntries().size(), std::size_t{kProcesses * kNamesEach});
}

struct DamageRow {
  const char* label;
  std::string content;
};

class DamagedStoreFileTest : public SecretCommandsTest, public ::testing::WithParamInterface<DamageRow> {};

// Plants a damaged file and runs get, set and delete against it. All three must fail with the
// backend prefix and the file's path, and the bytes on disk must be the same afterwards, even
// though set names an entry the damaged file does not contain.
TEST_P(DamagedStoreFileTest, FailsClearlyAndIsNeverOverwritten) {
  const std::string damaged = GetParam().content;
  writeText(storeFile(), damaged);
  const std::string prefix = "credential manager: error ";
  for (const std::string& message : {failure("secret_get", {{"name", "lw.session.v1"}}),
                                     failure("secret_set", {{"name", "lw.other.v1"}, {"value", "x"}}),
                                     failure("secret_delete", {{"name", "lw.session.v1"}})}) {
    // rfind with position 0 can match at the start alone, so a result of 0 means that the message
    // begins with the prefix.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_NE(message.find(storeFile().string()), std::string::npos) << message;
    // The file's text is secret; the message never quotes it.
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  }
  // Replacing it would destroy every other secret in it, the database key among them.
  EXPECT_EQ(readText(storeFile()), damaged);
}

// The rows cover broken JSON, valid JSON of the wrong shape, an object with a non-string value,
// and no content at all. An empty file counts as damage, not as a store without entries. The other
// three contain "hunter2", which gives the leak check above something to find.
INSTANTIATE_TEST_SUITE_P(Contents, DamagedStoreFileTest,
                         ::testing::Values(DamageRow{"Truncated", R"({"x/lw.session.v1": "hunter2)"},
                                           DamageRow{"NotAnObject", R"(["hunter2"])"},
                                           DamageRow{"NonStringValue", R"({"x/lw.session.v1": ["hunter2"]})"},
                                           DamageRow{"Empty", ""}),
                         [](const ::testing::TestParamInfo<DamageRow>& row) { return std::string(row.param.label); });

TEST_F(SecretCommandsTest, UnusableStoreDirectoryFailsWithTheSystemText) {
  config.secretFileDir = dir.path() / "not-a-directory";
  // A regular file now stands where the directory should be, so opening a path beneath it fails
  // with ENOTDIR, whose system text is "Not a directory". Building the Host still succeeds; the
  // failure shows when a command runs.
  writeText(config.secretFileDir, "");
  host = std::make_unique<Host>(config);
  EXPECT_EQ(failure("secret_get", {{"name", "lw.a.v1"}}).rfind("credential manager: error ", 0), 0u);
  std::string setFailure = failure("secret_set", {{"name", "lw.a.v1"}, {"value", "x"}});
  EXPECT_EQ(setFailure.rfind("credential manager: error ", 0), 0u) << setFailure;
  EXPECT_NE(setFailure.find("Not a directory"), std::string::npos) << setFailure;
}

// Gives the resolver a private directory and counts how often the probe runs.
class SecretBackendChoiceTest : public ::testing::Test {
 protected:
  kn::testing::TempDir dir;
  HostConfig config = [this] {
    HostConfig c = kn::testing::testHostConfig(dir.path());
    // Under Auto the record and the probe are consulted; the other settings return before either.
    c.secretBackend = SecretBackendChoice::Auto;
    return c;
  }();
  int probes = 0;
  std::function<bool()> probeAnswering(bool answers) {
    return [this, answers] {
      ++probes;
      return answers;
    };
  }
  std::filesystem::path record() const { return config.secretFileDir / "backend"; }
};

TEST_F(SecretBackendChoiceTest, ExplicitSettingWinsAndRecordsNothing) {
  config.secretBackend = SecretBackendChoice::File;
  // The record contradicts the setting, and the probe would contradict it too, yet File must win.
  // The second half removes the record and asks for Keyring while the probe would say no.
  writeText(record(), "keyring\n");
  EXPECT_EQ(resolveSecretBackend(config, probeAnswering(true)), SecretBackendChoice::File);
  config.secretBackend = SecretBackendChoice::Keyring;
  std::filesystem::remove(record());
  EXPECT_EQ(resolveSecretBackend(config, probeAnswering(false)), SecretBackendChoice::Keyring);
  EXPECT_EQ(probes, 0);
  EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(SecretBackendChoiceTest, FirstAutoChoiceIsRecordedAndKept) {
  for (bool keyringFirst : {false, true}) {
    SCOPED_TRACE(keyringFirst ? "keyring answered first" : "no keyring at first");
    // Removes the previous round's record, so both rounds begin as a first start.
    std::filesystem::remove_all(config.secretFileDir);
    auto first = keyringFirst ? SecretBackendChoice::Keyring : SecretBackendChoice::File;
    EXPECT_EQ(resolveSecretBackend(config, probeAnswering(keyringFirst)), first);
    EXPECT_EQ(readText(record()), keyringFirst ? "keyring\n" : "file\n");
    // A later start where the keyring's presence changed keeps the first choice.
    EXPECT_EQ(resolveSecretBackend(config, probeAnswering(!keyringFirst)), first);
  }
  // Four resolutions but two probes: the second call of a round is answered from the record.
  EXPECT_EQ(probes, 2);
}

TEST_F(SecretBackendChoiceTest, RecordedFileBackendStaysFile) {
  // With a record in place the Host takes the file store without asking for a Secret Service; the
  // entry turning up in secrets.json proves it.
  writeText(record(), "file\n");
  Host host(config);
  ASSERT_FALSE(host.commands().invoke("secret_set", Request::args({{"name", "lw.a.v1"}, {"value", "x"}})).failed());
  EXPECT_EQ(Json::parse(readText(config.secretFileDir / "secrets.json")).size(), 1u);
}

TEST_F(SecretBackendChoiceTest, UnknownRecordIsAnErrorNotANewChoice) {
  writeText(record(), "wallet\n");
  try {
    // The probe would answer yes, so quietly choosing again would return Keyring. The record must
    // stay as it was and the probe must not run.
    resolveSecretBackend(config, probeAnswering(true));
    ADD_FAILURE() << "an unknown record was accepted";
  } catch (const SecretStoreError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("credential manager: error ", 0), 0u) << e.what();
  }
  EXPECT_EQ(readText(record()), "wallet\n");
  EXPECT_EQ(probes, 0);
}

}  // namespace
}  // namespace kn::host
