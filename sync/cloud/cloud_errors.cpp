/*
 * Sorts an HTTP answer that is not a success into the application's error types. Both check
 * functions return at once for a success or a tolerated status; otherwise they weigh the status
 * together with the code, reason and numbers that readRefusal takes from the body.
 * checkCloudAnswer settles 429 and the network statuses itself and leaves the rest to
 * throwCloudRefusal. A body that lacks what a special error needs falls back to a more general
 * one.
 */
#include "sync/cloud/cloud_errors.h"

#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/app_error.h"
#include "sync/cloud/cloud_request.h"

namespace kn::sync {
namespace {

using nlohmann::json;

// An error body as the server writes it; an unreadable one reads as no fields at all.
struct RefusalBody {
  std::optional<std::string> code;
  std::optional<std::string> message;
  json details = json::object();  // the body without `error` and `message`
};

// A field of the wrong type is dropped, not kept in details: {"error":7,"message":5} gives no
// code, no message and empty details.
RefusalBody readRefusal(const bridge::RelayResponse& response) {
  RefusalBody refusal;
  std::optional<json> body = readJson(response.body);
  if (!body || !body->is_object()) return refusal;
  if (const auto error = body->find("error"); error != body->end() && error->is_string()) refusal.code = *error;
  if (const auto message = body->find("message"); message != body->end() && message->is_string()) {
    refusal.message = *message;
  }
  body->erase("error");
  body->erase("message");
  refusal.details = std::move(*body);
  return refusal;
}

std::string codeOf(const RefusalBody& refusal) { return refusal.code.value_or("error"); }

std::string messageOf(const RefusalBody& refusal, int status) {
  return refusal.message.value_or("API error " + std::to_string(status) + ": " + codeOf(refusal));
}

// Text such as "60" is not converted and reads as absent. The bound lies below 2^63 (about
// 9.22e18), so callers may cast the result to int64.
std::optional<double> numberField(const json& details, const char* name) {
  const auto field = details.find(name);
  if (field == details.end() || !field->is_number()) return std::nullopt;
  const double value = field->get<double>();
  // Beyond this no time or duration makes sense, and the conversion to an integer would not be defined.
  if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return std::nullopt;
  return value;
}

bool reasonIs(const json& details, const char* reason) {
  const auto field = details.find("reason");
  return field != details.end() && field->is_string() && *field == reason;
}

bool isNetworkStatus(int status) { return status >= 500 || status == 408; }

// The server's own message is left out; the status travels along in the error.
[[noreturn]] void throwServerError(int status) { throw NetworkError("server error " + std::to_string(status), status); }

}  // namespace

void checkAuthAnswer(const bridge::RelayResponse& response, const std::set<int>& tolerated) {
  if (response.ok || tolerated.contains(response.status)) return;
  const int status = response.status;
  // Read before the status is judged, because a 429 is a network error only when the body has no
  // code.
  RefusalBody refusal = readRefusal(response);
  if (isNetworkStatus(status) || (status == 429 && !refusal.code)) throwServerError(status);
  if (status == 403 && refusal.code == "device_limit") {
    const auto devices = refusal.details.find("devices");
    if (devices != refusal.details.end() && devices->is_array()) {
      const auto maxDevices = numberField(refusal.details, "maxDevices");
      // Copied before details is moved from: the iterator points into details, and the order in
      // which the arguments below are evaluated is not fixed.
      json list = *devices;
      throw DeviceLimitError(messageOf(refusal, status), std::move(refusal.details), std::move(list),
                             maxDevices ? static_cast<std::int64_t>(*maxDevices) : 0);
    }
  }
  // Moving details in the same call is harmless to messageOf and codeOf, which read only code and
  // message.
  throw ApiError(messageOf(refusal, status), status, codeOf(refusal), std::move(refusal.details));
}

void checkCloudAnswer(const bridge::RelayResponse& response, const std::set<int>& tolerated) {
  if (response.ok || tolerated.contains(response.status)) return;
  const int status = response.status;
  if (status == 429) {
    RefusalBody refusal = readRefusal(response);
    const auto resetAt = numberField(refusal.details, "resetAt");
    if (refusal.code == "traffic_limit" && reasonIs(refusal.details, "traffic_hard") && resetAt) {
      // Rounded up, so 0.2 becomes 1 and never a wait of 0; absent, non-numeric, zero or negative
      // values become 3600.
      const auto retryAfter = numberField(refusal.details, "retryAfterSec");
      const std::int64_t retryAfterSec =
          retryAfter && *retryAfter > 0 ? static_cast<std::int64_t>(std::ceil(*retryAfter)) : 3600;
      throw TrafficHardLimitError(messageOf(refusal, status), std::move(refusal.details),
                                  static_cast<std::int64_t>(*resetAt), retryAfterSec);
    }
    // A soft limit (reason "traffic") sent with 429 ends here as well.
    throwServerError(status);
  }
  if (isNetworkStatus(status)) throwServerError(status);
  throwCloudRefusal(response);
}

void throwCloudRefusal(const bridge::RelayResponse& response) {
  const int status = response.status;
  RefusalBody refusal = readRefusal(response);
  // The code is not looked at: the reason and a numeric resetAt decide, and a fraction is cut off
  // (1700.9 becomes 1700).
  if (reasonIs(refusal.details, "traffic")) {
    if (const auto resetAt = numberField(refusal.details, "resetAt")) {
      throw TrafficLimitError(messageOf(refusal, status), status, codeOf(refusal), std::move(refusal.details),
                              static_cast<std::int64_t>(*resetAt));
    }
  }
  throw ApiError(messageOf(refusal, status), status, codeOf(refusal), std::move(refusal.details));
}

}  // namespace kn::sync
