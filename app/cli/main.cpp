// kestrelnote-cli: imports, exports and reads the vault from a terminal or a script, and
// signs it in to an account and syncs it, over the same host, data directory and secret
// store as the app.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_account_commands.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_vault.h"
#include "host/lib/host_config.h"
#include "i18n/texts.h"

namespace {

using kn::i18n::tr;

constexpr int kExitFailure = 1;
// Given only when validUsage refuses the words or options; an environment that can't be turned
// into a configuration ends with kExitFailure instead.
constexpr int kExitUsage = 2;

// What the command line held, not yet checked: parse fills it and validUsage judges it. An unset
// optional means the option was not given.
struct Arguments {
  bool json = false;
  bool passwordStdin = false;
  bool discardUnsynced = false;
  std::optional<std::string> totp;
  std::optional<std::string> replaceDevice;
  bool missingValue = false;  // an option that takes a value came last
  std::vector<std::string> words;
};

// Options are recognised anywhere on the line and nothing is refused here. An unknown option
// becomes an ordinary word, so `list --notebook X` yields three words for validUsage to judge.
Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // The next word is taken whatever it looks like, so `--totp --json` stores "--json" as the
    // value. A repeated option keeps its last value.
    std::optional<std::string>* valued = word == "--totp"             ? &args.totp
                                         : word == "--replace-device" ? &args.replaceDevice
                                                                      : nullptr;
    if (valued) {
      // Without this test ++i would reach argv[argc], which is a null pointer and can't be made
      // into a string.
      if (i + 1 == argc) {
        args.missingValue = true;
      } else {
        *valued = argv[++i];
      }
    } else if (word == "--json") {
      args.json = true;
    } else if (word == "--password-stdin") {
      args.passwordStdin = true;
    } else if (word == "--discard-unsynced") {
      args.discardUnsynced = true;
    } else {
      args.words.push_back(word);
    }
  }
  return args;
}

// "\rImporting 3/5" on the terminal, only when stderr is one.
kn::core::ProgressFn terminalProgress(kn::i18n::Language language, const char* labelKey) {
  // An empty function means no progress is shown, which keeps the "\r" lines out of a redirected
  // log.
  if (!::isatty(STDERR_FILENO)) return {};
  const std::string label = tr(language, labelKey);
  // The label is captured by value because the returned function outlives this call.
  return [label](std::int64_t done, std::int64_t total) {
    std::fprintf(stderr, "\r%s %lld/%lld", label.c_str(), static_cast<long long>(done), static_cast<long long>(total));
    // The last step ends the line, so that later text on stderr starts on a fresh one.
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  };
}

bool isImportKind(const std::string& kind) {
  return kind == "enex" || kind == "jex" || kind == "mdzip" || kind == "md";
}

bool isAccountCommand(const std::vector<std::string>& w) { return w[0] == "account" || w[0] == "sync"; }

// The account options a command takes.
bool validOptions(const Arguments& args) {
  const std::vector<std::string>& w = args.words;
  // Stays empty for everything but account, so `sync --totp 123456` fails the checks below. --json
  // is not checked here, as it may go with any command.
  const std::string sub = w[0] == "account" && w.size() > 1 ? w[1] : "";
  const bool asksSecrets = sub == "signup" || sub == "signin" || sub == "recover" || sub == "dropbox";
  if (args.passwordStdin && !asksSecrets) return false;
  if (args.totp && sub != "signin") return false;
  if (args.replaceDevice && sub != "signin" && sub != "recover") return false;
  return !args.discardUnsynced || sub == "signout";
}

// The command's words and options are valid for it (checked before the vault is opened).
bool validUsage(const Arguments& args) {
  const std::vector<std::string>& w = args.words;
  // The order matters: validOptions reads w[0], so an empty word list has to be ruled out first.
  if (w.empty() || args.missingValue || !validOptions(args)) return false;
  const std::string& c = w[0];
  if (c == "account")
    return (w.size() == 3 && (w[1] == "signup" || w[1] == "signin" || w[1] == "recover")) ||
           (w.size() == 2 && (w[1] == "dropbox" || w[1] == "status" || w[1] == "signout"));
  if (c == "sync") return w.size() == 1;
  // md takes one or more paths, the other kinds exactly one: `import enex a b` has four words and
  // is refused.
  if (c == "import") return w.size() >= 3 && isImportKind(w[1]) && (w[1] == "md" || w.size() == 3);
  if (c == "export" || c == "search") return w.size() == 2;
  if (c == "list") return w.size() == 1 || (w.size() == 3 && w[1] == "--notebook");
  if (c == "stats") return w.size() == 1;
  return false;
}

// Changes its own copy and keeps the length: each line break character becomes a space, so
// "a\r\nb" ends up with two.
std::string oneLine(std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  const kn::host::Environment env = kn::host::processEnvironment();
  const kn::i18n::Language language =
      kn::i18n::languageFromCode(kn::host::detectLanguage(kn::host::preferredLanguagesFromEnvironment(env)))
          .value_or(kn::i18n::Language::En);
  const Arguments args = parse(argc, argv);
  // Answered before the environment is checked, so they work whatever it holds.
  if (args.words == std::vector<std::string>{"--help"}) {
    std::cout << tr(language, "cli.usage");
    return 0;
  }
  // Only a lone word matches: `--version list` goes on to validUsage and ends with the usage text
  // and code 2, while `--json --version` still answers, since parse keeps known flags out of the
  // words.
  if (args.words == std::vector<std::string>{"--version"}) {
    std::cout << tr(language, "cli.version", {{"version", KN_VERSION}}) << "\n";
    return 0;
  }

  // Declared outside the try because the vault takes it over further down.
  kn::host::HostConfig config;
  try {
    config = kn::host::configFromEnvironment(env);
  } catch (const std::exception& e) {
    std::cerr << tr(language, "cli.failed", {{"message", oneLine(e.what())}}) << "\n";
    return kExitFailure;
  }

  if (!validUsage(args)) {
    std::cerr << tr(language, "cli.usage");
    return kExitUsage;
  }
  // validUsage has passed, so w[0] exists, and so do w[1] and w[2] in the branches below that read
  // them.
  const std::vector<std::string>& w = args.words;
  // Import, account and sync commands write; export writes its archive outside the vault.
  const kn::cli::VaultAccess access = w[0] == "import"      ? kn::cli::VaultAccess::Write
                                      : isAccountCommand(w) ? kn::cli::VaultAccess::Account
                                                            : kn::cli::VaultAccess::Read;
  try {
    // config is moved from here, so nothing after this line may read it.
    kn::cli::CliVault vault(std::move(config), access, language);
    kn::cli::CommandContext ctx{
        .vault = vault, .json = args.json, .progress = {}, .terminal = ::isatty(STDERR_FILENO) == 1};
    // validOptions lets --password-stdin through only for the four account subcommands that are
    // handed this object.
    kn::cli::SecretInput secrets(args.passwordStdin, language);
    kn::cli::CommandOutput result;
    if (w[0] == "account") {
      if (w[1] == "signup") {
        result = kn::cli::runSignUpCommand(ctx, secrets, w[2]);
      } else if (w[1] == "signin") {
        result =
            kn::cli::runSignInCommand(ctx, secrets, w[2], {.totp = args.totp, .replaceDevice = args.replaceDevice});
      } else if (w[1] == "recover") {
        result = kn::cli::runRecoverCommand(ctx, secrets, w[2], args.replaceDevice);
      } else if (w[1] == "dropbox") {
        result = kn::cli::runDropboxCommand(ctx, secrets);
      } else if (w[1] == "status") {
        result.out = kn::cli::runStatusCommand(ctx);
      } else {
        // validUsage admits six account subcommands and five are handled above, so only signout
        // gets here.
        result.out = kn::cli::runSignOutCommand(ctx, args.discardUnsynced);
      }
    } else if (w[0] == "sync") {
      result = kn::cli::runSyncCommand(ctx);
    } else if (w[0] == "import") {
      // The progress function is empty for the other commands; only import and export replace it.
      ctx.progress = terminalProgress(language, "cli.importing");
      result.out = kn::cli::runImportCommand(ctx, w[1], std::vector<std::string>(w.begin() + 2, w.end()));
    } else if (w[0] == "export") {
      ctx.progress = terminalProgress(language, "cli.exporting");
      result = kn::cli::runExportCommand(ctx, w[1]);
    } else if (w[0] == "list") {
      // Three words can only be `list --notebook X` here, so w[2] is the notebook.
      result.out = kn::cli::runListCommand(ctx, w.size() == 3 ? std::optional(w[2]) : std::nullopt);
    } else if (w[0] == "search") {
      result.out = kn::cli::runSearchCommand(ctx, w[1]);
    } else {
      // stats is the one command left. A new command needs a branch above as well as a rule in
      // validUsage, or it would run as stats.
      result.out = kn::cli::runStatsCommand(ctx);
    }
    // Flushed before the return tests std::cout, so a write that fails, as on a full disk, gives
    // exit code 1 even when the command succeeded.
    std::cout << result.out << std::flush;
    std::cerr << result.problems << std::flush;
    return std::cout && !result.failed ? 0 : kExitFailure;
  } catch (const kn::cli::CliError& e) {
    // Printed without the cli.failed wording that other exceptions get. A command that throws
    // prints none of its result, and both handlers fall through to the failure code.
    std::cerr << oneLine(e.what()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << tr(language, "cli.failed", {{"message", oneLine(e.what())}}) << "\n";
  }
  return kExitFailure;
}
