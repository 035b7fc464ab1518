#pragma once
// The replaceable function through which every password is stretched. Until a hook is
// installed it computes on the calling thread; the program installs the worker hook at
// start-up so that each call hashes on a background thread of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "core/crypto/secret_bytes.h"
#include "host/api/command.h"

namespace kn::core {

// (output length, password bytes, salt, ops, mem) → Argon2id13 output. Throws AppError
// when hashing fails (memory exhausted). Must be callable from any thread.
using PasswordHashHook =
    std::function<SecretBytes(std::size_t outLen, std::span<const std::uint8_t> password,
                              std::span<const std::uint8_t> salt, std::uint64_t ops, std::size_t mem)>;

// crypto_pwhash with Argon2id13 on the calling thread.
SecretBytes directPasswordHash(std::size_t outLen, std::span<const std::uint8_t> password,
                               std::span<const std::uint8_t> salt, std::uint64_t ops, std::size_t mem);

// Makes `hook` the one later calls go through (an empty function restores the direct
// one) and answers the previous hook. Thread-safe; calls already running keep theirs.
PasswordHashHook setPasswordHashHook(PasswordHashHook hook);

// Hashes through the installed hook.
SecretBytes hashPassword(std::size_t outLen, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                         std::uint64_t ops, std::size_t mem);

// The message a worker receives, and its answer: either `out` or the failure's text.
struct PasswordHashRequest {
  std::uint64_t id = 0;
  std::size_t len = 0;
  SecretBytes password;
  host::Bytes salt;
  std::uint64_t ops = 0;
  std::size_t mem = 0;
};

struct PasswordHashReply {
  std::uint64_t id = 0;
  std::optional<SecretBytes> out;
  std::string error;
};

// What a worker does with one request.
PasswordHashReply computePasswordHash(PasswordHashRequest request);

// Starts a worker thread; throws std::system_error when it cannot.
using WorkerStarter = std::function<std::thread(std::function<void()> work)>;

// The worker hook: one new thread per call, joined once it has replied, so calls never
// share a worker and may overlap. When no thread can be started, or the worker ends
// without running the hash, the hash is computed on the calling thread instead. The
// caller still waits for the result.
PasswordHashHook workerPasswordHashHook(WorkerStarter start = {});

}  // namespace kn::core
