#pragma once
// The state one sync run shares between its item and blob halves: the report it builds
// and the ids no further push round of this run may send.

#include <set>

#include "sync/engine/sync_report.h"

namespace kn::sync {

struct SyncRun {
  SyncReport report;
  std::set<core::ItemId> skip;

  // Reported once, and never sent again in this run.
  void markTooLarge(const core::ItemId& id) {
    if (skip.insert(id).second) report.tooLarge.push_back(id);
  }
};

}  // namespace kn::sync
