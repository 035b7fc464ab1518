/*
 * Reads typed fields out of JSON request bodies and provides the encoding and id checks used with
 * them. The require functions go through `field`, which finds the value or refuses, and then check
 * its type. The optional ones return nothing for an absent or null field but still refuse a wrong
 * type. Base64 in both forms ends in `decodeBase64`, which also enforces the exact length.
 */
#include "testing/cloud_server/request_fields.h"

#include <sodium.h>

#include <algorithm>
#include <regex>

#include "testing/cloud_server/cloud_refusal.h"

namespace kn::testing {
namespace {

// An explicit null counts as missing, and so does each field when `body` is not an object, since
// find() then returns end(). The reference points into `body`, which must outlive it.
const nlohmann::json& field(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) throw badRequest(std::string("missing field: ") + name);
  return *found;
}

std::vector<std::uint8_t> decodeBase64(const std::string& text, const char* name, std::size_t size) {
  // Decoding never grows the data: 4 characters give at most 3 bytes, so the text's length is room
  // enough.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first invalid character and still reports
  // success, so `end` must be compared with the end of the text to catch trailing junk.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    throw badRequest(std::string("bad base64 in field: ") + name);
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

std::string requireString(const nlohmann::json& body, const char* name) {
  const nlohmann::json& value = field(body, name);
  if (!value.is_string()) throw badRequest(std::string("field must be text: ") + name);
  return value.get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  return requireString(body, name);
}

std::int64_t requireInteger(const nlohmann::json& body, const char* name) {
  const nlohmann::json& value = field(body, name);
  // A number written as 3.0 is a float to the JSON parser and is refused.
  if (!value.is_number_integer()) throw badRequest(std::string("field must be an integer: ") + name);
  return value.get<std::int64_t>();
}

const nlohmann::json& requireObject(const nlohmann::json& body, const char* name) {
  const nlohmann::json& value = field(body, name);
  if (!value.is_object()) throw badRequest(std::string("field must be an object: ") + name);
  return value;
}

const nlohmann::json& requireArray(const nlohmann::json& body, const char* name) {
  const nlohmann::json& value = field(body, name);
  if (!value.is_array()) throw badRequest(std::string("field must be a list: ") + name);
  return value;
}

std::vector<std::uint8_t> requireBase64(const nlohmann::json& body, const char* name, std::size_t size) {
  return decodeBase64(requireString(body, name), name, size);
}

std::optional<std::vector<std::uint8_t>> optionalBase64(const nlohmann::json& body, const char* name,
                                                        std::size_t size) {
  const std::optional<std::string> text = optionalString(body, name);
  if (!text) return std::nullopt;
  return decodeBase64(*text, name, size);
}

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
  // The encoded length includes the NUL: 16 bytes need 25 characters and return 24, padding
  // included.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

// `size` counts random bytes, not characters: 16 gives 32 hex digits.
std::string randomHex(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

bool isItemId(const std::string& text) {
  // Static, so the pattern is compiled once, on first use.
  static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(text, pattern);
}

// Accepts 64 lower-case hex digits, the length of 32 bytes in hex; upper case is refused.
bool isBlobId(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace kn::testing
