#pragma once
// The tool's commands over an opened vault. Each answers what it prints on stdout
// (plain text, or JSON with `json`) and throws CliError or AppError on failure; export,
// which can succeed in part, also answers what went wrong.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/cli_dropbox.h"
#include "app/cli/cli_vault.h"
#include "core/import/progress.h"

namespace kn::cli {

struct CommandContext {
  CliVault& vault;
  bool json = false;
  core::ProgressFn progress;  // may be empty
  bool terminal = false;      // stderr is a terminal, so progress may be shown there
  CliDropbox dropbox = {};    // for the account and sync commands
};

// Printed before the tool exits: `out` on stdout, `problems` (whole lines) on stderr; the
// exit status is non-zero when `failed`.
struct CommandOutput {
  std::string out;
  std::string problems;
  bool failed = false;
};

// A JSON answer as the commands print it: indented, ending in a new line.
std::string dumped(const nlohmann::ordered_json& value);

// Writes the archive even when attachments are left out; fails only for one that is on
// this device but does not open (one not downloaded yet is normal with sync).
CommandOutput runExportCommand(CommandContext& ctx, const std::string& target);
std::string runImportCommand(CommandContext& ctx, const std::string& kind, const std::vector<std::string>& files);
std::string runListCommand(CommandContext& ctx, const std::optional<std::string>& notebook);
std::string runSearchCommand(CommandContext& ctx, const std::string& query);
std::string runStatsCommand(CommandContext& ctx);

}  // namespace kn::cli
