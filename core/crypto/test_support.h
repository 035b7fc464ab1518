#pragma once
// Helpers for the crypto tests: readiness, the error assertions, and password-hash hooks
// that count or stand in for Argon2id.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/kdf_params.h"
#include "core/crypto/password_hash_hook.h"
#include "testing/app_error_matcher.h"

namespace kn::core::test {

// The cheapest parameters the range admits.
inline constexpr KdfParams kFastKdf{1, 8192};

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every call of the password hash, with its parameters.
struct HashCall {
  std::vector<std::uint8_t> password;
  std::uint64_t ops;
  std::size_t mem;
};

// Installs a hook for the test's lifetime and records each call. By default it runs the
// real Argon2id; `fake` answers a keyed BLAKE2b of password, salt and parameters instead,
// for tests that must not pay for large parameters.
class RecordingHashHook {
 public:
  explicit RecordingHashHook(bool fake = false) {
    previous_ =
        setPasswordHashHook([this, fake](std::size_t len, std::span<const std::uint8_t> pw,
                                         std::span<const std::uint8_t> salt, std::uint64_t ops, std::size_t mem) {
          {
            std::lock_guard lock(mutex_);
            calls_.push_back({{pw.begin(), pw.end()}, ops, mem});
          }
          if (!fake) return directPasswordHash(len, pw, salt, ops, mem);
          crypto_generichash_state state;
          crypto_generichash_init(&state, salt.data(), salt.size(), len);
          crypto_generichash_update(&state, pw.data(), pw.size());
          std::uint64_t params[2] = {ops, mem};
          crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(params), sizeof params);
          SecretBytes out(len);
          crypto_generichash_final(&state, out.data(), len);
          return out;
        });
  }
  ~RecordingHashHook() { setPasswordHashHook(std::move(previous_)); }
  RecordingHashHook(const RecordingHashHook&) = delete;
  RecordingHashHook& operator=(const RecordingHashHook&) = delete;

  std::vector<HashCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  PasswordHashHook previous_;
  std::mutex mutex_;
  std::vector<HashCall> calls_;
};

class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override { initCrypto(); }
};

}  // namespace kn::core::test
