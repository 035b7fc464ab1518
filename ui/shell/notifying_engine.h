#pragma once
// The engine the application attaches to the scheduler: an account's engine that also
// tells the interface when a run made conflict copies.

#include <functional>
#include <memory>

#include "sync/scheduler/scheduled_engine.h"

namespace kn::ui {

class NotifyingEngine final : public sync::ScheduledEngine {
 public:
  using Conflicts = std::function<void(int count)>;

  NotifyingEngine(std::shared_ptr<sync::ScheduledEngine> inner, Conflicts onConflicts)
      : inner_(std::move(inner)), onConflicts_(std::move(onConflicts)) {}

  // The conflict callback runs before the report is handed on.
  sync::SyncReport sync() override;
  sync::BlobStatus ensureBlob(const core::BlobId& blobId) override { return inner_->ensureBlob(blobId); }

 private:
  std::shared_ptr<sync::ScheduledEngine> inner_;
  Conflicts onConflicts_;
};

}  // namespace kn::ui
