/*
 * Turns launch arguments into paths, sifts out the importable files and registers them, each with
 * a shell command that would import it. launchFileArguments only picks and resolves paths; the
 * checks happen in acceptableOpenedFiles, which registerOpenedFiles runs itself, so its caller
 * need not filter first. The extension alone decides the kind, and no file content is read here.
 */
#include "host/files/opened_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "host/api/utf8.h"

namespace kn::host {

namespace {

// C0, DEL and, in their UTF-8 form, the C1 controls: a name that could break a line or
// steer a terminal is not a file anyone opened on purpose.
bool hasControlCharacter(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // Bytes 80 to 9F count as controls only after C2, because they are also ordinary continuation
    // bytes: C2 9B is refused, D0 97 (З) is not.
    if (c == 0xc2 && i + 1 < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool acceptable(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (bytes.empty() || bytes.front() != '/' || bytes.size() > kMaxOpenedPathBytes || hasControlCharacter(bytes))
    return false;
  if (!importKindOfFile(path)) return false;
  struct stat st {};
  // stat() follows links, so a link to a regular file passes and a dangling one fails.
  return ::stat(bytes.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Single quotes keep every character literal in a POSIX shell; a quote itself is closed,
// escaped and reopened.
std::string shellQuoted(std::string_view text) {
  // it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::optional<std::string> importKindOfFile(const std::filesystem::path& path) {
  std::string extension = path.extension().native();
  // Taking unsigned char matters: std::tolower is undefined for the negative values a plain char
  // may hold.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == ".enex") return "enex";
  if (extension == ".jex") return "jex";
  if (extension == ".zip") return "mdzip";
  if (extension == ".md" || extension == ".markdown") return "md";
  return std::nullopt;
}

std::vector<std::filesystem::path> launchFileArguments(const std::vector<std::string>& args,
                                                       const std::filesystem::path& workingDir) {
  std::vector<std::filesystem::path> files;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg.empty() || (!optionsEnded && arg.front() == '-')) continue;
    const std::filesystem::path path(arg);
    files.push_back(path.is_absolute() || workingDir.empty() ? path : workingDir / path);
  }
  return files;
}

std::vector<std::filesystem::path> acceptableOpenedFiles(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> kept;
  // The cap comes before the checks, so refused paths use up places too: of 40 paths whose first
  // 32 are unacceptable, none is kept.
  const std::size_t considered = std::min(paths.size(), kMaxOpenedFiles);
  std::copy_if(paths.begin(), paths.begin() + std::ptrdiff_t(considered), std::back_inserter(kept), acceptable);
  return kept;
}

std::vector<OpenedFile> registerOpenedFiles(FileRegistry& imports, const std::vector<std::filesystem::path>& paths) {
  std::vector<OpenedFile> opened;
  for (const auto& path : acceptableOpenedFiles(paths)) {
    std::vector<FileEntry> entries = imports.add({path});
    if (entries.empty()) continue;  // gone since it was checked
    // Dereferencing needs no check, since acceptable() has already dropped paths without a kind.
    const std::string kind = *importKindOfFile(path);
    opened.push_back({std::move(entries.front()), kind,
                      "kestrelnote-cli import " + kind + " " + shellQuoted(utf8::lossy(path.native()))});
  }
  return opened;
}

}  // namespace kn::host
