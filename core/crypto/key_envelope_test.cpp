/*
 * Checks that a master key sealed into an envelope comes back through the password, the key
 * derived from it and the recovery key, and that wrong secrets, damaged text and unsupported
 * formats raise the expected error class and message. The fixture seals a fresh random key at the
 * cheap kFastKdf setting before each test, and the tests then open, alter or rewrap that envelope.
 * Version 1 envelopes are assembled by hand here, since createEnvelope writes version 2. Tests
 * that count hashes create their RecordingHashHook in the test body, after the fixture has done
 * its own hashing.
 */
#include "core/crypto/key_envelope.h"

#include <regex>

#include "core/crypto/base64.h"
#include "core/crypto/password_stretch.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/test_support.h"
#include "core/crypto/vault_keys.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using kn::testing::raisesAppError;
using nlohmann::json;
using test::bytesOf;
using test::kFastKdf;
using test::RecordingHashHook;

// Encrypts `mk` with XChaCha20-Poly1305 under a random nonce and stores nonce and ciphertext in
// `box` as base64. `ad` is authenticated but not stored, so whoever opens the box has to supply
// the same text. `key` must hold 32 bytes.
std::string sealBoxJson(const SecretBytes& mk, std::string_view ad, const SecretBytes& key, json& box) {
  // 48 bytes of ciphertext are the 32-byte master key plus the 16-byte Poly1305 tag, so `mk` may
  // not be longer than 32 bytes here.
  std::vector<std::uint8_t> nonce(24), ct(48);
  randombytes_buf(nonce.data(), nonce.size());
  crypto_aead_xchacha20poly1305_ietf_encrypt(ct.data(), nullptr, mk.data(), mk.size(),
                                             reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                             nonce.data(), key.data());
  box = {{"nonce", toBase64(nonce)}, {"ct", toBase64(ct)}};
  return box.dump();
}

// Gives each test its own master key, recovery key and version 2 envelope, so a test may alter its
// copy without affecting another.
class KeyEnvelopeTest : public test::CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    mk = newMasterKey();
    recoveryKey = newRecoveryKey();
    // Costs one password hash per test. It runs before the test body, so a hook created in the
    // body does not see it and the expected call counts leave it out.
    created = createEnvelope({mk, "correct horse", recoveryKey, kFastKdf});
  }

  // A version 1 envelope as older versions wrote it: `pw` keyed by the stretch itself.
  std::string versionOneEnvelope(std::string_view password) {
    std::vector<std::uint8_t> salt(16);
    randombytes_buf(salt.data(), salt.size());
    json pw, rk;
    // Each box gets its own associated text, which names its version and role; the text must match
    // what the opener uses for version 1, byte for byte.
    sealBoxJson(mk, "lanternwood:mk:v1:pw", stretchPassword(password, salt, kFastKdf), pw);
    sealBoxJson(mk, "lanternwood:mk:v1:rk", recoveryKek(recoveryKey), rk);
    // States the values of kFastKdf, 1 and 8192, by hand. The opener stretches with the numbers it
    // reads here, so if they drifted from the ones used for `pw` above, the right password would
    // be refused as wrong.
    json kdf = {{"alg", "argon2id13"}, {"ops", 1}, {"mem", 8192}, {"salt", toBase64(salt)}};
    // nlohmann::json sorts object keys by name, so this text runs kdf, pw, rk, v. Opening it also
    // shows that the parser does not depend on the order createEnvelope writes.
    return json{{"v", 1}, {"kdf", kdf}, {"pw", pw}, {"rk", rk}}.dump();
  }

  SecretBytes mk;
  SecretBytes recoveryKey;
  CreatedEnvelope created;
};

// Matches the raw text, because parsing it into json would sort the keys and hide both their order
// and any white space.
TEST_F(KeyEnvelopeTest, CreatedEnvelopeIsCompactVersionTwoJsonInOrder) {
  // The repeat counts follow from base64, four characters per three bytes: a 16-byte salt gives 22
  // characters and "==", a 24-byte nonce gives 32, and 48 bytes of ciphertext give 64, the last
  // two without padding.
  std::regex shape(R"(^\{"v":2,"kdf":\{"alg":"argon2id13","ops":1,"mem":8192,"salt":"[A-Za-z0-9+/]{22}=="\},)"
                   R"("pw":\{"nonce":"[A-Za-z0-9+/]{32}","ct":"[A-Za-z0-9+/]{64}"\},)"
                   R"("rk":\{"nonce":"[A-Za-z0-9+/]{32}","ct":"[A-Za-z0-9+/]{64}"\}\}$)");
  EXPECT_TRUE(std::regex_match(created.envelope, shape)) << created.envelope;
  KeyEnvelope parsed = parseEnvelope(created.envelope);
  // The parser hands back the salt decoded, equal to the bytes that createEnvelope reports beside
  // the text.
  EXPECT_EQ(parsed.salt, created.salt);
  EXPECT_EQ(created.kdf, kFastKdf);
  EXPECT_EQ(created.rkAuth, recoveryAuthKey(recoveryKey));
  // The server checks authKey against what sign-in derives from the same salt.
  EXPECT_EQ(created.authKey, deriveLoginKeys("correct horse", created.salt, kFastKdf, kFastKdf).authKey);
}

// Three kinds of secret lead to the same key: the password, the kekPw that sign-in derives from it
// with the envelope's salt, and the recovery key, given as text or as raw bytes.
TEST_F(KeyEnvelopeTest, OpensWithPasswordKekOrRecoveryKey) {
  EXPECT_EQ(openEnvelopeWithPassword(created.envelope, "correct horse"), mk);
  EXPECT_EQ(
      openEnvelopeWithKek(created.envelope, deriveLoginKeys("correct horse", created.salt, kFastKdf, kFastKdf).kekPw),
      mk);
  std::string text = formatRecoveryKey(recoveryKey);
  EXPECT_EQ(openEnvelopeWithRecoveryKey(created.envelope, text), mk);
  // The groups of a written recovery key may be separated by spaces instead of dashes.
  EXPECT_EQ(openEnvelopeWithRecoveryKey(created.envelope, std::regex_replace(text, std::regex("-"), " ")), mk);
  EXPECT_EQ(openEnvelopeWithRecoveryKey(created.envelope, recoveryKey.span()), mk);
}

// A failed decryption is reported as a wrong secret whether the secret or the box is at fault,
// since an authentication failure cannot tell the two apart.
TEST_F(KeyEnvelopeTest, WrongSecretsAndTamperedBoxesAreRefused) {
  EXPECT_APP_ERROR(openEnvelopeWithPassword(created.envelope, "correct horse!"), WrongSecretError, "wrong password");
  // A random 32-byte key stands for a wrong KEK; the message is the same as for a wrong password.
  EXPECT_APP_ERROR(openEnvelopeWithKek(created.envelope, newMasterKey()), WrongSecretError, "wrong password");
  EXPECT_APP_ERROR(openEnvelopeWithRecoveryKey(created.envelope, formatRecoveryKey(newRecoveryKey())), WrongSecretError,
                   "wrong recovery key");
  // Text that cannot be read as a recovery key gets its own error class, distinct from a
  // well-formed key that does not fit.
  EXPECT_APP_ERROR(openEnvelopeWithRecoveryKey(created.envelope, "not a key"), InvalidRecoveryKeyError,
                   "invalid recovery key format");
  // The boxes are bound to their roles: the rk box does not open as pw.
  json swapped = json::parse(created.envelope);
  swapped["pw"] = swapped["rk"];
  EXPECT_APP_ERROR(openEnvelopeWithPassword(swapped.dump(), "correct horse"), WrongSecretError, "wrong password");
  json tampered = json::parse(created.envelope);
  auto ct = *fromBase64(tampered["pw"]["ct"].get<std::string>());
  // Flips one bit inside the encrypted key bytes, at index 5 of 48. The length stays right, so the
  // parser accepts the box and the tag check has to catch the change.
  ct[5] ^= 1;
  tampered["pw"]["ct"] = toBase64(ct);
  EXPECT_APP_ERROR(openEnvelopeWithPassword(tampered.dump(), "correct horse"), WrongSecretError, "wrong password");
}

// In version 1 the stretched password itself seals `pw`, so there is no separate KEK to open it
// with. Asking for that is a format error, not a wrong secret, while the password and recovery key
// still work.
TEST_F(KeyEnvelopeTest, VersionOneOpensWithPasswordButNotWithKek) {
  std::string v1 = versionOneEnvelope("old password");
  EXPECT_EQ(openEnvelopeWithPassword(v1, "old password"), mk);
  EXPECT_APP_ERROR(openEnvelopeWithPassword(v1, "other"), WrongSecretError, "wrong password");
  EXPECT_EQ(openEnvelopeWithRecoveryKey(v1, recoveryKey.span()), mk);
  EXPECT_APP_ERROR(openEnvelopeWithKek(v1, newMasterKey()), UnsupportedFormatError, "envelope is not v2");
}

// Each call breaks one input and keeps the others valid, so the error can be traced to it: a
// master key one byte short of 32, an ops count of 0, and a recovery key one byte short.
TEST_F(KeyEnvelopeTest, CreationRefusesBadInputs) {
  EXPECT_APP_ERROR(createEnvelope({std::vector<std::uint8_t>(31, 1), "pw", recoveryKey, kFastKdf}), MalformedDataError,
                   "master key must be 32 bytes");
  EXPECT_APP_ERROR(createEnvelope({mk, "pw", recoveryKey, {0, 8192}}), UnsupportedFormatError,
                   "unsupported KDF parameters");
  EXPECT_APP_ERROR(createEnvelope({mk, "pw", std::vector<std::uint8_t>(31, 1), kFastKdf}), InvalidRecoveryKeyError,
                   "invalid recovery key format");
}

// One broken envelope and the error it must cause. A row either edits the fixture's good envelope
// through `mutate` or supplies the whole text in `raw`.
struct ParseRow {
  const char* name;
  std::function<void(json&)> mutate;  // null: the text is `raw`
  std::string raw;
  // Chooses the opener: true goes through the recovery key, false through the password.
  bool withRecoveryKey;
  // The error class is given by name, as text, and checked together with the message.
  const char* errorClass;
  const char* message;
};

class KeyEnvelopeParse : public KeyEnvelopeTest, public ::testing::WithParamInterface<ParseRow> {};

// An envelope's numbers decide how much time and memory a hash takes, so a bad envelope must be
// refused before the password is stretched. The test proves this by an empty list of recorded
// calls.
TEST_P(KeyEnvelopeParse, RefusesBeforeHashing) {
  const ParseRow& row = GetParam();
  std::string text = row.raw;
  if (row.mutate) {
    // Working on a parsed copy of a valid envelope leaves the row's edit as the only thing wrong
    // with it.
    json j = json::parse(created.envelope);
    row.mutate(j);
    text = j.dump();
  }
  // Created after the fixture's envelope, so only hashing done by the opener under test would show
  // up.
  RecordingHashHook hook;
  std::string recoveryText = formatRecoveryKey(recoveryKey);
  EXPECT_TRUE(raisesAppError(
      [&] {
        if (row.withRecoveryKey)
          openEnvelopeWithRecoveryKey(text, recoveryText);
        else
          openEnvelopeWithPassword(text, "correct horse");
      },
      row.errorClass, row.message));
  EXPECT_TRUE(hook.calls().empty());
}

// Valid base64 of `n` bytes, for rows where the decoded length is wrong but the encoding is not.
// The rows call it from inside their lambdas, so it runs during the test, not while the table is
// built.
std::string base64Of(std::size_t n) {
  initCrypto();
  return toBase64(std::vector<std::uint8_t>(n, 9));
}

// The rows go from the outside in: text that is not JSON, the version, missing or mistyped fields,
// KDF limits, then base64 and decoded lengths. Missing or mistyped fields count as unsupported,
// undecodable base64 and wrong box lengths as malformed. opsFraction goes through the recovery
// key, which needs no password hash, and shows that the KDF numbers are checked on that path too.
// Lengths sit below the limits: 12 or 23 bytes for a 24-byte nonce, and 15 bytes of ciphertext,
// less than the 16-byte tag alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyEnvelopeParse,
    ::testing::Values(ParseRow{"notJson", nullptr, "{\"v\":2", false, "MalformedDataError",
                               "key envelope is not valid JSON"},
                      ParseRow{"notObject", nullptr, "[2]", false, "MalformedDataError", "malformed key envelope"},
                      ParseRow{"versionThree", [](json& j) { j["v"] = 3; }, "", false, "UnsupportedFormatError",
                               "unsupported key envelope version: 3"},
                      ParseRow{"versionMissing", [](json& j) { j.erase("v"); }, "", false, "UnsupportedFormatError",
                               "unsupported key envelope version: undefined"},
                      ParseRow{"versionText", [](json& j) { j["v"] = "2"; }, "", false, "UnsupportedFormatError",
                               "unsupported key envelope version: 2"},
                      ParseRow{"kdfMissing", [](json& j) { j.erase("kdf"); }, "", false, "UnsupportedFormatError",
                               "unsupported or malformed key envelope"},
                      ParseRow{"otherAlgorithm", [](json& j) { j["kdf"]["alg"] = "argon2i13"; }, "", false,
                               "UnsupportedFormatError", "unsupported or malformed key envelope"},
                      ParseRow{"saltNotText", [](json& j) { j["kdf"]["salt"] = 7; }, "", false,
                               "UnsupportedFormatError", "unsupported or malformed key envelope"},
                      ParseRow{"opsText", [](json& j) { j["kdf"]["ops"] = "3"; }, "", false, "UnsupportedFormatError",
                               "unsupported or malformed key envelope"},
                      ParseRow{"pwWithoutNonce", [](json& j) { j["pw"].erase("nonce"); }, "", false,
                               "UnsupportedFormatError", "unsupported or malformed key envelope"},
                      ParseRow{"rkCtNumber", [](json& j) { j["rk"]["ct"] = 1; }, "", true, "UnsupportedFormatError",
                               "unsupported or malformed key envelope"},
                      ParseRow{"opsSeventeen", [](json& j) { j["kdf"]["ops"] = 17; }, "", false,
                               "UnsupportedFormatError", "unsupported KDF parameters"},
                      ParseRow{"mem4096", [](json& j) { j["kdf"]["mem"] = 4096; }, "", false, "UnsupportedFormatError",
                               "unsupported KDF parameters"},
                      ParseRow{"opsFraction", [](json& j) { j["kdf"]["ops"] = 1.5; }, "", true,
                               "UnsupportedFormatError", "unsupported KDF parameters"},
                      ParseRow{"saltTwelveBytes", [](json& j) { j["kdf"]["salt"] = base64Of(12); }, "", false,
                               "UnsupportedFormatError", "unsupported KDF salt length"},
                      ParseRow{"saltNotBase64", [](json& j) { j["kdf"]["salt"] = "%%%"; }, "", false,
                               "MalformedDataError", "key envelope: invalid base64 in kdf.salt"},
                      ParseRow{"pwCtNotBase64", [](json& j) { j["pw"]["ct"] = "@"; }, "", false, "MalformedDataError",
                               "key envelope: invalid base64 in pw.ct"},
                      ParseRow{"pwNonceNotBase64", [](json& j) { j["pw"]["nonce"] = "@"; }, "", false,
                               "MalformedDataError", "key envelope: invalid base64 in pw.nonce"},
                      ParseRow{"pwShortNonce", [](json& j) { j["pw"]["nonce"] = base64Of(12); }, "", false,
                               "MalformedDataError", "key envelope: malformed pw"},
                      ParseRow{"pwShortCt", [](json& j) { j["pw"]["ct"] = base64Of(15); }, "", false,
                               "MalformedDataError", "key envelope: malformed pw"},
                      ParseRow{"rkCtNotBase64", [](json& j) { j["rk"]["ct"] = "@"; }, "", true, "MalformedDataError",
                               "key envelope: invalid base64 in rk.ct"},
                      ParseRow{"rkShortNonce", [](json& j) { j["rk"]["nonce"] = base64Of(23); }, "", true,
                               "MalformedDataError", "key envelope: malformed rk"}),
    kn::testing::RowName());

// A password change has only the old password at hand, so the rk box cannot be sealed anew and is
// carried over unchanged. The salt is fresh, and the new authKey must match what sign-in derives
// from the new password and that salt.
TEST_F(KeyEnvelopeTest, RewrapWithPasswordKeepsTheRecoveryKey) {
  RewrappedEnvelope next = rewrapEnvelope(created.envelope, PasswordCredential{"correct horse"}, "new pw", kFastKdf);
  EXPECT_EQ(next.mk, mk);
  EXPECT_NE(next.salt, created.salt);
  EXPECT_EQ(openEnvelopeWithPassword(next.envelope, "new pw"), mk);
  EXPECT_APP_ERROR(openEnvelopeWithPassword(next.envelope, "correct horse"), WrongSecretError, "wrong password");
  EXPECT_EQ(openEnvelopeWithRecoveryKey(next.envelope, formatRecoveryKey(recoveryKey)), mk);
  EXPECT_EQ(json::parse(next.envelope)["rk"], json::parse(created.envelope)["rk"]);
  EXPECT_EQ(next.authKey, deriveLoginKeys("new pw", next.salt, kFastKdf, kFastKdf).authKey);
  EXPECT_APP_ERROR(rewrapEnvelope(created.envelope, PasswordCredential{"nope"}, "new pw", kFastKdf), WrongSecretError,
                   "wrong password");
}

// A forgotten password is replaced by way of the recovery key. The rewrap writes version 2 even
// from a version 1 envelope, and the same recovery key still opens the result.
TEST_F(KeyEnvelopeTest, RewrapWithRecoveryKeyTurnsVersionOneIntoTwo) {
  std::string v1 = versionOneEnvelope("forgotten");
  RewrappedEnvelope next = rewrapEnvelope(v1, RecoveryKeyCredential{formatRecoveryKey(recoveryKey)}, "fresh", kFastKdf);
  EXPECT_EQ(parseEnvelope(next.envelope).version, 2);
  EXPECT_EQ(openEnvelopeWithPassword(next.envelope, "fresh"), mk);
  EXPECT_EQ(openEnvelopeWithRecoveryKey(next.envelope, recoveryKey.span()), mk);
  // Leaves out the KDF parameters: the credential already fails to open the old envelope, so
  // nothing gets wrapped at the default ones.
  EXPECT_APP_ERROR(rewrapEnvelope(v1, RecoveryKeyCredential{formatRecoveryKey(newRecoveryKey())}, "fresh"),
                   WrongSecretError, "wrong recovery key");
}

// Without parameters a rewrap never goes below the default set, nor below the old ones.
TEST_F(KeyEnvelopeTest, RewrapWithoutParametersRaisesThemToTheDefault) {
  // Two of the three cases start below 64 MiB and all end at or above it, so the hashes are faked
  // rather than computed at those sizes.
  RecordingHashHook fake(/*fake=*/true);
  struct Case {
    KdfParams old, expected;
  };
  // Ops and mem are raised separately, each to the larger of old and default (3 and 67108864). So
  // {5, 8192} keeps its 5 and gains memory, while {2, 134217728} keeps its memory and gets 3 ops.
  for (Case c : {Case{kFastKdf, kDefaultKdf}, Case{{5, 8192}, {5, 67108864}}, Case{{2, 134217728}, {3, 134217728}}}) {
    CreatedEnvelope e = createEnvelope({mk, "pw", recoveryKey, c.old});
    RewrappedEnvelope next = rewrapEnvelope(e.envelope, PasswordCredential{"pw"}, "pw2");
    EXPECT_EQ(next.kdf, c.expected);
    EXPECT_EQ(parseEnvelope(next.envelope).kdf, c.expected);
    EXPECT_EQ(openEnvelopeWithPassword(next.envelope, "pw2"), mk);
  }
  // Each step hashed exactly once, at the parameters of the envelope it worked on.
  auto calls = fake.calls();
  // Four hashes for each of three cases. An assertion, because the indexes below need the entries
  // to exist: in the first case calls[0] creates, calls[1] opens at the old ops of 1, and calls[2]
  // wraps at the default.
  ASSERT_EQ(calls.size(), 12u);  // create, open + wrap, open again; per case
  EXPECT_EQ(calls[1].ops, 1u);
  EXPECT_EQ(calls[2].ops, 3u);
  EXPECT_EQ(calls[2].mem, 67108864u);
}

// The one test that pays for the default parameters: 64 MiB of Argon2id per hash.
TEST_F(KeyEnvelopeTest, DefaultParametersRoundTrip) {
  RecordingHashHook hook;
  // No parameters are passed, so the default set applies. The password has non-ASCII letters,
  // which must reach the hash as the same bytes on both calls.
  CreatedEnvelope e = createEnvelope({mk, "pässwörd", recoveryKey});
  EXPECT_EQ(e.kdf, kDefaultKdf);
  EXPECT_EQ(parseEnvelope(e.envelope).kdf, kDefaultKdf);
  EXPECT_EQ(openEnvelopeWithPassword(e.envelope, "pässwörd"), mk);
  // One hash to create and one to open; parseEnvelope reads the parameters without hashing.
  EXPECT_EQ(hook.calls().size(), 2u);
}

}  // namespace
}  // namespace kn::core
