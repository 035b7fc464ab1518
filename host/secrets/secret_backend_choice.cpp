/*
 * Settles on keyring or file for a start. An explicit setting returns at once; otherwise the
 * record is read, and when there is none the directory is created, its lock taken, the record read
 * again, the probe run and its answer written.
 */
#include "host/secrets/secret_backend_choice.h"

#include <system_error>

#include "host/lib/durable_file.h"
#include "host/secrets/secret_dir.h"
#include "host/secrets/secret_rules.h"

namespace kn::host {

namespace {
constexpr std::string_view kKeyringWord = "keyring";
constexpr std::string_view kFileWord = "file";

std::optional<SecretBackendChoice> readRecord(const std::filesystem::path& path) {
  std::optional<Bytes> bytes = readWholeFile(path);
  if (!bytes) return std::nullopt;
  // "file\n" is trimmed to "file"; an empty record stays empty and ends in the throw below.
  std::string word(bytes->begin(), bytes->end());
  while (!word.empty() && (word.back() == '\n' || word.back() == ' ' || word.back() == '\r')) word.pop_back();
  if (word == kKeyringWord) return SecretBackendChoice::Keyring;
  if (word == kFileWord) return SecretBackendChoice::File;
  throw secretBackendError(path.string() + " names no secret store (expected keyring or file)");
}
}  // namespace

SecretBackendChoice resolveSecretBackend(const HostConfig& config, const std::function<bool()>& secretServiceAnswers) {
  if (config.secretBackend != SecretBackendChoice::Auto) return config.secretBackend;
  const auto record = config.secretFileDir / kSecretBackendRecordName;
  try {
    if (auto recorded = readRecord(record)) return *recorded;
    ensureSecretDir(config.secretFileDir);
    // Two first starts at once must agree on one record.
    SecretDirLock lock(config.secretFileDir);
    // Another process may have written the record while this one waited for the lock; its choice
    // then stands and the probe is skipped.
    if (auto recorded = readRecord(record)) return *recorded;
    const auto choice = secretServiceAnswers() ? SecretBackendChoice::Keyring : SecretBackendChoice::File;
    std::string word(choice == SecretBackendChoice::Keyring ? kKeyringWord : kFileWord);
    word += '\n';
    writeFileDurably(record, Bytes(word.begin(), word.end()), std::string(kSecretBackendRecordName) + ".tmp");
    return choice;
  } catch (const std::system_error& e) {
    // Bad-record errors are not system_errors, so they pass this handler without a second prefix.
    throw secretBackendError(e.what());
  }
}

}  // namespace kn::host
