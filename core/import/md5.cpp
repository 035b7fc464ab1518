/*
 * Hashes a byte range in one OpenSSL call and spells the digest out as lower-case hex.
 */
#include "core/import/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kn::core {

std::string md5Hex(ByteView bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("md5 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0xD4 gives "d" from the shift and "4" from the mask.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace kn::core
