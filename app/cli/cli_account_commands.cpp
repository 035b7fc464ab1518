/*
 * Carries out the account and sync commands: a command builds a CliAccount over the vault, which
 * starts the account manager, then looks at the account state, reads secrets, calls the manager
 * and words the outcome as text or JSON. Sign-up, sign-in and recovery check for an existing
 * account before they ask for a secret. A failed account step leaves as a CliError in the vault's
 * language, except that a device limit returns a failed CommandOutput, which can still carry the
 * device list. Warnings gather in `problems`, apart from the answer in `out`.
 */
#include "app/cli/cli_account_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/cli/cli_account.h"
#include "core/errors/error_message.h"
#include "i18n/format.h"
#include "i18n/texts.h"
#include "sync/accounts/password_strength.h"
#include "sync/cloud/auth_client.h"
#include "sync/scheduler/sync_texts.h"

namespace kn::cli {
namespace {

using Json = nlohmann::ordered_json;

// Only runs that `sync` and a sign-out's first sync ask for reach the server.
constexpr int kNoRun = 0;
// With a budget of one the first take() leaves 0, so a second run within the same command throws
// before it reaches the engine.
constexpr int kOneRun = 1;

// Since this does not return, a catch block ending in it needs no return of its own, and whatever
// the try block assigned is set when the code after it runs.
[[noreturn]] void failWith(const std::exception& error, i18n::Language language) {
  throw CliError(core::errorMessage(error, language));
}

// Works on one snapshot of the state, so the kind tested and the email shown belong together.
// Dropbox is tested first because its text names no email.
void requireNoAccount(sync::AccountManager& manager, i18n::Language language) {
  const sync::AccountState state = manager.state();
  if (state.kind == sync::AccountKind::Dropbox) throw CliError(i18n::tr(language, "cli.alreadyDropbox"));
  if (state.kind != sync::AccountKind::None)
    throw CliError(i18n::tr(language, "cli.alreadySignedIn", {{"email", state.email}}));
}

// Accepts a cloud account and a Dropbox one alike. The sync command depends on this check: with no
// account there is no engine to run, and its wait for the first run would not end.
void requireAccount(sync::AccountManager& manager, i18n::Language language) {
  if (manager.state().kind == sync::AccountKind::None) throw CliError(i18n::tr(language, "cli.noAccount"));
}

// Guidance while the command runs, on stderr, which a JSON answer on stdout leaves alone.
void tell(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// The new password, typed twice; a weak one is warned about in `problems`.
std::string newPassword(SecretInput& input, std::string_view promptKey, i18n::Language language,
                        std::string& problems) {
  // The strength check stands between the two reads, so a password that is too short fails before
  // the repeat is asked for. A merely weak one passes and adds its warning to `problems`.
  std::string password = input.read(promptKey);
  const sync::PasswordStrength strength = sync::passwordStrength(password);
  if (!strength.ok) throw CliError(i18n::tr(language, strength.error, {{"min", sync::kMinPasswordLength}}));
  if (input.read("auth.repeat") != password) throw CliError(i18n::t(language, "auth.repeatMismatch"));
  if (!strength.warning.empty()) problems += i18n::tr(language, strength.warning) + "\n";
  return password;
}

// The fields depend on the kind: a vault with no account gives just {"kind":"none"}, a cloud
// account adds email and device, and a Dropbox one its account id once that is known. The ordered
// JSON type keeps the fields in the order they are added here.
Json stateJson(const sync::AccountState& state) {
  Json answer{{"kind", sync::kindName(state.kind)}};
  if (state.kind == sync::AccountKind::None) return answer;
  if (state.kind == sync::AccountKind::Cloud) {
    answer["email"] = state.email;
    answer["deviceId"] = state.deviceId;
  } else if (state.accountId) {
    answer["accountId"] = *state.accountId;
  }
  answer["recoveryConfirmed"] = state.recoveryConfirmed;
  return answer;
}

// False when the process has no controlling terminal to write to.
bool writeToTerminal(const std::string& text) {
  // /dev/tty names the controlling terminal even when stdout and stderr are redirected, and
  // opening it fails when the process has none.
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  std::size_t written = 0;
  // write() may take only part of the text, so the loop goes on from the first byte not yet
  // written.
  while (written < text.size()) {
    const ssize_t n = ::write(tty, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(tty);
  // Text cut short by an error counts as not shown, so the caller then tells the user that the key
  // waits in the app.
  return written == text.size();
}

// The devices of a device-limit refusal, as the answer of a failed sign-in.
CommandOutput deviceLimitOutput(CommandContext& ctx, const DeviceLimitError& error) {
  const i18n::Language language = ctx.vault.language();
  std::vector<sync::CloudDevice> devices;
  try {
    devices = sync::readDevices(error.devices);
  } catch (const AppError&) {
    // A list of the wrong shape still leaves the refusal to tell.
  }
  // Returned with `failed` set instead of thrown, because a CliError is given only a message here
  // and the device list has to reach `out`.
  CommandOutput result{
      .out = {},
      .problems = i18n::tr(language, "err.deviceLimit") + " " + i18n::tr(language, "cli.replaceDevice") + "\n",
      .failed = true};
  Json list = Json::array();
  for (const sync::CloudDevice& device : devices) {
    if (ctx.json) {
      list.push_back(
          {{"id", device.id}, {"name", device.name}, {"platform", device.platform}, {"lastSeenAt", device.lastSeenAt}});
    } else {
      result.out +=
          i18n::tr(language, "cli.deviceLine",
                   {{"id", device.id},
                    {"name", device.name},
                    {"date", i18n::formatDate(language, device.lastSeenAt,
                                              {.day = true, .month = i18n::MonthStyle::Numeric, .year = true})}}) +
          "\n";
    }
  }
  // An unreadable list still gives {"devices":[]}, so a script finds the same shape in either
  // case.
  if (ctx.json) result.out = dumped(Json{{"devices", list}});
  return result;
}

// Signs in or recovers; a refusal becomes the user's text, a device limit the device list.
CommandOutput joinAccount(CommandContext& ctx, const std::function<void()>& join, bool totpGiven) {
  // The handlers are tried in order, so the special refusals must stay ahead of the general one.
  // The "totp_required" hint is given only when no code was passed; with a code, the error keeps
  // its own text.
  const i18n::Language language = ctx.vault.language();
  try {
    join();
  } catch (const DeviceLimitError& e) {
    return deviceLimitOutput(ctx, e);
  } catch (const ApiError& e) {
    if (e.code == "totp_required" && !totpGiven) throw CliError(i18n::tr(language, "cli.totpNeeded"));
    failWith(e, language);
  } catch (const std::exception& e) {
    failWith(e, language);
  }
  // An output without `failed` means the join succeeded; the callers test that flag and then fill
  // in `out`.
  return {};
}

}  // namespace

CommandOutput runSignUpCommand(CommandContext& ctx, SecretInput& input, const std::string& email) {
  const i18n::Language language = ctx.vault.language();
  CliAccount account(ctx.vault, kNoRun, ctx.dropbox);
  // The manager has already been started by the constructor, so an unfinished step, such as a
  // sign-out cut short, is completed before the state is judged.
  requireNoAccount(account.manager(), language);
  CommandOutput result;
  const std::string password = newPassword(input, "auth.password", language, result.problems);
  std::string recoveryKey;
  try {
    recoveryKey = account.manager().signUp(email, password);
  } catch (const std::exception& e) {
    failWith(e, language);
  }
  // The account exists by now, so a key that could not be shown does not fail the command; it only
  // changes the answer and adds a note to `problems`.
  const bool shown = writeToTerminal(i18n::tr(language, "cli.recoveryKey", {{"key", recoveryKey}}) + "\n");
  const sync::AccountState state = account.manager().state();
  if (ctx.json) {
    Json answer = stateJson(state);
    answer["recoveryKeyOnTerminal"] = shown;
    result.out = dumped(answer);
  } else {
    result.out = i18n::tr(language, "cli.signedUp", {{"email", state.email}}) + "\n";
  }
  if (!shown) result.problems += i18n::tr(language, "cli.recoveryKeyInApp") + "\n";
  return result;
}

CommandOutput runSignInCommand(CommandContext& ctx, SecretInput& input, const std::string& email,
                               const SignInOptions& options) {
  const i18n::Language language = ctx.vault.language();
  CliAccount account(ctx.vault, kNoRun, ctx.dropbox);
  requireNoAccount(account.manager(), language);
  // Read once and not checked for strength, since it is an existing password that the server
  // judges.
  const std::string password = input.read("auth.password");
  CommandOutput result = joinAccount(
      ctx,
      [&] {
        account.manager().signIn(
            {.email = email, .password = password, .totp = options.totp, .replaceDeviceId = options.replaceDevice});
      },
      options.totp.has_value());
  // Must come before `out` is set, or the success text would replace the device list of a refusal.
  if (result.failed) return result;
  const sync::AccountState state = account.manager().state();
  result.out =
      ctx.json ? dumped(stateJson(state)) : i18n::tr(language, "cli.signedIn", {{"email", state.email}}) + "\n";
  return result;
}

CommandOutput runRecoverCommand(CommandContext& ctx, SecretInput& input, const std::string& email,
                                const std::optional<std::string>& replaceDevice) {
  const i18n::Language language = ctx.vault.language();
  CliAccount account(ctx.vault, kNoRun, ctx.dropbox);
  requireNoAccount(account.manager(), language);
  std::string problems;
  // The order of the reads is the order of the lines on standard input: recovery key, new
  // password, new password again.
  const std::string recoveryKey = input.read("auth.recoveryKey");
  const std::string password = newPassword(input, "auth.newPassword", language, problems);
  CommandOutput result = joinAccount(
      ctx,
      [&] {
        account.manager().recover(
            {.email = email, .recoveryKey = recoveryKey, .newPassword = password, .replaceDeviceId = replaceDevice});
      },
      false);
  // Merged before the early return, so a weak-password warning is kept, ahead of the refusal text,
  // even when a device limit stops the recovery.
  result.problems = problems + result.problems;
  if (result.failed) return result;
  const sync::AccountState state = account.manager().state();
  result.out =
      ctx.json ? dumped(stateJson(state)) : i18n::tr(language, "cli.recovered", {{"email", state.email}}) + "\n";
  return result;
}

CommandOutput runDropboxCommand(CommandContext& ctx, SecretInput& input) {
  const i18n::Language language = ctx.vault.language();
  // A copy, so that replacing the browser callback leaves the context's own one alone. The
  // CliAccount below has to be given this copy for the address to be printed.
  CliDropbox dropbox = ctx.dropbox;
  // The address is printed before the browser is launched, so the user can open it by hand if no
  // window appears. A callback supplied by the context takes the place of launchBrowser.
  dropbox.openBrowser = [language, show = ctx.dropbox.openBrowser](const std::string& url) {
    tell(i18n::tr(language, "cli.dropboxOpen", {{"port", redirectPort(url)}, {"url", url}}));
    show ? show(url) : launchBrowser(url);
  };
  // No check for an existing account here, because the same command also reconnects a vault.
  CliAccount account(ctx.vault, kNoRun, dropbox);
  sync::AccountManager& manager = account.manager();
  CommandOutput result;
  std::string password;
  try {
    if (manager.startDropbox() == sync::DropboxStep::Open) {
      tell(i18n::tr(language, "cli.dropboxExisting"));
      password = input.read("auth.encPassword");
    } else {
      tell(i18n::tr(language, "cli.dropboxNew"));
      password = newPassword(input, "auth.encPassword", language, result.problems);
    }
  } catch (const CliError&) {
    // newPassword throws a CliError that already holds the user's text, so it passes through
    // without being worded a second time.
    throw;
  } catch (const std::exception& e) {
    failWith(e, language);
  }
  sync::DropboxConnected connected;
  try {
    connected = manager.finishDropbox(password);
  } catch (const std::exception& e) {
    failWith(e, language);
  }
  // A reconnected vault has no new key, which counts as shown; the short circuit also keeps the
  // empty optional from being dereferenced.
  const bool shown = !connected.recoveryKey ||
                     writeToTerminal(i18n::tr(language, "cli.recoveryKey", {{"key", *connected.recoveryKey}}) + "\n");
  if (ctx.json) {
    Json answer = stateJson(manager.state());
    if (connected.recoveryKey) answer["recoveryKeyOnTerminal"] = shown;
    result.out = dumped(answer);
  } else {
    result.out = i18n::tr(language, "cli.dropboxConnected") + "\n";
  }
  if (!shown) result.problems += i18n::tr(language, "cli.recoveryKeyInApp") + "\n";
  return result;
}

std::string runStatusCommand(CommandContext& ctx) {
  const i18n::Language language = ctx.vault.language();
  CliAccount account(ctx.vault, kNoRun, ctx.dropbox);
  const sync::AccountState state = account.manager().state();
  // Counted in the local store, and no run is allowed, so the status needs no connection.
  const auto pending = static_cast<std::int64_t>(ctx.vault.store().listPendingIds().size());
  const bool dropbox = state.kind == sync::AccountKind::Dropbox;
  if (ctx.json) {
    Json answer = stateJson(state);
    if (state.kind != sync::AccountKind::None) answer["pending"] = pending;
    if (dropbox) answer["synced"] = account.manager().dropboxConfigured();
    return dumped(answer);
  }
  if (state.kind == sync::AccountKind::None) return i18n::tr(language, "cli.statusNone") + "\n";
  std::string out = dropbox ? i18n::tr(language, "cli.statusDropbox", {{"pending", pending}}) + "\n"
                            : i18n::tr(language, "cli.statusCloud",
                                       {{"email", state.email}, {"device", state.deviceId}, {"pending", pending}}) +
                                  "\n";
  if (dropbox && !account.manager().dropboxConfigured()) out += i18n::tr(language, "cli.dropboxNotSynced") + "\n";
  if (!state.recoveryConfirmed) out += i18n::tr(language, "cli.recoveryUnconfirmed") + "\n";
  return out;
}

std::string runSignOutCommand(CommandContext& ctx, bool discardUnsynced) {
  const i18n::Language language = ctx.vault.language();
  // Discarding needs no sync first, so it gets no run; otherwise the one run is for the sync that
  // logout makes before it checks for unsent changes.
  CliAccount account(ctx.vault, discardUnsynced ? kNoRun : kOneRun, ctx.dropbox);
  sync::AccountManager& manager = account.manager();
  requireAccount(manager, language);
  // Noted before logout, because afterwards the state no longer tells which kind of account it
  // was.
  const bool dropbox = manager.state().kind == sync::AccountKind::Dropbox;
  try {
    manager.logout({.discardUnsynced = discardUnsynced});
  } catch (const UnsyncedChangesError& e) {
    throw CliError(i18n::tr(language, "cli.unsynced", {{"count", e.pending}}));
  } catch (const std::exception& e) {
    failWith(e, language);
  }
  // The sync before the sign-out found the account deleted: the notes stay.
  const std::string key = manager.accountDeletedRemotely() ? "err.accountDeleted"
                          : dropbox                        ? "cli.disconnected"
                                                           : "cli.signedOut";
  return ctx.json ? dumped(Json{{"kind", "none"}, {"notesKept", manager.accountDeletedRemotely()}})
                  : i18n::tr(language, key) + "\n";
}

CommandOutput runSyncCommand(CommandContext& ctx) {
  const i18n::Language language = ctx.vault.language();
  CliAccount account(ctx.vault, kOneRun, ctx.dropbox);
  requireAccount(account.manager(), language);
  const std::string syncing = i18n::tr(language, "sync.syncing");
  bool shown = false;
  std::function<void(std::chrono::milliseconds)> progress;
  // Without a terminal `progress` stays empty, and firstRun then blocks on the result without
  // ticking.
  if (ctx.terminal) {
    progress = [&](std::chrono::milliseconds waited) {
      shown = true;
      // The cast drops the fraction: the first call, at 500 ms, shows 0 seconds and the second, at
      // 1000 ms, shows 1.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
      std::fprintf(stderr, "\r%s %s", syncing.c_str(), i18n::tr(language, "time.sec", {{"n", seconds}}).c_str());
      // The line ends without a newline, so a line-buffered stream would hold it back without the
      // flush.
      std::fflush(stderr);
    };
  }
  sync::SyncReport report;
  try {
    report = account.firstRun(progress);
  } catch (...) {
    // Ends the progress line, so the error text starts on a line of its own.
    if (shown) std::fputc('\n', stderr);
    throw CliError(sync::syncErrorInfo(std::current_exception(), language).message);
  }
  if (shown) std::fputc('\n', stderr);
  CommandOutput result;
  // A full quota does not fail the run: the counts are still reported and the warning goes to
  // `problems`.
  if (report.quotaExceeded) result.problems += i18n::tr(language, "sync.quota") + "\n";
  if (ctx.json) {
    result.out = dumped(Json{{"pulled", report.pulled},
                             {"pushed", report.pushed},
                             {"conflicts", report.conflicts},
                             {"conflictCopies", report.conflictCopies},
                             {"unreadable", report.unreadable.size()},
                             {"tooLarge", report.tooLarge.size()},
                             {"pendingLeft", report.pendingLeft},
                             {"quotaExceeded", report.quotaExceeded},
                             {"blobsUploaded", report.blobsUploaded},
                             {"blobsDownloaded", report.blobsDownloaded},
                             {"blobsMissing", report.blobsMissing}});
  } else {
    result.out = i18n::tr(language, "cli.synced",
                          {{"pulled", report.pulled},
                           {"pushed", report.pushed},
                           {"copies", report.conflictCopies},
                           {"uploaded", report.blobsUploaded},
                           {"downloaded", report.blobsDownloaded},
                           {"pending", report.pendingLeft}}) +
                 "\n";
  }
  return result;
}

}  // namespace kn::cli
