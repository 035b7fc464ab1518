/*
 * Checks text before it may be opened as a link, builds the help links, and hands a finished link
 * to the desktop.
 */
#include "host/shell/links.h"

#include <QDesktopServices>

#include "host/lib/command_surface.h"

namespace kn::host {

QUrl externalUrl(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::TolerantMode);
  if (!url.isValid()) throw CommandError(url.errorString().toStdString());
  const QString scheme = url.scheme();
  // QUrl keeps the scheme in lower case, so HTTPS passes too; text with no scheme gives an empty
  // one and is refused.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
    throw CommandError("scheme is not allowed");
  return url;
}

std::optional<std::string> helpTarget(const std::string& kind, const std::string& lang, const std::string& siteOrigin,
                                      const std::string& supportEmail) {
  // Trailing slashes go first, so an origin ending in "//" is still joined to its path by a single
  // slash.
  std::string site = siteOrigin;
  while (!site.empty() && site.back() == '/') site.pop_back();
  const bool english = lang == "en";
  if (kind == "privacy") return site + (english ? "/en/privacy" : "/privacy");
  if (kind == "site") return site + (english ? "/en/" : "/");
  if (kind == "support") return "mailto:" + supportEmail;
  return std::nullopt;
}

void openWithDesktop(const QUrl& url) {
  if (!QDesktopServices::openUrl(url)) throw CommandError("cannot open " + url.toString().toStdString());
}

}  // namespace kn::host
