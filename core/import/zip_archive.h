#pragma once
// ZIP archives by the PKWARE format: stored and DEFLATE entries, ZIP64 records read and
// written where sizes, offsets or the entry count need them. Entry names are data: an
// entry named "../x" or "/etc/passwd" is just that name, nothing touches the disk.
// Everything here works on memory only and is safe to call from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/import/bytes.h"

namespace kn::core {

struct ZipFile {
  std::string name;  // UTF-8, "/"-separated as stored in the archive
  Bytes data;
};

// What a reader's filter sees before an entry is inflated.
struct ZipEntryInfo {
  std::string name;
  std::uint64_t originalSize = 0;  // uncompressed size recorded in the central directory
  std::uint64_t compressedSize = 0;
};

// Returns false to skip the entry without inflating it.
using ZipFilter = std::function<bool(const ZipEntryInfo&)>;

struct ZipLimits {
  // Total uncompressed bytes of accepted entries; a larger archive fails rather than
  // exhausting memory. Callers with tighter policies refuse entries in their filter.
  std::uint64_t maxTotalBytes = 1073741824;
};

// Told the name of an entry whose data is damaged (bad header, truncated, corrupt,
// encrypted, unknown method, wrong size or checksum) and why; the entry is then skipped
// instead of failing the whole archive.
using ZipDamageFn = std::function<void(const std::string& name, const std::string& reason)>;

// An archive read entry by entry: the central directory when it is made, an entry's data
// only when asked for, so that what a reader never uses is never inflated. Names are
// decoded as readZip decodes them. The bytes must outlive the archive.
class ZipArchive {
 public:
  // Throws MalformedDataError when the central directory cannot be read.
  explicit ZipArchive(ByteView bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  std::size_t size() const;
  const ZipEntryInfo& info(std::size_t index) const;
  // The entry's data; throws MalformedDataError when it is damaged (as for ZipDamageFn).
  Bytes inflate(std::size_t index) const;
  // Throws as inflate does, without holding the entry's data: a small window at a time.
  void check(std::size_t index) const;
  // A function that inflates the entry when called (throwing as inflate does). It holds
  // a copy of the entry's compressed bytes only, so it outlives the archive and its bytes.
  std::function<Bytes()> inflateLater(std::size_t index) const;

 private:
  struct Entry;
  ByteView bytes_;
  std::vector<Entry> entries_;
};

// Reads every accepted entry in central-directory order. A name that repeats keeps its
// first position and the bytes of its last entry. Names are UTF-8 when the entry's
// language-encoding flag is set; otherwise the Info-ZIP Unicode Path field names the
// entry if present, then the name bytes if they are valid UTF-8, else ISO 8859-1. An entry never inflates past its
// recorded size. Throws MalformedDataError with a short lower-case message when the
// archive is damaged, truncated, encrypted, uses another compression method, fails its
// checksum or exceeds `limits`.
std::vector<ZipFile> readZip(ByteView bytes, const ZipFilter& filter = {}, const ZipLimits& limits = {},
                             const ZipDamageFn& onDamaged = {});

// Writes the files in order, each DEFLATE-compressed unless storing is smaller; names
// holding a character outside ASCII get the language-encoding flag.
Bytes writeZip(const std::vector<ZipFile>& files);

}  // namespace kn::core
