#pragma once
// Sealed attachment blobs, one write-once file per content-addressed id in blobs/.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/api/command.h"

namespace kn::host {

class CommandSurface;

struct BlobStoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 64 characters of 0-9 and a-f.
bool isBlobId(std::string_view id);

// Thread-safe without a lock: a blob appears only by rename, so readers see no file or
// the whole file. Every call throws BlobStoreError ("invalid blob id: {id}" or the
// system's error text).
class BlobStore {
 public:
  explicit BlobStore(std::filesystem::path dir);
  bool has(const std::string& id) const;
  // Writes durably (fsync, rename, directory fsync); an existing blob is kept as is.
  void put(const std::string& id, const Bytes& bytes);
  std::optional<Bytes> get(const std::string& id) const;
  void remove(const std::string& id);
  std::vector<std::string> list() const;
  // Removes every file whose name is a blob id (used by reset_local_data).
  void removeAll();

 private:
  std::filesystem::path dir_;
};

// blob_has, blob_put, blob_get, blob_delete, blob_list.
void registerBlobCommands(CommandSurface& surface, BlobStore& store);

}  // namespace kn::host
