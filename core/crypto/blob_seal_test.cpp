/*
 * Seals contents of chosen sizes under freshly generated keys and checks ids, sealed lengths and
 * round trips, then changes the id, key, length or content to see which stage of opening refuses.
 * The master key is random in each test, so ids are compared with each other or with a pattern,
 * not with fixed values.
 */
#include "core/crypto/blob_seal.h"

#include <regex>

#include "core/crypto/test_support.h"

namespace kn::core {
namespace {

using test::bytesOf;

class BlobSealTest : public test::CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    keys = deriveVaultKeys(newMasterKey());
  }

  VaultKeys keys;
};

TEST_F(BlobSealTest, SameContentSameIdDifferentBytes) {
  Bytes content(5000, 0x33);
  SealedBlob a = sealBlob(keys, content);
  SealedBlob b = sealBlob(keys, content);
  EXPECT_TRUE(std::regex_match(a.blobId, std::regex("^[0-9a-f]{64}$"))) << a.blobId;
  EXPECT_EQ(a.blobId, b.blobId);
  EXPECT_EQ(a.blobId, blobIdOf(keys, content));
  EXPECT_NE(a.data, b.data);
  // 5000 bytes pad up to two 4096-byte blocks, 8192, and the envelope adds 41 bytes.
  EXPECT_EQ(a.data.size(), 8192u + 41);
  EXPECT_EQ(openBlob(keys, a.blobId, a.data), content);
  EXPECT_EQ(openBlob(keys, b.blobId, b.data), content);

  content[4999] ^= 1;
  EXPECT_NE(blobIdOf(keys, content), a.blobId);
  // Another master key names the same content differently.
  EXPECT_NE(blobIdOf(deriveVaultKeys(newMasterKey()), Bytes(5000, 0x33)), a.blobId);
}

TEST_F(BlobSealTest, EmptyAndLargestAttachments) {
  SealedBlob empty = sealBlob(keys, {});
  // Even empty content takes a whole block of padding: 4096 + 41 = 4137.
  EXPECT_EQ(empty.data.size(), 4137u);
  EXPECT_TRUE(openBlob(keys, empty.blobId, empty.data).empty());

  Bytes largest(10485760);
  randombytes_buf(largest.data(), largest.size());
  SealedBlob sealed = sealBlob(keys, largest);
  // 10485760 is exactly 2560 blocks and padding adds one more: 2561 * 4096 + 41 = 10489897, which
  // must equal the limit.
  EXPECT_EQ(sealed.data.size(), static_cast<std::size_t>(maxBlobBytes));
  EXPECT_EQ(openBlob(keys, sealed.blobId, sealed.data), largest);
}

TEST_F(BlobSealTest, BytesUnderAnotherIdFailToDecrypt) {
  SealedBlob a = sealBlob(keys, bytesOf("first attachment"));
  SealedBlob b = sealBlob(keys, bytesOf("second attachment"));
  EXPECT_APP_ERROR(openBlob(keys, b.blobId, a.data), MalformedDataError, "decryption failed");
  EXPECT_APP_ERROR(openBlob(deriveVaultKeys(newMasterKey()), a.blobId, a.data), MalformedDataError,
                   "decryption failed");
  Bytes cut(a.data.begin(), a.data.end() - 1);
  EXPECT_APP_ERROR(openBlob(keys, a.blobId, cut), MalformedDataError, "decryption failed");
}

TEST_F(BlobSealTest, ContentThatDoesNotHashToItsIdIsRefused) {
  SealedBlob real = sealBlob(keys, bytesOf("real"));
  // Sealed correctly under real's id, but holding other content.
  Bytes forged = sealPadded(keys.blob, "lanternwood:blob:v1:" + real.blobId, bytesOf("forged"), kBlobBlock);
  // Decryption succeeds here because key and additional data match, so only the recomputed hash
  // can reveal the swap.
  EXPECT_APP_ERROR(openBlob(keys, real.blobId, forged), MalformedDataError, "blob id mismatch");
}

}  // namespace
}  // namespace kn::core
