#pragma once
// Building the requests of the cloud protocol and reading its answers: the common
// headers, JSON and byte bodies, the cap on each answer, the typed values users enter
// (e-mail addresses, one-time codes) and the path pieces that need checking first.
// Pure functions, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sync/cloud/cloud_fetch.h"

namespace kn::sync {

inline constexpr const char* kProtocolHeader = "X-Lanternwood-Protocol";
inline constexpr const char* kProtocolVersion = "1";

// Every answer but pulls, pushes, history and blobs is a small object (an envelope, an
// account, a device list) or an error body.
inline constexpr std::size_t kSmallAnswerBytes = 1 << 20;
// A pull page of `limit` items, each at most the longest sealed item text.
std::size_t pullAnswerBytes(int limit);
// A push answer in which every change of a full request came back as a conflict.
std::size_t pushAnswerBytes();
// An item's history: the server keeps it for a bounded number of days, so this many
// full-size versions is a generous bound.
inline constexpr std::size_t kHistoryVersionsBound = 64;
std::size_t historyAnswerBytes();

// The API address with its trailing slashes removed.
std::string apiBase(std::string_view baseUrl);

CloudRequest jsonRequest(std::string_view base, std::string method, std::string_view path, const nlohmann::json& body,
                         std::size_t maxBytes);
CloudRequest emptyRequest(std::string_view base, std::string method, std::string_view path, std::size_t maxBytes);
CloudRequest bytesRequest(std::string_view base, std::string method, std::string_view path, host::Bytes body,
                          std::size_t maxBytes);
// Adds "Authorization: Bearer {token}" (also for an empty token).
void authorize(CloudRequest& request, std::string_view token);

// The path of `request.url` below the API address, for error texts.
std::string requestPath(const CloudRequest& request, std::string_view base);

// Sends through `fetch`; a request that got no answer raises NetworkError
// "network error: {METHOD} {path}" with the relay's failure nested as its cause.
bridge::RelayResponse send(const Fetch& fetch, CloudRequest request, std::string_view path);

// The body as JSON, or nullopt when it does not parse.
std::optional<nlohmann::json> readJson(const host::Bytes& body);
// The body of a success answer as JSON; NetworkError "failed to read response body"
// when it does not parse.
nlohmann::json readAnswer(const bridge::RelayResponse& response);

// A field of an answer object when it has the type asked for (integers: exact ones only).
std::optional<std::int64_t> integerField(const nlohmann::json& object, const char* name);
std::optional<std::string> textField(const nlohmann::json& object, const char* name);

// Trimmed and lower-cased, as sent and as compared.
std::string normalizeEmail(std::string_view email);
// A one-time code as the user typed it, without its white space; ProtocolError
// "code must be digits" when anything but ASCII digits remains (or nothing).
std::string typedCode(std::string_view code);

// "/v1/blobs/{blobId}" after the pattern check (ProtocolError "bad blobId").
std::string blobPath(std::string_view blobId);
// Percent-encoded as a URI component, for device and item ids in paths.
std::string pathSegment(std::string_view id);

}  // namespace kn::sync
