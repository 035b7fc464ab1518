/*
 * Covers the keyring store from both sides: one test drives it through the host's commands against
 * a live service, the other cuts the bus off and expects errors. The first builds on itself, since
 * later blocks read what the round trip stored, and locking has to come last. The second plants a
 * recorded choice and checks that no file store or database appears in its place.
 */
#include "host/secrets/keyring_secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "host/lib/host.h"
#include "host/secrets/secret_backend_choice.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

// Runs only inside a private session bus with an unlocked gnome-keyring-daemon, e.g.
//   KN_KEYRING_TEST=1 dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon
//     --unlock --components=secrets >/dev/null; exec kn_host_tests
//     --gtest_filter=KeyringSecretStore.*'
// with HOME and XDG_DATA_HOME at a temporary directory. It locks that keyring at the end.
TEST(KeyringSecretStore, WorksAgainstARealSecretService) {
  if (!std::getenv("KN_KEYRING_TEST")) GTEST_SKIP() << "needs KN_KEYRING_TEST=1 and a private Secret Service";

  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  config.secretBackend = SecretBackendChoice::Auto;
  // Checked before Host starts, because Auto decides there; without a service the test would be
  // exercising another store.
  ASSERT_TRUE(secretServiceAnswers());
  Host host(config);
  // This probe denies that a service exists, so the keyring can only come from the choice recorded
  // when Host started.
  ASSERT_EQ(resolveSecretBackend(config, [] { return false; }), SecretBackendChoice::Keyring)
      << "the automatic choice did not pick and record the keyring";

  auto call = [&](const char* name, Json args) { return host.commands().invoke(name, Request::args(std::move(args))); };
  // Uses EXPECT because ASSERT cannot return from a lambda that yields a value. A secret that is
  // not stored comes back as JSON null, which compares equal to nullptr.
  auto get = [&](const std::string& name) {
    Answer a = call("secret_get", {{"name", name}});
    EXPECT_FALSE(a.failed()) << a.failure();
    return a.toJson();
  };
  auto set = [&](const std::string& name, const std::string& value) {
    Answer a = call("secret_set", {{"name", name}, {"value", value}});
    EXPECT_FALSE(a.failed()) << a.failure();
  };

  {
    SCOPED_TRACE("round trip");
    EXPECT_EQ(get("lw.session.v1"), nullptr);
    set("lw.session.v1", "first");
    set("lw.session.v1", "second");
    EXPECT_EQ(get("lw.session.v1"), "second");
    // Exactly at the limit is accepted; the same value plus one byte is refused below.
    const std::string atLimit(kMaxSecretBytes, 'z');
    set("lw.big.v1", atLimit);
    EXPECT_EQ(get("lw.big.v1"), atLimit);
    EXPECT_EQ(call("secret_set", {{"name", "lw.big.v1"}, {"value", atLimit + "z"}}).failure(),
              "credential manager: value is too large");
    set("lw.empty.v1", "");
    // An empty secret is still a stored one: it reads as "" and not as null.
    EXPECT_EQ(get("lw.empty.v1"), "");
    EXPECT_FALSE(call("secret_delete", {{"name", "lw.session.v1"}}).failed());
    EXPECT_EQ(get("lw.session.v1"), nullptr);
    // Deleting a name that was never stored succeeds, as a clear that matches nothing is no error.
    EXPECT_FALSE(call("secret_delete", {{"name", "lw.never.v1"}}).failed());
    // Shows that none of these writes went to the file store.
    EXPECT_FALSE(std::filesystem::exists(config.secretFileDir / "secrets.json"));
  }
  {
    SCOPED_TRACE("the service name separates entries");
    // Same schema and name, but a different service attribute, so writing and removing here must
    // leave the host's own entry alone.
    KeyringSecretStore other("other-" + config.service);
    EXPECT_EQ(other.get("lw.big.v1"), std::nullopt);
    other.set("lw.big.v1", "theirs");
    EXPECT_EQ(get("lw.big.v1"), std::string(kMaxSecretBytes, 'z'));
    other.remove("lw.big.v1");
  }
  {
    SCOPED_TRACE("concurrent writers");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        // Twenty different names in all, four threads with five each. t is captured by value
        // because the loop variable changes while the threads run.
        for (int i = 0; i < 5; ++i) host.secrets().set("lw.t" + std::to_string(t) + "n" + std::to_string(i), "v");
      });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 5; ++i) EXPECT_EQ(get("lw.t" + std::to_string(t) + "n" + std::to_string(i)), "v");
  }
  {
    SCOPED_TRACE("the store names the default collection, where it writes");
    const SecretStoreLocation where = host.secrets().location();
    // location falls back to a path under "aliases/", so this prefix proves that the alias was
    // resolved to a real collection.
    EXPECT_EQ(where.path.rfind("/org/freedesktop/secrets/collection/", 0), 0u) << where.path;
    EXPECT_FALSE(where.collectionLabel.empty());
    EXPECT_NE(where.collectionLabel, "default") << "the collection's own label, not the alias";
  }
  {
    SCOPED_TRACE("a value that is not UTF-8");
    // Octal 377 is the byte FF, which never occurs in UTF-8. The outside tool writes it under the
    // same schema and attributes, so secret_get finds the item and fails on its content.
    std::string store =
        "printf '\\377' | secret-tool store --label=x xdg:schema com.kestrelnote.desktop.Secret service '" +
        config.service + "' name lw.bad.v1";
    ASSERT_EQ(std::system(store.c_str()), 0) << store;
    EXPECT_EQ(call("secret_get", {{"name", "lw.bad.v1"}}).failure(), "credential value is not UTF-8");
  }
  {
    SCOPED_TRACE("a locked keyring is an error, not a missing secret");
    ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                          "--method org.freedesktop.Secret.Service.Lock "
                          "\"['/org/freedesktop/secrets/aliases/default']\" >/dev/null"),
              0);
    const std::string prefix = "credential manager: error ";
    // The round trip stored this name and nothing removed it, so a null answer here would mean the
    // lock had been taken for absence.
    Answer locked = call("secret_get", {{"name", "lw.big.v1"}});
    ASSERT_TRUE(locked.failed()) << "a locked item read as " << locked.toJson();
    EXPECT_EQ(locked.failure().rfind(prefix, 0), 0u) << locked.failure();
    Answer write = call("secret_set", {{"name", "lw.big.v1"}, {"value", "x"}});
    ASSERT_TRUE(write.failed());
    EXPECT_EQ(write.failure().rfind(prefix, 0), 0u) << write.failure();
  }
}

// A start that once chose the keyring keeps it: without a Secret Service it fails with
// the keyring's error instead of quietly using an empty file store.
TEST(KeyringUnavailable, RecordedKeyringFailsInsteadOfSwitchingToTheFile) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kn-test-bus", 1);
  // Puts the variable back, or unsets it if it was not set, on every way out, including the skip
  // and a failed ASSERT, so later tests in this process see the original bus.
  struct Restore {
    std::optional<std::string> value;
    ~Restore() {
      if (value)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", value->c_str(), 1);
      else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  } restore{previous};
  // This process may already hold a session bus connection from an earlier test.
  if (secretServiceAnswers()) GTEST_SKIP() << "a Secret Service is reachable from this process";

  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  config.secretBackend = SecretBackendChoice::Auto;
  // Plants the record an earlier start would have left, so Auto has a choice to honour instead of
  // probing afresh.
  std::filesystem::create_directories(config.secretFileDir);
  { std::ofstream(config.secretFileDir / "backend") << "keyring\n"; }
  Host host(config);
  const std::string prefix = "credential manager: error ";
  // boot is included because starting up needs a secret too, and must report the same kind of
  // error.
  for (const Answer& a : {host.commands().invoke("secret_get", Request::args({{"name", "lw.a.v1"}})),
                          host.commands().invoke("secret_set", Request::args({{"name", "lw.a.v1"}, {"value", "x"}})),
                          host.commands().invoke("boot", Request::args())}) {
    ASSERT_TRUE(a.failed());
    EXPECT_EQ(a.failure().rfind(prefix, 0), 0u) << a.failure();
  }
  // Neither the write nor the boot may leave anything behind: a secrets file would mean a silent
  // switch of store, and a database would mean that boot went on without its key.
  EXPECT_FALSE(std::filesystem::exists(config.secretFileDir / "secrets.json"));
  EXPECT_FALSE(std::filesystem::exists(config.dataDir / "kestrelnote.db"));
}

}  // namespace
}  // namespace kn::host
