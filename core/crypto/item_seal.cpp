/*
 * Turns an item into base64 text by serialising, padding and encrypting it, and reverses those
 * steps on opening. The id serves as additional data on both sides, so text moved to another id
 * fails authentication. Opening checks from the outside in: base64, envelope, UTF-8, JSON, item
 * fields and finally the id.
 */
#include "core/crypto/item_seal.h"

#include "bridge/app_error.h"
#include "core/crypto/base64.h"
#include "core/crypto/sealed_envelope.h"
#include "core/model/json_text.h"
#include "host/api/utf8.h"

namespace kn::core {

namespace {

std::string additionalData(std::string_view id) { return "lanternwood:item:v1:" + std::string(id); }

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string sealItem(const VaultKeys& keys, const Item& item) {
  std::string canonical = canonicalItemJson(item);
  return toBase64(sealPadded(keys.item, additionalData(item.id), bytesOf(canonical), kItemBlock));
}

Item openItem(const VaultKeys& keys, const ItemId& id, std::string_view text) {
  std::optional<Bytes> envelope = fromBase64(text);
  if (!envelope) throw MalformedDataError("invalid base64");
  Bytes plain = openPadded(keys.item, additionalData(id), *envelope, kItemBlock);
  std::string_view json(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (!utf8::isValid(json)) throw MalformedDataError("item is not valid JSON");
  const nlohmann::ordered_json value = parseJsonText(json);
  if (value.is_discarded()) throw MalformedDataError("item is not valid JSON");
  Item item = parseItem(value);
  // Decryption proves only which id the text was sealed for; the JSON carries its own id, which
  // could still differ.
  if (item.id != id) throw MalformedDataError("item id mismatch");
  return item;
}

}  // namespace kn::core
