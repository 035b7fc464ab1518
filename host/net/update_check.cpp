#include "host/net/update_check.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "host/api/utf8.h"
#include "host/lib/command_surface.h"

namespace kn::host {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  long refusedStatus = 0;
  bool tooLarge = false;
};

// Reading stops at the first byte that can no longer be answered: a status other than
// 200 (its body is not needed) or a body above the limit.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    t.refusedStatus = status;
    return CURL_WRITEFUNC_ERROR;
  }
  curl_off_t declared = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > curl_off_t(kUpdateDocumentLimit) || t.body.size() + n > kUpdateDocumentLimit) {
    t.tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.body.append(data, n);
  return n;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string defaultUpdateDocumentUrl() {
  std::string site = KN_SITE_ORIGIN;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + "/desktop/latest.json";
}

std::string fetchUpdateDocument(const UpdateCheckOptions& options) {
  initCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw CommandError("network: cannot start a request");
  Transfer t;
  t.curl = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible)");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.requestTimeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  if (t.refusedStatus != 0) throw CommandError("status " + std::to_string(t.refusedStatus));
  if (t.tooLarge) throw CommandError("response too large");
  if (rc != CURLE_OK) throw CommandError(std::string("network: ") + (error[0] ? error : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) throw CommandError("status " + std::to_string(status));
  if (!utf8::isValid(t.body)) throw CommandError("response is not utf-8");
  return std::move(t.body);
}

void registerUpdateCommand(CommandSurface& surface, UpdateCheckOptions options) {
  surface.registerCommand(
      "check_latest", [options = std::move(options)](Request&) { return Answer::json(fetchUpdateDocument(options)); });
}

}  // namespace kn::host
