// `account dropbox` and the commands after it, run in-process so that the test can name
// the Dropbox stand-in's addresses and play the browser (the program takes them only from
// its build). The vault and its lock, the loopback receiver, the relay and the stand-in
// are the real ones; passwords come on standard input, as with --password-stdin.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/cli/cli_account_commands.h"
#include "app/cli/cli_test_support.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/test_support.h"
#include "sync/accounts/account_state.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_server.h"
#include "testing/row_name.h"
#include "testing/test_browser.h"
#include "testing/test_host.h"

namespace kn {
namespace {

// Both machines use it: the second has to give the password the first one set.
constexpr const char* kVaultPassword = "Tram 28 to Graça";

// Standard input holds `lines` while it lives.
class TypedInput {
 public:
  // input_ is declared before saved_, so its buffer exists when std::cin is switched to it.
  // Setting the buffer also clears the stream's state, so an end of input reached in an earlier
  // run does not carry over.
  explicit TypedInput(const std::string& lines) : input_(lines), saved_(std::cin.rdbuf(input_.rdbuf())) {}
  // Must happen before input_ is destroyed, or std::cin would keep pointing at a dead buffer.
  ~TypedInput() { std::cin.rdbuf(saved_); }

 private:
  std::istringstream input_;
  std::streambuf* saved_;
};

// One computer in the test, with its own directory, configuration and list of opened addresses;
// two of them share only the server. The browser callback holds this, so a Machine must stay where
// it was built.
struct Machine {
  explicit Machine(const testing::DropboxServer& server) {
    config.dropboxOrigins = testing::dropboxRelayOrigins(server);
    dropbox = {
        .appKey = server.appKey(),
        .endpoints = {.api = server.apiUrl(), .content = server.contentUrl(), .authorize = server.authorizeUrl()},
        .openBrowser = [this](const std::string& url) {
          opened.push_back(url);
          testing::visitAuthorizationPage(url);
        }};
  }

  // One command, as one run of the tool: the vault opened (and locked) for it alone.
  template <class Command>
  auto run(Command command, const std::string& typed = {}, bool json = false) {
    // The vault is a local, closed when the command returns, which lets the next run or withVault
    // open the same directory again.
    cli::CliVault vault(config, cli::VaultAccess::Account, i18n::Language::En);
    cli::CommandContext ctx{.vault = vault, .json = json, .progress = {}, .terminal = false, .dropbox = dropbox};
    cli::SecretInput input(true, i18n::Language::En);
    TypedInput stdin(typed);
    return command(ctx, input);
  }
  // The typed lines are the passwords: two for a folder that has no vault yet, one to join an
  // existing vault.
  cli::CommandOutput connect(const std::string& typed, bool json = false) {
    return run([](cli::CommandContext& ctx, cli::SecretInput& input) { return cli::runDropboxCommand(ctx, input); },
               typed, json);
  }
  std::string status(bool json = false) {
    return run([](cli::CommandContext& ctx, cli::SecretInput&) { return cli::runStatusCommand(ctx); }, {}, json);
  }
  cli::CommandOutput sync() {
    return run([](cli::CommandContext& ctx, cli::SecretInput&) { return cli::runSyncCommand(ctx); });
  }
  template <class Body>
  void withVault(Body body) {
    // Reaches the vault without a command, to set up or inspect notes between runs.
    cli::CliVault vault(config, cli::VaultAccess::Account, i18n::Language::En);
    body(vault);
  }

  // Declared before config, whose initializer reads its path.
  testing::TempDir dir;
  host::HostConfig config = testing::testHostConfig(dir.path());
  cli::CliDropbox dropbox;
  std::vector<std::string> opened;
};

class CliDropbox : public ::testing::Test {
 protected:
  // The members are built before this body runs, but a Machine opens no vault in its constructor,
  // so the first vault is opened after crypto is initialized.
  CliDropbox() { core::initCrypto(); }

  // The order matters: the server needs its directory and the machines need the server.
  // Destruction runs the other way, so the server outlives both machines.
  testing::TempDir serverDir;
  testing::DropboxServer server{{.dataDir = serverDir.path()}};
  Machine a{server};
  Machine b{server};
};

// Follows one note from A through the Dropbox folder to B, then disconnects B and checks that only
// the local state is gone.
TEST_F(CliDropbox, TwoVaultsConnectedByTheToolShareTheirNotes) {
  // Made before connecting, so it is the one note that the status below counts as not sent yet.
  a.withVault([](cli::CliVault& vault) { vault.repo().createNote({.title = "from A"}); });
  const cli::CommandOutput made = a.connect(std::string(kVaultPassword) + "\n" + kVaultPassword + "\n");
  EXPECT_EQ(made.out,
            "Dropbox connected; this vault now syncs with your Dropbox folder. Run kestrelnote-cli sync to send and "
            "receive the notes.\n");
  ASSERT_EQ(a.opened.size(), 1u);
  // rfind with position 0 tests for a prefix: it gives 0 only when the address starts with this
  // text.
  EXPECT_EQ(a.opened[0].rfind(server.authorizeUrl() + "?client_id=" + server.appKey() + "&", 0), 0u);
  EXPECT_EQ(cli::redirectPort(a.opened[0]), std::to_string(a.config.oauthPorts.at(0)));
  EXPECT_EQ(a.status(),
            "Dropbox: connected\nNot sent yet: 1\nThe recovery key is not confirmed yet; open Kestrelnote "
            "to confirm it.\n");
  EXPECT_FALSE(a.sync().failed);

  // The second vault opens the folder's vault: its password once, as JSON.
  const cli::CommandOutput joined = b.connect(std::string(kVaultPassword) + "\n", true);
  const nlohmann::json answer = nlohmann::json::parse(joined.out);
  EXPECT_EQ(answer["kind"], "dropbox");
  EXPECT_EQ(answer["recoveryConfirmed"], true);
  EXPECT_FALSE(answer.contains("recoveryKeyOnTerminal")) << "no key is made for a vault that exists";
  b.sync();
  b.withVault([](cli::CliVault& vault) {
    const std::vector<core::Item> notes = vault.store().listCurrent(core::ItemType::Note);
    // Stops before notes[0] is read from an empty list. Inside a lambda ASSERT_EQ leaves only the
    // lambda, so the test itself goes on.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "from A");
  });
  const nlohmann::json status = nlohmann::json::parse(b.status(true));
  EXPECT_EQ(status["synced"], true);
  EXPECT_EQ(status["pending"], 0);

  const std::string disconnected =
      b.run([](cli::CommandContext& ctx, cli::SecretInput&) { return cli::runSignOutCommand(ctx, false); });
  EXPECT_EQ(disconnected,
            "Dropbox disconnected. The notes were removed from this computer; they stay in your Dropbox folder.\n");
  EXPECT_EQ(b.status(), "No account: the notes are stored on this computer only.\n");
}

// One way for connecting to fail: arrange changes the machine or server first, typed is the whole
// standard input, and message must equal the error text exactly.
struct Refusal {
  const char* name;
  std::function<void(Machine&, testing::DropboxServer&)> arrange;
  const char* typed;
  const char* message;
};

class CliDropboxRefusal : public CliDropbox, public ::testing::WithParamInterface<Refusal> {};

// Each row gets a fresh server and fresh machines from the fixture. Only CliError is caught, so an
// error of another type fails the test.
TEST_P(CliDropboxRefusal, ConnectsNothing) {
  GetParam().arrange(a, server);
  try {
    a.connect(GetParam().typed);
    FAIL() << "no error";
  } catch (const cli::CliError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
  // Status opens the vault anew, so this checks what the refused attempt left stored, not what was
  // in memory.
  EXPECT_EQ(a.status(), "No account: the notes are stored on this computer only.\n");
}

// Each row isolates one cause. "short" has 5 characters but is repeated correctly, so only its
// length is wrong; the differing pair is long enough, so only the repeat is wrong. NoAppKey and
// UserRefuses type nothing, so their errors have to come without a password.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CliDropboxRefusal,
    ::testing::Values(Refusal{"NoAppKey", [](Machine& m, auto&) { m.dropbox.appKey.clear(); }, "",
                              "dropbox app key is not configured"},
                      Refusal{"ShortPassword", [](Machine&, auto&) {}, "short\nshort\n", "At least 8 characters"},
                      Refusal{"RepeatDiffers", [](Machine&, auto&) {}, "Tram 28 to Graça\nTram 28 to Belém\n",
                              "Passwords don’t match"},
                      Refusal{"UserRefuses", [](Machine&, testing::DropboxServer& s) { s.denyAuthorizations(true); },
                              "", "dropbox authorization was cancelled"}),
    kn::testing::RowName());

// Connects with a key, then clears it; run copies the dropbox settings into each context, so the
// next command sees a stored connection but no key.
TEST_F(CliDropbox, AStoredConnectionInABuildWithoutAnAppKeyIsShownButNotSynced) {
  a.connect(std::string(kVaultPassword) + "\n" + kVaultPassword + "\n");
  a.dropbox.appKey.clear();
  EXPECT_NE(a.status().find("This build of Kestrelnote has no Dropbox app key, so the vault is not synced with "
                            "Dropbox.\n"),
            std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(a.status(true))["synced"], false);
}

// The program itself, built without an app key, as every build is by default.
class CliDropboxProgram : public cli::test::Cli {};

TEST_F(CliDropboxProgram, ABuildWithoutAnAppKeyRefusesBeforeAnyBrowserOpens) {
  // The key is fixed when the program is built and cannot be cleared from here as in the
  // in-process tests, so a build that has one skips this test.
  if (!sync::builtInDropboxAppKey().empty()) GTEST_SKIP() << "this build has a Dropbox app key";
  const cli::test::CliRun refused = run({"account", "dropbox", "--password-stdin"}, "unused\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "dropbox app key is not configured\n");
  EXPECT_EQ(refused.out, "");
  const cli::test::CliRun help = run({"--help"});
  EXPECT_NE(help.out.find("account dropbox"), std::string::npos);
  EXPECT_NE(help.out.find("localhost:47821, 47822 or 47823"), std::string::npos);
}

}  // namespace
}  // namespace kn
