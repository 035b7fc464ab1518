/*
 * Runs the fetch against a loopback HTTP server whose routes take the size or status of the reply
 * from the request path, so a test chooses its case by URL. fetch returns the text, and failureOf
 * turns a CommandError into its message so that both outcomes compare as plain strings. SetUp
 * registers the routes before the server starts, and TearDown lets a stalled handler go before the
 * members are destroyed. The last tests go through Host and check the built-in address.
 */
#include "host/net/update_check.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "host/lib/command_surface.h"
#include "host/lib/host.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

using namespace std::chrono_literals;

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& server = loopback_.server();
    // Sends its length up front, so an oversized document can be refused on the declared size
    // alone.
    server.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "application/json");
    });
    // No declared length: the limit must hold while reading.
    server.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider("application/json", [total](std::size_t offset, httplib::DataSink& sink) {
        // Called again with the offset reached so far until done: 16385 goes out as sixteen pieces
        // of 1000 bytes and a last one of 385.
        if (offset >= total) {
          sink.done();
          return true;
        }
        const std::string piece(std::min<std::size_t>(1000, total - offset), 'b');
        return sink.write(piece.data(), piece.size());
      });
    });
    server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // HTTP gives a 304 no body, so this route also covers a failure that only the status can
      // show.
      if (res.status != 304) res.set_content("nope", "text/plain");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/sized/1"); });
    // In UTF-8 the byte E9 opens a three-byte sequence; here the text ends right after it, so the
    // body is invalid.
    server.Get("/latin1",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("caf\xE9", "text/plain"); });
    server.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // The predicate covers a release that came before the wait began, and the 10 s cap frees the
      // handler thread even if no release comes.
      released_.wait_for(lock, 10s, [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    loopback_.start();
  }
  void TearDown() override {
    {
      // Set under the mutex, so the handler cannot test the flag, miss the notify and then sleep
      // on. Without the release, tearing down the server could wait out the handler's 10 s.
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

  std::string url(const std::string& path) const { return loopback_.url(path); }
  std::string fetch(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    // One value serves as both the connect and the request time-out.
    return fetchUpdateDocument({url(path), timeout, timeout});
  }
  std::string failureOf(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    try {
      fetch(path, timeout);
    } catch (const CommandError& e) {
      return e.what();
    }
    // Differs from every expected message, so an unexpected success shows up as a failed
    // comparison.
    return "(no failure)";
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  // Last, so it is destroyed first: its handler threads end before what they wait on.
  kn::testing::LoopbackServer loopback_;
};

TEST_F(UpdateCheckTest, DocumentUpToTheLimitIsAnswered) {
  // 16384 is kUpdateDocumentLimit itself: the limit is inclusive, with or without a declared
  // length. The next test goes one byte over.
  EXPECT_EQ(fetch("/sized/16384"), std::string(16384, 'a'));
  EXPECT_EQ(fetch("/chunked/16384"), std::string(16384, 'b'));
  EXPECT_EQ(fetch("/sized/0"), "");
}

TEST_F(UpdateCheckTest, LargerDocumentsAreRefused) {
  EXPECT_EQ(failureOf("/sized/16385"), "response too large");
  EXPECT_EQ(failureOf("/chunked/16385"), "response too large");
  EXPECT_EQ(failureOf("/chunked/5000000"), "response too large");
}

TEST_F(UpdateCheckTest, StatusOtherThan200Fails) {
  EXPECT_EQ(failureOf("/status/304"), "status 304");
  EXPECT_EQ(failureOf("/status/404"), "status 404");
  EXPECT_EQ(failureOf("/status/500"), "status 500");
  EXPECT_EQ(failureOf("/moved"), "status 302");  // redirects are not followed
}

TEST_F(UpdateCheckTest, BodyMustBeUtf8) { EXPECT_EQ(failureOf("/latin1"), "response is not utf-8"); }

TEST_F(UpdateCheckTest, SendsItsOwnUserAgent) { EXPECT_EQ(fetch("/agent"), "Mozilla/5.0 (compatible)"); }

TEST_F(UpdateCheckTest, TimeOutIsANetworkFailure) {
  // 200 ms is far below the handler's 10 s wait, so it is the client's time-out that ends the
  // request.
  const std::string failure = failureOf("/stall", 200ms);
  // rfind with position 0 can match only at the start, which makes it a prefix test; the rest of
  // the message is curl's wording.
  EXPECT_EQ(failure.rfind("network: ", 0), 0u) << failure;
  EXPECT_NE(failure.find("timed out"), std::string::npos) << failure;
}

TEST_F(UpdateCheckTest, RefusedConnectionIsANetworkFailure) {
  const int port = kn::testing::unusedLoopbackPort();
  std::string failure;
  try {
    fetchUpdateDocument({"http://127.0.0.1:" + std::to_string(port) + "/x", 2s, 2s});
  } catch (const CommandError& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure.rfind("network: ", 0), 0u) << failure;
}

TEST_F(UpdateCheckTest, CommandAnswersTheTextAsAJsonString) {
  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  config.updateUrl = url("/sized/3");
  Host host(config);
  const Answer a = host.commands().invoke("check_latest", Request::args());
  ASSERT_FALSE(a.failed()) << a.failure();
  // The body aaa is not JSON in itself, so this answer shows that the text is wrapped as a string
  // and not parsed.
  EXPECT_EQ(a.toJson(), Json("aaa"));
}

TEST(UpdateDocumentUrlTest, IsTheSitesLatestJson) {
  const std::string url = defaultUpdateDocumentUrl();
  EXPECT_EQ(url.rfind("https://", 0), 0u);
  // 20 is the length of "/desktop/latest.json".
  EXPECT_EQ(url.substr(url.size() - 20), "/desktop/latest.json");
}

}  // namespace
}  // namespace kn::host
