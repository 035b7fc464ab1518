/*
 * Connects the page's file commands to the two file registries and to the native dialogs. Picking
 * runs a dialog, hands the chosen paths to a registry and answers with tokens; the read commands
 * later trade a token for the file's bytes. Saving goes the other way: the body and a suggested
 * name come in, the dialog picks the target, and saveFileAtomically writes it. The handlers
 * capture registries and dialogs by reference.
 */
#include "host/files/file_commands.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <system_error>

#include "host/files/save_name.h"
#include "host/lib/command_surface.h"
#include "host/lib/durable_file.h"

namespace kn::host {

namespace {
constexpr std::size_t kTempSuffixBytes = 4;  // 8 hex characters

// Read without setting it: umask(2) would change it for every thread for a moment.
mode_t processUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is octal: in "Umask:\t0022" the text from index 6 is "\t0022", stoul skips the
    // tab, and base 8 gives 022. Saved files then get 0666 & ~022 = 0644.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // The usual default, for when the status file can't be read or has no such line.
  return 022;
}

FileFilter filterOf(std::vector<std::string> extensions) {
  std::string display;
  // The separator goes in front of all but the first extension, so {"md", "markdown"} gives "md,
  // markdown".
  for (const auto& e : extensions) display += (display.empty() ? "" : ", ") + e;
  return {std::move(display), std::move(extensions)};
}
}  // namespace

std::optional<ImportKind> importKind(std::string_view kind) {
  if (kind == "jex") return ImportKind{filterOf({"jex"}), false};
  if (kind == "enex") return ImportKind{filterOf({"enex"}), false};
  if (kind == "mdzip") return ImportKind{filterOf({"zip"}), false};
  if (kind == "md") return ImportKind{filterOf({"md", "markdown"}), true};
  return std::nullopt;
}

void saveFileAtomically(const std::filesystem::path& target, const Bytes& bytes) {
  // A bare "plain.txt" becomes "./plain.txt", so the path given to the durable write always names
  // a directory.
  const std::filesystem::path placed = target.has_parent_path() ? target : std::filesystem::path(".") / target;
  try {
    writeFileDurably(placed, bytes, temporarySaveName(placed.filename().native(), randomHex(kTempSuffixBytes)));
  } catch (const std::system_error& e) {
    throw CommandError(e.code().message());
  }
  // The durable write keeps its file private; a file the user saves is theirs to share
  // like any other they make.
  ::chmod(placed.c_str(), 0666 & ~processUmask());
}

void registerFileReadCommands(CommandSurface& surface, FileRegistry& attachments, FileRegistry& imports) {
  surface.registerCommand(
      "read_picked", [&attachments](Request& r) { return Answer::bytes(attachments.read(stringArg(r, "token"))); });
  surface.registerCommand("read_import",
                          [&imports](Request& r) { return Answer::bytes(imports.read(stringArg(r, "token"))); });
}

void registerFileDialogCommands(CommandSurface& surface, FileRegistry& attachments, FileRegistry& imports,
                                FileDialogs& dialogs) {
  surface.registerCommand("pick_files", [&attachments, &dialogs](Request&) {
    return Answer::json(entriesJson(attachments.add(dialogs.openFiles(nullptr, true))));
  });
  surface.registerCommand("pick_import", [&imports, &dialogs](Request& r) {
    const auto kind = importKind(stringArg(r, "kind"));
    // Checked before the dialog call, so an unknown kind never opens a window.
    if (!kind) throw CommandError("unknown import kind");
    return Answer::json(entriesJson(imports.add(dialogs.openFiles(&kind->filter, kind->multiple))));
  });
  surface.registerCommand("save_file", [&dialogs](Request& r) {
    BinaryBody& body = binaryBody(r);
    // Decoding has to come before cleaning: a slash sent as "%2F" is visible to cleanSaveName only
    // once it is decoded. A bad body or header throws here, before the user is asked.
    const std::string name = cleanSaveName(decodeFormValue(headerArg(body, "x-name")));
    const auto target = dialogs.saveFile(name);
    // Cancelling is a normal answer, false, and not a failure.
    if (!target) return Answer::json(false);
    saveFileAtomically(*target, body.bytes);
    return Answer::json(true);
  });
}

}  // namespace kn::host
