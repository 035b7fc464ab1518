#pragma once
// One libcurl easy handle per request, set up the same way for every outgoing call:
// http and https only, no cookie engine, redirects never followed, no signals, and
// failures worded "network: {client message}".

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/api/command.h"
#include "host/net/curl_library.h"

namespace kn::host {

struct CurlEasyOptions {
  std::string userAgent;
  std::chrono::milliseconds connectTimeout;
  std::chrono::milliseconds requestTimeout;
};

class CurlEasy {
 public:
  // Throws CommandError when libcurl cannot make a handle.
  explicit CurlEasy(const CurlEasyOptions& options);
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  CURL* get() const { return curl_.get(); }

  // Why body collection stopped the transfer, if it did.
  enum class BodyStop { None, OtherStatus, TooLarge };

  // Collects the response body. The transfer stops at the first byte past `limit`
  // (declared by Content-Length or read) and, with `onlyStatus`, at the first byte of
  // an answer with any other status, whose body is then not wanted.
  void collectBody(std::size_t limit, std::optional<long> onlyStatus = std::nullopt);

  CURLcode perform();
  long status() const;
  BodyStop bodyStop() const { return sink_.stop; }
  Bytes takeBody() { return std::move(sink_.body); }
  // "network: " and the client's message for a failed perform.
  std::string failureText(CURLcode rc) const;

 private:
  struct Sink {
    CURL* curl = nullptr;
    std::size_t limit = 0;
    std::optional<long> onlyStatus;
    Bytes body;
    BodyStop stop = BodyStop::None;
  };
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);

  struct Deleter {
    void operator()(CURL* c) const { curlLibrary().easyCleanup(c); }
  };
  std::unique_ptr<CURL, Deleter> curl_;
  char error_[CURL_ERROR_SIZE] = {};
  Sink sink_;
};

}  // namespace kn::host
