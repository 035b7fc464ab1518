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

}  // namespace
}  // namespace kn::core
