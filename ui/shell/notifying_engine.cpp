/*
 * Runs the wrapped engine's sync and reports a positive conflict count to the callback, if set.
 */
#include "ui/shell/notifying_engine.h"

namespace kn::ui {

sync::SyncReport NotifyingEngine::sync() {
  sync::SyncReport report = inner_->sync();
  if (report.conflictCopies > 0 && onConflicts_) onConflicts_(static_cast<int>(report.conflictCopies));
  return report;
}

}  // namespace kn::ui
