/*
 * Exercises sealing and opening of items at three depths: whole round trips, damaged envelopes,
 * and plaintexts sealed directly so that they decrypt correctly and reach the later checks. The
 * fixture makes new keys for each test. sealText skips canonical serialisation, and the
 * parameterised suites feed it hand-written JSON, much of it from noteJson.
 */
#include "core/crypto/item_seal.h"

#include "core/crypto/base64.h"
#include "core/crypto/sealed_envelope.h"
#include "core/crypto/test_support.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using kn::testing::raisesAppError;
using test::bytesOf;

const ItemId kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const ItemId kOtherId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class ItemSealTest : public test::CryptoTest {
 protected:
  // The base SetUp must come first, since newMasterKey throws until crypto is initialised.
  void SetUp() override {
    CryptoTest::SetUp();
    keys = deriveVaultKeys(newMasterKey());
  }

  // A note whose canonical text is exactly `length` bytes.
  Item noteOfLength(std::size_t length) {
    Item note = newNote({}, {kId, 1700000000000});
    std::size_t base = canonicalItemJson(note).size();
    // Each 'a' takes one byte in JSON with no escaping, so the body fills the gap exactly.
    // `length` must be at least `base`, or the unsigned subtraction would wrap.
    note.body.assign(length - base, 'a');
    EXPECT_EQ(canonicalItemJson(note).size(), length);
    return note;
  }

  // Seals arbitrary bytes as an item of `id`, for plaintexts no sealer would produce.
  std::string sealText(const ItemId& id, std::string_view plaintext) {
    return toBase64(sealPadded(keys.item, "lanternwood:item:v1:" + id, bytesOf(plaintext), kItemBlock));
  }

  VaultKeys keys;
};

TEST_F(ItemSealTest, SealedSizesFollowTheItemBlock) {
  // Padding adds at least one byte, so a length that is already a multiple of 256 gains a whole
  // block: 255 pads to 256, 256 and 511 both to 512, and 512 to 768. The envelope's 41 bytes then
  // give 297, 553, 553 and 809.
  for (auto [length, sealed] : {std::pair<std::size_t, std::size_t>{255, 297}, {256, 553}, {511, 553}, {512, 809}}) {
    Item note = noteOfLength(length);
    std::optional<Bytes> envelope = fromBase64(sealItem(keys, note));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->size(), sealed) << length;
  }
}

TEST_F(ItemSealTest, RoundTripKeepsForeignFieldsAndIsCanonical) {
  Item note = newNote({std::nullopt, "Title", "Body \xF0\x9F\x90\xA6", {"b", "a"}}, {kId, 5});
  note.pinnedAt = 7;
  note.foreign["colour"] = "teal";
  note.foreign["zeta"] = {{"nested", {1, 2}}};
  std::string text = sealItem(keys, note);
  Item opened = openItem(keys, kId, text);
  EXPECT_TRUE(sameItem(opened, note));
  EXPECT_EQ(opened.foreign["colour"], "teal");
  EXPECT_EQ(opened.pinnedAt, 7);
  EXPECT_NE(sealItem(keys, note), text);

  // Opening the envelope without openItem shows the exact bytes that were sealed, which parsing
  // would hide.
  Bytes plain = openPadded(keys.item, "lanternwood:item:v1:" + kId, *fromBase64(text), kItemBlock);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), canonicalItemJson(note));
}

TEST_F(ItemSealTest, AnotherIdOrKeyCannotOpen) {
  std::string text = sealItem(keys, noteOfLength(300));
  EXPECT_APP_ERROR(openItem(keys, kOtherId, text), MalformedDataError, "decryption failed");
  EXPECT_APP_ERROR(openItem(deriveVaultKeys(newMasterKey()), kId, text), MalformedDataError, "decryption failed");
  // The blob key never opens items.
  VaultKeys swapped = keys;
  swapped.item = keys.blob;
  EXPECT_APP_ERROR(openItem(swapped, kId, text), MalformedDataError, "decryption failed");
}

TEST_F(ItemSealTest, EnvelopeErrorsReachTheCaller) {
  EXPECT_APP_ERROR(openItem(keys, kId, "***"), MalformedDataError, "invalid base64");
  EXPECT_APP_ERROR(openItem(keys, kId, ""), MalformedDataError, "empty envelope");
  Bytes envelope = *fromBase64(sealItem(keys, noteOfLength(255)));
  // The first byte is the version. Changing it must report an unsupported version, which takes
  // precedence over a failed decryption.
  envelope[0] = 2;
  EXPECT_APP_ERROR(openItem(keys, kId, toBase64(envelope)), UnsupportedFormatError, "unsupported envelope version: 2");
  // 40 bytes is one less than the 41 an envelope adds around its padded plaintext.
  EXPECT_APP_ERROR(openItem(keys, kId, toBase64(Bytes(40, 1))), MalformedDataError, "envelope too short");
}

struct PlaintextRow {
  const char* name;
  std::string plaintext;
  const char* errorClass;
  const char* message;
};

class ItemPlaintext : public ItemSealTest, public ::testing::WithParamInterface<PlaintextRow> {};

TEST_P(ItemPlaintext, IsCheckedAfterDecryption) {
  const PlaintextRow& row = GetParam();
  std::string text = sealText(kId, row.plaintext);
  EXPECT_TRUE(raisesAppError([&] { openItem(keys, kId, text); }, row.errorClass, row.message));
}

// Both arguments are pasted in without escaping, so JSON escapes and invalid bytes reach the
// parser as written; a bare quote in `title` would end the string early.
std::string noteJson(const std::string& id, const std::string& title) {
  return R"({"body":"","createdAt":1,"deleted":false,"id":")" + id + R"(","notebookId":null,"tagIds":[],"title":")" +
         title + R"(","type":"note","updatedAt":1})";
}

// The empty plaintext seals and decrypts normally and fails only as JSON. C0 AF and E0 80 AF are
// overlong forms of "/", ED A0 80 encodes the surrogate U+D800, and F4 90 80 80 would be U+110000.
// badNote has an id other than kId yet reports a malformed note, so fields are checked before ids.
INSTANTIATE_TEST_SUITE_P(
    Rows, ItemPlaintext,
    ::testing::Values(
        PlaintextRow{"notJson", "{\"id\":", "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"empty", "", "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"continuationStart", noteJson(kId, "\x80"), "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"overlong", noteJson(kId, "\xC0\xAF"), "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"overlongThreeBytes", noteJson(kId, "\xE0\x80\xAF"), "MalformedDataError",
                     "item is not valid JSON"},
        PlaintextRow{"surrogate", noteJson(kId, "\xED\xA0\x80"), "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"aboveMaximum", noteJson(kId, "\xF4\x90\x80\x80"), "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"byteF5", noteJson(kId, "\xF5\x80\x80\x80"), "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"missingContinuation", noteJson(kId, "\xE2\x82"), "MalformedDataError", "item is not valid JSON"},
        PlaintextRow{"invalidOutsideStrings", noteJson(kId, "x") + "\xFF", "MalformedDataError",
                     "item is not valid JSON"},
        PlaintextRow{"notAnObject", "[1]", "MalformedDataError", "item is not an object"},
        PlaintextRow{"badNote", R"({"id":"x","type":"note","createdAt":1,"updatedAt":1,"deleted":false})",
                     "MalformedDataError", "malformed note"},
        PlaintextRow{"unknownType", R"({"id":"x","type":"folder","createdAt":1,"updatedAt":1,"deleted":false})",
                     "UnsupportedFormatError", "unknown item type: folder"},
        PlaintextRow{"ownIdDisagrees", noteJson(kOtherId, "t"), "MalformedDataError", "item id mismatch"}),
    kn::testing::RowName());

struct SurrogateRow {
  const char* name;
  std::string escapedTitle;  // as a JavaScript writer escapes it
  std::string title;         // as it opens
};

class ItemSurrogates : public ItemSealTest, public ::testing::WithParamInterface<SurrogateRow> {};

// A title cut inside an emoji by another writer still opens, the lone half as U+FFFD, and
// seals again as the same item.
TEST_P(ItemSurrogates, LoneHalvesOpenAsReplacementCharacters) {
  const SurrogateRow& row = GetParam();
  Item opened = openItem(keys, kId, sealText(kId, noteJson(kId, row.escapedTitle)));
  EXPECT_EQ(opened.title, row.title);
  // The title now holds U+FFFD itself, so a second pass through sealing loses nothing more.
  EXPECT_TRUE(sameItem(openItem(keys, kId, sealItem(keys, opened)), opened));
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemSurrogates,
                         ::testing::Values(SurrogateRow{"loneHighAtEnd", R"(cut \ud83d)", "cut \xEF\xBF\xBD"},
                                           SurrogateRow{"loneLow", R"(\udc00 x)", "\xEF\xBF\xBD x"},
                                           SurrogateRow{"highBeforeOtherEscape", R"(\ud83d\u005a)", "\xEF\xBF\xBDZ"},
                                           SurrogateRow{"pairKept", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
                                           SurrogateRow{"escapedBackslash", R"(\\ud83d)", "\\ud83d"}),
                         kn::testing::RowName());

// Counterpart of the rejected rows: well-formed sequences of two, three and four bytes pass
// unchanged, as does U+FFFD when it is written literally.
TEST_F(ItemSealTest, ValidUtf8BeyondAsciiOpens) {
  std::string title = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xA6\xEF\xBF\xBD";  // é € 🐦 U+FFFD
  Item opened = openItem(keys, kId, sealText(kId, noteJson(kId, title)));
  EXPECT_EQ(opened.title, title);
}

}  // namespace
}  // namespace kn::core
