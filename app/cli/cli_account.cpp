#include "app/cli/cli_account.h"

#include <future>
#include <mutex>

#include "sync/accounts/account_wiring.h"

namespace kn::cli {

class RunBudget {
 public:
  explicit RunBudget(int runs) : left_(runs) {}

  // False when no run is left; a true answer uses one up.
  bool take() {
    std::lock_guard lock(mutex_);
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  // The first call decides the outcome of the first run.
  void settle(const std::optional<sync::SyncReport>& report, const std::exception_ptr& error) {
    std::lock_guard lock(mutex_);
    if (std::exchange(settled_, true)) return;
    if (report) {
      first_.set_value(*report);
    } else {
      first_.set_exception(error);
    }
  }
  sync::SyncReport firstRun(const std::function<void(std::chrono::milliseconds)>& waiting) {
    constexpr std::chrono::milliseconds kTick{500};
    std::chrono::milliseconds waited{0};
    while (waiting && firstRun_.wait_for(kTick) != std::future_status::ready) waiting(waited += kTick);
    return firstRun_.get();
  }

 private:
  std::mutex mutex_;
  int left_ = 0;                          // guarded by mutex_
  bool settled_ = false;                  // guarded by mutex_
  std::promise<sync::SyncReport> first_;  // guarded by mutex_
  std::shared_future<sync::SyncReport> firstRun_ = first_.get_future().share();
};

namespace {

// A run past the budget fails before it reaches the server.
class BudgetedEngine final : public sync::ScheduledEngine {
 public:
  BudgetedEngine(std::shared_ptr<sync::ScheduledEngine> engine, std::shared_ptr<RunBudget> budget)
      : engine_(std::move(engine)), budget_(std::move(budget)) {}

  sync::SyncReport sync() override {
    if (!budget_->take()) throw AppError("no sync run was asked for");
    try {
      sync::SyncReport report = engine_->sync();
      budget_->settle(report, nullptr);
      return report;
    } catch (...) {
      budget_->settle(std::nullopt, std::current_exception());
      throw;
    }
  }
  sync::BlobStatus ensureBlob(const core::BlobId& blobId) override { return engine_->ensureBlob(blobId); }

 private:
  std::shared_ptr<sync::ScheduledEngine> engine_;
  std::shared_ptr<RunBudget> budget_;
};

}  // namespace

CliAccount::CliAccount(CliVault& vault, int allowedRuns, const CliDropbox& dropbox)
    : budget_(std::make_shared<RunBudget>(allowedRuns)) {
  const i18n::Language language = vault.language();
  core::ItemStore& store = vault.store();
  scheduler_ = sync::SyncScheduler::create(
      timers_, {.countPending = [&store] { return static_cast<std::int64_t>(store.listPendingIds().size()); },
                .language = [language] { return language; }});
  bridge::HostBridge& bridge = vault.bridge();
  sync::AccountManagerOptions options = sync::accountManagerOptions(
      bridge, store,
      {.cloudUrl = [apiUrl = vault.apiUrl()] { return apiUrl; },
       .language = [language] { return language; },
       .wrapEngine =
           [budget = budget_](std::shared_ptr<sync::ScheduledEngine> engine) -> std::shared_ptr<sync::ScheduledEngine> {
         return std::make_shared<BudgetedEngine>(std::move(engine), budget);
       },
       .dropboxAppKey = dropbox.appKey,
       .dropboxEndpoints = dropbox.endpoints,
       .openBrowser = dropbox.openBrowser});
  manager_ = std::make_unique<sync::AccountManager>(
      sync::AccountServices{vault.repo(), store, bridge.blobs(), *scheduler_, vault.keyStore()}, std::move(options));
  try {
    manager_->start();
  } catch (...) {
    close();
    throw;
  }
}

CliAccount::~CliAccount() { close(); }

void CliAccount::close() {
  // The run first, to its end: a run that met a deleted account hands the manager the
  // local clean-up when it publishes its status, which destroying the manager then awaits.
  scheduler_->detach();
  manager_.reset();
}

sync::SyncReport CliAccount::firstRun(const std::function<void(std::chrono::milliseconds)>& waiting) {
  return budget_->firstRun(waiting);
}

}  // namespace kn::cli
