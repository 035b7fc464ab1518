/*
 * Turns a password into a 32-byte stretched secret and splits that into two keys. deriveLoginKeys
 * checks the parameters and decodes the salt, then hands over to stretchPassword, which normalises
 * and hashes the text, and passwordKeys derives both keys from the result. The cheap checks come
 * first, so bad input is refused before the slow hash.
 */
#include "core/crypto/password_stretch.h"

#include <unicode/unorm2.h>

#include "bridge/app_error.h"
#include "core/crypto/base64.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/password_hash_hook.h"
#include "core/crypto/vault_keys.h"
#include "host/api/utf8.h"

namespace kn::core {

namespace {

// The password in NFKC as UTF-8; every intermediate copy is wiped.
SecretBytes normalisedPassword(std::string_view password) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) throw AppError("unicode normaliser unavailable");
  std::u16string source = utf8::toUtf16(password);
  std::u16string normal(source.size() + 16, u'\0');
  for (;;) {
    // ICU calls return at once when the status already holds a failure, so it must be reset before
    // the retry.
    status = U_ZERO_ERROR;
    int32_t length =
        unorm2_normalize(nfkc, reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                         reinterpret_cast<UChar*>(normal.data()), static_cast<int32_t>(normal.size()), &status);
    // On overflow ICU reports the length it needs: U+FDFA is one unit but normalises to 18, more
    // than the 17 allotted, so the second pass gets exactly 18.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      wipeString(normal);
      normal.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) {
      wipeString(source);
      wipeString(normal);
      throw AppError("password normalisation failed");
    }
    normal.resize(static_cast<std::size_t>(length));
    break;
  }
  std::string utf8Text = utf8::fromUtf16(normal);
  SecretBytes out(std::span(reinterpret_cast<const std::uint8_t*>(utf8Text.data()), utf8Text.size()));
  wipeString(source);
  wipeString(normal);
  wipeString(utf8Text);
  return out;
}

}  // namespace

SecretBytes stretchPassword(std::string_view password, std::span<const std::uint8_t> salt, const KdfParams& params) {
  initCrypto();
  checkKdfRange(params);
  if (salt.size() != kSaltBytes) throw UnsupportedFormatError("unsupported KDF salt length");
  SecretBytes normal = normalisedPassword(password);
  return hashPassword(kKeyBytes, normal, salt, static_cast<std::uint64_t>(params.ops),
                      static_cast<std::size_t>(params.mem));
}

// Both keys come from one stretch and differ by subkey id and context string; changing either
// would change the keys existing passwords give.
PasswordKeys passwordKeys(const SecretBytes& stretched) {
  return PasswordKeys{deriveSubkey(stretched, 1, "LWkekpw_"), deriveSubkey(stretched, 2, "LWauth__")};
}

PasswordKeys deriveLoginKeys(std::string_view password, std::string_view saltBase64, const KdfParams& params,
                             const KdfParams& minimum) {
  initCrypto();
  checkKdfRange(params);
  checkKdfMinimum(params, minimum);
  auto salt = fromBase64(saltBase64);
  // The decoded salt must be tested before it is dereferenced below.
  if (!salt) throw MalformedDataError("key envelope: invalid base64 in salt");
  if (salt->size() != kSaltBytes) throw UnsupportedFormatError("unsupported KDF salt length");
  return passwordKeys(stretchPassword(password, *salt, params));
}

}  // namespace kn::core
