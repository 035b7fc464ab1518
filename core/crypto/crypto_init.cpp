/*
 * Initialises libsodium once behind an atomic flag, which lets later calls return without taking
 * the mutex.
 */
#include "core/crypto/crypto_init.h"

#include <atomic>
#include <mutex>

#include <sodium.h>

#include "bridge/app_error.h"

namespace kn::core {

namespace {
std::atomic<bool> ready{false};
std::mutex initMutex;
}  // namespace

void initCrypto() {
  if (ready.load(std::memory_order_acquire)) return;
  std::lock_guard lock(initMutex);
  // Another thread may have finished initialising while this one waited for the lock; the mutex
  // already orders this relaxed load.
  if (ready.load(std::memory_order_relaxed)) return;
  if (sodium_init() < 0) throw AppError("crypto library could not be initialised");
  ready.store(true, std::memory_order_release);
}

bool cryptoReady() { return ready.load(std::memory_order_acquire); }

void requireCrypto() {
  if (!cryptoReady()) throw AppError("crypto is not initialised: await initCrypto() first");
}

}  // namespace kn::core
