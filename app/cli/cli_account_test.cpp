// The account and sync commands of kestrelnote-cli, run as subprocesses against an
// in-process cloud server on loopback.
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/cli/cli_test_support.h"
#include "core/crypto/crypto_init.h"
#include "host/lib/vault_lock.h"
#include "sync/accounts/account_state.h"
#include "sync/cloud/auth_client.h"
#include "testing/cloud_server/cloud_server.h"
#include "testing/cloud_server/totp.h"

namespace kn {
namespace {

using cli::test::CliRun;
using nlohmann::json;

// Tests spell it differently on purpose: one signs up with blanks and capitals and expects this
// form back.
constexpr const char* kEmail = "ann@example.com";
// The last word matters: the mistyped case below differs from this only in having a plain c for
// the ç.
constexpr const char* kPassword = "Tram 28 to Graça";

// Keeps the two channels apart, so a test can prove that a secret reached the terminal and not the
// redirected streams.
struct TerminalRun {
  CliRun streams;        // stdout and stderr, redirected to files
  std::string terminal;  // what the tool wrote to its terminal
};

// Runs the tool as two devices against one server. Each device is an environment of its own, and
// runWith puts the chosen one in `env_` before it starts the tool. The relay is a separate
// in-process host that carries the requests a test makes directly through AuthClient.
class CliAccounts : public cli::test::Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested here before
    // a server is started.
    if (IsSkipped()) return;
    startServer({});
  }

  // Also called by a test that needs other limits, before anyone has signed up. It rebuilds both
  // device environments, so changes made to them earlier are lost.
  void startServer(testing::CloudLimits limits) {
    // The old server goes first, so that two servers do not hold the same data directory at once.
    server_.reset();
    testing::CloudServerOptions options;
    options.dataDir = serverDir_.path();
    options.limits = limits;
    server_ = std::make_unique<testing::CloudServer>(options);
    env_["KESTRELNOTE_API_URL"] = server_->baseUrl();
    // Copied after the server's address is set, so both devices talk to the new server.
    deviceA_ = env_;
    deviceB_ = env_;
    // A data directory and a keychain service of its own make B a second device; with either one
    // shared, it would see A's notes or A's secrets.
    deviceB_["KESTRELNOTE_DATA_DIR"] = (dir_.path() / "data-b").string();
    deviceB_["KESTRELNOTE_KEYCHAIN_SERVICE"] = "kestrelnote-cli-test-b";
    host::HostConfig relayConfig = host::configFromEnvironment(deviceA_);
    // The relay gets its own directory, so it stays out of the vault that the tool opens and
    // locks.
    relayConfig.dataDir = relayDir_.path();
    relayHost_ = std::make_unique<host::Host>(relayConfig);
    relay_ = std::make_unique<bridge::HostBridge>(relayHost_->commands());
  }

  // The account client of a device's session, for what the tool does not do itself.
  sync::AuthClient clientOf(const host::Environment& device) {
    core::initCrypto();
    // The token comes from the device's own secret store, so the device has to be signed in before
    // this is called.
    const std::optional<std::string> token = secretOf(device, sync::kSessionSecret);
    EXPECT_TRUE(token);
    return sync::AuthClient({server_->baseUrl(), sync::fixedToken(token.value_or("")), sync::fetchThrough(*relay_)});
  }

  // Every run is checked to show no password it was given.
  CliRun runWith(const host::Environment& device, const std::vector<std::string>& args, const std::string& input = {}) {
    env_ = device;
    CliRun result = run(args, input);
    // Checks against the lines typed so far in the whole test, not just those of this run, so a
    // password leaked by a later command is caught too.
    for (const std::string& secret : typed_) {
      EXPECT_EQ(result.out.find(secret), std::string::npos) << "a password in stdout of " << args[0];
      EXPECT_EQ(result.err.find(secret), std::string::npos) << "a password in stderr of " << args[0];
    }
    return result;
  }
  CliRun onA(const std::vector<std::string>& args, const std::string& input = {}) {
    return runWith(deviceA_, args, input);
  }
  CliRun onB(const std::vector<std::string>& args, const std::string& input = {}) {
    return runWith(deviceB_, args, input);
  }

  // The lines a command reads with --password-stdin, remembered as secrets.
  std::string typed(const std::vector<std::string>& lines) {
    // Joins the lines with a newline after each, so two passwords give two lines. Do not pass a
    // text that ordinary output also contains: runWith would report it as a leak.
    std::string input;
    for (const std::string& line : lines) {
      typed_.insert(line);
      input += line + "\n";
    }
    return input;
  }

  // The password is given twice because sign-up reads it and then its repeat.
  void signUpA() {
    const CliRun signedUp = onA({"account", "signup", kEmail, "--password-stdin"}, typed({kPassword, kPassword}));
    ASSERT_EQ(signedUp.status, 0) << signedUp.err;
  }

  // Only for runs that should succeed, since it expects status 0. The JSON of a refusal, such as a
  // device list, is parsed directly.
  json jsonOf(const CliRun& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out);
  }

  // The Host lives only for this statement, so it is closed again before the next run of the tool
  // opens the same vault.
  std::optional<std::string> secretOf(const host::Environment& device, const std::string& name) {
    return host::Host(host::configFromEnvironment(device)).secrets().get(name);
  }

  // The tool with a pseudo-terminal as its standard input and controlling terminal, and its
  // stdout and stderr redirected to files. Each line is typed once the tool asks for it: its
  // `prompts`-th prompt is on stderr and echo is off, as a person would see it.
  TerminalRun onATerminal(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& promptsAndLines) {
    // Terminal runs are made as device A. They do not pass through runWith, so the tests check
    // these streams for secrets themselves.
    env_ = deviceA_;
    // The strings and the pointer arrays are built before the fork, because the child may not
    // allocate, and they must stay alive until execve has used them.
    std::vector<std::string> argText = argumentText(args);
    std::vector<std::string> envText = environmentText();
    std::vector<char*> argv = pointers(argText);
    std::vector<char*> envp = pointers(envText);
    const std::string outPath = this->outPath(), errPath = this->errPath();
    int master = -1;
    // The child starts with the pseudo-terminal as its controlling terminal and as descriptors 0,
    // 1 and 2; redirecting 1 and 2 afterwards leaves standard input and /dev/tty on it.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec: the test runs threads.
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // _exit skips the exit handlers and stream buffers copied from the test process; status 127
      // marks a child that never became the tool.
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    TerminalRun result;
    if (pid < 0) return result;
    // One limit of 20 seconds covers all the prompts and the reading of the output together, so a
    // hanging tool cannot stall the test for longer in these loops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string prompt;
    for (const auto& [promptText, line] : promptsAndLines) {
      // The prompts add up, as stderr is one growing file: before the second line is typed it must
      // hold exactly "Password: Repeat password: ".
      prompt += promptText;
      while (std::chrono::steady_clock::now() < deadline) {
        termios settings{};
        // Read through the master side, this gives the settings the tool has made on its terminal.
        // A line typed while echo is still on would show up in the terminal output.
        const bool echoOff = ::tcgetattr(master, &settings) == 0 && !(settings.c_lflag & ECHO);
        // Both conditions are needed: the prompt text tells which question is being asked, and
        // echo off tells that the tool is ready for a hidden answer. At the deadline the line is
        // typed anyway, and the test's own checks then decide.
        if (echoOff && cli::test::readFile(errPath) == prompt) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const std::string typedLine = line + "\n";
      EXPECT_EQ(::write(master, typedLine.data(), typedLine.size()), static_cast<ssize_t>(typedLine.size()));
    }
    // Until the tool has closed the terminal (EIO) or the time is up.
    char buffer[4096];
    // Polls in steps of 100 ms, so the deadline is looked at even while the tool writes nothing.
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      result.terminal.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    // The master is closed before this, which hangs up the terminal of a tool that is still
    // running after the deadline.
    result.streams = finish(pid);
    return result;
  }

  ::kn::testing::TempDir serverDir_;
  // Declared after its directory, so it is destroyed first and the directory outlives the server
  // that uses it.
  std::unique_ptr<testing::CloudServer> server_;
  ::kn::testing::TempDir relayDir_;
  std::unique_ptr<host::Host> relayHost_;
  // Declared after the host whose commands it uses, so it is destroyed before that host.
  std::unique_ptr<bridge::HostBridge> relay_;
  host::Environment deviceA_;
  host::Environment deviceB_;
  // A set, so a password typed twice is looked for only once.
  std::set<std::string> typed_;
};

// Covers a sign-up without a terminal: the account appears in both forms of the status, the key is
// kept as a pending secret, and a second account is refused.
TEST_F(CliAccounts, SignUpShowsTheAccountAndKeepsTheRecoveryKeyOffTheOutput) {
  const CliRun signedUp =
      onA({"account", "signup", " Ann@Example.com ", "--password-stdin"}, typed({kPassword, kPassword}));
  ASSERT_EQ(signedUp.status, 0) << signedUp.err;
  EXPECT_EQ(signedUp.out, "Account ann@example.com created; this vault now syncs with Kestrelnote Cloud.\n");
  // No terminal: the key waits in the app, and neither stream carries it.
  EXPECT_EQ(signedUp.err,
            "The recovery key was not printed, since there is no terminal to show it on; open Kestrelnote to see it, "
            "write it down and confirm it.\n");
  const std::optional<std::string> recoveryKey = secretOf(deviceA_, sync::kPendingRecoverySecret);
  ASSERT_TRUE(recoveryKey);
  EXPECT_EQ(signedUp.out.find(*recoveryKey), std::string::npos);

  const json status = jsonOf(onA({"--json", "account", "status"}));
  EXPECT_EQ(status["kind"], "cloud");
  EXPECT_EQ(status["email"], "ann@example.com");
  EXPECT_EQ(status["recoveryConfirmed"], false);
  EXPECT_FALSE(status["deviceId"].get<std::string>().empty());
  // A fresh vault has nothing to send; the count is present all the same, because it is left out
  // only when there is no account.
  EXPECT_EQ(status["pending"], 0);
  const CliRun text = onA({"account", "status"});
  EXPECT_EQ(text.out,
            "Kestrelnote Cloud: ann@example.com\nThis device: " + status["deviceId"].get<std::string>() +
                "\nNot sent yet: 0\nThe recovery key is not confirmed yet; open Kestrelnote to confirm it.\n");

  // Joining another account is a sign-out first.
  const std::string refusal =
      "This vault is already signed in to Kestrelnote Cloud as ann@example.com; to use another account, sign out "
      "first (kestrelnote-cli account signout).\n";
  // The refusal comes before any password is read, so the same two lines serve both commands
  // although sign-in would read just one.
  for (const char* command : {"signup", "signin"}) {
    SCOPED_TRACE(command);
    const CliRun refused =
        onA({"account", command, "bob@example.com", "--password-stdin"}, typed({kPassword, kPassword}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, refusal);
  }
  EXPECT_EQ(jsonOf(onA({"--json", "account", "status"}))["email"], "ann@example.com");
}

// Typed on a terminal, the password is not echoed, and the new recovery key shows on the
// terminal alone: stdout and stderr, which may be files, never carry it.
TEST_F(CliAccounts, OnATerminalThePasswordIsNotEchoedAndTheRecoveryKeyShowsThereOnly) {
  const TerminalRun signedUp =
      onATerminal({"account", "signup", kEmail}, {{"Password: ", kPassword}, {"Repeat password: ", kPassword}});
  ASSERT_EQ(signedUp.streams.status, 0) << signedUp.streams.err;
  const std::optional<std::string> recoveryKey = secretOf(deviceA_, sync::kPendingRecoverySecret);
  ASSERT_TRUE(recoveryKey);
  // The terminal turns each newline into a carriage return and a newline, hence the \r\n in the
  // expected text.
  EXPECT_NE(signedUp.terminal.find("Your recovery key:\r\n\r\n    " + *recoveryKey + "\r\n"), std::string::npos)
      << signedUp.terminal;
  EXPECT_EQ(signedUp.terminal.find(kPassword), std::string::npos) << signedUp.terminal;
  EXPECT_EQ(signedUp.streams.out, "Account ann@example.com created; this vault now syncs with Kestrelnote Cloud.\n");
  // Exactly the prompts and nothing more: the note that the key waits in the app must be missing
  // when the key was shown.
  EXPECT_EQ(signedUp.streams.err, "Password: Repeat password: ");

  // With --json, the answer says where the key went, without the key.
  ASSERT_EQ(onA({"account", "signout"}).status, 0);
  const TerminalRun jsonRun = onATerminal({"--json", "account", "signup", "bob@example.com"},
                                          {{"Password: ", kPassword}, {"Repeat password: ", kPassword}});
  ASSERT_EQ(jsonRun.streams.status, 0) << jsonRun.streams.err;
  const std::optional<std::string> bobKey = secretOf(deviceA_, sync::kPendingRecoverySecret);
  ASSERT_TRUE(bobKey);
  // A JSON run still writes the key to the terminal; only the answer on stdout leaves it out and
  // says where it went.
  EXPECT_NE(jsonRun.terminal.find(*bobKey), std::string::npos);
  EXPECT_EQ(jsonRun.streams.out.find(*bobKey), std::string::npos);
  EXPECT_EQ(json::parse(jsonRun.streams.out)["recoveryKeyOnTerminal"], true);
}

// Each refused case must leave the vault without an account, and a weak password must get through
// with a warning.
TEST_F(CliAccounts, SignUpRefusesAShortOrMistypedPasswordAndWarnsOfAWeakOne) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int status;
    std::string err;
  };
  // "tram28" has 6 characters where 8 are needed, the second case differs in one letter, and the
  // third gives one line where two are read.
  const Case cases[] = {
      {"short", {"tram28", "tram28"}, 1, "At least 8 characters\n"},
      {"mistyped", {kPassword, "Tram 28 to Graca"}, 1, "Passwords don’t match\n"},
      {"input ends early",
       {kPassword},
       1,
       "Standard input ended before the command had read every line it asks for.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun refused = onA({"account", "signup", kEmail, "--password-stdin"}, typed(c.lines));
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_EQ(jsonOf(onA({"--json", "account", "status"}))["kind"], "none");
  }
  // Without --password-stdin the password is asked on the terminal, and there is none.
  const CliRun noTerminal = onA({"account", "signup", kEmail});
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_EQ(noTerminal.err,
            "There is no terminal to type the password on; pass it on standard input with --password-stdin.\n");

  // Twelve characters pass the length check, so this password is accepted, but the repeated word
  // draws the warning.
  const CliRun weak = onA({"account", "signup", kEmail, "--password-stdin"}, typed({"tramtramtram", "tramtramtram"}));
  ASSERT_EQ(weak.status, 0) << weak.err;
  // Only the start is compared, because the note about the unprinted recovery key follows the
  // warning on stderr.
  EXPECT_TRUE(weak.err.starts_with("This password is easy to guess. A phrase of several words is safer.\n"))
      << weak.err;
}

// Follows notes both ways through the server, with separate runs of the tool, so what passes
// between the devices is what each sync stored.
TEST_F(CliAccounts, ANoteImportedOnOneDeviceReachesTheOtherAfterSyncOnBoth) {
  signUpA();
  ASSERT_EQ(onA({"import", "mdzip", writeMdzip().string()}).status, 0);
  const json sentA = jsonOf(onA({"--json", "sync"}));
  EXPECT_GT(sentA["pushed"], 0);
  // The attachments are counted exactly, and B has to download the same two further down.
  EXPECT_EQ(sentA["blobsUploaded"], 2);
  EXPECT_EQ(sentA["pendingLeft"], 0);

  const CliRun signedIn = onB({"account", "signin", kEmail, "--password-stdin"}, typed({kPassword}));
  ASSERT_EQ(signedIn.status, 0) << signedIn.err;
  EXPECT_EQ(signedIn.out,
            "Signed in to Kestrelnote Cloud as ann@example.com. Run kestrelnote-cli sync to download the notes.\n");
  const CliRun synced = onB({"sync"});
  ASSERT_EQ(synced.status, 0) << synced.err;
  EXPECT_EQ(synced.err, "");  // no progress without a terminal
  EXPECT_TRUE(synced.out.starts_with("Received: ")) << synced.out;
  EXPECT_NE(synced.out.find("\nAttachments downloaded: 2\nNot sent yet: 0\n"), std::string::npos) << synced.out;
  const CliRun listed = onB({"list", "--notebook", "Trips"});
  EXPECT_NE(listed.out.find("/ vault / Trips / Lisbon plan\n"), std::string::npos) << listed.out;

  // Back the other way: a note of B reaches A.
  const auto note = dir_.path() / "Porto.md";
  std::ofstream(note) << "# Porto\nRibeira at dusk";
  ASSERT_EQ(onB({"import", "md", note.string()}).status, 0);
  // Nothing may be left pending on B, or A's sync below would have nothing certain to receive.
  EXPECT_EQ(jsonOf(onB({"--json", "sync"}))["pendingLeft"], 0);
  EXPECT_GT(jsonOf(onA({"--json", "sync"}))["pulled"], 0);
  const json found = jsonOf(onA({"--json", "search", "ribeira"}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["title"], "Porto");
}

// Checks that the refusal is worded in the language of the device's environment and that a failed
// sign-in leaves no account behind.
TEST_F(CliAccounts, AWrongPasswordIsRefusedWithTheKeyedText) {
  signUpA();
  struct Case {
    std::string language;
    std::string err;
  };
  for (const Case& c : {Case{"en", "Wrong email or password\n"}, Case{"ru", "Неверная почта или пароль\n"}}) {
    SCOPED_TRACE(c.language);
    deviceB_["LANGUAGE"] = c.language;
    // One digit differs from the real password, so the server refuses it and not a local check on
    // its form.
    const CliRun refused = onB({"account", "signin", kEmail, "--password-stdin"}, typed({"Tram 29 to Graça"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err);
  }
  // The loop leaves the environment on "ru", so it is set back for the run that follows.
  deviceB_["LANGUAGE"] = "en";
  EXPECT_EQ(jsonOf(onB({"--json", "account", "status"}))["kind"], "none");
}

// Holds the sign-out to both of its promises: unsent changes stop it and nothing is lost, while
// discarding them removes the local notes.
TEST_F(CliAccounts, SignOutRefusesWhileChangesAreUnsentUnlessTheyAreDiscarded) {
  signUpA();
  ASSERT_EQ(onA({"import", "mdzip", writeMdzip().string()}).status, 0);
  // Taken before the failed sign-out; the refusal must name the same number, which shows that none
  // of the changes was counted as sent.
  const std::int64_t pending = jsonOf(onA({"--json", "account", "status"}))["pending"];
  ASSERT_GT(pending, 1);
  // Makes the push of the sync before the sign-out fail, so the changes stay unsent.
  server_->addFault({.method = "POST", .path = "/v1/push", .action = testing::FaultAction::Answer, .times = -1});

  const CliRun refused = onA({"account", "signout"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, std::to_string(pending) +
                             " changes have not been sent yet, so you were not signed out. Connect to the internet "
                             "and try again, or add --discard-unsynced to sign out and lose them.\n");
  EXPECT_EQ(jsonOf(onA({"--json", "account", "status"}))["kind"], "cloud");
  EXPECT_EQ(jsonOf(onA({"--json", "stats"}))["notes"], 1);

  // This sign-out is allowed no sync run, so the failing push does not stand in its way.
  const CliRun signedOut = onA({"account", "signout", "--discard-unsynced"});
  ASSERT_EQ(signedOut.status, 0) << signedOut.err;
  EXPECT_EQ(signedOut.out,
            "Signed out. The notes were removed from this computer; they stay in your Kestrelnote account.\n");
  EXPECT_EQ(onA({"account", "status"}).out, "No account: the notes are stored on this computer only.\n");
  EXPECT_EQ(jsonOf(onA({"--json", "stats"}))["notes"], 0);
  const CliRun nothing = onA({"sync"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err,
            "This vault is not signed in to an account, so there is nothing to sync or sign out of; sign up or sign "
            "in first.\n");
}

// With room for one device, B can join only by taking A's place, and A has to learn of it at its
// next sync.
TEST_F(CliAccounts, ADeviceLimitListsTheDevicesAndReplacingOneSignsIn) {
  startServer({.maxDevices = 1});
  signUpA();
  const std::string deviceA = jsonOf(onA({"--json", "account", "status"}))["deviceId"];

  // Parsed below without jsonOf, because the list comes with status 1.
  const CliRun refused = onB({"--json", "account", "signin", kEmail, "--password-stdin"}, typed({kPassword}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Device limit reached. Choose a device to disconnect. Run the command again with --replace-device ID to "
            "sign one of these devices out in favour of this one.\n");
  const json devices = json::parse(refused.out)["devices"];
  ASSERT_EQ(devices.size(), 1u);
  // The id in the list is the one A reports itself, and it is what --replace-device takes.
  EXPECT_EQ(devices[0]["id"], deviceA);

  const CliRun replaced =
      onB({"account", "signin", kEmail, "--replace-device", deviceA, "--password-stdin"}, typed({kPassword}));
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(jsonOf(onB({"--json", "account", "status"}))["kind"], "cloud");
  // A is signed out by the server: its next sync says so.
  const CliRun lost = onA({"sync"});
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.err, "You’ve been signed out. Sign in again.\n");
}

// The recovery key, read from standard input before the new password, signs in on
// another device and replaces the password.
TEST_F(CliAccounts, RecoverSignsInWithTheRecoveryKeyAndSetsANewPassword) {
  signUpA();
  // Sign-up had no terminal here, so the key is still waiting in A's secret store, where the test
  // can read it.
  const std::optional<std::string> recoveryKey = secretOf(deviceA_, sync::kPendingRecoverySecret);
  ASSERT_TRUE(recoveryKey);
  const std::string newPassword = "Funicular da Graça";
  const CliRun recovered =
      onB({"account", "recover", kEmail, "--password-stdin"}, typed({*recoveryKey, newPassword, newPassword}));
  ASSERT_EQ(recovered.status, 0) << recovered.err;
  // Signing in with the recovery key shows that the user has it, so B is not asked to confirm it
  // again.
  EXPECT_EQ(jsonOf(onB({"--json", "account", "status"}))["recoveryConfirmed"], true);

  ASSERT_EQ(onA({"account", "signout"}).status, 0);
  EXPECT_EQ(onA({"account", "signin", kEmail, "--password-stdin"}, typed({kPassword})).err,
            "Wrong email or password\n");
  // The old password was refused just before this, so the two runs together show that the password
  // was replaced and not merely added to.
  EXPECT_EQ(onA({"account", "signin", kEmail, "--password-stdin"}, typed({newPassword})).status, 0);
}

// An account with two-factor authentication asks for a code, which --totp gives.
TEST_F(CliAccounts, SignInWithTwoFactorAuthenticationTakesTheCodeFromTotp) {
  signUpA();
  // Two-factor setup is done through the client, with A's session, since the test needs the secret
  // to work out codes itself.
  sync::AuthClient client = clientOf(deviceA_);
  const std::optional<std::vector<std::uint8_t>> secret =
      testing::base32Decode(client.totpSetup()["secret"].get<std::string>());
  ASSERT_TRUE(secret);
  client.totpConfirm(testing::totpCode(*secret, testing::totpStep(testing::systemNowMs())));

  const std::vector<std::string> signIn = {"account", "signin", kEmail, "--password-stdin"};
  const CliRun asked = onB(signIn, typed({kPassword}));
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err,
            "This account asks for a code from your authenticator app; run the command again with --totp CODE.\n");
  // The next step's code, since the confirmation used up this one's.
  const std::string fresh = testing::totpCode(*secret, testing::totpStep(testing::systemNowMs()) + 1);
  std::vector<std::string> withCode = signIn;
  // Picks a code that is certain to be wrong: 000000, or 999999 in case the right one happens to
  // be 000000.
  withCode.insert(withCode.end(), {"--totp", fresh == "000000" ? "999999" : "000000"});
  const CliRun wrong = onB(withCode, typed({kPassword}));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "Wrong code, or it was already used\n");
  // With 123456 as the code, this passes "123 456", the way an authenticator app may show it.
  withCode.back() = fresh.substr(0, 3) + " " + fresh.substr(3);  // typed with a blank inside
  const CliRun signedIn = onB(withCode, typed({kPassword}));
  ASSERT_EQ(signedIn.status, 0) << signedIn.err;
  EXPECT_EQ(jsonOf(onB({"--json", "account", "status"}))["kind"], "cloud");
}

// A sync that finds the account deleted (here from another device) completes the local
// clean-up before the tool exits: the notes stay, ready for another account.
TEST_F(CliAccounts, ASyncThatFindsTheAccountDeletedLeavesTheNotesWithoutAccount) {
  signUpA();
  ASSERT_EQ(onA({"import", "mdzip", writeMdzip().string()}).status, 0);
  ASSERT_EQ(onA({"sync"}).status, 0);
  ASSERT_EQ(onB({"account", "signin", kEmail, "--password-stdin"}, typed({kPassword})).status, 0);
  // Deleted over B's session, so A's vault knows nothing of it until its own sync.
  clientOf(deviceB_).deleteAccount(kPassword);
  const CliRun deleted = onA({"sync"});
  EXPECT_EQ(deleted.status, 1);
  EXPECT_EQ(deleted.err, "Account deleted. Your notes remain on this device.\n");
  // Read by a new process, so it shows that the clean-up was finished when the sync command
  // exited, although that command reported a failure.
  EXPECT_EQ(jsonOf(onA({"--json", "account", "status"}))["kind"], "none");
  EXPECT_FALSE(secretOf(deviceA_, sync::kSessionSecret));
  // The imported note is still there, unlike after a sign-out, which removes the notes.
  EXPECT_EQ(jsonOf(onA({"--json", "stats"}))["notes"], 1);
}

// The account commands hold the write lock; an unfinished account step does not block
// them as it blocks import: the account manager completes it first.
TEST_F(CliAccounts, AccountCommandsWaitForTheAppAndCompleteAnUnfinishedStep) {
  signUpA();
  {
    // Held by the test in place of the app; it is released at the end of this block, before the
    // next run needs the vault.
    auto lock = host::VaultLock::tryAcquire(config().dataDir);
    ASSERT_TRUE(lock);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"account", "status"}, {"sync"}, {"account", "signout"}}) {
      SCOPED_TRACE(args.back());
      const CliRun refused = onA(args);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err,
                "The vault is in use by Kestrelnote or another kestrelnote-cli; close it and try again.\n");
    }
  }
  ASSERT_EQ(onA({"import", "mdzip", writeMdzip().string()}).status, 0);
  {
    // In a block of its own, so that the host is closed before the tool opens the same vault.
    host::Host host(config());
    host.secrets().set(sync::kWipePendingSecret, "1");  // a sign-out cut short
  }
  // Import refuses while the mark is set and leaves it in place, so the status command below is
  // the one that completes the sign-out.
  EXPECT_EQ(onA({"import", "mdzip", writeMdzip().string()}).status, 1);
  EXPECT_EQ(onA({"account", "status"}).out, "No account: the notes are stored on this computer only.\n");
  EXPECT_FALSE(secretOf(deviceA_, sync::kWipePendingSecret));
  // The sign-out was carried through: the note imported before the mark was set is gone.
  EXPECT_EQ(jsonOf(onA({"--json", "stats"}))["notes"], 0);
}

// A misused option is told apart from a failed command by its status, 2 instead of 1, and by the
// usage text.
TEST_F(CliAccounts, OptionsBelongToTheirCommands) {
  const std::vector<std::string> misuses[] = {
      {"account", "signin", kEmail, "--password", kPassword},  // no password on the command line
      {"account", "signin"},
      {"account", "signup", kEmail, "--totp", "123456"},
      {"account", "status", "--discard-unsynced"},
      {"account", "signout", "--password-stdin"},
      {"sync", "--replace-device", "x"},
      {"account", "signin", kEmail, "--totp"},
      {"stats", "--password-stdin"},
      {"account", "dropbox", kEmail},
      {"account", "dropbox", "--discard-unsynced"},
  };
  for (const auto& args : misuses) {
    SCOPED_TRACE(args.back());
    const CliRun refused = onA(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.starts_with("Usage: kestrelnote-cli")) << refused.err;
  }
  // No data directory has been created, so the misuses were refused before a vault was opened.
  EXPECT_FALSE(std::filesystem::exists(config().dataDir));
}

}  // namespace
}  // namespace kn
