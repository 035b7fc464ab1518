/*
 * Computes Argon2id hashes and routes each call through a hook that can be swapped at run time.
 * hashPassword takes a snapshot of the installed hook and runs it, or hashes directly when there
 * is none. The worker hook packs its arguments into a request, has a thread run
 * computePasswordHash on it, and waits for the reply through a promise. If no thread starts or no
 * reply comes, the caller hashes for itself.
 */
#include "core/crypto/password_hash_hook.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include <sodium.h>

#include "bridge/app_error.h"

namespace kn::core {

namespace {

std::mutex hookMutex;
// Guarded by hookMutex. Shared ownership keeps a replaced hook alive until the calls still running
// in it return.
std::shared_ptr<const PasswordHashHook> installedHook;

std::atomic<std::uint64_t> nextRequestId{1};

constexpr const char* kHashFailed = "password hashing failed";

}  // namespace

SecretBytes directPasswordHash(std::size_t outLen, std::span<const std::uint8_t> password,
                               std::span<const std::uint8_t> salt, std::uint64_t ops, std::size_t mem) {
  // crypto_pwhash takes no salt length and reads exactly 16 bytes, so a shorter salt has to be
  // stopped here.
  if (salt.size() != crypto_pwhash_SALTBYTES) throw AppError(kHashFailed);
  SecretBytes out(outLen);
  if (crypto_pwhash(out.data(), outLen, reinterpret_cast<const char*>(password.data()), password.size(), salt.data(),
                    ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw AppError(kHashFailed);
  return out;
}

PasswordHashHook setPasswordHashHook(PasswordHashHook hook) {
  auto next = hook ? std::make_shared<const PasswordHashHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(hookMutex);
  auto previous = std::exchange(installedHook, std::move(next));
  return previous ? *previous : PasswordHashHook{};
}

SecretBytes hashPassword(std::size_t outLen, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                         std::uint64_t ops, std::size_t mem) {
  std::shared_ptr<const PasswordHashHook> hook;
  {
    // Held just long enough to copy the pointer. Keeping it during the hash would make overlapping
    // calls wait for each other.
    std::lock_guard lock(hookMutex);
    hook = installedHook;
  }
  if (!hook) return directPasswordHash(outLen, password, salt, ops, mem);
  return (*hook)(outLen, password, salt, ops, mem);
}

PasswordHashReply computePasswordHash(PasswordHashRequest request) {
  PasswordHashReply reply;
  reply.id = request.id;
  // Turns a failure into text for the reply, since an exception that escapes a thread's function
  // ends the program.
  try {
    reply.out = directPasswordHash(request.len, request.password, request.salt, request.ops, request.mem);
  } catch (const std::exception& e) {
    reply.error = e.what();
  }
  return reply;
}

PasswordHashHook workerPasswordHashHook(WorkerStarter start) {
  if (!start) start = [](std::function<void()> work) { return std::thread(std::move(work)); };
  return [start = std::move(start)](std::size_t outLen, std::span<const std::uint8_t> password,
                                    std::span<const std::uint8_t> salt, std::uint64_t ops, std::size_t mem) {
    // Copies password and salt, so the worker has its own data and does not read through the
    // caller's spans.
    PasswordHashRequest request{
        nextRequestId.fetch_add(1), outLen, SecretBytes(password), host::Bytes(salt.begin(), salt.end()), ops, mem};
    auto message = std::make_shared<PasswordHashRequest>(std::move(request));
    std::promise<PasswordHashReply> answer;
    std::future<PasswordHashReply> replied = answer.get_future();
    // The work alone owns the promise: a worker that drops it unrun breaks the promise
    // instead of leaving the caller waiting.
    auto work = [message, answer = std::make_shared<std::promise<PasswordHashReply>>(std::move(answer))] {
      answer->set_value(computePasswordHash(std::move(*message)));
    };
    std::thread worker;
    try {
      worker = start(std::move(work));
    } catch (const std::system_error&) {
      return directPasswordHash(outLen, password, salt, ops, mem);
    }
    std::optional<PasswordHashReply> answered;
    try {
      answered = replied.get();
    } catch (const std::future_error&) {
      // The worker could not run the hash.
    }
    // Joined before anything below can throw, because destroying a joinable std::thread terminates
    // the program.
    if (worker.joinable()) worker.join();
    if (!answered) return directPasswordHash(outLen, password, salt, ops, mem);
    PasswordHashReply reply = std::move(*answered);
    // A reply that carries an error means the hash itself failed, so it is thrown and not tried
    // again on this thread.
    if (!reply.out) throw AppError(reply.error);
    return std::move(*reply.out);
  };
}

}  // namespace kn::core
