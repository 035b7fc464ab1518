/*
 * Checks the envelope's byte layout, its round trip and its refusals. The tests write offsets and
 * sizes as plain numbers and call libsodium directly, so a changed constant in the implementation
 * shows up as a failure. A fixture supplies a new key for each test and can seal arbitrary padded
 * text, which reaches padding errors that sealPadded cannot produce.
 */
#include "core/crypto/sealed_envelope.h"

#include "core/crypto/test_support.h"
#include "core/crypto/vault_keys.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using test::bytesOf;

constexpr std::string_view kAd = "lanternwood:blob:v1:x";

class SealedEnvelopeTest : public test::CryptoTest {
 protected:
  void SetUp() override {
    // The base set-up must come first, because generating a key needs the crypto library
    // initialised.
    CryptoTest::SetUp();
    key = newMasterKey();
  }

  // Encrypts `padded` as it stands, so a test can make envelopes that authenticate but
  // carry padding no sealer would write.
  Bytes sealRaw(const Bytes& padded) {
    // 41 is the version byte, 24 nonce bytes and 16 tag bytes; the ciphertext therefore starts at
    // 25.
    Bytes out(41 + padded.size());
    out[0] = 1;
    randombytes_buf(out.data() + 1, 24);
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 25, nullptr, padded.data(), padded.size(),
                                               reinterpret_cast<const unsigned char*>(kAd.data()), kAd.size(), nullptr,
                                               out.data() + 1, key.data());
    return out;
  }

  SecretBytes key;
};

TEST_F(SealedEnvelopeTest, LayoutAndPaddedSizes) {
  struct Case {
    std::size_t length, block, sealed;
  };
  // The sealed size is the padded length plus 41: 255 bytes pad to 256 and give 297, while 256
  // bytes need a second block and give 512 + 41 = 553.
  for (Case c : {Case{0, 256, 297}, Case{255, 256, 297}, Case{256, 256, 553}, Case{0, 4096, 4137},
                 Case{4095, 4096, 4137}, Case{4096, 4096, 8233}}) {
    Bytes plain(c.length, 0x41);
    Bytes sealed = sealPadded(key, kAd, plain, c.block);
    EXPECT_EQ(sealed.size(), c.sealed) << c.length;
    EXPECT_EQ(sealed[0], 1);
    // Decrypting by hand shows the padding: 0x80, then zeros to the block boundary.
    Bytes padded(sealed.size() - 41);
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  padded.data(), nullptr, nullptr, sealed.data() + 25, sealed.size() - 25,
                  reinterpret_cast<const unsigned char*>(kAd.data()), kAd.size(), sealed.data() + 1, key.data()),
              0);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), padded.begin()));
    EXPECT_EQ(padded[c.length], 0x80);
    // For 255 bytes in a 256-byte block the marker is the last byte, so this range is empty and
    // the check holds trivially.
    EXPECT_TRUE(std::all_of(padded.begin() + c.length + 1, padded.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(openPadded(key, kAd, sealed, c.block), plain);
  }
}

TEST_F(SealedEnvelopeTest, NoncesAreFreshPerSealing) {
  Bytes a = sealPadded(key, kAd, bytesOf("same"), 256);
  Bytes b = sealPadded(key, kAd, bytesOf("same"), 256);
  // Bytes 1 to 24 are the nonce. The same text under the same key must still give different
  // envelopes.
  EXPECT_FALSE(std::equal(a.begin() + 1, a.begin() + 25, b.begin() + 1));
  EXPECT_NE(a, b);
}

TEST_F(SealedEnvelopeTest, PlaintextEndingInMarkerBytesRoundTrips) {
  // The lengths lie around the block edge: 255 leaves room for just the marker, and 256 pushes it
  // into a new block. Plaintext bytes equal to 0x80 must survive, since unpadding removes one
  // marker.
  for (std::size_t n : {1, 254, 255, 256, 300}) {
    Bytes plain(n, 0x80);
    plain[0] = 0;
    EXPECT_EQ(openPadded(key, kAd, sealPadded(key, kAd, plain, 256), 256), plain) << n;
  }
}

// Every change to every byte of a small envelope, and every truncation, fails in one
// of the four ways the layout allows.
TEST_F(SealedEnvelopeTest, EveryTamperingAndTruncationIsRefused) {
  Bytes sealed = sealPadded(key, kAd, bytesOf("tiny"), 256);
  ASSERT_EQ(sealed.size(), 297u);
  for (int version : {0, 2, 255}) {
    Bytes t = sealed;
    t[0] = static_cast<std::uint8_t>(version);
    EXPECT_APP_ERROR(openPadded(key, kAd, t, 256), UnsupportedFormatError,
                     "unsupported envelope version: " + std::to_string(version));
  }
  // Starts at 1 because a changed version byte gives a different error, tested above. The rest
  // covers nonce, ciphertext and tag, flipping the lowest and the highest bit of each byte.
  for (std::size_t i = 1; i < sealed.size(); ++i) {
    for (std::uint8_t flip : {0x01, 0x80}) {
      Bytes t = sealed;
      t[i] ^= flip;
      SCOPED_TRACE("byte " + std::to_string(i));
      EXPECT_APP_ERROR(openPadded(key, kAd, t, 256), MalformedDataError, "decryption failed");
    }
  }
  for (std::size_t n = 0; n < sealed.size(); ++n) {
    std::span<const std::uint8_t> t(sealed.data(), n);
    // Length 0 is empty, 1 to 40 cannot hold the overhead, and 41 to 296 reach decryption and fail
    // there.
    const char* message = n == 0 ? "empty envelope" : n < 41 ? "envelope too short" : "decryption failed";
    SCOPED_TRACE("length " + std::to_string(n));
    EXPECT_APP_ERROR(openPadded(key, kAd, t, 256), MalformedDataError, message);
  }
  Bytes longer = sealed;
  longer.push_back(0);
  EXPECT_APP_ERROR(openPadded(key, kAd, longer, 256), MalformedDataError, "decryption failed");
}

TEST_F(SealedEnvelopeTest, WrongKeyOrAdditionalDataLookLikeTampering) {
  Bytes sealed = sealPadded(key, kAd, bytesOf("tiny"), 256);
  EXPECT_APP_ERROR(openPadded(newMasterKey(), kAd, sealed, 256), MalformedDataError, "decryption failed");
  EXPECT_APP_ERROR(openPadded(key, "lanternwood:blob:v1:y", sealed, 256), MalformedDataError, "decryption failed");
  try {
    openPadded(newMasterKey(), kAd, sealed, 256);
  } catch (const MalformedDataError& e) {
    // The cause stays attached for diagnosis.
    try {
      // Throws the stored cause when there is one, so the failure line after it runs only if
      // nothing was nested.
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no nested cause";
    } catch (const MalformedDataError& cause) {
      EXPECT_STREQ(cause.what(), "authentication failed");
    }
  }
}

struct PaddingRow {
  const char* name;
  Bytes padded;
  std::size_t block;
};

// Combines the fixture's key and sealRaw with table rows.
class BadPadding : public SealedEnvelopeTest, public ::testing::WithParamInterface<PaddingRow> {};

TEST_P(BadPadding, AuthenticatesButIsRefused) {
  // The tag is valid here, so the refusal has to come from the padding checks.
  Bytes sealed = sealRaw(GetParam().padded);
  EXPECT_APP_ERROR(openPadded(key, kAd, sealed, GetParam().block), MalformedDataError, "decryption failed");
}

// Builds n zero bytes and then sets the listed positions, so a row shows just the bytes that
// matter.
Bytes block(std::size_t n, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set = {}) {
  Bytes b(n, 0);
  for (auto [at, value] : set) b[at] = value;
  return b;
}

// The empty row makes an envelope of exactly 41 bytes, which passes the length check and fails at
// unpadding. In the last row the marker at index 255 belongs to the first block; the backward scan
// stops at 256 and must not find it.
INSTANTIATE_TEST_SUITE_P(Rows, BadPadding,
                         ::testing::Values(PaddingRow{"empty", {}, 256}, PaddingRow{"allZeros", block(256), 256},
                                           PaddingRow{"endsInOtherByte", block(256, {{10, 0x80}, {255, 0x01}}), 256},
                                           PaddingRow{"otherByteBeforeZeros", block(256, {{200, 0x7F}}), 256},
                                           PaddingRow{"notABlockMultiple", block(255, {{254, 0x80}}), 256},
                                           PaddingRow{"itemBlockUnderBlobBlock", block(256, {{100, 0x80}}), 4096},
                                           // The marker may only be looked for inside the last block.
                                           PaddingRow{"markerInEarlierBlock", block(512, {{255, 0x80}}), 256}),
                         kn::testing::RowName());

// The accepted neighbour of that last row: with the marker at index 256 the scan stops at 257,
// still inside the last block, and returns 256. The zeros before the marker are plaintext and must
// be kept.
TEST_F(SealedEnvelopeTest, MarkerAtTheStartOfTheLastBlockIsAccepted) {
  Bytes padded = block(512, {{0, 7}, {256, 0x80}});
  Bytes plain = openPadded(key, kAd, sealRaw(padded), 256);
  EXPECT_EQ(plain, Bytes(padded.begin(), padded.begin() + 256));
}

}  // namespace
}  // namespace kn::core
