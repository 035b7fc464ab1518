/*
 * Turns a request from the page into a libcurl transfer and the answer into one framed byte array.
 * relayHttpRequest runs the whole path: parse the meta, match the address against the allowed
 * origins, filter the headers, perform, frame. Destination and method are checked before a
 * transfer handle is made, so a refused request opens no connection. The state of a request lives
 * in locals of its call, which lets calls on several threads overlap.
 */
#include "host/net/http_relay.h"

#include <algorithm>
#include <map>

#include "host/lib/api_url.h"
#include "host/lib/command_surface.h"
#include "host/net/curl_easy.h"
#include "host/net/curl_url.h"

namespace kn::host {

namespace {

// The version is the project's, from the build, as everywhere else.
constexpr const char* kRelayUserAgent = "Kestrelnote-Desktop/" KN_VERSION;

// The meta after its types are checked; method and address still have to pass the checks in
// relayHttpRequest.
struct RelayMeta {
  std::string method;
  std::string url;
  // An object whose values are all strings, which requestHeaders relies on when it reads them.
  Json headers;
  std::size_t maxBytes = kRelayDefaultMaxBytes;
};

// Adds 32 to A to Z ('A' is 65, 'a' is 97) and leaves other bytes alone, whatever the locale.
std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

// Line breaks fail, so a value cannot start a header line of its own. An empty value passes.
bool isHeaderValueText(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool isToken(std::string_view name) {
  static constexpr std::string_view kSeparators = "\"(),/:;<=>?@[\\]{}";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && kSeparators.find(char(c)) == std::string_view::npos;
  });
}

// Not the parser's own message: it quotes the text near the fault, which may hold an
// access token.
RelayMeta parseMeta(const std::string& text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw CommandError("bad meta: syntax error at byte " + std::to_string(e.byte));
  }
  if (!j.is_object()) throw CommandError("bad meta: expected an object");
  RelayMeta meta;
  for (auto [name, field] : {std::pair{"method", &meta.method}, std::pair{"url", &meta.url}}) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) throw CommandError(std::string("bad meta: ") + name + " must be a string");
    *field = it->get<std::string>();
  }
  auto headers = j.find("headers");
  if (headers == j.end() || !headers->is_object()) throw CommandError("bad meta: headers must be an object");
  for (const auto& [name, value] : headers->items())
    if (!value.is_string()) throw CommandError("bad meta: header values must be strings");
  meta.headers = std::move(*headers);
  if (auto cap = j.find("maxBytes"); cap != j.end()) {
    // Refuses -1 and 1.5 before the conversion, which would turn -1 into a huge cap. Zero is valid
    // and admits an empty body.
    if (!cap->is_number_unsigned()) throw CommandError("bad meta: maxBytes must be a non-negative integer");
    meta.maxBytes = cap->get<std::size_t>();
  }
  return meta;
}

bool sameOrigin(const CurlUrl& url, const std::string& scheme, const std::string& host, long port) {
  return lowerAscii(url.scheme()) == lowerAscii(scheme) && lowerAscii(url.host()) == lowerAscii(host) &&
         url.effectivePort() == port;
}

bool isAllowedMethod(const std::string& method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curlLibrary().slistFreeAll(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curlLibrary().slistAppend(list.get(), line.c_str());
  if (!grown) throw CommandError("network: out of memory");
  // Appending to a list that is not empty returns the same head, so reset without release would
  // free the list it is about to hold. On failure the old list is still owned and gets freed.
  list.release();
  list.reset(grown);
}

// The page's headers that may pass, under lower-case names; libcurl's own defaults for
// the body's type and for "Expect: 100-continue" are switched off.
HeaderList requestHeaders(const Json& headers, RelayDestination destination) {
  const std::string extra = destination == RelayDestination::Api ? "x-lanternwood-protocol" : "dropbox-api-arg";
  // Keyed by the lower-case name, so "Accept" and "accept" in one request become one header, with
  // the value visited last.
  std::map<std::string, std::string> passed;
  for (const auto& [name, value] : headers.items()) {
    std::string lower = lowerAscii(name);
    if (lower == "authorization" || lower == "content-type" || lower == "accept" || lower == "if-match" ||
        lower == "if-none-match" || lower == extra)
      passed[std::move(lower)] = value.get<std::string>();
  }
  HeaderList list;
  for (const auto& [name, value] : passed) {
    if (!isHeaderValueText(value)) throw CommandError("network: invalid value in request header " + name);
    // "name:" alone would remove the header; "name;" sends it empty.
    append(list, value.empty() ? name + ";" : name + ": " + value);
  }
  if (!passed.count("content-type")) append(list, "content-type:");
  append(list, "expect:");
  return list;
}

// Headers of the final answer; an interim 1xx answer's headers are dropped when the
// next status line arrives.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& headers = *static_cast<Json*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    headers = Json::object();
    return n;
  }
  const std::size_t colon = line.find(':');
  // Lines without a valid name, such as the blank line that ends the headers, are skipped but
  // still counted as consumed: another return value would abort the transfer.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (isHeaderValueText(value)) headers[lowerAscii(std::string(line.substr(0, colon)))] = std::string(value);
  return n;
}

Bytes frame(long status, const Json& headers, const Bytes& body) {
  // dump throws on invalid UTF-8, but onHeader lets only ASCII names and values through.
  const std::string meta = Json{{"status", status}, {"headers", headers}}.dump();
  Bytes out;
  out.reserve(4 + meta.size() + body.size());
  const auto length = std::uint32_t(meta.size());
  // Most significant byte first: a meta of 300 bytes gives 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(length >> shift));
  out.insert(out.end(), meta.begin(), meta.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

std::vector<RelayOrigin> defaultDropboxOrigins() {
#ifdef KN_DROPBOX_STANDIN_PORT
  // A build for trying Dropbox by hand: only the local stand-in, never the real service.
  return {{"http", "127.0.0.1", KN_DROPBOX_STANDIN_PORT}, {"http", "127.0.0.1", KN_DROPBOX_STANDIN_PORT + 1}};
#else
  return {{"https", "api.dropboxapi.com", 443}, {"https", "content.dropboxapi.com", 443}};
#endif
}

std::optional<RelayDestination> relayDestination(const CurlUrl& url, const CurlUrl& api,
                                                 const std::vector<RelayOrigin>& dropbox) {
  if (url.hasCredentials()) return std::nullopt;
  if (sameOrigin(url, api.scheme(), api.host(), api.effectivePort())) return RelayDestination::Api;
  for (const auto& origin : dropbox)
    if (sameOrigin(url, origin.scheme, origin.host, origin.port)) return RelayDestination::Dropbox;
  return std::nullopt;
}

std::chrono::seconds relayRequestTimeout(std::size_t bodyLength) {
  return std::chrono::seconds(std::min<std::size_t>(180 + bodyLength / 51'200, 600));
}

Answer relayHttpRequest(const RelayOptions& options, Request& request) {
  const BinaryBody& body = binaryBody(request);
  const RelayMeta meta = parseMeta(headerArg(body, "x-kn-meta"));
  const CurlUrl api(validatedApiUrl(options.apiUrl), "bad API url: ");
  const CurlUrl url(meta.url, "bad url: ");
  const auto destination = relayDestination(url, api, options.dropboxOrigins);
  // Comes before the method check, so a request that fails both is refused for its host.
  if (!destination) throw CommandError("request to a host outside the allowlist");
  if (!isAllowedMethod(meta.method)) throw CommandError("method not allowed");

  CurlEasy curl({kRelayUserAgent, options.connectTimeout, options.requestTimeout(body.bytes.size())});
  CURL* c = curl.get();
  const auto setopt = curlLibrary().easySetopt;
  // libcurl does not copy this handle, nor the header list or the body below, so all three must
  // outlive perform.
  setopt(c, CURLOPT_CURLU, url.handle());
  const HeaderList headers = requestHeaders(meta.headers, *destination);
  setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // An empty POST or PUT still sends a content length of 0; other methods carry a body when there
  // are bytes.
  if (meta.method == "POST" || meta.method == "PUT" || !body.bytes.empty()) {
    // A null pointer would make libcurl read the body from stdin.
    const char* data = body.bytes.empty() ? "" : reinterpret_cast<const char*>(body.bytes.data());
    // Without a size libcurl would measure the body as a C string and cut it at the first zero
    // byte.
    setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.bytes.size()));
    setopt(c, CURLOPT_POSTFIELDS, data);
  }
  // Setting POSTFIELDS turns the request into a POST, so the caller's method is named explicitly.
  setopt(c, CURLOPT_CUSTOMREQUEST, meta.method.c_str());
  Json responseHeaders = Json::object();
  setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  setopt(c, CURLOPT_HEADERDATA, &responseHeaders);
  curl.collectBody(meta.maxBytes);

  const CURLcode rc = curl.perform();
  // Looked at before rc, because a stopped body also makes perform fail, with a vaguer message.
  if (curl.bodyStop() == CurlEasy::BodyStop::TooLarge) throw CommandError("network: response too large");
  if (rc != CURLE_OK) throw CommandError(curl.failureText(rc));
  return Answer::bytes(frame(curl.status(), responseHeaders, curl.takeBody()));
}

void registerRelayCommand(CommandSurface& surface, RelayOptions options) {
  surface.registerCommand(
      "http_request", [options = std::move(options)](Request& request) { return relayHttpRequest(options, request); });
}

}  // namespace kn::host
