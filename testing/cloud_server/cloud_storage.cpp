/*
 * Opens the SQLite database behind the test server and derives the hashes and fake salts it works
 * with. The constructor creates the tables, then loads the 32-byte hash key from `meta` or makes
 * one on the first start. Proof hashes and decoy salts both depend on that key, so they stay the
 * same when a server is started again on the same directory. Token hashes take no key and need no
 * open database.
 */
#include "testing/cloud_server/cloud_storage.h"

#include <sodium.h>

#include <stdexcept>

#include "testing/cloud_server/request_fields.h"

namespace kn::testing {
namespace {

// Runs on each start; IF NOT EXISTS leaves present tables untouched, so a column added here does
// not reach an existing file. `items` keeps one row per item, and `items_by_seq` serves reads in
// `seq` order. `email` may be NULL in several rows, since SQLite's UNIQUE treats NULLs as
// distinct.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL UNIQUE,
  email TEXT UNIQUE,
  deleted INTEGER NOT NULL DEFAULT 0,
  auth_hash TEXT NOT NULL,
  rk_auth_hash TEXT NOT NULL,
  salt TEXT NOT NULL,
  kdf_ops INTEGER NOT NULL,
  kdf_mem INTEGER NOT NULL,
  envelope TEXT,
  envelope_version INTEGER NOT NULL DEFAULT 0,
  totp_secret BLOB,
  totp_enabled INTEGER NOT NULL DEFAULT 0,
  totp_last_step INTEGER NOT NULL DEFAULT -1,
  failures INTEGER NOT NULL DEFAULT 0,
  failures_since INTEGER NOT NULL DEFAULT 0,
  change_seq INTEGER NOT NULL DEFAULT 0,
  traffic_used INTEGER NOT NULL DEFAULT 0,
  traffic_reset_at INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS devices(
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  item_id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  blob TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY(account_id, item_id));
CREATE INDEX IF NOT EXISTS items_by_seq ON items(account_id, seq);
CREATE TABLE IF NOT EXISTS item_changes(
  account_id INTEGER NOT NULL,
  item_id TEXT NOT NULL,
  change_id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  PRIMARY KEY(account_id, item_id, change_id));
CREATE TABLE IF NOT EXISTS history(
  account_id INTEGER NOT NULL,
  item_id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  replaced_at INTEGER NOT NULL,
  blob TEXT NOT NULL,
  PRIMARY KEY(account_id, item_id, rev));
CREATE TABLE IF NOT EXISTS blobs(
  account_id INTEGER NOT NULL,
  blob_id TEXT NOT NULL,
  bytes BLOB NOT NULL,
  PRIMARY KEY(account_id, blob_id));
)sql";

// sodium_bin2hex also writes a terminating NUL: 32 bytes need a buffer of 65 and give 64
// characters once it is popped.
std::string hexOf(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

}  // namespace

CloudStorage::CloudStorage(const std::filesystem::path& dataDir) : db_(dataDir / "cloud.db") {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  db_.exec(schema);
  db_.transaction([&] {
    auto stored = db_.query("SELECT value FROM meta WHERE key = 'hash_key'");
    if (stored.step()) {
      const std::vector<std::uint8_t> key = stored.bytes(0);
      // Checked before the copy, because a longer value would run past the end of `hashKey_`.
      if (key.size() != hashKey_.size()) throw std::runtime_error("corrupt server hash key");
      std::copy(key.begin(), key.end(), hashKey_.begin());
      return;
    }
    // Reached only when no key is stored. A new key over an old database would make each stored
    // proof hash stop matching.
    randombytes_buf(hashKey_.data(), hashKey_.size());
    db_.query("INSERT INTO meta(key, value) VALUES('hash_key', ?)", std::span<const std::uint8_t>(hashKey_)).run();
  });
}

std::string CloudStorage::proofHash(std::span<const std::uint8_t> proof) const {
  std::array<std::uint8_t, 32> hash{};
  crypto_generichash(hash.data(), hash.size(), proof.data(), proof.size(), hashKey_.data(), hashKey_.size());
  return hexOf(hash);
}

bool CloudStorage::proofMatches(std::span<const std::uint8_t> proof, const std::string& storedHash) const {
  const std::string hash = proofHash(proof);
  // The sizes are compared first, as sodium_memcmp reads the same number of bytes from both sides.
  return hash.size() == storedHash.size() && sodium_memcmp(hash.data(), storedHash.data(), hash.size()) == 0;
}

// Without a key or salt a token always gives the same text, so its session can be found by primary
// key.
std::string CloudStorage::tokenHash(const std::string& token) {
  std::array<std::uint8_t, 32> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  return hexOf(hash);
}

std::string CloudStorage::decoySalt(const std::string& email) const {
  std::vector<std::uint8_t> salt(16);
  // The prefix keeps these inputs apart from others hashed under the same key.
  const std::string input = "decoy-salt:" + email;
  crypto_generichash(salt.data(), salt.size(), reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                     hashKey_.data(), hashKey_.size());
  return toBase64(salt);
}

}  // namespace kn::testing
