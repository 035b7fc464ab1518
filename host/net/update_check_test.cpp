#include "host/net/update_check.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "host/lib/command_surface.h"
#include "host/lib/host.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

using namespace std::chrono_literals;

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "application/json");
    });
    // No declared length: the limit must hold while reading.
    server_.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider("application/json", [total](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        const std::string piece(std::min<std::size_t>(1000, total - offset), 'b');
        return sink.write(piece.data(), piece.size());
      });
    });
    server_.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 304) res.set_content("nope", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/sized/1"); });
    server_.Get("/latin1",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("caf\xE9", "text/plain"); });
    server_.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      released_.wait_for(lock, 10s, [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread listening.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string fetch(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    return fetchUpdateDocument({url(path), timeout, timeout});
  }
  std::string failureOf(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    try {
      fetch(path, timeout);
    } catch (const CommandError& e) {
      return e.what();
    }
    return "(no failure)";
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

TEST_F(UpdateCheckTest, DocumentUpToTheLimitIsAnswered) {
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
  const std::string failure = failureOf("/stall", 200ms);
  EXPECT_EQ(failure.rfind("network: ", 0), 0u) << failure;
  EXPECT_NE(failure.find("timed out"), std::string::npos) << failure;
}

TEST_F(UpdateCheckTest, RefusedConnectionIsANetworkFailure) {
  // A port bound and released without listening: nobody answers there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const int port = ntohs(addr.sin_port);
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
  EXPECT_EQ(a.toJson(), Json("aaa"));
}

TEST(UpdateDocumentUrlTest, IsTheSitesLatestJson) {
  const std::string url = defaultUpdateDocumentUrl();
  EXPECT_EQ(url.rfind("https://", 0), 0u);
  EXPECT_EQ(url.substr(url.size() - 20), "/desktop/latest.json");
}

}  // namespace
}  // namespace kn::host
