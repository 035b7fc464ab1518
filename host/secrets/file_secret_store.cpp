/*
 * Stores secrets as members of one JSON object, keyed by the target name built from service and
 * name. get loads the file and looks up one key; set and remove hand a small edit to change, which
 * loads, edits and rewrites the whole object under two locks. Both paths turn a system error into
 * the store's own error type.
 */
#include "host/secrets/file_secret_store.h"

#include <system_error>

#include "host/lib/durable_file.h"
#include "host/secrets/secret_dir.h"
#include "host/secrets/secret_rules.h"

namespace kn::host {

namespace {
// The entries as a JSON object of strings. Parse details stay out of the message: they
// quote the file's text, which is secret.
Json loadEntries(const std::filesystem::path& file) {
  std::optional<Bytes> bytes = readWholeFile(file);
  // No file reads as an empty store, so the first set starts from {}. A file of zero bytes is
  // different: it does not parse and counts as damaged.
  if (!bytes) return Json::object();
  // The false turns exceptions off: bad text gives a discarded value, which is_object then
  // rejects.
  Json entries = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
  bool valid = entries.is_object();
  // One value that is not a string, as in {"a":1}, refuses the whole file, so get can convert any
  // entry without a type error.
  if (valid)
    for (const auto& [target, value] : entries.items()) valid = valid && value.is_string();
  if (!valid)
    throw secretBackendError("the secret file " + file.string() + " is damaged (not a JSON object of strings)");
  return entries;
}

SecretStoreError systemFailure(const std::system_error& e) { return secretBackendError(e.what()); }
}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path dir, std::string service)
    : dir_(std::move(dir)), service_(std::move(service)) {}

std::optional<std::string> FileSecretStore::get(const std::string& name) {
  // Readers need no lock: the file is only ever replaced whole by rename.
  try {
    Json entries = loadEntries(dir_ / kSecretFileName);
    auto it = entries.find(secretTargetName(service_, name));
    if (it == entries.end()) return std::nullopt;
    return it->get<std::string>();
  } catch (const std::system_error& e) {
    throw systemFailure(e);
  }
}

void FileSecretStore::set(const std::string& name, const std::string& value) {
  // Checked before change, so a refused value creates no directory and takes no lock.
  requireStorableSecret(value);
  change([&](Json& entries) {
    entries[secretTargetName(service_, name)] = value;
    return true;
  });
}

void FileSecretStore::remove(const std::string& name) {
  // erase returns how many keys it removed; for an unknown name that is 0, and the file is not
  // rewritten.
  change([&](Json& entries) { return entries.erase(secretTargetName(service_, name)) > 0; });
}

SecretStoreLocation FileSecretStore::location() {
  return {.collectionLabel = {}, .path = (dir_ / kSecretFileName).string()};
}

template <typename Edit>
void FileSecretStore::change(Edit edit) {
  std::lock_guard guard(writeMutex_);
  try {
    // The order matters: the directory must exist before it can be locked, and the entries must be
    // loaded under the lock. Loaded earlier, they could be stale, and writing them back would drop
    // another process's change.
    ensureSecretDir(dir_);
    SecretDirLock lock(dir_);
    const auto file = dir_ / kSecretFileName;
    Json entries = loadEntries(file);
    if (!edit(entries)) return;
    const std::string text = entries.dump();
    writeFileDurably(file, Bytes(text.begin(), text.end()), std::string(kSecretFileName) + ".tmp");
  } catch (const std::system_error& e) {
    throw systemFailure(e);
  }
}

}  // namespace kn::host
