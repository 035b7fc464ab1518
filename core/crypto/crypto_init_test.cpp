#include "core/crypto/crypto_init.h"

#include <cstdlib>

#include "core/crypto/test_support.h"
#include "core/crypto/vault_keys.h"

namespace kn::core {
namespace {

// Runs in a freshly started copy of the test program, where nothing has initialised yet.
TEST(CryptoInitDeathTest, PrimitivesRefuseToRunBeforeInit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try {
          newMasterKey();
        } catch (const AppError& e) {
          if (std::string(e.what()) != "crypto is not initialised: await initCrypto() first") std::exit(2);
          initCrypto();
          initCrypto();
          std::exit(cryptoReady() && newMasterKey().size() == 32 ? 0 : 3);
        }
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kn::core
