#pragma once
// Files handed to the app to open: on its own command line, or by a later launch through
// the single-instance socket. Neither is trusted, so only absolute paths of bounded
// length, free of control characters, that name an existing regular file of an import
// kind are kept, and only so many of them. Each kept file goes into the import registry.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/files/file_registry.h"

namespace kn::host {

inline constexpr std::size_t kMaxOpenedFiles = 32;
inline constexpr std::size_t kMaxOpenedPathBytes = 4095;  // PATH_MAX without its terminator

// The import kind a file's extension names, in any letter case: "enex", "jex", "mdzip"
// for .zip, "md" for .md and .markdown; nullopt for anything else.
std::optional<std::string> importKindOfFile(const std::filesystem::path& path);

// The file arguments of a launch: every argument not starting with "-" (all of them after
// "--"), a relative one taken from `workingDir`, where the launch was made.
std::vector<std::filesystem::path> launchFileArguments(const std::vector<std::string>& args,
                                                       const std::filesystem::path& workingDir);

// The acceptable ones of the first kMaxOpenedFiles `paths`, in their order.
std::vector<std::filesystem::path> acceptableOpenedFiles(const std::vector<std::filesystem::path>& paths);

struct OpenedFile {
  FileEntry entry;
  std::string kind;
  std::string importCommand;  // the kestrelnote-cli command line that imports it
};

// Registers each acceptable path in `imports`, the import registry; the rest are dropped.
std::vector<OpenedFile> registerOpenedFiles(FileRegistry& imports, const std::vector<std::filesystem::path>& paths);

}  // namespace kn::host
