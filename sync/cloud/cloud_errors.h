#pragma once
// How the two cloud clients turn an answer that is not a success into the application's
// error kinds. The account client never sees traffic limits; the sync client never sees
// the device limit. Error texts come from the status and the server's own message only.

#include <set>

#include "sync/cloud/cloud_fetch.h"

namespace kn::sync {

// The account client's decoding: nothing for a success or a tolerated status; else
// NetworkError (status 500 and above, 408, 429 without a code), DeviceLimitError (403
// "device_limit" with a device list) or ApiError.
void checkAuthAnswer(const bridge::RelayResponse& response, const std::set<int>& tolerated = {});

// The sync client's decoding: nothing for a success or a tolerated status; else
// TrafficHardLimitError (429 "traffic_limit", reason "traffic_hard"), NetworkError (any
// other 429, 500 and above, 408), TrafficLimitError (reason "traffic") or ApiError.
void checkCloudAnswer(const bridge::RelayResponse& response, const std::set<int>& tolerated = {});

// The error of a refused answer's body as the sync client reads it past the statuses
// that always mean a network error: TrafficLimitError or ApiError.
[[noreturn]] void throwCloudRefusal(const bridge::RelayResponse& response);

}  // namespace kn::sync
