/*
 * Tests both directions of the relay format without a relay. Request meta is checked as raw text
 * and again after parsing it back, and answers are built by a small framing helper and handed to
 * parseRelayAnswer. Broken input is covered on both sides.
 */
#include "bridge/relay_response.h"

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "testing/app_error_matcher.h"

namespace kn::bridge {
namespace {

// The inverse of parseRelayAnswer's split: length, meta, body. The meta is not checked, so tests
// can frame invalid JSON too.
host::Bytes framed(const std::string& meta, const std::string& body) {
  host::Bytes out;
  const auto length = std::uint32_t(meta.size());
  // Highest byte first: a length of 258 is pushed as 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(length >> shift));
  out.insert(out.end(), meta.begin(), meta.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(RelayMeta, IsAsciiAndParsesToTheSameText) {
  FetchInit init;
  init.method = "POST";
  // Cyrillic, a character above U+FFFF, DEL's neighbour U+0080 and a control character.
  const std::string value = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80 \xC2\x80 \x01";
  init.headers = {{"dropbox-api-arg", value}};
  const std::string meta = relayMeta("https://api.example.com/v1/push", init);
  // Unsigned char matters: as signed values, bytes from 0x80 would be negative. The range also
  // excludes raw control characters.
  for (unsigned char c : meta) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << meta;
  EXPECT_NE(meta.find("\\u041f\\u0440"), std::string::npos) << meta;
  // U+1F600 lies above U+FFFF, so it becomes the pair d83d and de00.
  EXPECT_NE(meta.find("\\ud83d\\ude00"), std::string::npos) << meta;
  EXPECT_NE(meta.find("\\u0080"), std::string::npos) << meta;
  const host::Json parsed = host::Json::parse(meta);
  EXPECT_EQ(parsed["headers"]["dropbox-api-arg"], value);
  EXPECT_EQ(parsed["method"], "POST");
  EXPECT_EQ(parsed["url"], "https://api.example.com/v1/push");
  EXPECT_FALSE(parsed.contains("maxBytes"));
  init.maxBytes = 1024;
  EXPECT_EQ(host::Json::parse(relayMeta("https://a.example", init))["maxBytes"], 1024);
}

TEST(RelayMeta, TextThatIsNotUtf8IsRefused) {
  FetchInit init;
  // The byte 0xFF never occurs in valid UTF-8.
  init.headers = {{"authorization", "Bearer \xFF"}};
  EXPECT_APP_ERROR(relayMeta("https://api.example.com", init), MalformedDataError, "request meta is not utf-8");
}

TEST(RelayAnswer, SplitsStatusHeadersAndBody) {
  const RelayResponse r =
      parseRelayAnswer(framed(R"({"status":201,"headers":{"content-type":"application/json"}})", R"({"a":1})"));
  EXPECT_EQ(r.status, 201);
  EXPECT_TRUE(r.ok);
  // The header arrives in lower case, so this finds it only because get lower-cases its argument.
  EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(r.headers.get("content-type"), "application/json");
  EXPECT_EQ(r.headers.get("etag"), std::nullopt);
  EXPECT_EQ(r.json(), host::Json({{"a", 1}}));
  EXPECT_EQ(r.arrayBuffer(), (host::Bytes{'{', '"', 'a', '"', ':', '1', '}'}));
}

// Probes both edges of the range: 199 and 300 are outside, 200 and 299 inside.
TEST(RelayAnswer, OkOnlyFor2xx) {
  const std::pair<int, bool> cases[] = {{199, false}, {200, true},  {204, true}, {299, true},
                                        {300, false}, {404, false}, {500, false}};
  for (const auto& [status, ok] : cases)
    EXPECT_EQ(parseRelayAnswer(framed(R"({"status":)" + std::to_string(status) + "}", "")).ok, ok) << status;
}

// An empty body is a valid answer; it fails only when json() is asked for.
TEST(RelayAnswer, EmptyBodyIsEmptyBytesAndNoJson) {
  const RelayResponse r = parseRelayAnswer(framed(R"({"status":204})", ""));
  EXPECT_TRUE(r.arrayBuffer().empty());
  EXPECT_EQ(r.headers.get("content-type"), std::nullopt) << "missing headers count as none";
  EXPECT_APP_ERROR(r.json(), MalformedDataError, "response body is not json");
}

// In order: no bytes, too few for the length, a length of 9 with 2 bytes left, meta that is not
// JSON, no status, and a status that is a string.
TEST(RelayAnswer, BrokenFramesAreRefused) {
  const host::Bytes cases[] = {
      {},
      {0, 0, 0},
      {0, 0, 0, 9, '{', '}'},
      framed("not json", ""),
      framed(R"({"headers":{}})", ""),
      framed(R"({"status":"200"})", ""),
  };
  for (const auto& bytes : cases) EXPECT_THROW(parseRelayAnswer(bytes), MalformedDataError) << bytes.size();
}

}  // namespace
}  // namespace kn::bridge
