#include "host/net/curl_easy.h"

#include <mutex>

#include "host/lib/command_surface.h"

namespace kn::host {

namespace {
CURL* newHandle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_easy_init();
}
}  // namespace

CurlEasy::CurlEasy(const CurlEasyOptions& options) : curl_(newHandle()) {
  if (!curl_) throw CommandError("network: cannot start a request");
  CURL* c = curl_.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.requestTimeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
  sink_.curl = c;
}

void CurlEasy::collectBody(std::size_t limit, std::optional<long> onlyStatus) {
  sink_.limit = limit;
  sink_.onlyStatus = onlyStatus;
  curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &sink_);
}

std::size_t CurlEasy::onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (s.onlyStatus) {
    long status = 0;
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != *s.onlyStatus) {
      s.stop = BodyStop::OtherStatus;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  curl_off_t declared = -1;
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if ((declared >= 0 && std::uint64_t(declared) > s.limit) || n > s.limit - s.body.size()) {
    s.stop = BodyStop::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  if (s.body.empty() && declared > 0) s.body.reserve(std::size_t(declared));
  s.body.insert(s.body.end(), data, data + n);
  return n;
}

CURLcode CurlEasy::perform() { return curl_easy_perform(curl_.get()); }

long CurlEasy::status() const {
  long status = 0;
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlEasy::failureText(CURLcode rc) const {
  return std::string("network: ") + (error_[0] ? error_ : curl_easy_strerror(rc));
}

}  // namespace kn::host
