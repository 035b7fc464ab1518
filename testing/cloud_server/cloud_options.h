#pragma once
// What a test cloud server allows and what time it believes it is.

#include <chrono>
#include <cstdint>
#include <functional>

namespace kn::testing {

// Milliseconds since the Unix epoch.
using CloudClock = std::function<std::int64_t()>;

inline std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct CloudLimits {
  int maxDevices = 5;
  std::int64_t maxBlobBytesTotal = std::int64_t{1} << 30;
  // Past the soft limit blob transfers are refused (reason "traffic"); past the hard one
  // every pull, push and blob call too (reason "traffic_hard"). Both reset each UTC month.
  std::int64_t maxTrafficBytesPerMonth = std::int64_t{10} << 30;
  std::int64_t hardTrafficBytesPerMonth = std::int64_t{20} << 30;
  int historyDays = 30;
  // Failed credential checks of one account within the window before it is locked for
  // the rest of the window.
  int maxCredentialFailures = 5;
  std::int64_t credentialWindowMs = 15 * 60 * 1000;
};

}  // namespace kn::testing
