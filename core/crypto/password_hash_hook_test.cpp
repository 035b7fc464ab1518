/*
 * Compares hashes made through the worker hook with ones computed directly, on the normal path, on
 * both fallbacks and with overlapping callers. Custom starters stand in for thread creation: one
 * counts the threads it starts, one refuses to start any, one drops the work unrun. Hashing uses 1
 * pass and 8192 bytes to stay fast.
 */
#include "core/crypto/password_hash_hook.h"

#include <set>
#include <system_error>

#include "core/crypto/password_stretch.h"
#include "core/crypto/test_support.h"

namespace kn::core {
namespace {

using test::bytesOf;
using test::CryptoTest;
using test::kFastKdf;

const std::vector<std::uint8_t> kSalt(16, 3);

// The expected value. It bypasses any installed hook, so calling it never adds to a starter's
// count.
SecretBytes direct(std::string_view password) { return directPasswordHash(32, bytesOf(password), kSalt, 1, 8192); }

// Installs a hook for one scope and puts the previous one back on exit, so a failed assertion
// cannot leave it in place for later tests.
class ScopedHook {
 public:
  explicit ScopedHook(PasswordHashHook hook) : previous_(setPasswordHashHook(std::move(hook))) {}
  ~ScopedHook() { setPasswordHashHook(std::move(previous_)); }

 private:
  PasswordHashHook previous_;
};

// Starts real threads and remembers on which thread each piece of work ran.
struct CountingStarter {
  // Both are shared pointers because the starter and its threads hold copies; all of them must see
  // the same mutex and list.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::thread::id>> ranOn = std::make_shared<std::vector<std::thread::id>>();

  WorkerStarter starter() const {
    return [mutex = mutex, ranOn = ranOn](std::function<void()> work) {
      return std::thread([mutex, ranOn, work = std::move(work)] {
        {
          std::lock_guard lock(*mutex);
          ranOn->push_back(std::this_thread::get_id());
        }
        work();
      });
    };
  }
};

// `ranOn` can be read without the lock here, since the hook joins its worker before it returns.
TEST_F(CryptoTest, WorkerHookHashesOnANewThreadPerCall) {
  CountingStarter counting;
  PasswordHashHook hook = workerPasswordHashHook(counting.starter());
  EXPECT_EQ(hook(32, bytesOf("one"), kSalt, 1, 8192), direct("one"));
  EXPECT_EQ(hook(32, bytesOf("two"), kSalt, 1, 8192), direct("two"));
  ASSERT_EQ(counting.ranOn->size(), 2u);
  EXPECT_NE((*counting.ranOn)[0], std::this_thread::get_id());
}

TEST_F(CryptoTest, WorkerHookFallsBackToTheCallingThread) {
  int attempts = 0;
  PasswordHashHook hook = workerPasswordHashHook([&](std::function<void()>) -> std::thread {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_EQ(hook(32, bytesOf("pw"), kSalt, 1, 8192), direct("pw"));
  // The starter is asked once; after the refusal the hook hashes on this thread instead of trying
  // again.
  EXPECT_EQ(attempts, 1);
}

TEST_F(CryptoTest, WorkerThatNeverRunsTheHashFallsBack) {
  // Clearing the function destroys the promise it owns, which wakes the waiting caller with a
  // broken promise. Without that the hook would wait forever.
  PasswordHashHook hook = workerPasswordHashHook([](std::function<void()> work) {
    // The thread starts but drops its work, as a worker that fails to load would.
    return std::thread([dropped = std::move(work)]() mutable { dropped = nullptr; });
  });
  EXPECT_EQ(hook(32, bytesOf("pw"), kSalt, 1, 8192), direct("pw"));
}

TEST_F(CryptoTest, WorkerHookFailsWithTheWorkersText) {
  // With no starter given, the hook uses a plain std::thread.
  PasswordHashHook hook = workerPasswordHashHook();
  // A salt Argon2id refuses makes the worker reply with an error instead of output.
  EXPECT_APP_ERROR(hook(32, bytesOf("pw"), std::vector<std::uint8_t>(8, 1), 1, 8192), AppError,
                   "password hashing failed");
}

TEST_F(CryptoTest, InstalledWorkerServesOverlappingStretches) {
  CountingStarter counting;
  ScopedHook installed(workerPasswordHashHook(counting.starter()));
  // Sized up front so that each caller writes to its own element and no lock is needed.
  std::vector<SecretBytes> results(4);
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&, i] { results[i] = stretchPassword("pw" + std::to_string(i), kSalt, kFastKdf); });
  // All callers must finish before the results are read and before the hook is put back.
  for (auto& t : callers) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], direct("pw" + std::to_string(i))) << i;
  // One worker started per call (ids of finished threads may be reused, so count starts).
  EXPECT_EQ(counting.ranOn->size(), 4u);
}

// 41 is an arbitrary id that must come back unchanged beside the hash, with the error text left
// empty.
TEST_F(CryptoTest, ComputePasswordHashAnswersTheRequestId) {
  PasswordHashRequest request{41, 32, SecretBytes(bytesOf("pw")), host::Bytes(kSalt), 1, 8192};
  PasswordHashReply reply = computePasswordHash(std::move(request));
  EXPECT_EQ(reply.id, 41u);
  ASSERT_TRUE(reply.out);
  EXPECT_EQ(*reply.out, direct("pw"));
  EXPECT_TRUE(reply.error.empty());
}

}  // namespace
}  // namespace kn::core
