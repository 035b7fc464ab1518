/*
 * Checks the judging of request heads and the exact bytes of the answers, without opening a
 * socket. The main test is a table: each row holds a complete head with the status and result it
 * must produce, and one loop runs them all against the same port and state. The other tests pin
 * the limits of the state, the cleaning of provider errors, the headers with their order, and the
 * page shown in the browser.
 */
#include "host/net/oauth_redirect.h"

#include <gtest/gtest.h>

namespace kn::host {
namespace {

// Must agree with the port written out in the Host values below.
constexpr std::uint16_t kPort = 47821;
// 25 characters, within the allowed 16 to 128. The "state encoded" row spells it out again with
// "-" as %2D, so the two have to change together.
const std::string kState = "Expected-State_0123456789";

// The defaults form a valid request, so a row names just the part it wants to spoil. Nothing is
// escaped or checked here.
std::string request(const std::string& target, const std::string& host = "localhost:47821",
                    const std::string& method = "GET", const std::string& version = "HTTP/1.1") {
  return method + " " + target + " " + version + "\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n";
}

std::string redirect(const std::string& query) { return request("/oauth/dropbox?" + query); }

struct VerdictCase {
  const char* name;
  std::string head;
  int status;
  // Empty means that the request must deliver nothing and the session would go on.
  std::optional<OAuthResult> result;
};

OAuthResult code(std::string text) { return OAuthResult::code(std::move(text)); }
OAuthResult failure(std::string text) { return OAuthResult::failure(std::move(text)); }

TEST(OAuthRedirect, JudgesEachRequest) {
  // Holds one state and one code, so a row that appends "&state=nope" or "&code=def" tests that
  // the last value of a name counts.
  const std::string ok = "state=" + kState + "&code=abc";
  // Some rows break two rules at once to pin the order of the checks: a POST with a bad Host must
  // give 405, and a bad Host with a bad path 400. In the state rows, "state prefix" drops the
  // first character and "state longer" adds one, so a comparison of only a part would be noticed.
  // Broken escapes differ by name: a broken last state or code refuses the request, while a broken
  // error is ignored and the code is delivered.
  const std::vector<VerdictCase> cases = {
      {"plain redirect", redirect(ok), 200, code("abc")},
      {"host in capitals", request("/oauth/dropbox?" + ok, "LOCALHOST:47821"), 200, code("abc")},
      {"ipv4 host", request("/oauth/dropbox?" + ok, "127.0.0.1:47821"), 200, code("abc")},
      {"ipv6 host", request("/oauth/dropbox?" + ok, "[::1]:47821"), 200, code("abc")},
      {"host padded", request("/oauth/dropbox?" + ok, " \tlocalhost:47821 "), 200, code("abc")},
      {"header name in any case", "GET /oauth/dropbox?" + ok + " HTTP/1.1\r\nhOsT: localhost:47821\r\n\r\n", 200,
       code("abc")},
      {"http/1.0", request("/oauth/dropbox?" + ok, "localhost:47821", "GET", "HTTP/1.0"), 200, code("abc")},
      {"other host", request("/oauth/dropbox?" + ok, "example.com:47821"), 400, std::nullopt},
      {"other port", request("/oauth/dropbox?" + ok, "localhost:47822"), 400, std::nullopt},
      {"no port", request("/oauth/dropbox?" + ok, "localhost"), 400, std::nullopt},
      {"host with a path", request("/oauth/dropbox?" + ok, "localhost:47821/x"), 400, std::nullopt},
      {"no host header", "GET /oauth/dropbox?" + ok + " HTTP/1.1\r\nAccept: */*\r\n\r\n", 400, std::nullopt},
      {"post", request("/oauth/dropbox?" + ok, "localhost:47821", "POST"), 405, std::nullopt},
      {"lower-case get", request("/oauth/dropbox?" + ok, "localhost:47821", "get"), 405, std::nullopt},
      {"post with a bad host", request("/oauth/dropbox?" + ok, "evil:1", "POST"), 405, std::nullopt},
      {"http/2", request("/oauth/dropbox?" + ok, "localhost:47821", "GET", "HTTP/2"), 400, std::nullopt},
      {"two spaces", "GET  /oauth/dropbox?" + ok + " HTTP/1.1\r\nHost: localhost:47821\r\n\r\n", 400, std::nullopt},
      {"no version", "GET /oauth/dropbox?" + ok + "\r\nHost: localhost:47821\r\n\r\n", 400, std::nullopt},
      {"other path", request("/oauth/other?" + ok), 404, std::nullopt},
      {"path with a slash", request("/oauth/dropbox/?" + ok), 404, std::nullopt},
      {"path encoded", request("/oauth/%64ropbox?" + ok), 404, std::nullopt},
      {"bad host before bad path", request("/oauth/other?" + ok, "evil:47821"), 400, std::nullopt},
      {"no query", request("/oauth/dropbox"), 400, std::nullopt},
      {"no state", redirect("code=abc"), 400, std::nullopt},
      {"wrong state", redirect("state=" + std::string(kState.size(), 'x') + "&code=abc"), 400, std::nullopt},
      {"state prefix", redirect("state=" + kState.substr(1) + "&code=abc"), 400, std::nullopt},
      {"state longer", redirect("state=" + kState + "x&code=abc"), 400, std::nullopt},
      {"state encoded", redirect("state=Expected%2DState_0123456789&code=abc"), 200, code("abc")},
      {"state name encoded", redirect("st%61te=" + kState + "&code=abc"), 400, std::nullopt},
      {"last state wins", redirect("state=nope&state=" + kState + "&code=abc"), 200, code("abc")},
      {"last state wrong", redirect(ok + "&state=nope"), 400, std::nullopt},
      {"last state broken", redirect(ok + "&state=%zz"), 400, std::nullopt},
      {"state without value", redirect("code=abc&state"), 400, std::nullopt},
      {"code decoded", redirect("state=" + kState + "&code=a+b%2Fc%3d"), 200, code("a b/c=")},
      {"last code wins", redirect(ok + "&code=def"), 200, code("def")},
      {"code empty", redirect("state=" + kState + "&code="), 400, std::nullopt},
      {"code without =", redirect("state=" + kState + "&code"), 400, std::nullopt},
      {"code with a broken escape", redirect("state=" + kState + "&code=ab%2"), 400, std::nullopt},
      {"code not utf-8", redirect("state=" + kState + "&code=%ff"), 400, std::nullopt},
      {"code of 2048", redirect("state=" + kState + "&code=" + std::string(2048, 'c')), 200,
       code(std::string(2048, 'c'))},
      {"code of 2049", redirect("state=" + kState + "&code=" + std::string(2049, 'c')), 400, std::nullopt},
      {"code of 2048 two-byte characters",
       redirect("state=" + kState + "&code=" +
                [] {
                  std::string s;
                  // Six characters per letter make 12,288 bytes of query, more than the 8192 of
                  // kOAuthHeadLimit. judgeRedirect does not apply that limit itself, so the row
                  // tests the code length alone.
                  for (int i = 0; i < 2048; ++i) s += "%D0%96";
                  return s;
                }()),
       200, code([] {
         std::string s;
         // The decoded form is 4096 bytes but 2048 characters, exactly the maximum, which shows
         // that the limit does not count bytes.
         for (int i = 0; i < 2048; ++i) s += "\xD0\x96";
         return s;
       }())},
      {"provider error", redirect("state=" + kState + "&error=access_denied"), 200, failure("access_denied")},
      {"error beats code", redirect(ok + "&error=access_denied"), 200, failure("access_denied")},
      {"error cleaned", redirect("state=" + kState + "&error=access+denied%21"), 200, failure("accessdenied")},
      {"error of nothing usable", redirect("state=" + kState + "&error=%21%21"), 200, failure("error")},
      {"error empty", redirect("state=" + kState + "&error="), 200, failure("error")},
      {"error with a wrong state", redirect("state=nope&error=access_denied"), 400, std::nullopt},
      {"error broken counts as absent", redirect(ok + "&error=%zz"), 200, code("abc")},
      {"head not utf-8", "GET /oauth/dropbox?" + ok + " HTTP/1.1\r\nHost: localhost:47821\r\nX: \xff\r\n\r\n", 400,
       std::nullopt},
  };
  for (const VerdictCase& c : cases) {
    const RedirectVerdict v = judgeRedirect(c.head, kPort, kState);
    EXPECT_EQ(v.status, c.status) << c.name;
    // ASSERT rather than EXPECT, because the lines below dereference the result. A mismatch ends
    // the test here, and later rows are not run.
    ASSERT_EQ(v.result.has_value(), c.result.has_value()) << c.name;
    if (c.result) {
      EXPECT_EQ(v.result->isCode, c.result->isCode) << c.name;
      EXPECT_EQ(v.result->text, c.result->text) << c.name;
    }
  }
}

TEST(OAuthRedirect, StateIsSixteenToOneHundredTwentyEightUrlSafeCharacters) {
  // Both limits are tried from either side: 15 and 16, 128 and 129. The rows with a forbidden
  // character are otherwise long enough, so only the character can be the reason for refusing
  // them. The last of these adds a two-byte letter to 16 valid characters.
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(15, 'a'), false},       {std::string(16, 'a'), true},
      {std::string(128, 'Z'), true},       {std::string(129, 'a'), false},
      {"0123456789-_abcDEF", true},        {"0123456789abcdef.", false},
      {"0123456789abcdef=", false},        {"0123456789 abcdef", false},
      {"0123456789abcdef\xD0\x96", false}, {"", false}};
  for (const auto& [state, valid] : cases) EXPECT_EQ(isValidOAuthState(state), valid) << state;
}

TEST(OAuthRedirect, ProviderErrorKeepsLettersDigitsAndUnderscoreUpToSixtyFour) {
  // Both bytes of the Cyrillic letter are dropped, leaving "_1". In the last row the space is not
  // counted: "ab" takes two of the 64 places and 62 of the 70 letters fill the rest. When nothing
  // usable remains, the text is "error", so a failure is never empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"access_denied", "access_denied"},
      {"access denied!", "accessdenied"},
      {"<script>x</script>", "scriptxscript"},
      {"\xD0\x96_1", "_1"},
      {"", "error"},
      {"!!! ", "error"},
      {std::string(70, 'e'), std::string(64, 'e')},
      {"a b" + std::string(70, 'e'), "ab" + std::string(62, 'e')},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(sanitizeProviderError(value), expected) << value;
}

TEST(OAuthRedirect, AnswersCarryFixedHeadersAndOnlySuccessHasTheBody) {
  // The part after Content-Length, in the order redirectAnswer writes it. The answers are compared
  // whole, so an added, missing or moved header fails the test.
  const std::string headers =
      "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\nConnection: close\r\n\r\n";
  const std::string type = "Content-Type: text/html; charset=utf-8\r\n";
  // All three refusals differ only in the status line and say that no body follows.
  EXPECT_EQ(redirectAnswer(400), "HTTP/1.1 400 Bad Request\r\n" + type + "Content-Length: 0\r\n" + headers);
  EXPECT_EQ(redirectAnswer(404), "HTTP/1.1 404 Not Found\r\n" + type + "Content-Length: 0\r\n" + headers);
  EXPECT_EQ(redirectAnswer(405), "HTTP/1.1 405 Method Not Allowed\r\n" + type + "Content-Length: 0\r\n" + headers);
  // The body comes from oauthDonePage, but its length is written out, so a change to the page
  // means changing the 589 here and in the next test.
  EXPECT_EQ(redirectAnswer(200),
            "HTTP/1.1 200 OK\r\n" + type + "Content-Length: 589\r\n" + headers + std::string(oauthDonePage()));
}

TEST(OAuthRedirect, DonePageIsTheFixedBilingualDocument) {
  const std::string page(oauthDonePage());
  // Counts bytes: each Cyrillic letter takes two in UTF-8.
  EXPECT_EQ(page.size(), 589u);
  EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"ru\">"));
  // The Russian sentence stands here as readable text, while the page spells it in byte escapes,
  // so a wrong escape shows up as a missing part. The match needs this source to be compiled as
  // UTF-8.
  for (const char* part :
       {"<meta charset=\"utf-8\">", "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>Kestrelnote</title>", "<h1>Kestrelnote</h1>",
        "<p>Готово. Вернитесь в Kestrelnote, эту вкладку можно закрыть.</p>",
        "<p lang=\"en\">Done. Return to Kestrelnote, you can close this tab.</p>", "max-width:28em", "margin:15vh auto",
        "line-height:1.5", "color:#222", "background:#1c1c1e", "color:#eee", "prefers-color-scheme:dark"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace kn::host
