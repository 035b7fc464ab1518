/*
 * Decides whether to offer an update. checkForUpdate applies the daily limit, records the time and
 * fetches the document; readUpdateDocument then checks its form, with parseVersion and
 * acceptDownloadPage for the two fields, and offerStands compares the version with the running
 * one. Each step answers with an empty optional or false on bad input, so one failure anywhere
 * ends in no offer.
 */
#include "ui/update/update_offer.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <cmath>

namespace kn::ui {
namespace {

constexpr std::size_t kMaxPageLength = 512;

std::optional<std::uint32_t> parseComponent(std::string_view text) {
  // Nine digits give at most 999,999,999, which fits 32 bits, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
  std::uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto part = parseComponent(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::optional<std::string> acceptDownloadPage(std::string_view url, std::string_view siteHost) {
  const QString text = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
  if (text.size() > static_cast<qsizetype>(kMaxPageLength)) return std::nullopt;
  QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative() || parsed.scheme() != QLatin1String("https")) return std::nullopt;
  // QUrl gives the host in lower case, so `siteHost` must be lower case too; the URL itself may
  // use capitals.
  if (parsed.host() != QString::fromUtf8(siteHost.data(), static_cast<qsizetype>(siteHost.size()))) return std::nullopt;
  // A port of -1 means none was written, so even an explicit ":443" is refused.
  if (parsed.port() != -1 || !parsed.userInfo().isEmpty()) return std::nullopt;
  if (parsed.path().isEmpty()) parsed.setPath(QStringLiteral("/"));
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<UpdateOffer> readUpdateDocument(std::string_view text, std::string_view platform,
                                              std::string_view siteHost) {
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const auto schema = document.find("schema");
  if (schema == document.end() || !schema->is_number() || schema->get<double>() != 1) return std::nullopt;
  const auto entry = document.find(platform);
  if (entry == document.end() || !entry->is_object()) return std::nullopt;
  const auto version = entry->find("version");
  const auto page = entry->find("page");
  if (version == entry->end() || !version->is_string() || !parseVersion(version->get<std::string>()))
    return std::nullopt;
  if (page == entry->end() || !page->is_string()) return std::nullopt;
  auto accepted = acceptDownloadPage(page->get<std::string>(), siteHost);
  if (!accepted) return std::nullopt;
  return UpdateOffer{version->get<std::string>(), std::move(*accepted)};
}

bool offerStands(const UpdateOffer& offer, std::string_view current, const std::optional<std::string>& dismissed) {
  const auto offered = parseVersion(offer.version);
  const auto running = parseVersion(current);
  // An empty `dismissed` differs from every version. Putting off "0.3.0" hides only that one, and
  // "0.3.1" is offered again.
  return offered && running && *offered > *running && offer.version != dismissed;
}

std::optional<UpdateOffer> checkForUpdate(const UiPrefs& prefs, double now, const UpdateCheck& check) {
  if (!prefs.checkUpdates) return std::nullopt;
  // A stored time that is not finite or lies ahead of `now` is ignored, so a clock once set wrong
  // cannot block checks.
  if (const auto at = prefs.updateCheckedAt; at && std::isfinite(*at) && *at <= now && now - *at < kUpdateCheckEveryMs)
    return std::nullopt;
  // Marked before the request, so a failed one also uses up the day.
  check.markChecked(now);
  std::string text;
  try {
    text = check.fetchLatest();
  } catch (...) {
    return std::nullopt;
  }
  auto offer = readUpdateDocument(text, check.platform, check.siteHost);
  if (!offer || !offerStands(*offer, check.current, prefs.updateDismissed)) return std::nullopt;
  return offer;
}

}  // namespace kn::ui
