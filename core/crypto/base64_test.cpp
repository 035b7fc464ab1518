#include "core/crypto/base64.h"

#include "core/crypto/test_support.h"

namespace kn::core {
namespace {

using test::bytesOf;
using test::CryptoTest;

TEST_F(CryptoTest, Base64IsTheStandardPaddedAlphabet) {
  EXPECT_EQ(toBase64(bytesOf("")), "");
  EXPECT_EQ(toBase64(bytesOf("f")), "Zg==");
  EXPECT_EQ(toBase64(bytesOf("fo")), "Zm8=");
  EXPECT_EQ(toBase64(bytesOf("foo")), "Zm9v");
  std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(toBase64(high), "+/+/");
  EXPECT_EQ(fromBase64("+/+/"), high);
  EXPECT_EQ(fromBase64("Zg=="), Bytes{'f'});
  auto secret = secretFromBase64("Zm8=");
  ASSERT_TRUE(secret);
  EXPECT_EQ(*secret, SecretBytes(bytesOf("fo")));
}

TEST_F(CryptoTest, Base64RejectsOtherForms) {
  for (const char* text : {"Zg", "Zg=", "-_-_", "Zm9v\n", " Zm9v", "Zh==", "Zm9v=", "*"}) {
    EXPECT_FALSE(fromBase64(text)) << text;
    EXPECT_FALSE(secretFromBase64(text)) << text;
  }
}

// fromBase64 takes exactly the canonical texts: what it decodes encodes back to the same
// text, and every text libsodium decodes canonically it decodes alike. Near-misses of valid
// texts above all; libsodium itself reads bytes above 0x7F as "/".
TEST_F(CryptoTest, Base64DecodesExactlyTheCanonicalTexts) {
  std::vector<std::string> texts = {"",
                                    "=",
                                    "==",
                                    "===",
                                    "====",
                                    "Zg==Zg==",
                                    "Zm9=",
                                    "Zh==",
                                    "Zg=A",
                                    "Z===",
                                    "\x80"
                                    "A=="};
  for (std::size_t length = 1; length < 40; ++length) {  // "" is listed above
    std::vector<std::uint8_t> bytes(length);
    randombytes_buf(bytes.data(), bytes.size());
    const std::string valid = toBase64(bytes);
    texts.push_back(valid);
    // Every position changed to a neighbour in the alphabet, to padding and to a stray byte.
    for (std::size_t at = 0; at < valid.size(); ++at) {
      for (char c : {'A', 'B', 'z', '0', '9', '+', '/', '=', '-', '\0', '\x80', '\xFF'}) {
        std::string changed = valid;
        changed[at] = c;
        texts.push_back(changed);
      }
    }
  }
  int accepted = 0;
  for (const std::string& text : texts) {
    const std::optional<Bytes> decoded = fromBase64(text);
    if (decoded) {
      ++accepted;
      EXPECT_EQ(toBase64(*decoded), text);
    }
    const std::optional<SecretBytes> reference = secretFromBase64(text);
    if (reference && toBase64({reference->data(), reference->size()}) == text) {
      ASSERT_TRUE(decoded) << text;
      EXPECT_EQ(SecretBytes(*decoded), *reference);
    }
  }
  EXPECT_GT(accepted, 40);  // the valid texts, and mutations that happen to be valid
}

}  // namespace
}  // namespace kn::core
