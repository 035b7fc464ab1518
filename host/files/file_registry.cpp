/*
 * Trades file paths for random tokens and, later, a token for the file's bytes, so the page is
 * handed a name and a size but no path. add() stores a record per usable path under the lock.
 * read() takes the record out under the same lock and does its file work after releasing it, so a
 * slow file doesn't hold up other calls.
 */
#include "host/files/file_registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/api/utf8.h"
#include "host/lib/command_surface.h"
#include "host/lib/durable_file.h"

namespace kn::host {

namespace {
constexpr std::size_t kTokenBytes = 16;

std::string entryName(const std::filesystem::path& path) { return utf8::lossy(path.filename().native()); }
}  // namespace

Json FileEntry::toJson() const { return Json{{"token", token}, {"name", name}, {"size", size}}; }

Json entriesJson(const std::vector<FileEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(e.toJson());
  return out;
}

std::vector<FileEntry> FileRegistry::add(const std::vector<std::filesystem::path>& paths) {
  std::vector<FileEntry> entries;
  std::lock_guard lock(mutex_);
  for (const auto& path : paths) {
    struct stat st {};
    // stat follows links, so a link to a directory is skipped too, and so is a dangling link.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    std::string token;
    // Draws again if the token is taken, because emplace would keep the old record and the new
    // path would be lost.
    do token = randomHex(kTokenBytes);
    while (records_.contains(token));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The map copies the token here; the next line moves it away, so the order matters.
    records_.emplace(token, Record{path, size});
    entries.push_back({std::move(token), entryName(path), size});
  }
  return entries;
}

Bytes FileRegistry::read(const std::string& token) {
  Record record;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(token);
    if (it == records_.end()) throw CommandError("unknown file token");
    record = std::move(it->second);
    // Erasing under the lock before any check lets one of two simultaneous reads win; the other
    // finds no token.
    records_.erase(it);
  }
  struct stat st {};
  if (::stat(record.path.c_str(), &st) != 0) throw CommandError(std::strerror(errno));
  // Uses the size from the fresh stat, not the recorded one. A file of exactly the limit passes.
  if (static_cast<std::uint64_t>(st.st_size) > sizeLimit_) throw CommandError("too_large");
  std::optional<Bytes> bytes;
  try {
    // The file may grow after the check, or be a pipe: the read stops at the limit.
    bytes = readWholeFile(record.path, sizeLimit_);
  } catch (const FileTooLargeError&) {
    throw CommandError("too_large");
  } catch (const std::system_error& e) {
    throw CommandError(e.code().message());
  }
  // Covers a file that vanished between the stat and the read.
  if (!bytes) throw CommandError(std::strerror(ENOENT));
  return std::move(*bytes);
}

}  // namespace kn::host
