#pragma once
// Helpers for the crypto tests: readiness, error assertions that print the caught
// error's class and text, and password-hash hooks that count or stand in for Argon2id.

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

namespace kn::core::test {

// The cheapest parameters the range admits.
inline constexpr KdfParams kFastKdf{1, 8192};

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Expects `statement` to throw exactly class `Class` (by name) with `message`.
#define EXPECT_APP_ERROR(statement, Class, message)                                    \
  do {                                                                                 \
    try {                                                                              \
      statement;                                                                       \
      ADD_FAILURE() << "no error; expected " #Class ": " << (message);                 \
    } catch (const ::kn::AppError& e) {                                                \
      EXPECT_STREQ(e.name(), #Class) << "message: " << e.what();                       \
      EXPECT_EQ(std::string(e.what()), std::string(message)) << "class: " << e.name(); \
    }                                                                                  \
  } while (0)

// The same check for table rows, where the class comes as its name.
template <class Statement>
void expectAppError(Statement&& statement, std::string_view name, std::string_view message) {
  try {
    statement();
    ADD_FAILURE() << "no error; expected " << name << ": " << message;
  } catch (const ::kn::AppError& e) {
    EXPECT_EQ(std::string_view(e.name()), name) << "message: " << e.what();
    EXPECT_EQ(std::string_view(e.what()), message) << "class: " << e.name();
  }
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
