/*
 * Maps each sync phase to a fixed lower-case word; a value outside the enumeration falls past the
 * switch and reads as "off".
 */
#include "sync/scheduler/sync_status.h"

namespace kn::sync {

std::string_view phaseName(SyncPhase phase) {
  switch (phase) {
    case SyncPhase::Off:
      return "off";
    case SyncPhase::Idle:
      return "idle";
    case SyncPhase::Syncing:
      return "syncing";
    case SyncPhase::Error:
      return "error";
    case SyncPhase::Auth:
      return "auth";
    case SyncPhase::Deleted:
      return "deleted";
  }
  return "off";
}

}  // namespace kn::sync
