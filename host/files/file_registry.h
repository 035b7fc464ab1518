#pragma once
// Files the user picked or dropped, known to the page only by single-use tokens. Each
// registry has its own lock, held only while its map changes.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/api/command.h"

namespace kn::host {

inline constexpr std::uint64_t kAttachmentFileLimit = 10'485'760;  // 10 MiB
inline constexpr std::uint64_t kImportFileLimit = 209'715'200;     // 200 MiB

struct FileEntry {
  std::string token;  // 32 lower-case hex characters
  std::string name;   // last path component, invalid UTF-8 replaced; "" when there is none
  std::uint64_t size = 0;

  Json toJson() const;
};

Json entriesJson(const std::vector<FileEntry>& entries);

class FileRegistry {
 public:
  explicit FileRegistry(std::uint64_t sizeLimit) : sizeLimit_(sizeLimit) {}

  std::uint64_t sizeLimit() const { return sizeLimit_; }

  // Gives each path that exists (links followed) and is not a directory a fresh token,
  // in the order given; other paths are skipped.
  std::vector<FileEntry> add(const std::vector<std::filesystem::path>& paths);

  // Consumes the token, then reads the file. Throws CommandError with "unknown file
  // token", "too_large" (the file is now above the limit) or the system's error text;
  // the token is gone in every case.
  Bytes read(const std::string& token);

 private:
  struct Record {
    std::filesystem::path path;
    std::uint64_t size;
  };

  const std::uint64_t sizeLimit_;
  std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;  // guarded by mutex_
};

}  // namespace kn::host
