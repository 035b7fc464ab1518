/*
 * Checks the two decodings as tables: a row gives a status and a body, and names the error kind
 * and text that must come out. runTable builds the answer, calls the check function under test
 * with no tolerated statuses, and compares what was thrown; a row's optional last function then
 * looks at the fields of the concrete error type. The two tables share several inputs on purpose,
 * since the same answer may mean different things to the two clients. Tolerated statuses have a
 * test of their own at the end.
 */
#include "sync/cloud/cloud_errors.h"

#include <functional>

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "testing/app_error_matcher.h"

namespace kn::sync {
namespace {

using nlohmann::json;

// Sets ok from the status alone, 200 to 299, so a row cannot contradict itself. The body is copied
// byte by byte and may be empty.
bridge::RelayResponse answer(int status, const std::string& body) {
  bridge::RelayResponse response;
  response.status = status;
  response.ok = status >= 200 && status < 300;
  response.body.assign(body.begin(), body.end());
  return response;
}

// One row of a table. For a row that expects no error, message and more are not looked at.
struct Case {
  const char* what;
  int status;
  std::string body;
  const char* kind;  // nullptr: no error
  std::string message;
  // Called with the caught error after its name and text were compared; left out where those say
  // enough.
  std::function<void(const AppError&)> more = nullptr;
};

using Check = void (*)(const bridge::RelayResponse&, const std::set<int>&);

// Rows run one after another, and the trace puts the row's description into a failure message,
// since all rows fail on the same lines.
void runTable(Check check, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      check(answer(c.status, c.body), {});
      // Reached only when the check returned. A row that names a kind fails here, and the loop
      // goes on.
      EXPECT_EQ(c.kind, nullptr) << "no error raised";
    } catch (const AppError& e) {
      // An ASSERT leaves runTable, so an error on a row that expects none ends the table there. It
      // also keeps a null kind away from the comparison below.
      ASSERT_NE(c.kind, nullptr) << "raised " << e.name() << ": " << e.what();
      // Compares the text of the names; plain equality would compare two pointers.
      EXPECT_STREQ(e.name(), c.kind) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
      if (c.more) c.more(e);
    }
  }
}

// Makes a check that the status is also carried as a field, for callers that do not read the text.
std::function<void(const AppError&)> networkStatus(int status) {
  return [status](const AppError& e) {
    // A cast to a reference throws std::bad_cast when the error is of another type, so a wrong
    // type cannot slip through as a null pointer.
    const auto& error = dynamic_cast<const NetworkError&>(e);
    ASSERT_TRUE(error.status);
    EXPECT_EQ(*error.status, status);
  };
}

// Details are compared as a whole, which shows that "error" and "message" were taken out and that
// every other field of the body was kept.
std::function<void(const AppError&)> api(int status, const std::string& code, json details) {
  // Captures by value: the code and details come from temporaries in the table and would be gone
  // when runTable calls this.
  return [=](const AppError& e) {
    const auto& error = dynamic_cast<const ApiError&>(e);
    EXPECT_EQ(error.status, status);
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.details, details);
  };
}

// The status is judged before the code, so a 503 with a readable code and message stays "server
// error 503". For 429 the code decides: "{}" is a network error, "too_many_attempts" an ApiError
// whose details keep retryAfterSec. Traffic fields get no special meaning here and simply stay in
// details. DeviceLimitError needs three things together: status 403, the code, and a devices
// array, which may be empty; the rows after the first device limit take one of them away or leave
// out maxDevices, which then reads as 0.
TEST(CloudErrors, AuthClientDecoding) {
  runTable(
      checkAuthAnswer,
      {
          {"success", 200, "{}", nullptr, ""},
          {"success without a body", 204, "", nullptr, ""},
          {"server error with a coded body", 503, R"({"error":"maintenance","message":"later"})", "NetworkError",
           "server error 503", networkStatus(503)},
          {"500 without a body", 500, "", "NetworkError", "server error 500", networkStatus(500)},
          {"request time-out", 408, "{}", "NetworkError", "server error 408", networkStatus(408)},
          {"429 without a code", 429, "{}", "NetworkError", "server error 429", networkStatus(429)},
          {"429 with a code is an API error", 429,
           R"({"error":"too_many_attempts","message":"slow down","retryAfterSec":30})", "ApiError", "slow down",
           api(429, "too_many_attempts", {{"retryAfterSec", 30}})},
          {"429 traffic limit is never a traffic error here", 429,
           R"({"error":"traffic_limit","reason":"traffic_hard","resetAt":5})", "ApiError",
           "API error 429: traffic_limit", api(429, "traffic_limit", {{"reason", "traffic_hard"}, {"resetAt", 5}})},
          {"wrong password", 401, R"({"error":"wrong_password","message":"Wrong email or password"})", "ApiError",
           "Wrong email or password", api(401, "wrong_password", json::object())},
          {"no message", 400, R"({"error":"invalid_email"})", "ApiError", "API error 400: invalid_email",
           api(400, "invalid_email", json::object())},
          {"unreadable body", 400, "<html>", "ApiError", "API error 400: error", api(400, "error", json::object())},
          {"body not an object", 409, "[1,2]", "ApiError", "API error 409: error", api(409, "error", json::object())},
          {"code not text", 400, R"({"error":7,"message":5})", "ApiError", "API error 400: error",
           api(400, "error", json::object())},
          {"device limit", 403,
           R"({"error":"device_limit","message":"too many","devices":[{"id":"d1"}],"maxDevices":3})",
           "DeviceLimitError", "too many",
           [](const AppError& e) {
             const auto& error = dynamic_cast<const DeviceLimitError&>(e);
             EXPECT_EQ(error.status, 403);
             EXPECT_EQ(error.code, "device_limit");
             // The list is handed over as the server sent it, still JSON; the loopback tests turn
             // it into devices with readDevices.
             EXPECT_EQ(error.devices, json::parse(R"([{"id":"d1"}])"));
             EXPECT_EQ(error.maxDevices, 3);
           }},
          {"device limit without maxDevices", 403, R"({"error":"device_limit","devices":[]})", "DeviceLimitError",
           "API error 403: device_limit",
           [](const AppError& e) { EXPECT_EQ(dynamic_cast<const DeviceLimitError&>(e).maxDevices, 0); }},
          {"device limit without a device list", 403, R"({"error":"device_limit","maxDevices":3})", "ApiError",
           "API error 403: device_limit", api(403, "device_limit", {{"maxDevices", 3}})},
          {"device limit with another status", 409, R"({"error":"device_limit","devices":[]})", "ApiError",
           "API error 409: device_limit", api(409, "device_limit", {{"devices", json::array()}})},
      });
}

// Order matters in these rows. A 429 is the hard limit only with the code, the reason
// "traffic_hard" and a numeric resetAt; lacking one, it is a network error, even with the soft
// reason. A 502 with a complete traffic body is a network error too, because the status is judged
// first. The soft limit is therefore seen only on other statuses, such as 403.
TEST(CloudErrors, CloudClientDecoding) {
  // Builds the field check for a soft limit. The status is a parameter because the error keeps the
  // one it came with.
  const auto traffic = [](int status, std::int64_t resetAt) {
    return [=](const AppError& e) {
      const auto& error = dynamic_cast<const TrafficLimitError&>(e);
      EXPECT_EQ(error.status, status);
      EXPECT_EQ(error.code, "traffic_limit");
      EXPECT_EQ(error.resetAt, resetAt);
    };
  };
  // Builds the field check for the hard limit, whose status is 429 in every row. The second number
  // is 120 when the server says so and 3600 when retryAfterSec is missing, zero or text.
  const auto hard = [](std::int64_t resetAt, std::int64_t retryAfterSec) {
    return [=](const AppError& e) {
      const auto& error = dynamic_cast<const TrafficHardLimitError&>(e);
      EXPECT_EQ(error.status, 429);
      EXPECT_EQ(error.code, "traffic_limit");
      EXPECT_EQ(error.resetAt, resetAt);
      EXPECT_EQ(error.retryAfterSec, retryAfterSec);
    };
  };
  // A resetAt of 1700.9 must come out as 1700, cut off and not rounded. A device_limit body,
  // special to the other decoding, is a plain ApiError here and keeps its devices in details.
  runTable(
      checkCloudAnswer,
      {
          {"success", 201, "", nullptr, ""},
          {"hard limit", 429,
           R"({"error":"traffic_limit","message":"paused","reason":"traffic_hard","resetAt":1700,"retryAfterSec":120})",
           "TrafficHardLimitError", "paused", hard(1700, 120)},
          {"hard limit without retryAfterSec", 429,
           R"({"error":"traffic_limit","reason":"traffic_hard","resetAt":1700})", "TrafficHardLimitError",
           "API error 429: traffic_limit", hard(1700, 3600)},
          {"hard limit with a zero retryAfterSec", 429,
           R"({"error":"traffic_limit","reason":"traffic_hard","resetAt":1700,"retryAfterSec":0})",
           "TrafficHardLimitError", "API error 429: traffic_limit", hard(1700, 3600)},
          {"hard limit with a text retryAfterSec", 429,
           R"({"error":"traffic_limit","reason":"traffic_hard","resetAt":1700,"retryAfterSec":"60"})",
           "TrafficHardLimitError", "API error 429: traffic_limit", hard(1700, 3600)},
          {"hard limit without resetAt", 429, R"({"error":"traffic_limit","reason":"traffic_hard"})", "NetworkError",
           "server error 429", networkStatus(429)},
          {"hard limit with a text resetAt", 429,
           R"({"error":"traffic_limit","reason":"traffic_hard","resetAt":"soon"})", "NetworkError", "server error 429",
           networkStatus(429)},
          {"soft limit on 429", 429, R"({"error":"traffic_limit","reason":"traffic","resetAt":1700})", "NetworkError",
           "server error 429", networkStatus(429)},
          {"429 with another code", 429, R"({"error":"too_many_attempts"})", "NetworkError", "server error 429",
           networkStatus(429)},
          {"429 unreadable", 429, "oops", "NetworkError", "server error 429", networkStatus(429)},
          {"server error with a traffic body", 502, R"({"error":"traffic_limit","reason":"traffic","resetAt":1700})",
           "NetworkError", "server error 502", networkStatus(502)},
          {"request time-out", 408, "", "NetworkError", "server error 408", networkStatus(408)},
          {"soft limit", 403, R"({"error":"traffic_limit","message":"paused","reason":"traffic","resetAt":1700})",
           "TrafficLimitError", "paused", traffic(403, 1700)},
          {"soft limit with a fractional resetAt", 403,
           R"({"error":"traffic_limit","reason":"traffic","resetAt":1700.9})", "TrafficLimitError",
           "API error 403: traffic_limit", traffic(403, 1700)},
          {"soft limit without resetAt", 403, R"({"error":"traffic_limit","reason":"traffic"})", "ApiError",
           "API error 403: traffic_limit", api(403, "traffic_limit", {{"reason", "traffic"}})},
          {"quota", 413, R"({"error":"quota_exceeded","message":"full"})", "ApiError", "full",
           api(413, "quota_exceeded", json::object())},
          {"sequence moved", 409, R"({"error":"seq_changed"})", "ApiError", "API error 409: seq_changed",
           api(409, "seq_changed", json::object())},
          {"unauthorized", 401, R"({"error":"unauthorized","message":"bad token"})", "ApiError", "bad token",
           api(401, "unauthorized", json::object())},
          {"unreadable", 400, "", "ApiError", "API error 400: error", api(400, "error", json::object())},
          {"device limit is a plain API error here", 403, R"({"error":"device_limit","devices":[]})", "ApiError",
           "API error 403: device_limit", api(403, "device_limit", {{"devices", json::array()}})},
      });
}

// runTable passes an empty set, so the tolerated statuses are tried here for both functions.
TEST(CloudErrors, ToleratedStatusesAreNoError) {
  EXPECT_NO_THROW(checkCloudAnswer(answer(404, "{}"), {404}));
  EXPECT_NO_THROW(checkAuthAnswer(answer(409, "{}"), {409}));
  // Tolerating 409 does nothing for a 404. The body has no code, so "error" stands in for it in
  // the text.
  EXPECT_APP_ERROR(checkCloudAnswer(answer(404, "{}"), {409}), ApiError, "API error 404: error");
}

}  // namespace
}  // namespace kn::sync
