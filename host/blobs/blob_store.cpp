/*
 * Keeps blobs as plain files named by their id and exposes them as commands. Each public operation
 * that takes an id checks it before building a path, so an id can't contain a slash or a dot and
 * lead out of dir_. System errors are rethrown as BlobStoreError. The store holds no state besides
 * the directory path, so the file system alone decides what exists.
 */
#include "host/blobs/blob_store.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/api/utf8.h"
#include "host/lib/command_surface.h"
#include "host/lib/durable_file.h"

namespace kn::host {

bool isBlobId(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {
void checkId(const std::string& id) {
  if (!isBlobId(id)) throw BlobStoreError("invalid blob id: " + id);
}
}  // namespace

BlobStore::BlobStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

bool BlobStore::has(const std::string& id) const {
  checkId(id);
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link under this name still counts as
  // present. A lookup that fails for another reason answers false.
  return std::filesystem::symlink_status(dir_ / id, ec).type() != std::filesystem::file_type::not_found && !ec;
}

void BlobStore::put(const std::string& id, const Bytes& bytes) {
  checkId(id);
  if (has(id)) return;
  try {
    // The temporary name is 68 characters long, so isBlobId refuses it and list() passes over a
    // leftover one.
    writeFileDurably(dir_ / id, bytes, id + ".tmp");
  } catch (const std::system_error& e) {
    throw BlobStoreError(e.code().message());
  }
}

std::optional<Bytes> BlobStore::get(const std::string& id) const {
  checkId(id);
  try {
    return readWholeFile(dir_ / id);
  } catch (const std::system_error& e) {
    throw BlobStoreError(e.code().message());
  }
}

void BlobStore::remove(const std::string& id) {
  checkId(id);
  // A missing file counts as removed, which lets removeAll() go on when a blob vanishes after
  // list() has seen it.
  if (::unlink((dir_ / id).c_str()) != 0 && errno != ENOENT) throw BlobStoreError(std::strerror(errno));
}

std::vector<std::string> BlobStore::list() const {
  std::vector<std::string> ids;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_, ec), end;
  if (ec) throw BlobStoreError(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) throw BlobStoreError(ec.message());
    // Bytes that aren't UTF-8 become U+FFFD, which is no hex digit, so such a name fails the id
    // check below.
    std::string name = utf8::lossy(it->path().filename().string());
    if (isBlobId(name)) ids.push_back(std::move(name));
  }
  // An increment that fails turns the iterator into the end iterator and ends the loop, so its
  // error has to be picked up here.
  if (ec) throw BlobStoreError(ec.message());
  return ids;
}

void BlobStore::removeAll() {
  for (const auto& id : list()) remove(id);
}

void registerBlobCommands(CommandSurface& surface, BlobStore& store) {
  surface.registerCommand("blob_has", [&store](Request& r) { return Answer::json(store.has(stringArg(r, "id"))); });
  surface.registerCommand("blob_put", [&store](Request& r) {
    BinaryBody& body = binaryBody(r);
    store.put(headerArg(body, "x-blob-id"), body.bytes);
    return Answer::json(nullptr);
  });
  surface.registerCommand("blob_get", [&store](Request& r) {
    auto content = store.get(stringArg(r, "id"));
    // The first byte tells a missing blob from an empty one: missing gives {0}, empty gives {1},
    // and a blob of {7, 8} gives {1, 7, 8}.
    if (!content) return Answer::bytes(Bytes{0});
    content->insert(content->begin(), 1);
    return Answer::bytes(std::move(*content));
  });
  surface.registerCommand("blob_delete", [&store](Request& r) {
    store.remove(stringArg(r, "id"));
    return Answer::json(nullptr);
  });
  surface.registerCommand("blob_list", [&store](Request&) { return Answer::json(store.list()); });
}

}  // namespace kn::host
