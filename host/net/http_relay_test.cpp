/*
 * Drives the relay end to end: requests go in through a command surface, libcurl carries them to
 * loopback HTTP servers, and the framed answers are taken apart again. In the fixture one server
 * plays the API and the other Dropbox, so the header rules can be compared by destination. The
 * echo route returns the received request as JSON, which lets a test check what really went over
 * the wire. Tests that need other options register the command again. The allowlist and the
 * timeout formula are checked directly, without a server.
 */
#include "host/net/http_relay.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "host/lib/command_surface.h"
#include "host/lib/host.h"
#include "host/net/curl_url.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

using namespace std::chrono_literals;

// A relay answer taken apart: the length prefix, the meta it covers and the bytes after it.
struct Framed {
  std::uint32_t length = 0;
  Json meta;
  std::string body;
};

// Reads the big-endian length, then splits the rest: the prefix 0, 0, 1, 44 means 300 bytes of
// meta, with the body starting at byte 304. Fewer than 4 bytes fail the test and give an empty
// result, so the prefix is not read past the end.
Framed unframe(const Bytes& bytes) {
  Framed f;
  EXPECT_GE(bytes.size(), 4u);
  if (bytes.size() < 4) return f;
  f.length = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
  EXPECT_LE(4 + f.length, bytes.size());
  f.meta = Json::parse(bytes.begin() + 4, bytes.begin() + 4 + f.length);
  f.body.assign(bytes.begin() + 4 + f.length, bytes.end());
  return f;
}

// Answers with the request as the server saw it. Header names are lowered so that tests can look
// them up in one spelling; of a header that came twice, one value is kept.
void echo(const httplib::Request& req, httplib::Response& res) {
  Json headers = Json::object();
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    headers[lower] = value;
  }
  res.set_content(Json{{"method", req.method}, {"body", req.body}, {"headers", headers}}.dump(), "application/json");
}

// Releases every handler waiting in /stall, and counts the ones that arrived.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex, as is `open`. A test may read it without the lock once its callers have
  // been joined.
  int arrived = 0;
  bool open = false;

  // Counts this arrival and wakes the others so that they look at the count again. With `until` at
  // 4, the first three sleep and the fourth finds the condition already true and passes straight
  // through. With 0 the count is ignored, and the wait ends at release or after 10 s, which keeps
  // a failing test from hanging.
  void wait(int until) {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait_for(lock, 10s, [&] { return open || (until > 0 && arrived >= until); });
  }
  void release() {
    std::lock_guard lock(mutex);
    // Set under the mutex, so a waiter that has just found it false cannot miss the wake-up that
    // follows.
    open = true;
    changed.notify_all();
  }
};

class HttpRelayTest : public ::testing::Test {
 protected:
  // Routes are added before the servers start, so no handler is registered while requests are
  // being served. Both servers echo; the special routes below exist on the API server alone.
  void SetUp() override {
    for (auto* s : {&api_, &dropbox_}) {
      httplib::Server& server = s->server();
      server.Get("/echo", echo);
      server.Post("/echo", echo);
      server.Put("/echo", echo);
      server.Delete("/echo", echo);
    }
    httplib::Server& server = api_.server();
    server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // A 204 answer has no body by definition, so none is set.
      if (res.status != 204) res.set_content("status body", "text/plain");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    server.Get("/answer-headers", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Mixed-Case", "Value");
      // Two UTF-8 bytes above 0x7E, which the relay's check on header values turns away.
      res.set_header("X-Latin", "caf\xC3\xA9");
      res.set_header("X-Twice", "first");
      res.set_header("X-Twice", "second");
      res.set_content("{}", "application/json");
    });
    server.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoull(req.matches[1]);
      if (total == 0) return res.set_content("", "application/octet-stream");
      res.set_content_provider(total, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // At most 64 KiB per call, so the answers of 64 MiB are not built
                                 // in memory as a whole.
                                 const std::string piece(std::min<std::size_t>(length, 65536), char('a' + offset % 26));
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    // No declared length: the cap must hold while reading.
    server.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoull(req.matches[1]);
      res.set_chunked_content_provider("application/octet-stream",
                                       [total](std::size_t offset, httplib::DataSink& sink) {
                                         // A total of 0 ends here on the first call and gives an
                                         // empty chunked body.
                                         if (offset >= total) {
                                           sink.done();
                                           return true;
                                         }
                                         // A total of 1001 goes out as 1000 bytes and then 1.
                                         const std::string piece(std::min<std::size_t>(1000, total - offset), 'b');
                                         return sink.write(piece.data(), piece.size());
                                       });
    });
    server.Get("/stall/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
      // The number in the path is how many requests must have arrived before any is answered:
      // /stall/4 waits for four, /stall/0 for the gate to open.
      gate_.wait(std::stoi(req.matches[1]));
      res.set_content("late", "text/plain");
    });
    api_.start();
    dropbox_.start();
    options_.apiUrl = api_.url("/");
    options_.dropboxOrigins = {{"http", "127.0.0.1", dropbox_.port()}};
    // A fault that leaves a request hanging fails the test in seconds, not minutes.
    options_.requestTimeout = [](std::size_t) { return 20s; };
    registerRelayCommand(surface_, options_);
  }
  // Frees handlers that are still stalled. Without it, destroying the servers could have to wait
  // out the gate's 10 s.
  void TearDown() override { gate_.release(); }

  // Tests count on a second registration under the same name taking the place of the first.
  void useOptions(const RelayOptions& options) { registerRelayCommand(surface_, options); }

  // Goes through the command surface instead of calling relayHttpRequest, so the registration and
  // the passing of meta in a header are covered too.
  Answer relay(const Json& meta, const std::string& body = "") {
    return surface_.invoke("http_request",
                           Request::body(Bytes(body.begin(), body.end()), {{"x-kn-meta", meta.dump()}}));
  }
  // Fills the three required fields. The headers default to an empty object because the relay
  // refuses meta without them.
  static Json meta(const std::string& method, const std::string& url, Json headers = Json::object()) {
    return {{"method", method}, {"url", url}, {"headers", std::move(headers)}};
  }
  // For requests that should succeed. A failure is recorded with its text and gives an empty
  // result, since ASSERT macros cannot be used in a function that returns a value.
  Framed answered(const Json& meta, const std::string& body = "") {
    const Answer a = relay(meta, body);
    EXPECT_FALSE(a.failed()) << a.failure();
    if (a.failed()) return {};
    return unframe(std::get<Bytes>(a.value));
  }
  // For requests that should fail. One that gets through gives "(answered)", which matches no
  // expected message and reads clearly in the test output.
  std::string failure(const Json& meta, const std::string& body = "") {
    const Answer a = relay(meta, body);
    return a.failed() ? a.failure() : "(answered)";
  }
  // What the server received, as echoed.
  Json received(const Json& meta, const std::string& body = "") { return Json::parse(answered(meta, body).body); }

  Gate gate_;
  // After the gate, so they are destroyed first: their handler threads end before it.
  kn::testing::LoopbackServer api_;
  kn::testing::LoopbackServer dropbox_;
  RelayOptions options_;
  CommandSurface surface_;
};

// Each row holds a request address, the configured API address and the destination expected. Both
// addresses pass through the real parser, so ports left out, upper-case hosts and credentials are
// covered as the relay would see them. The hosts that merely begin or end like a Dropbox host show
// that whole names are compared, not prefixes or suffixes.
TEST(RelayAllowlist, MatchesOriginsBySchemeHostAndEffectivePort) {
  struct Case {
    const char* url;
    const char* api;
    std::optional<RelayDestination> expected;
  };
  const auto Api = RelayDestination::Api;
  const auto Dropbox = RelayDestination::Dropbox;
  const Case cases[] = {
      {"https://api.example.com/v1/pull", "https://api.example.com", Api},
      {"https://api.example.com:443/v1/pull", "https://api.example.com", Api},
      {"https://API.Example.COM/v1/pull", "https://api.example.com", Api},
      {"https://api.example.com:8443/v1/pull", "https://api.example.com", std::nullopt},
      {"http://api.example.com/v1/pull", "https://api.example.com", std::nullopt},
      {"https://u:p@api.example.com/v1/pull", "https://api.example.com", std::nullopt},
      {"https://user@api.example.com/v1/pull", "https://api.example.com", std::nullopt},
      {"https://example.com/v1/pull", "https://api.example.com", std::nullopt},
      {"http://127.0.0.1:8080/v1/pull", "http://127.0.0.1:8080", Api},
      {"http://127.0.0.1:8081/v1/pull", "http://127.0.0.1:8080", std::nullopt},
      {"http://127.0.0.1/v1/pull", "http://127.0.0.1:8080", std::nullopt},
      {"https://127.0.0.1:8080/v1/pull", "http://127.0.0.1:8080", std::nullopt},
      {"http://localhost:8080/v1/pull", "http://127.0.0.1:8080", std::nullopt},
      {"https://api.dropboxapi.com/2/files/list_folder", "https://api.example.com", Dropbox},
      {"https://content.dropboxapi.com/2/files/upload", "https://api.example.com", Dropbox},
      {"https://content.dropboxapi.com:443/2/files/upload", "https://api.example.com", Dropbox},
      {"http://api.dropboxapi.com/2/files/list_folder", "https://api.example.com", std::nullopt},
      {"https://api.dropboxapi.com:444/2/files/list_folder", "https://api.example.com", std::nullopt},
      {"https://evil.api.dropboxapi.com/2", "https://api.example.com", std::nullopt},
      {"https://api.dropboxapi.com.evil.example/2", "https://api.example.com", std::nullopt},
      {"https://www.dropbox.com/oauth2/token", "https://api.example.com", std::nullopt},
      {"https://u:p@api.dropboxapi.com/2", "https://api.example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    const CurlUrl url(c.url, "bad url: ");
    const CurlUrl api(c.api, "bad API url: ");
    EXPECT_EQ(relayDestination(url, api, defaultDropboxOrigins()), c.expected) << c.url << " against " << c.api;
  }
}

TEST(RelayTimeout, IsOneExtraSecondPer50KiBOfUploadUpTo600s) {
  // Checks that the default option really is the formula. The fixture replaces it with a fixed 20
  // s, so its tests would not notice a different default.
  EXPECT_EQ(RelayOptions{}.requestTimeout(51'200), 181s) << "relays use the formula unless told otherwise";
  // The pairs sit on both sides of each step: 102'399 bytes still add one second, 102'400 add two.
  // The ceiling leaves 600 - 180 = 420 extra seconds, reached at 420 * 51'200 = 21'504'000 bytes;
  // one byte less gives 599.
  const std::pair<std::size_t, long> cases[] = {
      {0, 180},       {1, 180},          {51'199, 180},     {51'200, 181},     {102'399, 181},
      {102'400, 182}, {21'503'999, 599}, {21'504'000, 600}, {21'555'200, 600}, {1'000'000'000, 600},
  };
  for (const auto& [length, seconds] : cases) EXPECT_EQ(relayRequestTimeout(length).count(), seconds) << length;
}

// Besides the texts, the rows fix the order of the checks: "get" to a foreign host is refused for
// its host, while "get" to the echo address is refused for its method. Methods are compared
// exactly, so lower case does not pass.
TEST_F(HttpRelayTest, RefusalsNameTheirCause) {
  const std::string echoUrl = api_.url("/echo");
  struct Case {
    Json meta;
    const char* expected;
  };
  const Case cases[] = {
      {meta("GET", "https://elsewhere.example/echo"), "request to a host outside the allowlist"},
      {meta("get", echoUrl), "method not allowed"},
      {meta("PATCH", echoUrl), "method not allowed"},
      {meta("HEAD", echoUrl), "method not allowed"},
      {meta("get", "https://elsewhere.example/echo"), "request to a host outside the allowlist"},
      {meta("GET", "not a url"), "bad url: Bad scheme"},
      {Json{{"url", echoUrl}, {"headers", Json::object()}}, "bad meta: method must be a string"},
      {Json{{"method", "GET"}, {"url", 7}, {"headers", Json::object()}}, "bad meta: url must be a string"},
      {Json{{"method", "GET"}, {"url", echoUrl}}, "bad meta: headers must be an object"},
      {meta("GET", echoUrl, {{"accept", 1}}), "bad meta: header values must be strings"},
      {Json::array(), "bad meta: expected an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.meta), c.expected) << c.meta.dump();

  // A negative number, a fraction and a number in quotes: none of them is an unsigned integer in
  // JSON, so each must be refused and not converted.
  for (const Json& cap : {Json(-1), Json(1.5), Json("10")}) {
    Json m = meta("GET", echoUrl);
    m["maxBytes"] = cap;
    EXPECT_EQ(failure(m), "bad meta: maxBytes must be a non-negative integer") << cap.dump();
  }
  // These calls bypass the fixture's helper, which would supply the binary body and the
  // well-formed header whose absence is tested. The last one has a letter outside ASCII in the
  // header, which is refused before the meta is parsed.
  EXPECT_EQ(surface_.invoke("http_request", Request::args({{"x-kn-meta", meta("GET", echoUrl).dump()}})).failure(),
            "expected a binary body");
  EXPECT_EQ(surface_.invoke("http_request", Request::body({})).failure(), "missing header x-kn-meta");
  EXPECT_EQ(surface_.invoke("http_request", Request::body({}, {{"x-kn-meta", "{\"a\":\"\xD0\xAF\"}"}})).failure(),
            "bad header x-kn-meta");
}

// The JSON breaks off inside the string that holds the token, just where the parser's own message
// would quote the text it had read.
TEST_F(HttpRelayTest, UnparsableMetaNeverQuotesItsText) {
  const Answer a = surface_.invoke(
      "http_request", Request::body({}, {{"x-kn-meta", "{\"headers\":{\"authorization\":\"Bearer sekrit-token"}}));
  ASSERT_TRUE(a.failed());
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(a.failure().rfind("bad meta: ", 0), 0u) << a.failure();
  EXPECT_EQ(a.failure().find("sekrit"), std::string::npos) << a.failure();
}

// The target has the same host as the configured address, so comparing origins could let it
// through. The failure has to come from validating the API address, which happens before that
// comparison.
TEST_F(HttpRelayTest, InvalidApiUrlFailsEveryRequest) {
  RelayOptions bad = options_;
  bad.apiUrl = "http://10.0.0.1:8080";
  useOptions(bad);
  EXPECT_EQ(failure(meta("GET", "http://10.0.0.1:8080/echo")),
            "API url must be https (http is allowed only for localhost)");
  bad.apiUrl = "https://user:pw@api.example.com";
  useOptions(bad);
  EXPECT_EQ(failure(meta("GET", "https://api.example.com/echo")), "API url must not contain credentials");
}

// The first request shows that the configured address works. The others then change the host name,
// the scheme and the port one at a time. "localhost" may well lead to the same machine, but names
// are compared as text and not resolved. Leaving the port out means 80, which is a different
// origin as well.
TEST_F(HttpRelayTest, HttpApiUrlAdmitsExactlyItsHostAndPort) {
  EXPECT_EQ(received(meta("GET", api_.url("/echo")))["method"], "GET");
  const std::string port = std::to_string(api_.port());
  for (const std::string& url : {"http://localhost:" + port + "/echo", "https://127.0.0.1:" + port + "/echo",
                                 "http://127.0.0.1:" + std::to_string(kn::testing::unusedLoopbackPort()) + "/echo",
                                 std::string("http://127.0.0.1/echo")})
    EXPECT_EQ(failure(meta("GET", url)), "request to a host outside the allowlist") << url;
}

// The same set of headers goes to both servers, so a difference in what arrives comes from the
// destination. Names are sent in mixed case to show that the filter ignores case. Each service
// gets its own extra header and must not see the other's.
TEST_F(HttpRelayTest, PassesOnlyTheAllowedHeadersOfEachDestination) {
  const Json sent = {{"Authorization", "Bearer t0k"},
                     {"content-type", "application/json"},
                     {"Accept", "application/json"},
                     {"if-match", "\"r1\""},
                     {"If-None-Match", "\"r2\""},
                     {"cookie", "session=1"},
                     {"user-agent", "evil/1.0"},
                     {"x-lanternwood-protocol", "1"},
                     {"dropbox-api-arg", "{\"path\":\"/a\"}"},
                     {"x-other", "no"}};

  const Json atApi = received(meta("POST", api_.url("/echo"), sent), "{}")["headers"];
  EXPECT_EQ(atApi.value("authorization", ""), "Bearer t0k");
  EXPECT_EQ(atApi.value("content-type", ""), "application/json");
  EXPECT_EQ(atApi.value("accept", ""), "application/json");
  EXPECT_EQ(atApi.value("if-match", ""), "\"r1\"");
  EXPECT_EQ(atApi.value("if-none-match", ""), "\"r2\"");
  EXPECT_EQ(atApi.value("x-lanternwood-protocol", ""), "1");
  // The page's own user agent is dropped and the relay's is sent. The number has to change
  // together with the version set by the build.
  EXPECT_EQ(atApi.value("user-agent", ""), "Kestrelnote-Desktop/0.2.0");
  for (const char* dropped : {"cookie", "dropbox-api-arg", "x-other", "expect"})
    EXPECT_FALSE(atApi.contains(dropped)) << dropped;

  const Json atDropbox = received(meta("POST", dropbox_.url("/echo"), sent), "{}")["headers"];
  EXPECT_EQ(atDropbox.value("dropbox-api-arg", ""), "{\"path\":\"/a\"}");
  EXPECT_EQ(atDropbox.value("authorization", ""), "Bearer t0k");
  EXPECT_EQ(atDropbox.value("user-agent", ""), "Kestrelnote-Desktop/0.2.0");
  for (const char* dropped : {"cookie", "x-lanternwood-protocol", "x-other"})
    EXPECT_FALSE(atDropbox.contains(dropped)) << dropped;
}

// libcurl adds "Expect: 100-continue" to large bodies by itself. Two million bytes are past its
// threshold; with a small body the test would pass even if the relay did not switch the header
// off.
TEST_F(HttpRelayTest, BodyIsSentWithoutATypeOfItsOwnAndWithoutWaitingForContinue) {
  const std::string large(2'000'000, 'z');
  const Json r = received(meta("PUT", api_.url("/echo")), large);
  EXPECT_EQ(r["body"], large);
  EXPECT_FALSE(r["headers"].contains("content-type"));
  EXPECT_FALSE(r["headers"].contains("expect"));
}

// Dropbox refuses a download that names a Content-Type, so the relay must not add
// libcurl's form type to a POST, whether or not it carries bytes.
TEST_F(HttpRelayTest, PostCarriesNoTypeUnlessTheCallerNamesOne) {
  struct Case {
    const char* what;
    kn::testing::LoopbackServer* server;
    Json headers;
    std::string body;
    const char* contentType;  // null: none may arrive
  };
  const Case cases[] = {
      {"download shape, empty body", &dropbox_, {{"Dropbox-API-Arg", "{\"path\":\"/a\"}"}}, "", nullptr},
      {"empty body to the API", &api_, Json::object(), "", nullptr},
      {"bytes without a type", &dropbox_, Json::object(), "raw", nullptr},
      {"named type kept", &dropbox_, {{"Content-Type", "application/octet-stream"}}, "raw", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const Json r = received(meta("POST", c.server->url("/echo"), c.headers), c.body);
    EXPECT_EQ(r["body"], c.body) << c.what;
    // The fallback "(none)" lets one comparison cover both outcomes: a row with a null type passes
    // only when the header did not arrive.
    EXPECT_EQ(r["headers"].value("content-type", "(none)"), c.contentType ? c.contentType : "(none)") << c.what;
  }
}

// The value contains a line break that would start a second header. JSON escapes it on the way in,
// so it reaches the relay intact and is refused there. The message names the header in lower case,
// as the relay stores it, and leaves the token out.
TEST_F(HttpRelayTest, InvalidHeaderValueFailsWithoutQuotingIt) {
  const std::string f = failure(meta("GET", api_.url("/echo"), {{"Authorization", "Bearer sekrit\r\nx-injected: 1"}}));
  EXPECT_EQ(f, "network: invalid value in request header authorization");
}

// The content length tells whether a body was sent at all: an empty POST reports 0, an empty GET
// has no such header. The body with a zero byte in the middle must arrive as 3 bytes, which shows
// that its length is not found by searching for a terminator.
TEST_F(HttpRelayTest, BodyTravelsWithPostAndPutAndWhenNotEmpty) {
  struct Case {
    const char* method;
    std::string body;
    const char* contentLength;  // null: sent without a body
  };
  const Case cases[] = {
      {"GET", "", nullptr},
      {"DELETE", "", nullptr},
      {"POST", "", "0"},
      {"PUT", "", "0"},
      {"POST", std::string("p\0q", 3), "3"},
      {"PUT", "abc", "3"},
      {"DELETE", "gone", "4"},
      {"GET", "odd", "3"},
  };
  for (const auto& c : cases) {
    const Json r = received(meta(c.method, api_.url("/echo")), c.body);
    EXPECT_EQ(r["method"], c.method);
    EXPECT_EQ(r["headers"].value("content-length", "(none)"), c.contentLength ? c.contentLength : "(none)")
        << c.method << " " << c.body;
    // The test server reads no body of a GET; its length above shows it was sent.
    if (std::string_view(c.method) != "GET") {
      EXPECT_EQ(r["body"], c.body) << c.method;
    }
  }
}

// Error statuses are not failures of the command: the caller gets the number and the body, and
// decides what they mean.
TEST_F(HttpRelayTest, EveryStatusIsAnAnswerWithItsBody) {
  for (int status : {200, 201, 400, 401, 404, 409, 429, 500, 503}) {
    const Framed f = answered(meta("GET", api_.url("/status/" + std::to_string(status))));
    EXPECT_EQ(f.meta["status"], status);
    EXPECT_EQ(f.body, "status body") << status;
  }
}

// With no body the frame ends where the meta ends, so its size is exactly 4 plus the length.
// Parsing everything after the prefix as JSON would also fail on a stray byte.
TEST_F(HttpRelayTest, NoContentFramesAsMetaAndNothingAfterIt) {
  const Answer a = relay(meta("GET", api_.url("/status/204")));
  ASSERT_FALSE(a.failed()) << a.failure();
  const Bytes& bytes = std::get<Bytes>(a.value);
  const Framed f = unframe(bytes);
  EXPECT_EQ(f.meta["status"], 204);
  EXPECT_EQ(bytes.size(), 4 + f.length);
  EXPECT_EQ(Json::parse(std::string(bytes.begin() + 4, bytes.end())), f.meta);
}

// A header that comes twice keeps its later value. The one with bytes outside ASCII is left out,
// while the rest of the answer still goes through.
TEST_F(HttpRelayTest, AnswerHeadersAreLowerCasedAndOnlyPrintableOnesKept) {
  const Json headers = answered(meta("GET", api_.url("/answer-headers"))).meta["headers"];
  ASSERT_TRUE(headers.is_object());
  EXPECT_EQ(headers.value("x-mixed-case", ""), "Value");
  EXPECT_EQ(headers.value("x-twice", ""), "second");
  EXPECT_EQ(headers.value("content-type", ""), "application/json");
  EXPECT_FALSE(headers.contains("x-latin"));
  for (const auto& [name, value] : headers.items())
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
}

// The redirect leads to a working route on an allowed origin, so following it would show up as
// status 200.
TEST_F(HttpRelayTest, RedirectsReachTheCallerUnfollowed) {
  const Framed f = answered(meta("GET", api_.url("/moved")));
  EXPECT_EQ(f.meta["status"], 302);
  EXPECT_EQ(f.meta["headers"].value("location", ""), "/echo");
}

// The sized route declares its length, so the cap can act on Content-Length before a byte is
// stored. The chunked route declares none, so the relay has to count what it reads. A cap of 0 is
// a real limit, not "unlimited", and still admits an empty answer.
TEST_F(HttpRelayTest, BodyUpToTheCallersCapIsAnsweredAndOneByteMoreFails) {
  for (const std::string route : {"/sized/", "/chunked/"}) {
    Json m = meta("GET", api_.url(route + "1000"));
    m["maxBytes"] = 1000;
    EXPECT_EQ(answered(m).body.size(), 1000u) << route;
    m["url"] = api_.url(route + "1001");
    EXPECT_EQ(failure(m), "network: response too large") << route;
    m["url"] = api_.url(route + "0");
    m["maxBytes"] = 0;
    EXPECT_EQ(answered(m).body, "") << route;
  }
}

// Without maxBytes the cap is 64 MiB: an answer of 67'108'864 bytes passes and one more byte
// fails, declared or not.
TEST_F(HttpRelayTest, DefaultCapHoldsWithoutOne) {
  const std::string exactly = std::to_string(kRelayDefaultMaxBytes);
  const std::string above = std::to_string(kRelayDefaultMaxBytes + 1);
  EXPECT_EQ(answered(meta("GET", api_.url("/sized/" + exactly))).body.size(), kRelayDefaultMaxBytes);
  EXPECT_EQ(failure(meta("GET", api_.url("/sized/" + above))), "network: response too large");
  EXPECT_EQ(failure(meta("GET", api_.url("/chunked/" + above))), "network: response too large");
}

// The stalled route does not answer until the gate opens, and that happens in TearDown, so the 300
// ms limit must end the call. The recorded lengths show that the limit was asked for once, with
// the 5 bytes of the upload.
TEST_F(HttpRelayTest, WholeRequestTimeOutIsANetworkFailure) {
  RelayOptions quick = options_;
  std::vector<std::size_t> lengths;
  quick.requestTimeout = [&lengths](std::size_t length) {
    lengths.push_back(length);
    return 300ms;
  };
  useOptions(quick);
  const std::string f = failure(meta("GET", api_.url("/stall/0")), "12345");
  EXPECT_EQ(f.rfind("network: ", 0), 0u) << f;
  EXPECT_NE(f.find("timed out"), std::string::npos) << f;
  EXPECT_EQ(lengths, std::vector<std::size_t>{5});
}

TEST_F(HttpRelayTest, ConnectionSetUpHasItsOwnShorterTimeOut) {
  const kn::testing::UnansweredLoopbackPort silent;
  RelayOptions quick = options_;
  quick.apiUrl = "http://127.0.0.1:" + std::to_string(silent.port());
  quick.connectTimeout = 200ms;
  // Far above the 200 ms for connecting, so that the 30 s bound below tells the two limits apart
  // even on a slow machine.
  quick.requestTimeout = [](std::size_t) { return 60s; };
  useOptions(quick);
  const auto start = std::chrono::steady_clock::now();
  const std::string f = failure(meta("GET", *quick.apiUrl + "/echo"));
  // Only the connection time-out can end the call this early.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(f.rfind("network: ", 0), 0u) << f;
}

// The request gets as far as the transfer, with the token already in the header list, so this
// shows that libcurl's error text does not bring it back.
TEST_F(HttpRelayTest, RefusedConnectionIsANetworkFailure) {
  RelayOptions closed = options_;
  const int port = kn::testing::unusedLoopbackPort();
  closed.apiUrl = "http://127.0.0.1:" + std::to_string(port);
  useOptions(closed);
  const std::string f = failure(meta("GET", *closed.apiUrl + "/echo", {{"authorization", "Bearer sekrit"}}));
  EXPECT_EQ(f.rfind("network: ", 0), 0u) << f;
  EXPECT_EQ(f.find("sekrit"), std::string::npos) << f;
}

TEST_F(HttpRelayTest, CallsOverlap) {
  // Each stalled answer waits until all four requests have arrived at the server.
  constexpr int kCalls = 4;
  std::vector<std::thread> callers;
  // Sized before the threads start: each one writes its own element, so the vector needs no lock.
  std::vector<std::string> bodies(kCalls);
  for (int i = 0; i < kCalls; ++i)
    callers.emplace_back([&, i] { bodies[i] = answered(meta("GET", api_.url("/stall/4"))).body; });
  for (auto& t : callers) t.join();
  EXPECT_EQ(gate_.arrived, kCalls);
  for (const auto& body : bodies) EXPECT_EQ(body, "late");
}

// Goes through a whole Host to cover the wiring. The fixture registers the command itself, so its
// tests would pass even if the Host left it out or did not hand on the configured address.
TEST(HttpRelayCommand, HostRegistersItForTheConfiguredApiUrl) {
  kn::testing::LoopbackServer server;
  server.server().Get("/v1/ping",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  server.start();
  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  config.apiUrl = server.url();
  Host host(config);
  const Json m = {{"method", "GET"}, {"url", server.url("/v1/ping")}, {"headers", Json::object()}};
  const Answer a = host.commands().invoke("http_request", Request::body({}, {{"x-kn-meta", m.dump()}}));
  ASSERT_FALSE(a.failed()) << a.failure();
  const Framed f = unframe(std::get<Bytes>(a.value));
  EXPECT_EQ(f.meta["status"], 200);
  EXPECT_EQ(f.body, "pong");
}

}  // namespace
}  // namespace kn::host
