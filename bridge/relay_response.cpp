/*
 * Builds the request meta for the HTTP relay and takes its framed answer apart. Parsing checks the
 * frame length before touching the meta, then the meta's shape, and only then cuts the meta off to
 * leave the body. JSON library exceptions are turned into MalformedDataError on both ways, so
 * callers need not know the library.
 */
#include "bridge/relay_response.h"

#include "bridge/app_error.h"

namespace kn::bridge {

namespace {
// Changes only A to Z ('A' is 65, plus 32 gives 'a', 97) and leaves other bytes alone, whatever
// the locale.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}
}  // namespace

std::optional<std::string> RelayHeaders::get(std::string_view name) const {
  auto it = values_.find(lowerAscii(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

host::Json RelayResponse::json() const {
  try {
    return host::Json::parse(body.begin(), body.end());
  } catch (const host::Json::exception&) {
    throw MalformedDataError("response body is not json");
  }
}

std::string relayMeta(const std::string& url, const FetchInit& init) {
  host::Json meta = {{"method", init.method}, {"url", url}, {"headers", init.headers}};
  if (init.maxBytes) meta["maxBytes"] = *init.maxBytes;
  try {
    // ensure_ascii writes exactly the lower-case \uXXXX escapes the host expects.
    return meta.dump(-1, ' ', true);
  } catch (const host::Json::type_error&) {
    // dump throws type_error when a string is not valid UTF-8.
    throw MalformedDataError("request meta is not utf-8");
  }
}

RelayResponse parseRelayAnswer(host::Bytes framed) {
  if (framed.size() < 4) throw MalformedDataError("bad relay answer");
  // Bytes 0, 0, 1, 2 give 258. Widening each byte first keeps the shift by 24 out of signed int
  // range.
  const std::uint64_t length = std::uint64_t(framed[0]) << 24 | std::uint64_t(framed[1]) << 16 |
                               std::uint64_t(framed[2]) << 8 | std::uint64_t(framed[3]);
  // The size is at least 4 here, so the subtraction cannot wrap.
  if (length > framed.size() - 4) throw MalformedDataError("bad relay answer");
  const auto metaEnd = framed.begin() + 4 + std::ptrdiff_t(length);
  host::Json meta;
  try {
    meta = host::Json::parse(framed.begin() + 4, metaEnd);
  } catch (const host::Json::exception&) {
    throw MalformedDataError("bad relay answer");
  }
  if (!meta.is_object() || !meta.contains("status") || !meta["status"].is_number_integer())
    throw MalformedDataError("bad relay answer");
  RelayResponse r;
  r.status = meta["status"].get<int>();
  r.ok = r.status >= 200 && r.status < 300;
  std::map<std::string, std::string> headers;
  if (auto h = meta.find("headers"); h != meta.end() && h->is_object())
    for (const auto& [name, value] : h->items())
      if (value.is_string()) headers[lowerAscii(name)] = value.get<std::string>();
  r.headers = RelayHeaders(std::move(headers));
  // Invalidates metaEnd, so it must come after the meta is parsed.
  framed.erase(framed.begin(), metaEnd);
  r.body = std::move(framed);
  return r;
}

}  // namespace kn::bridge
