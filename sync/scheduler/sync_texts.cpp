/*
 * Turns a caught error or a published status into text in the user's language. An error is
 * rethrown to find its type, and the matching handler picks the text and the sign-in or deleted
 * flag. A status is read by phase first; only an idle one goes on to the limits, the quota and the
 * last sync time. Nothing is kept between calls, and the current time comes in as an argument.
 */
#include "sync/scheduler/sync_texts.h"

#include <ctime>
#include <vector>

#include "bridge/app_error.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::sync {
namespace {

std::string trafficDate(i18n::Language language, std::int64_t ms) {
  return i18n::formatDate(language, ms, {.day = true, .month = i18n::MonthStyle::Long, .utc = true});
}

// Year and day of year must both match: 1 March has the same tm_yday in 2025 and 2026. The inputs
// are milliseconds, hence the division by 1000.
bool sameLocalDay(std::int64_t a, std::int64_t b) {
  const std::time_t ta = static_cast<std::time_t>(a / 1000), tb = static_cast<std::time_t>(b / 1000);
  std::tm da{}, db{};
  localtime_r(&ta, &da);
  localtime_r(&tb, &db);
  return da.tm_year == db.tm_year && da.tm_yday == db.tm_yday;
}

std::string lastSyncTime(i18n::Language language, std::int64_t at, std::int64_t now) {
  if (sameLocalDay(at, now)) return i18n::formatTime(language, at);
  return i18n::formatDate(language, at, {.day = true, .month = i18n::MonthStyle::Short}) + ", " +
         i18n::formatTime(language, at);
}

// The parts that are there, joined by " · ".
std::string joined(std::initializer_list<std::string> parts) {
  // An empty part adds no separator, so {"Sync error", ""} gives just "Sync error".
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += " · ";
    text += part;
  }
  return text;
}

}  // namespace

// `error` must hold an exception: rethrowing a null pointer is undefined behaviour.
SyncErrorInfo syncErrorInfo(const std::exception_ptr& error, i18n::Language language) {
  const auto text = [language](std::string_view key, const i18n::Values& values = {}) {
    return i18n::tr(language, key, values);
  };
  try {
    std::rethrow_exception(error);
  } catch (const TrafficHardLimitError& e) {
    return {text("traffic.hardLimit", {{"date", trafficDate(language, e.resetAt)}})};
  } catch (const ApiError& e) {
    // Tested before the 401 check, so a deleted account is reported as deleted whatever status
    // came with the code.
    if (e.code == "account_deleted") return {text("err.accountDeleted"), false, true};
    if (e.status == 401 || e.code == "unauthorized" || e.code == "invalid_grant") {
      return {text("err.unauthorized"), true, false};
    }
    if (e.code == "quota_exceeded") return {text("err.quotaAttachmentsDot")};
    return {text("sync.serverError", {{"message", std::string(e.what())}})};
  } catch (const NetworkError&) {
    return {text("sync.networkRetry")};
  } catch (const std::exception& e) {
    // The exception's own text is shown untranslated.
    return {e.what()};
  } catch (...) {
    return {"unknown error"};
  }
}

std::string syncStatusText(const SyncStatus& status, i18n::Language language, std::int64_t now) {
  const auto text = [language](std::string_view key, const i18n::Values& values = {}) {
    return i18n::tr(language, key, values);
  };
  const std::string pending = status.pending > 0 ? text("sync.pending", {{"n", status.pending}}) : std::string();
  switch (status.phase) {
    case SyncPhase::Off:
      return {};
    case SyncPhase::Syncing:
      return pending.empty() ? text("sync.syncing") : text("sync.syncingPending", {{"pending", pending}});
    case SyncPhase::Auth:
      return text("sync.auth");
    case SyncPhase::Deleted:
      return text("sync.deleted");
    case SyncPhase::Error:
      return joined({status.error.value_or(text("sync.errorDefault")), pending});
    case SyncPhase::Idle:
      break;
  }
  // The hard limit stops all sync, so it wins when both reset times are set.
  if (status.trafficHardResetAt) {
    return joined({text("traffic.hardLimit", {{"date", trafficDate(language, *status.trafficHardResetAt)}}), pending});
  }
  if (status.trafficResetAt) {
    return joined({text("traffic.limit", {{"date", trafficDate(language, *status.trafficResetAt)}}), pending});
  }
  // This line leaves the pending count out, unlike the other idle lines.
  if (status.quotaExceeded) return text("sync.quota");
  const std::string last = status.lastSyncAt
                               ? text("sync.last", {{"time", lastSyncTime(language, *status.lastSyncAt, now)}})
                               : text("sync.waiting");
  return joined({last, pending});
}

}  // namespace kn::sync
