/*
 * Wraps a 32-byte master key in two independent XChaCha20-Poly1305 boxes, one keyed from the
 * password and one from the recovery key, and opens either. Every open goes through parseEnvelope,
 * which initialises crypto and checks the salt and parameters; the box is then decoded and
 * decrypted with the derived key. Creating and rewrapping meet in wrapWithPassword, which draws a
 * new salt and writes version 2. openBox signals failed authentication with an empty result, which
 * its callers turn into a wrong-secret error.
 */
#include "core/crypto/key_envelope.h"

#include <algorithm>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "bridge/app_error.h"
#include "core/crypto/base64.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/password_stretch.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/vault_keys.h"

namespace kn::core {

namespace {

using nlohmann::json;

// The two versions key the pw box differently, and each has its own additional data, so a box
// sealed for one version cannot authenticate as the other.
constexpr std::string_view kPwAdV1 = "lanternwood:mk:v1:pw";
constexpr std::string_view kPwAdV2 = "lanternwood:mk:v2:pw";
// Used for the rk box whatever the envelope's version, which lets rewrapEnvelope carry that box
// from a version 1 envelope into a version 2 one.
constexpr std::string_view kRkAd = "lanternwood:mk:v1:rk";
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const unsigned char* adBytes(std::string_view ad) { return reinterpret_cast<const unsigned char*>(ad.data()); }

void requireMasterKeySize(std::span<const std::uint8_t> mk) {
  if (mk.size() != kKeyBytes) throw MalformedDataError("master key must be 32 bytes");
}

EnvelopeBox sealBox(std::span<const std::uint8_t> message, std::string_view ad, std::span<const std::uint8_t> key) {
  std::uint8_t nonce[kNonceBytes];
  randombytes_buf(nonce, sizeof nonce);
  // The ciphertext is longer than the message by the 16-byte tag: a 32-byte master key gives 48
  // bytes. `key` must hold 32 bytes, as its length is not passed to the cipher.
  Bytes ct(message.size() + kTagBytes);
  crypto_aead_xchacha20poly1305_ietf_encrypt(ct.data(), nullptr, message.data(), message.size(), adBytes(ad), ad.size(),
                                             nullptr, nonce, key.data());
  return EnvelopeBox{toBase64(nonce), toBase64(ct)};
}

// A box's bytes, checked for shape before any key is spent on it.
struct DecodedBox {
  Bytes nonce;
  Bytes ct;
};

DecodedBox decodeBox(const EnvelopeBox& box, const std::string& name) {
  auto ct = fromBase64(box.ct);
  if (!ct) throw MalformedDataError("key envelope: invalid base64 in " + name + ".ct");
  auto nonce = fromBase64(box.nonce);
  if (!nonce) throw MalformedDataError("key envelope: invalid base64 in " + name + ".nonce");
  // openBox subtracts kTagBytes from the ciphertext size, so a shorter one has to be stopped here
  // or the subtraction would wrap.
  if (nonce->size() != kNonceBytes || ct->size() < kTagBytes)
    throw MalformedDataError("key envelope: malformed " + name);
  return DecodedBox{std::move(*nonce), std::move(*ct)};
}

// Empty when the key or the additional data does not authenticate the box.
SecretBytes openBox(const DecodedBox& box, std::string_view ad, std::span<const std::uint8_t> key) {
  SecretBytes message(box.ct.size() - kTagBytes);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(message.data(), nullptr, nullptr, box.ct.data(), box.ct.size(),
                                                 adBytes(ad), ad.size(), box.nonce.data(), key.data()) != 0)
    return {};
  return message;
}

std::string envelopeJson(const KeyEnvelope& e) {
  // ordered_json keeps insertion order, so the fields come out as v, kdf, pw, rk and not sorted by
  // name.
  nlohmann::ordered_json kdf = {{"alg", "argon2id13"}, {"ops", e.kdf.ops}, {"mem", e.kdf.mem}, {"salt", e.salt}};
  auto box = [](const EnvelopeBox& b) { return nlohmann::ordered_json{{"nonce", b.nonce}, {"ct", b.ct}}; };
  nlohmann::ordered_json j = {{"v", e.version}, {"kdf", kdf}, {"pw", box(e.pw)}, {"rk", box(e.rk)}};
  return j.dump();
}

struct PasswordWrap {
  std::string envelope;
  std::string salt;
  KdfParams kdf;
  SecretBytes authKey;
};

// A version 2 envelope around `mk` under `password`, with a given `rk` box.
PasswordWrap wrapWithPassword(std::span<const std::uint8_t> mk, std::string_view password, const KdfParams& kdf,
                              EnvelopeBox rk) {
  checkKdfRange(kdf);
  std::uint8_t salt[kSaltBytes];
  randombytes_buf(salt, sizeof salt);
  PasswordKeys keys = passwordKeys(stretchPassword(password, salt, kdf));
  // One stretched password yields both keys: kekPw seals the master key here, while authKey goes
  // back to the caller without entering the envelope.
  KeyEnvelope e{2, kdf, toBase64(salt), sealBox(mk, kPwAdV2, keys.kekPw), std::move(rk)};
  return PasswordWrap{envelopeJson(e), e.salt, kdf, std::move(keys.authKey)};
}

std::string versionText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

bool isBox(const json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_object() && it->contains("nonce") && (*it)["nonce"].is_string() &&
         it->contains("ct") && (*it)["ct"].is_string();
}

EnvelopeBox boxOf(const json& j) { return EnvelopeBox{j["nonce"].get<std::string>(), j["ct"].get<std::string>()}; }

[[noreturn]] void wrongPassword() { throw WrongSecretError("wrong password"); }

SecretBytes openPasswordBox(const KeyEnvelope& e, std::string_view password) {
  // Decoding comes before stretching so that a malformed box fails without the cost of a password
  // hash. Dereferencing the salt below relies on parseEnvelope having already decoded it and
  // checked its length.
  DecodedBox box = decodeBox(e.pw, "pw");
  auto salt = fromBase64(e.salt);
  SecretBytes stretched = stretchPassword(password, *salt, e.kdf);
  SecretBytes mk =
      e.version == 1 ? openBox(box, kPwAdV1, stretched) : openBox(box, kPwAdV2, passwordKeys(stretched).kekPw);
  if (mk.empty()) wrongPassword();
  return mk;
}

SecretBytes openRecoveryBox(const KeyEnvelope& e, std::span<const std::uint8_t> recoveryKey) {
  SecretBytes kek = recoveryKek(recoveryKey);
  SecretBytes mk = openBox(decodeBox(e.rk, "rk"), kRkAd, kek);
  if (mk.empty()) throw WrongSecretError("wrong recovery key");
  return mk;
}

}  // namespace

CreatedEnvelope createEnvelope(const NewEnvelopeInput& input) {
  initCrypto();
  requireMasterKeySize(input.mk);
  EnvelopeBox rk = sealBox(input.mk, kRkAd, recoveryKek(input.recoveryKey));
  PasswordWrap wrap = wrapWithPassword(input.mk, input.password, input.kdf, std::move(rk));
  return CreatedEnvelope{std::move(wrap.envelope), std::move(wrap.salt), wrap.kdf, std::move(wrap.authKey),
                         recoveryAuthKey(input.recoveryKey)};
}

KeyEnvelope parseEnvelope(std::string_view text) {
  initCrypto();
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw MalformedDataError("key envelope is not valid JSON");
  if (!j.is_object()) throw MalformedDataError("malformed key envelope");
  auto v = j.find("v");
  if (v == j.end()) throw UnsupportedFormatError("unsupported key envelope version: undefined");
  // The comparison is numeric, so 2.0 counts as version 2; the envelope then stores a plain
  // integer 1 or 2.
  if (!v->is_number() || (*v != 1 && *v != 2))
    throw UnsupportedFormatError("unsupported key envelope version: " + versionText(*v));
  auto kdf = j.find("kdf");
  // Each type is tested before a value is read, since get on the wrong type would throw the JSON
  // library's exception in place of an AppError. A missing alg falls back to null, which equals no
  // string. The ranges of ops and mem are left to kdfParamsFromJson.
  bool wellFormed = kdf != j.end() && kdf->is_object() && kdf->value("alg", json()) == "argon2id13" &&
                    kdf->contains("salt") && (*kdf)["salt"].is_string() && kdf->contains("ops") &&
                    (*kdf)["ops"].is_number() && kdf->contains("mem") && (*kdf)["mem"].is_number() && isBox(j, "pw") &&
                    isBox(j, "rk");
  if (!wellFormed) throw UnsupportedFormatError("unsupported or malformed key envelope");
  KeyEnvelope e;
  e.version = *v == 1 ? 1 : 2;
  e.kdf = kdfParamsFromJson((*kdf)["ops"], (*kdf)["mem"]);
  e.salt = (*kdf)["salt"].get<std::string>();
  auto salt = fromBase64(e.salt);
  if (!salt) throw MalformedDataError("key envelope: invalid base64 in kdf.salt");
  if (salt->size() != kSaltBytes) throw UnsupportedFormatError("unsupported KDF salt length");
  e.pw = boxOf(j["pw"]);
  e.rk = boxOf(j["rk"]);
  return e;
}

SecretBytes openEnvelopeWithPassword(std::string_view text, std::string_view password) {
  return openPasswordBox(parseEnvelope(text), password);
}

SecretBytes openEnvelopeWithKek(std::string_view text, std::span<const std::uint8_t> kekPw) {
  KeyEnvelope e = parseEnvelope(text);
  if (e.version != 2) throw UnsupportedFormatError("envelope is not v2");
  // A key of the wrong length is reported like a wrong password and does not reach openBox, which
  // passes on the pointer without a length.
  if (kekPw.size() != kKeyBytes) wrongPassword();
  SecretBytes mk = openBox(decodeBox(e.pw, "pw"), kPwAdV2, kekPw);
  if (mk.empty()) wrongPassword();
  return mk;
}

SecretBytes openEnvelopeWithRecoveryKey(std::string_view text, std::string_view recoveryKeyText) {
  // The recovery key is parsed first, so bad key text is reported before anything wrong in the
  // envelope.
  SecretBytes recoveryKey = parseRecoveryKey(recoveryKeyText);
  return openRecoveryBox(parseEnvelope(text), recoveryKey);
}

SecretBytes openEnvelopeWithRecoveryKey(std::string_view text, std::span<const std::uint8_t> recoveryKey) {
  return openRecoveryBox(parseEnvelope(text), recoveryKey);
}

RewrappedEnvelope rewrapEnvelope(std::string_view text, const EnvelopeCredential& credential,
                                 std::string_view newPassword, std::optional<KdfParams> kdf) {
  KeyEnvelope e = parseEnvelope(text);
  SecretBytes mk = std::visit(
      [&](const auto& c) {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, PasswordCredential>)
          return openPasswordBox(e, c.password);
        else
          return openRecoveryBox(e, parseRecoveryKey(c.recoveryKey));
      },
      credential);
  // Each parameter is raised on its own: ops 2 with mem 134217728 becomes ops 3 with mem
  // 134217728. Parameters passed in `kdf` are not raised, only range-checked in wrapWithPassword.
  KdfParams params =
      kdf.value_or(KdfParams{std::max(kDefaultKdf.ops, e.kdf.ops), std::max(kDefaultKdf.mem, e.kdf.mem)});
  PasswordWrap wrap = wrapWithPassword(mk, newPassword, params, e.rk);
  // `mk` is moved out only now, after wrapWithPassword has read it.
  return RewrappedEnvelope{std::move(mk), std::move(wrap.envelope), std::move(wrap.salt), wrap.kdf,
                           std::move(wrap.authKey)};
}

}  // namespace kn::core
