#pragma once
// The account side of an `account` or `sync` command: a sync scheduler and the account
// manager over the opened vault, started, so an account step an earlier run left
// unfinished is completed first.
//
// Attaching an account's engine asks the scheduler for a run at once. The tool lets only
// as many runs reach the server as the command asked for (`sync` and `account signout`
// one, the others none); any further run is refused without traffic, so `account status`
// works offline and `sync` makes exactly one run.

#include <chrono>
#include <functional>
#include <memory>

#include "app/cli/cli_dropbox.h"
#include "app/cli/cli_vault.h"
#include "bridge/timer_queue.h"
#include "sync/accounts/account_manager.h"
#include "sync/scheduler/sync_scheduler.h"

namespace kn::cli {

// The runs a command allows, shared by every engine attached during it.
class RunBudget;

class CliAccount {
 public:
  // Throws what the manager's start() throws (a master-key switch that failed).
  CliAccount(CliVault& vault, int allowedRuns, const CliDropbox& dropbox);
  // Detaches the scheduler, waiting for a run in progress and what it started.
  ~CliAccount();
  CliAccount(const CliAccount&) = delete;
  CliAccount& operator=(const CliAccount&) = delete;

  sync::AccountManager& manager() { return *manager_; }
  // Waits for the first allowed run: its report, or its failure rethrown. Call only when
  // an engine is attached and a run was allowed. `waiting`, when given, is called every
  // 500 ms of the wait with the time waited so far.
  sync::SyncReport firstRun(const std::function<void(std::chrono::milliseconds)>& waiting = {});

 private:
  void close();

  std::shared_ptr<RunBudget> budget_;
  bridge::ThreadTimerQueue timers_;
  std::shared_ptr<sync::SyncScheduler> scheduler_;
  std::unique_ptr<sync::AccountManager> manager_;
};

}  // namespace kn::cli
