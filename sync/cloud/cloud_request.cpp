/*
 * Builds requests in layers: baseRequest sets the method, URL, protocol header and answer cap, and
 * the public builders add a body with its content type where there is one. A caller may then add a
 * token with authorize and pass the request to send, which turns a failed fetch into a
 * NetworkError. Answers go through readJson or readAnswer, and single fields are then read by
 * type. The functions share no state; values bound for a path are checked or encoded here first.
 */
#include "sync/cloud/cloud_request.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "bridge/app_error.h"
#include "bridge/host_bridge.h"
#include "core/model/item.h"
#include "core/repo/blank_text.h"
#include "sync/engine/sync_target.h"

namespace kn::sync {
namespace {

// Room for an item's id, rev and the JSON around its blob, and for the page's own fields.
constexpr std::size_t kPerItemOverhead = 512;
constexpr std::size_t kEnvelopeOverhead = 4096;

std::size_t itemsAnswerBytes(std::size_t items) {
  // The cap grows linearly: two items give twice the longest blob plus 2 * 512 + 4096 = 5120
  // bytes. It counts one byte for each blob character.
  return items * (static_cast<std::size_t>(core::maxItemBlobChars) + kPerItemOverhead) + kEnvelopeOverhead;
}

CloudRequest baseRequest(std::string_view base, std::string method, std::string_view path, std::size_t maxBytes) {
  CloudRequest request;
  request.init.method = std::move(method);
  request.url = std::string(base) + std::string(path);
  request.init.headers[kProtocolHeader] = kProtocolVersion;
  request.init.maxBytes = maxBytes;
  return request;
}

}  // namespace

// A limit of zero or less counts as one item; a negative number cast to size_t would otherwise
// become a huge cap.
std::size_t pullAnswerBytes(int limit) { return itemsAnswerBytes(static_cast<std::size_t>(std::max(limit, 1))); }
std::size_t pushAnswerBytes() { return itemsAnswerBytes(maxPushChanges); }
std::size_t historyAnswerBytes() { return itemsAnswerBytes(kHistoryVersionsBound); }

std::string apiBase(std::string_view baseUrl) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.remove_suffix(1);
  return std::string(baseUrl);
}

CloudRequest jsonRequest(std::string_view base, std::string method, std::string_view path, const nlohmann::json& body,
                         std::size_t maxBytes) {
  CloudRequest request = baseRequest(base, std::move(method), path, maxBytes);
  request.init.headers["Content-Type"] = "application/json";
  // Typed texts may hold invalid UTF-8; they travel with replacement characters rather
  // than failing the call.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.init.body.assign(text.begin(), text.end());
  return request;
}

CloudRequest emptyRequest(std::string_view base, std::string method, std::string_view path, std::size_t maxBytes) {
  return baseRequest(base, std::move(method), path, maxBytes);
}

CloudRequest bytesRequest(std::string_view base, std::string method, std::string_view path, host::Bytes body,
                          std::size_t maxBytes) {
  CloudRequest request = baseRequest(base, std::move(method), path, maxBytes);
  request.init.headers["Content-Type"] = "application/octet-stream";
  request.init.body = std::move(body);
  return request;
}

void authorize(CloudRequest& request, std::string_view token) {
  // Assignment replaces an earlier token, so a request can be authorized again.
  request.init.headers["Authorization"] = "Bearer " + std::string(token);
}

std::string requestPath(const CloudRequest& request, std::string_view base) {
  std::string_view url = request.url;
  if (url.starts_with(base)) url.remove_prefix(base.size());
  return std::string(url);
}

bridge::RelayResponse send(const Fetch& fetch, CloudRequest request, std::string_view path) {
  // Copied first because the init is moved into the fetch, and the error text below still needs
  // the method.
  const std::string method = request.init.method;
  try {
    return fetch(request.url, std::move(request.init));
  } catch (const std::exception&) {
    std::throw_with_nested(NetworkError("network error: " + method + " " + std::string(path)));
  }
}

std::optional<nlohmann::json> readJson(const host::Bytes& body) {
  // With exceptions switched off, a parse failure, including an empty body, yields a discarded
  // value. The text "null" does parse and comes back as a JSON null, not as nullopt.
  nlohmann::json parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

nlohmann::json readAnswer(const bridge::RelayResponse& response) {
  std::optional<nlohmann::json> parsed = readJson(response.body);
  if (!parsed) throw NetworkError("failed to read response body");
  return std::move(*parsed);
}

std::optional<std::int64_t> integerField(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto field = object.find(name);
  // The library stores 3.0 as a float, so it is refused just like 3.5.
  if (field == object.end() || !field->is_number_integer()) return std::nullopt;
  // Unsigned values above INT64_MAX would wrap in the conversion below: 18446744073709551615 would
  // read as -1.
  if (field->is_number_unsigned() && field->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return field->get<std::int64_t>();
}

std::optional<std::string> textField(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto field = object.find(name);
  if (field == object.end() || !field->is_string()) return std::nullopt;
  return field->get<std::string>();
}

std::string normalizeEmail(std::string_view email) {
  const std::string_view trimmed = core::trimText(email);
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  return lowered;
}

std::string typedCode(std::string_view code) {
  std::string digits = core::withoutWhiteSpace(code);
  // The empty check is needed because all_of is true for an empty range. Comparing bytes with '0'
  // to '9' also refuses digits of other scripts, whose UTF-8 bytes lie outside that range.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw ProtocolError("code must be digits");
  }
  return digits;
}

std::string blobPath(std::string_view blobId) {
  if (!isBlobId(blobId)) throw ProtocolError("bad blobId");
  return "/v1/blobs/" + std::string(blobId);
}

// A slash inside an id is encoded too, so the id stays one segment: "a b/c" becomes "a%20b%2Fc".
std::string pathSegment(std::string_view id) { return bridge::encodeUriComponent(id); }

}  // namespace kn::sync
