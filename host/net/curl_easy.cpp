/*
 * Sets up one libcurl handle, runs its transfer and gathers the body through a callback into a
 * sink. collectBody must come before perform, or libcurl writes the body to standard output. When
 * the callback refuses data, perform returns an error and bodyStop holds the reason.
 */
#include "host/net/curl_easy.h"

#include "host/lib/command_surface.h"

namespace kn::host {

CurlEasy::CurlEasy(const CurlEasyOptions& options) : curl_(curlLibrary().easyInit()) {
  if (!curl_) throw CommandError("network: cannot start a request");
  CURL* c = curl_.get();
  const auto setopt = curlLibrary().easySetopt;
  setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
  setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
  setopt(c, CURLOPT_TIMEOUT_MS, long(options.requestTimeout.count()));
  setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl writes here during perform, so the buffer must keep its address while the handle is in
  // use.
  setopt(c, CURLOPT_ERRORBUFFER, error_);
  sink_.curl = c;
}

void CurlEasy::collectBody(std::size_t limit, std::optional<long> onlyStatus) {
  sink_.limit = limit;
  sink_.onlyStatus = onlyStatus;
  curlLibrary().easySetopt(curl_.get(), CURLOPT_WRITEFUNCTION, onBody);
  curlLibrary().easySetopt(curl_.get(), CURLOPT_WRITEDATA, &sink_);
}

std::size_t CurlEasy::onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (s.onlyStatus) {
    long status = 0;
    curlLibrary().easyGetinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != *s.onlyStatus) {
      s.stop = BodyStop::OtherStatus;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  curl_off_t declared = -1;
  curlLibrary().easyGetinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // Bytes are added after this check, so the body stays within the limit and the subtraction
  // cannot wrap. With a limit of 1000 and 900 held, 101 more bytes stop the transfer.
  if ((declared >= 0 && std::uint64_t(declared) > s.limit) || n > s.limit - s.body.size()) {
    s.stop = BodyStop::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  // The declared length has passed the limit check, which bounds this allocation.
  if (s.body.empty() && declared > 0) s.body.reserve(std::size_t(declared));
  s.body.insert(s.body.end(), data, data + n);
  return n;
}

CURLcode CurlEasy::perform() { return curlLibrary().easyPerform(curl_.get()); }

long CurlEasy::status() const {
  long status = 0;
  curlLibrary().easyGetinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlEasy::failureText(CURLcode rc) const {
  return std::string("network: ") + (error_[0] ? error_ : curlLibrary().easyStrerror(rc));
}

}  // namespace kn::host
