#pragma once
// Readers of the fields of a JSON request body. A missing field or one of the wrong type
// is refused with 400 "bad_request" naming the field, never echoing its value.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kn::testing {

std::string requireString(const nlohmann::json& body, const char* field);
std::optional<std::string> optionalString(const nlohmann::json& body, const char* field);
std::int64_t requireInteger(const nlohmann::json& body, const char* field);
const nlohmann::json& requireObject(const nlohmann::json& body, const char* field);
const nlohmann::json& requireArray(const nlohmann::json& body, const char* field);
// Standard base64 with padding, decoding to exactly `size` bytes.
std::vector<std::uint8_t> requireBase64(const nlohmann::json& body, const char* field, std::size_t size);
std::optional<std::vector<std::uint8_t>> optionalBase64(const nlohmann::json& body, const char* field,
                                                        std::size_t size);

std::string toBase64(const std::vector<std::uint8_t>& bytes);
std::string randomHex(std::size_t bytes);

// A lower-case UUID version 4, as item ids are.
bool isItemId(const std::string& text);
bool isBlobId(const std::string& text);

}  // namespace kn::testing
