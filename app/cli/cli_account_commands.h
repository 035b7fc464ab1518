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
std::string runStatusCommand(CommandContext& ctx);
// Syncs first and refuses while changes are unsent, unless `discardUnsynced`.
std::string runSignOutCommand(CommandContext& ctx, bool discardUnsynced);
// One run; `ctx.terminal` shows its progress on stderr.
CommandOutput runSyncCommand(CommandContext& ctx);

}  // namespace kn::cli
