/*
 * Gets the latest-version document with one GET and passes its text on as a JSON answer. Each
 * fetch builds its own CurlEasy, then checks the outcome in a fixed order, and takes the body only
 * once the transfer and the status are known to be good.
 */
#include "host/net/update_check.h"

#include "host/api/utf8.h"
#include "host/lib/command_surface.h"
#include "host/net/curl_easy.h"

namespace kn::host {

std::string defaultUpdateDocumentUrl() {
  // All trailing slashes go, so an origin ending in "//" still gives a single slash before
  // "desktop".
  std::string site = KN_SITE_ORIGIN;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + "/desktop/latest.json";
}

std::string fetchUpdateDocument(const UpdateCheckOptions& options) {
  CurlEasy curl({"Mozilla/5.0 (compatible)", options.connectTimeout, options.requestTimeout});
  curlLibrary().easySetopt(curl.get(), CURLOPT_URL, options.url.c_str());
  // A status other than 200 needs no body: reading stops at its first byte.
  curl.collectBody(kUpdateDocumentLimit, 200);
  const CURLcode rc = curl.perform();
  // The stop reasons are tested before rc: a body cut short can leave rc as an error too, and a
  // network message would then hide the status or the size.
  if (curl.bodyStop() == CurlEasy::BodyStop::OtherStatus) throw CommandError("status " + std::to_string(curl.status()));
  if (curl.bodyStop() == CurlEasy::BodyStop::TooLarge) throw CommandError("response too large");
  if (rc != CURLE_OK) throw CommandError(curl.failureText(rc));
  // Catches replies that carry no body, such as a 304, where no first byte arrives to stop the
  // reading.
  if (curl.status() != 200) throw CommandError("status " + std::to_string(curl.status()));
  const Bytes body = curl.takeBody();
  std::string text(body.begin(), body.end());
  if (!utf8::isValid(text)) throw CommandError("response is not utf-8");
  return text;
}

void registerUpdateCommand(CommandSurface& surface, UpdateCheckOptions options) {
  surface.registerCommand(
      "check_latest", [options = std::move(options)](Request&) { return Answer::json(fetchUpdateDocument(options)); });
}

}  // namespace kn::host
