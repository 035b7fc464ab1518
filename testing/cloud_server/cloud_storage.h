#pragma once
// The test cloud server's database: accounts, devices, sessions, items with their change
// log and history, and blobs, in one SQLite file. Proofs (authKey, rkAuth) are kept only
// as keyed BLAKE2b-256 hashes under a random key made with the database: they are
// already Argon2id outputs, so a slow hash would add nothing but test time. Session
// tokens are kept only as plain BLAKE2b-256 hashes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "testing/cloud_server/sqlite_db.h"

namespace kn::testing {

class CloudStorage {
 public:
  // Opens or creates `dataDir`/cloud.db.
  explicit CloudStorage(const std::filesystem::path& dataDir);

  SqliteDb& db() { return db_; }
  std::string proofHash(std::span<const std::uint8_t> proof) const;
  // Compares in constant time.
  bool proofMatches(std::span<const std::uint8_t> proof, const std::string& storedHash) const;
  static std::string tokenHash(const std::string& token);
  // Fake but stable salt for an address without an account, so prelogin does not tell
  // which addresses have one.
  std::string decoySalt(const std::string& email) const;

 private:
  SqliteDb db_;
  std::array<std::uint8_t, 32> hashKey_{};
};

}  // namespace kn::testing
