#pragma once
// The tool's account and sync commands. Each holds the vault's write lock (the vault is
// opened for Account), completes an unfinished account step first, and throws CliError
// with the user's text on failure. Sign-up, sign-in and recovery need a vault with no
// account: moving to another account is a sign-out first.

#include <optional>
#include <string>

#include "app/cli/cli_commands.h"
#include "app/cli/secret_input.h"

namespace kn::cli {

struct SignInOptions {
  std::optional<std::string> totp;           // the authenticator code, when the account asks for one
  std::optional<std::string> replaceDevice;  // a device to sign out after a device-limit refusal
};

// Prints the new recovery key on the controlling terminal only (never on stdout, which
// may be a file or a pipe, nor in a JSON answer); without a terminal the key waits in the
// app, which shows it until it is confirmed.
CommandOutput runSignUpCommand(CommandContext& ctx, SecretInput& input, const std::string& email);
// A device-limit refusal answers the account's devices (on stdout) and fails.
CommandOutput runSignInCommand(CommandContext& ctx, SecretInput& input, const std::string& email,
                               const SignInOptions& options);
CommandOutput runRecoverCommand(CommandContext& ctx, SecretInput& input, const std::string& email,
                                const std::optional<std::string>& replaceDevice);
// Connects the vault to the user's Dropbox folder, or reconnects it: the consent in the
// browser (the address also on stderr), then the folder's vault opened with its password
// or a new one made with a new password typed twice. A new vault's recovery key goes to
// the terminal only, as at sign-up.
CommandOutput runDropboxCommand(CommandContext& ctx, SecretInput& input);
std::string runStatusCommand(CommandContext& ctx);
// Syncs first and refuses while changes are unsent, unless `discardUnsynced`.
std::string runSignOutCommand(CommandContext& ctx, bool discardUnsynced);
// One run; `ctx.terminal` shows its progress on stderr.
CommandOutput runSyncCommand(CommandContext& ctx);

}  // namespace kn::cli
