#pragma once
// The outcome of one sync run, for the scheduler's status and the UI.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/item.h"

namespace kn::sync {

struct UnreadableItem {
  core::ItemId id;
  std::string error;  // the message of the failure to open it
};

struct TrafficPause {
  std::int64_t resetAt = 0;  // ms since the epoch
};

struct SyncReport {
  std::int64_t pulled = 0;          // items received by pulls, unreadable ones included
  std::int64_t pushed = 0;          // changes the target accepted
  std::int64_t conflicts = 0;       // pushed changes rejected as conflicts (then merged)
  std::int64_t conflictCopies = 0;  // conflict copies created
  std::vector<UnreadableItem> unreadable;
  std::vector<core::ItemId> tooLarge;            // not sent: the item or its blob is too large
  std::int64_t pendingLeft = 0;                  // pending entries after the run
  bool quotaExceeded = false;                    // a blob upload was refused for lack of storage
  std::optional<TrafficPause> trafficLimit;      // blob transfers paused
  std::optional<TrafficPause> trafficHardLimit;  // all sync paused
  std::int64_t blobsUploaded = 0;
  std::int64_t blobsDownloaded = 0;
  std::int64_t blobsMissing = 0;
  std::int64_t blobsUnreadable = 0;
  std::int64_t blobsDeleted = 0;
  std::int64_t blobsDeletePending = 0;
};

}  // namespace kn::sync
