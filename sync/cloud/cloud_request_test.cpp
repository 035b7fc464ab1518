/*
 * Checks the requests field by field as they would reach the fetch, without any network: the
 * builders' output is inspected directly, and send gets a lambda that throws. The reading side is
 * fed hand-made bodies and JSON values. Refusals are checked by error type and by exact text, so a
 * changed message fails here too.
 */
#include "sync/cloud/cloud_request.h"

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/crypto/test_support.h"
#include "core/model/item.h"

namespace kn::sync {
namespace {

using nlohmann::json;

// Has no trailing slash, as the builders expect of a base.
constexpr const char* kBase = "https://api.example.test";

// Parsing throws when the body is not JSON, so a malformed body fails the test by itself.
json bodyOf(const CloudRequest& request) { return json::parse(request.init.body.begin(), request.init.body.end()); }

TEST(CloudRequest, JsonRequestCarriesProtocolHeaderContentTypeAndBody) {
  const json body = {{"email", "a@b.c"}, {"totp", "012345"}};
  const CloudRequest request = jsonRequest(kBase, "POST", "/v1/auth/login", body, 4096);
  EXPECT_EQ(request.url, "https://api.example.test/v1/auth/login");
  EXPECT_EQ(request.init.method, "POST");
  EXPECT_EQ(request.init.headers.at("X-Lanternwood-Protocol"), "1");
  EXPECT_EQ(request.init.headers.at("Content-Type"), "application/json");
  EXPECT_FALSE(request.init.headers.contains("Authorization"));
  EXPECT_EQ(request.init.maxBytes, 4096u);
  // Compares parsed values, so neither key order nor spacing matters here; the raw text is
  // searched below for what parsing would hide.
  EXPECT_EQ(bodyOf(request), body);
  // A code keeps its leading zero because it travels as text.
  EXPECT_NE(std::string(request.init.body.begin(), request.init.body.end()).find(R"("totp":"012345")"),
            std::string::npos);
}

TEST(CloudRequest, EmptyAndByteRequests) {
  const CloudRequest get = emptyRequest(kBase, "GET", "/v1/keys", 100);
  EXPECT_TRUE(get.init.body.empty());
  // Without a body there is no content type to declare.
  EXPECT_FALSE(get.init.headers.contains("Content-Type"));
  EXPECT_EQ(get.init.headers.at("X-Lanternwood-Protocol"), "1");

  const CloudRequest put = bytesRequest(kBase, "PUT", "/v1/blobs/x", host::Bytes{1, 2, 3}, 100);
  EXPECT_EQ(put.init.headers.at("Content-Type"), "application/octet-stream");
  EXPECT_EQ(put.init.body, (host::Bytes{1, 2, 3}));
  EXPECT_EQ(put.init.headers.at("X-Lanternwood-Protocol"), "1");
}

TEST(CloudRequest, InvalidUtf8InATypedTextStillMakesABody) {
  const CloudRequest request = jsonRequest(kBase, "POST", "/v1/auth/prelogin", {{"email", "a\xff@b.c"}}, 100);
  // The single stray byte FF becomes U+FFFD, which is EF BF BD in UTF-8, and the text around it is
  // kept.
  EXPECT_EQ(bodyOf(request)["email"], "a\xEF\xBF\xBD@b.c");
}

TEST(CloudRequest, AuthorizeSendsBearerEvenForAnEmptyToken) {
  CloudRequest request = emptyRequest(kBase, "GET", "/v1/keys", 100);
  authorize(request, "tok-1");
  EXPECT_EQ(request.init.headers.at("Authorization"), "Bearer tok-1");
  // The second call on the same request must replace the first token, not add to it.
  authorize(request, "");
  EXPECT_EQ(request.init.headers.at("Authorization"), "Bearer ");
}

TEST(CloudRequest, ApiBaseDropsTrailingSlashes) {
  EXPECT_EQ(apiBase("https://api.example.test///"), "https://api.example.test");
  EXPECT_EQ(apiBase("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  // The slash dropped by apiBase is the one that would otherwise double up before "/v1/keys".
  const CloudRequest request = emptyRequest(apiBase("http://h:1/"), "GET", "/v1/keys", 1);
  EXPECT_EQ(request.url, "http://h:1/v1/keys");
  EXPECT_EQ(requestPath(request, "http://h:1"), "/v1/keys");
}

TEST(CloudRequest, AnswerCapsFitTheLargestLegitimateAnswer) {
  // A full page of the longest blobs must fit even before the allowance for the JSON around them
  // is counted.
  EXPECT_GE(pullAnswerBytes(200), 200u * static_cast<std::size_t>(core::maxItemBlobChars));
  // A fixed cap would pass the line above but fail here: the cap has to follow the limit.
  EXPECT_LT(pullAnswerBytes(200), pullAnswerBytes(500));
  EXPECT_GE(pushAnswerBytes(), 100u * static_cast<std::size_t>(core::maxItemBlobChars));
  EXPECT_GE(historyAnswerBytes(), kHistoryVersionsBound * static_cast<std::size_t>(core::maxItemBlobChars));
}

// White space may stand anywhere in a code, including Unicode spaces, and a leading zero must
// survive. The no-break and thin space literals are split because a hex escape would otherwise
// swallow the digits after it.
TEST(CloudRequest, TypedCodesLoseTheirWhiteSpaceAndMustBeDigits) {
  const struct {
    const char* typed;
    const char* sent;  // nullptr: refused
  } cases[] = {
      {"123456", "123456"},
      {" 123 456 ", "123456"},
      {"\t012345\n", "012345"},
      {"123\xC2\xA0"
       "456",
       "123456"},  // no-break space
      {"123\xE2\x80\x89"
       "456",
       "123456"},  // thin space, as authenticator apps group codes
      {"12a456", nullptr},
      {"123-456", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"\xEF\xBC\x91\xEF\xBC\x92", nullptr},  // full-width digits
  };
  for (const auto& c : cases) {
    // Names the typed text in a failure, since all cases share the same assertions.
    SCOPED_TRACE(c.typed);
    if (c.sent) {
      EXPECT_EQ(typedCode(c.typed), c.sent);
    } else {
      EXPECT_APP_ERROR(typedCode(c.typed), ProtocolError, "code must be digits");
    }
  }
}

TEST(CloudRequest, EmailsAreTrimmedAndLowerCased) {
  EXPECT_EQ(normalizeEmail("  Alice@Example.COM \n"), "alice@example.com");
  // Lower-casing reaches beyond ASCII: C3 89 becomes C3 A9 on both sides of the at sign.
  EXPECT_EQ(normalizeEmail("\xC3\x89MILE@Caf\xC3\x89.fr"), "\xC3\xA9mile@caf\xC3\xA9.fr");  // ÉMILE@CafÉ.fr
  // A no-break space in front and an em space behind are trimmed as well. The literal is split
  // after A0 because the b of "bob" is a hex digit and would join the escape.
  EXPECT_EQ(normalizeEmail("\xC2\xA0"
                           "bob@x.io\xE2\x80\x83"),
            "bob@x.io");
}

TEST(CloudRequest, BlobPathsCheckThePatternFirst) {
  // The accepted form here is 64 lower-case characters; the refused ones differ from it by case,
  // by one character in length, by a slash in the last place, or by being empty.
  const std::string id(64, 'a');
  EXPECT_EQ(blobPath(id), "/v1/blobs/" + id);
  for (const std::string& bad :
       {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), id.substr(0, 63) + "/", std::string()}) {
    EXPECT_APP_ERROR(blobPath(bad), ProtocolError, "bad blobId");
  }
}

TEST(CloudRequest, PathSegmentsArePercentEncoded) {
  EXPECT_EQ(pathSegment("dev-1_a.b"), "dev-1_a.b");
  EXPECT_EQ(pathSegment("a b/c?d#e"), "a%20b%2Fc%3Fd%23e");
  // Each UTF-8 byte is encoded separately, so one letter gives two escapes.
  EXPECT_EQ(pathSegment("\xC3\xBC"), "%C3%BC");
}

TEST(CloudRequest, SendNamesTheRequestWhenNoAnswerCameAndKeepsTheCause) {
  // Stands for a relay that never got an answer, with a text of its own that must survive as the
  // cause.
  const Fetch failing = [](const std::string&, bridge::FetchInit) -> bridge::RelayResponse {
    throw NetworkError("network: Timeout was reached");
  };
  try {
    send(failing, emptyRequest(kBase, "POST", "/v1/pull", 1), "/v1/pull");
    FAIL() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_STREQ(e.what(), "network error: POST /v1/pull");
    // No answer arrived, so the error must not carry a status.
    EXPECT_FALSE(e.status);
    try {
      // Rethrows the cause stored by throw_with_nested; without one it returns, and the FAIL below
      // reports that.
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const NetworkError& cause) {
      EXPECT_STREQ(cause.what(), "network: Timeout was reached");
    }
  }
}

TEST(CloudRequest, AnswersAreReadAsJsonOrFailAsUnreadable) {
  bridge::RelayResponse response;
  response.status = 200;
  response.ok = true;
  const std::string text = R"({"a":1})";
  response.body.assign(text.begin(), text.end());
  EXPECT_EQ(readAnswer(response), json({{"a", 1}}));
  // An empty body, truncated JSON and an HTML page all fail, although the response is still marked
  // ok with status 200.
  for (const std::string& bad : {std::string(), std::string("{\"a\":"), std::string("<html>")}) {
    response.body.assign(bad.begin(), bad.end());
    EXPECT_APP_ERROR(readAnswer(response), NetworkError, "failed to read response body");
  }
}

TEST(CloudRequest, AnswerFieldsHaveTheirTypeOrAreAbsent) {
  // The big value is 2^64 - 1: JSON stores it as an integer, yet it does not fit a signed 64-bit
  // one.
  const json object = {{"n", 3}, {"f", 3.5}, {"t", "x"}, {"big", 18446744073709551615ull}};
  EXPECT_EQ(integerField(object, "n"), 3);
  EXPECT_FALSE(integerField(object, "f"));
  EXPECT_FALSE(integerField(object, "t"));
  EXPECT_FALSE(integerField(object, "big"));
  EXPECT_FALSE(integerField(object, "missing"));
  // An answer that is not an object counts as lacking the field and does not throw.
  EXPECT_FALSE(integerField(json::array({1}), "n"));
  EXPECT_EQ(textField(object, "t"), "x");
  EXPECT_FALSE(textField(object, "n"));
}

}  // namespace
}  // namespace kn::sync
