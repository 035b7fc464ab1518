/*
 * Judges one request head as plain bytes and builds the answer, with no sockets and no state kept
 * between calls. judgeRedirect runs a fixed series of checks, from the request line through Host
 * and path to the query, and the first that fails sets the status. Only a request with the
 * expected state can yield a result, which is either the provider's error or the code. The parsing
 * helpers pass views into the caller's head, while decoded values and results are strings of their
 * own. redirectAnswer then turns the status into the bytes to send.
 */
#include "host/net/oauth_redirect.h"

#include <sodium.h>

#include <algorithm>

#include "host/api/utf8.h"

namespace kn::host {

namespace {

// A \x escape swallows any hex digit that follows it, so text placed right after one must not
// begin with 0-9 or a-f. The style is inline because the policy sent with the page blocks other
// resources.
constexpr std::string_view kPage =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Kestrelnote</title><style>body{font:16px system-ui,sans-serif;line-height:1.5;margin:15vh auto;"
    "max-width:28em;padding:0 1.5em;color:#222;text-align:center}"
    "@media (prefers-color-scheme:dark){body{background:#1c1c1e;color:#eee}}</style></head>"
    "<body><h1>Kestrelnote</h1>"
    "<p>\xD0\x93\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE. \xD0\x92\xD0\xB5\xD1\x80\xD0\xBD\xD0\xB8\xD1\x82\xD0\xB5"
    "\xD1\x81\xD1\x8C \xD0\xB2 Kestrelnote, \xD1\x8D\xD1\x82\xD1\x83 \xD0\xB2\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4\xD0\xBA"
    "\xD1\x83 \xD0\xBC\xD0\xBE\xD0\xB6\xD0\xBD\xD0\xBE \xD0\xB7\xD0\xB0\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD1\x8C.</p>"
    "<p lang=\"en\">Done. Return to Kestrelnote, you can close this tab.</p></body></html>\n";

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Works without the locale and leaves the bytes of multi-byte characters alone.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Sizes are compared first, because std::equal would otherwise read past the end of a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form data: "+" is a space, "%XX" a byte; a broken escape or bytes that are not UTF-8
// make the value absent.
std::optional<std::string> decodeFormValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      out.push_back(' ');
    } else if (value[i] == '%') {
      // Two more characters must follow the percent sign: in "ab%2" i is 2 and the size 4, so the
      // value is absent.
      if (i + 2 >= value.size()) return std::nullopt;
      const int hi = hexValue(value[i + 1]), lo = hexValue(value[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, the slash.
      out.push_back(char(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  // Checked after decoding, since one character may be spread over several escapes: "%D0%96" is
  // valid, "%ff" is not.
  if (!utf8::isValid(out)) return std::nullopt;
  return out;
}

std::size_t codePointCount(std::string_view text) {
  // Skips continuation bytes (10xxxxxx), so D0 96 counts as one. The count holds only for valid
  // UTF-8, which decodeFormValue has ensured.
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool sameState(std::string_view sent, std::string_view expected) {
  // sodium_memcmp takes the same time wherever the bytes differ, but it needs equal lengths, hence
  // the size test first.
  return sent.size() == expected.size() && sodium_memcmp(sent.data(), expected.data(), sent.size()) == 0;
}

struct RequestLine {
  std::string_view method, target, version;
};

// Exactly three parts separated by single spaces.
std::optional<RequestLine> parseRequestLine(std::string_view line) {
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  RequestLine parts{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  // A doubled space leaves an empty target, and a fourth part would end up inside version; both
  // are rejected here.
  if (parts.method.empty() || parts.target.empty() || parts.version.empty() ||
      parts.version.find(' ') != std::string_view::npos)
    return std::nullopt;
  return parts;
}

// The first Host header's value, trimmed and in lower case.
std::optional<std::string> hostHeader(std::string_view headerLines) {
  while (!headerLines.empty()) {
    const auto end = headerLines.find("\r\n");
    const std::string_view line = headerLines.substr(0, end);
    headerLines = end == std::string_view::npos ? std::string_view{} : headerLines.substr(end + 2);
    const auto colon = line.find(':');
    // A line without a colon, such as the blank one that ends the head, is passed over. So is a
    // name with a space before the colon.
    if (colon == std::string_view::npos || !equalsIgnoringAsciiCase(line.substr(0, colon), "host")) continue;
    std::string value(trimmed(line.substr(colon + 1)));
    std::transform(value.begin(), value.end(), value.begin(), lowerAscii);
    return value;
  }
  return std::nullopt;
}

struct RedirectQuery {
  // Absent means that the name was missing or its value could not be decoded; an empty string
  // means that it was there without a value.
  std::optional<std::string> state, code, error;
};

// Names are compared as sent; the last value of each name counts.
RedirectQuery parseQuery(std::string_view query) {
  RedirectQuery q;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    const auto eq = part.find('=');
    const std::string_view name = part.substr(0, eq);
    // A part without "=" counts as a name with an empty value.
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
    // Plain assignment lets a later value replace an earlier one even when it is broken: a good
    // state followed by "state=%zz" ends up absent.
    if (name == "state") q.state = decodeFormValue(value);
    if (name == "code") q.code = decodeFormValue(value);
    if (name == "error") q.error = decodeFormValue(value);
    if (amp == std::string_view::npos) return q;
    query = query.substr(amp + 1);
  }
}

std::string_view reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Bad Request";
  }
}

RedirectVerdict refusal(int status) { return {status, std::nullopt}; }

}  // namespace

bool isValidOAuthState(std::string_view state) {
  return state.size() >= 16 && state.size() <= 128 &&
         std::all_of(state.begin(), state.end(), [](char c) { return isAsciiAlnum(c) || c == '-' || c == '_'; });
}

std::string sanitizeProviderError(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Limits the characters kept, not those read, so dropped ones use up none of the 64.
    if (out.size() == kOAuthErrorMaxLength) break;
    if (isAsciiAlnum(c) || c == '_') out.push_back(c);
  }
  return out.empty() ? "error" : out;
}

RedirectVerdict judgeRedirect(std::string_view head, std::uint16_t port, std::string_view expectedState) {
  // The order of the checks decides the status: a POST with a wrong Host gets 405, and a wrong
  // Host with a wrong path gets 400.
  if (!utf8::isValid(head)) return refusal(400);
  const auto lineEnd = head.find("\r\n");
  if (lineEnd == std::string_view::npos) return refusal(400);
  const auto line = parseRequestLine(head.substr(0, lineEnd));
  if (!line) return refusal(400);
  if (line->method != "GET") return refusal(405);
  if (!line->version.starts_with("HTTP/1.")) return refusal(400);

  const auto host = hostHeader(head.substr(lineEnd + 2));
  const std::string portText = ":" + std::to_string(port);
  if (!host || (*host != "localhost" + portText && *host != "127.0.0.1" + portText && *host != "[::1]" + portText))
    return refusal(400);

  const auto question = line->target.find('?');
  // The path is compared as sent, without decoding, so "/oauth/%64ropbox" is a 404.
  if (line->target.substr(0, question) != kOAuthRedirectPath) return refusal(404);
  const RedirectQuery query =
      parseQuery(question == std::string_view::npos ? std::string_view{} : line->target.substr(question + 1));

  // Comes before error and code, so a request without this session's state can neither deliver a
  // code nor end the session with an error.
  if (!query.state || !sameState(*query.state, expectedState)) return refusal(400);
  // An error wins over a code in the same query. One that cannot be decoded is absent, and the
  // code then counts.
  if (query.error) return {200, OAuthResult::failure(sanitizeProviderError(*query.error))};
  // The limit is in characters: 2048 two-byte ones, 4096 bytes, still pass.
  if (query.code && !query.code->empty() && codePointCount(*query.code) <= kOAuthCodeMaxLength)
    return {200, OAuthResult::code(*query.code)};
  return refusal(400);
}

std::string redirectAnswer(int status) {
  const std::string_view body = status == 200 ? kPage : std::string_view{};
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status)) + "\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  // The length in bytes, which for the Cyrillic text is more than the number of characters.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The address of this page contains the code and the state, so the browser is told not to store
  // the answer and not to pass the address on as a referrer.
  out += "Cache-Control: no-store\r\n";
  out += "Referrer-Policy: no-referrer\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  out += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

std::string_view oauthDonePage() { return kPage; }

}  // namespace kn::host
