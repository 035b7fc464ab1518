#pragma once
// The host: configuration, data directory, database, secrets and blobs behind one
// command surface. Built once by the program (or a test) and shared by every command.

#include <atomic>
#include <memory>

#include "host/blobs/blob_store.h"
#include "host/files/file_registry.h"
#include "host/lib/command_surface.h"
#include "host/lib/database.h"
#include "host/lib/host_config.h"
#include "host/net/oauth_receiver.h"
#include "host/secrets/secret_store.h"

namespace kn::host {

struct HostState {
  std::filesystem::path dataDir;
  std::filesystem::path blobsDir;
  DatabaseSlot database;
  FileRegistry attachments{kAttachmentFileLimit};  // picked with pick_files or dropped
  FileRegistry imports{kImportFileLimit};          // picked with pick_import
  std::atomic<std::uint64_t> quitGeneration{0};
  std::atomic<bool> quitConfirmed{false};
};

class Host {
 public:
  // Creates the data directory and blobs/ (with parents) and registers every command
  // that needs no window. Throws std::runtime_error when a directory cannot be made.
  // `secrets` replaces the configured secret store (tests inject faulty ones).
  explicit Host(HostConfig config, std::unique_ptr<SecretStore> secrets = nullptr);

  const HostConfig& config() const { return config_; }
  HostState& state() { return state_; }
  CommandSurface& commands() { return commands_; }
  SecretStore& secrets() { return *secrets_; }
  BlobStore& blobs() { return blobs_; }

 private:
  HostConfig config_;
  HostState state_;
  std::unique_ptr<SecretStore> secrets_;
  BlobStore blobs_;
  DatabaseService database_;
  OAuthReceiver oauth_;
  CommandSurface commands_;
};

}  // namespace kn::host
