#pragma once
// The tool's commands over an opened vault. Each answers what it prints on stdout
// (plain text, or JSON with `json`) and throws CliError or AppError on failure.

#include <string>
#include <vector>

#include "app/cli/cli_vault.h"
#include "core/import/progress.h"

namespace kn::cli {

struct CommandContext {
  CliVault& vault;
  bool json = false;
  core::ProgressFn progress;  // may be empty
};

std::string runImportCommand(CommandContext& ctx, const std::string& kind, const std::vector<std::string>& files);
std::string runExportCommand(CommandContext& ctx, const std::string& target);
std::string runListCommand(CommandContext& ctx, const std::optional<std::string>& notebook);
std::string runSearchCommand(CommandContext& ctx, const std::string& query);
std::string runStatsCommand(CommandContext& ctx);

}  // namespace kn::cli
