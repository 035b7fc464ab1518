#pragma once
// The file exchange commands: reading picked and imported files by token (no window
// needed) and the dialog commands, which ask a FileDialogs for paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/file_registry.h"

namespace kn::host {

class CommandSurface;

struct FileFilter {
  std::string displayName;              // the extensions joined with ", "
  std::vector<std::string> extensions;  // without the dot, lower case
};

struct ImportKind {
  FileFilter filter;
  bool multiple = false;
};

// "jex", "enex", "mdzip" and "md"; nullopt for any other kind.
std::optional<ImportKind> importKind(std::string_view kind);

// Native dialogs owned by the main window. Called on the command's thread; an
// implementation that needs another thread carries the call there and blocks.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen files (empty when cancelled); any file when `filter` is null.
  virtual std::vector<std::filesystem::path> openFiles(const FileFilter* filter, bool multiple) = 0;
  // The chosen target, nullopt when cancelled.
  virtual std::optional<std::filesystem::path> saveFile(const std::string& suggestedName) = 0;
};

// Writes `bytes` to `target` through a temporary file beside it that is flushed and
// renamed over the target. Throws CommandError with the system's text (the temporary
// file is removed).
void saveFileAtomically(const std::filesystem::path& target, const Bytes& bytes);

// read_picked (attachments) and read_import (imports).
void registerFileReadCommands(CommandSurface& surface, FileRegistry& attachments, FileRegistry& imports);
// pick_files, pick_import and save_file over `dialogs`, which must outlive the surface's use.
void registerFileDialogCommands(CommandSurface& surface, FileRegistry& attachments, FileRegistry& imports,
                                FileDialogs& dialogs);

}  // namespace kn::host
