#pragma once
// Secrets in one private JSON file (mode 0600) mapping "{service}/{name}" to the value,
// for machines without a Secret Service. Every change re-reads the file under a process
// lock and replaces it atomically, so concurrent writers of different names, in threads
// or processes, lose nothing.

#include <filesystem>
#include <mutex>

#include "host/secrets/secret_store.h"

namespace kn::host {

class FileSecretStore final : public SecretStore {
 public:
  // `dir` is created (mode 0700) on the first write. Opening touches no file.
  FileSecretStore(std::filesystem::path dir, std::string service);

  std::optional<std::string> get(const std::string& name) override;
  void set(const std::string& name, const std::string& value) override;
  void remove(const std::string& name) override;
  // The secret file's path, whether or not it exists yet.
  SecretStoreLocation location() override;

 private:
  // Applies `edit` to the current entries and writes them back when it reports a change.
  template <typename Edit>
  void change(Edit edit);

  const std::filesystem::path dir_;
  const std::string service_;
  // Lines up this store's threads before they meet other stores at the flock.
  std::mutex writeMutex_;
};

}  // namespace kn::host
