// Randomized histories: 3 to 5 devices, each a real vault in its own SQLCipher database
// with its own repository, editing at random and syncing in random interleavings against
// one server that fails calls at random: the in-process target, or for a few histories
// the loopback cloud server or a folder on the loopback Dropbox stand-in, over HTTP
// (history_server.h). Every exchange of every device is
// judged as it happens (traffic_oracle.h); at the end, after fault-free passes, every
// device must hold the server's items exactly, nothing pending, and every blob its
// resources need.
//
// KN_CONVERGENCE_HISTORIES (default 16) histories against the in-process target,
// KN_CONVERGENCE_HTTP_HISTORIES (default 3) over HTTP and KN_CONVERGENCE_DROPBOX_HISTORIES
// (default 3) through a folder on the Dropbox stand-in run from KN_CONVERGENCE_FIRST_SEED
// (default 1); KN_CONVERGENCE_SEED replays one history on each server and prints its steps. Item ids are
// random, so a replay repeats the same operations and interleavings, while orders that
// follow ids (pending lists, conflict copy ids) may differ.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/crypto/crypto_init.h"
#include "core/crypto/item_seal.h"
#include "core/repo/repository.h"
#include "sync/convergence/history_server.h"
#include "sync/convergence/traffic_oracle.h"
#include "sync/engine/sync_engine.h"
#include "testing/test_host.h"

namespace kn::sync::convergence {
namespace {

constexpr std::int64_t kStart = 1700000000000;
constexpr std::int64_t kBeyondAnyPause = 2 * 3600000 + 1;
constexpr int kFinalPasses = 3;
constexpr std::size_t kMaxBodyLines = 24;
constexpr const char* kSuffix = " (conflict)";

const core::VaultKeys& vaultKeys() {
  static const core::VaultKeys keys = [] {
    core::initCrypto();
    return core::deriveVaultKeys(core::newMasterKey());
  }();
  return keys;
}

long envNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::strtol(value, nullptr, 10) : fallback;
}

// One device: a booted host, its store, repository and engine, all on one hand-moved clock.
struct Device {
  Device(SyncTarget& server, HistoryLedger& ledger, std::string deviceName, int pullLimit)
      : name(std::move(deviceName)),
        target(server, *store, vaultKeys(), ledger, name),
        engine(*store, target, vaultKeys(),
               {.now = [this] { return clock; },
                .pullLimit = pullLimit,
                .conflictSuffix = [] { return std::string(kSuffix); },
                .blobs = &host.bridge.blobs()}),
        repo(*store, host.bridge.blobs(), vaultKeys(), [this] { return clock; }) {}

  std::string name;
  testing::TestHost host;
  std::unique_ptr<core::ItemStore> store = [this] {
    host.boot();
    return core::ItemStore::open(host.bridge.driver());
  }();
  std::int64_t clock = kStart;
  ObservedTarget target;
  SyncEngine engine;
  core::Repository repo;
};

enum class ServerKind { InProcess, OverHttp, Dropbox };

class History {
 public:
  History(std::uint64_t seed, bool verbose, ServerKind kind) : random_(seed), verbose_(verbose) {
    ledger_.suffix = kSuffix;
    ledger_.verbose = verbose;
    const int count = pick(3, 5);
    if (kind == ServerKind::OverHttp) {
      server_ = std::make_unique<CloudHistoryServer>(count, now_);
    } else if (kind == ServerKind::Dropbox) {
      server_ = std::make_unique<DropboxHistoryServer>(count, now_);
    } else {
      server_ = std::make_unique<MemoryHistoryServer>();
    }
    for (int d = 0; d < count; ++d) {
      const int pullLimit = chance(0.5) ? pick(1, 4) : defaultPullLimit;
      devices_.push_back(
          std::make_unique<Device>(server_->target(d), ledger_, "device " + std::to_string(d), pullLimit));
      server_->attachStore(d, *devices_.back()->store);
      skews_.push_back(chance(0.7) ? 0 : pick(-2, 2));
    }
  }

  // Runs the random steps and settles; the ledger then holds every violation found.
  const HistoryLedger& run() {
    const int steps = pick(40, 120);
    for (int step = 0; step < steps; ++step) {
      // A slow clock, so that concurrent edits often carry the same updatedAt.
      if (chance(0.3)) ++now_;
      for (std::size_t d = 0; d < devices_.size(); ++d)
        devices_[d]->clock = std::max(devices_[d]->clock, now_ + skews_[d]);
      Device& device = *devices_[static_cast<std::size_t>(pick(0, static_cast<int>(devices_.size()) - 1))];
      if (chance(0.3)) {
        syncWithTrouble(device);
      } else {
        edit(device);
      }
    }
    settle();
    return ledger_;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  // Half of the time the oldest item of the list, which every device has likely seen,
  // so that devices often change the same item concurrently.
  template <typename T>
  const T& any(const std::vector<T>& from) {
    if (chance(0.5)) return from.front();
    return from[static_cast<std::size_t>(pick(0, static_cast<int>(from.size()) - 1))];
  }
  std::string token() { return "t" + std::to_string(++tokens_); }
  void log(const Device& device, const std::string& what) {
    if (verbose_)
      std::printf("%s @%lld: %s\n", device.name.c_str(), static_cast<long long>(device.clock), what.c_str());
  }

  std::vector<Item> live(Device& device, ItemType type, bool trashed) {
    std::vector<Item> items = device.store->listCurrent(type);
    std::erase_if(items, [&](const Item& item) { return core::isTrashed(item) != trashed; });
    return items;
  }

  std::string newBody() {
    std::string body = token();
    for (int n = pick(0, 3); n > 0; --n) body += "\n" + token();
    return body;
  }

  // Replaces, inserts or deletes one line, always with a fresh token.
  std::string editedBody(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(body.substr(start, end - start));
    }
    lines.push_back(body.substr(start));
    const auto at = static_cast<std::ptrdiff_t>(pick(0, static_cast<int>(lines.size()) - 1));
    const int op = pick(0, 2);
    if (op == 0 || (op == 1 && lines.size() >= kMaxBodyLines)) {
      lines[static_cast<std::size_t>(at)] = token();
    } else if (op == 1) {
      lines.insert(lines.begin() + at + pick(0, 1), token());
    } else if (lines.size() > 1) {
      lines.erase(lines.begin() + at);
    } else {
      lines[0] = token();
    }
    std::string out = lines[0];
    for (std::size_t k = 1; k < lines.size(); ++k) out += "\n" + lines[k];
    return out;
  }

  std::optional<ItemId> anyNotebook(Device& device) {
    const std::vector<Item> notebooks = live(device, ItemType::Notebook, false);
    if (notebooks.empty() || chance(0.3)) return std::nullopt;
    return any(notebooks).id;
  }

  void edit(Device& device) {
    const std::vector<Item> notes = live(device, ItemType::Note, false);
    const int op = pick(0, 15);
    try {
      if (op <= 1 || (notes.empty() && op <= 9)) {
        core::NoteFields fields{.notebookId = anyNotebook(device), .title = token(), .body = newBody()};
        log(device, "create note " + device.repo.createNote(fields).id);
      } else if (op <= 5) {
        const Item& note = any(notes);
        log(device, "type in " + note.id);
        device.repo.updateNote(note.id, {.body = editedBody(note.body)});
      } else if (op == 6) {
        const Item& note = any(notes);
        log(device, "rename " + note.id);
        device.repo.updateNote(note.id, {.title = token()});
      } else if (op == 7) {
        const Item& note = any(notes);
        log(device, "move " + note.id);
        device.repo.updateNote(note.id, {.notebookId = anyNotebook(device)});
      } else if (op == 8) {
        const Item& note = any(notes);
        std::vector<std::string> names;
        for (const Item& tag : live(device, ItemType::Tag, false)) {
          if (chance(0.4)) names.push_back(tag.name);
        }
        if (chance(0.3)) names.push_back(token());
        log(device, "tag " + note.id);
        device.repo.setNoteTags(note.id, names);
      } else if (op == 9) {
        const Item& note = any(notes);
        log(device, "pin " + note.id);
        device.repo.setPinned(note.id, !note.pinnedAt);
      } else if (op == 10) {
        std::vector<Item> trashable = notes;
        for (const Item& notebook : live(device, ItemType::Notebook, false)) trashable.push_back(notebook);
        if (trashable.empty()) return;
        const Item& item = any(trashable);
        log(device, "trash " + item.id);
        device.repo.moveToTrash(item.id);
      } else if (op == 11) {
        std::vector<Item> trashed = live(device, ItemType::Note, true);
        for (const Item& notebook : live(device, ItemType::Notebook, true)) trashed.push_back(notebook);
        if (trashed.empty()) return;
        const Item& item = any(trashed);
        if (chance(0.7)) {
          log(device, "restore " + item.id);
          device.repo.restore(item.id);
        } else {
          log(device, "delete forever " + item.id);
          device.repo.deleteForever(item.id);
        }
      } else if (op == 12) {
        std::vector<Item> removable = live(device, ItemType::Resource, false);
        for (const Item& tag : live(device, ItemType::Tag, false)) removable.push_back(tag);
        if (removable.empty()) return;
        const Item& item = any(removable);
        log(device, "delete " + item.id);
        if (item.type == ItemType::Tag) {
          device.repo.deleteTag(item.id);
        } else {
          device.repo.deleteNote(item.id);
        }
      } else if (op == 13) {
        // A small pool of contents, so that devices attach identical files now and then.
        const int kind = pick(1, 6);
        const std::string content = "attachment " + std::to_string(kind) + std::string(kind * 250, '.');
        const Item resource = device.repo.addAttachment(std::vector<std::uint8_t>(content.begin(), content.end()),
                                                        {.mime = "text/plain", .filename = token() + ".txt"});
        log(device, "attach " + resource.id + " blob " + resource.blobId.substr(0, 8));
      } else if (op == 14) {
        const std::vector<Item> notebooks = live(device, ItemType::Notebook, false);
        if (!notebooks.empty() && chance(0.5)) {
          const Item& notebook = any(notebooks);
          log(device, "rename notebook " + notebook.id);
          chance(0.5) ? device.repo.renameNotebook(notebook.id, token())
                      : device.repo.moveNotebook(notebook.id, anyNotebook(device));
        } else {
          log(device, "create notebook " + device.repo.createNotebook(token(), anyNotebook(device)).id);
        }
      } else {
        const std::vector<Item> tags = live(device, ItemType::Tag, false);
        if (!tags.empty() && chance(0.5)) {
          const Item& tag = any(tags);
          log(device, "rename tag " + tag.id);
          device.repo.renameTag(tag.id, token());
        } else {
          log(device, "create tag " + device.repo.ensureTag(token()).id);
        }
      }
    } catch (const NotFoundError&) {
    } catch (const AppError& error) {
      // Refused moves of a notebook below itself are part of the game.
      if (std::string(error.what()) != "cannot move a notebook into itself") throw;
    }
  }

  void addFault() {
    static constexpr TargetCall calls[] = {TargetCall::Pull,    TargetCall::Push,    TargetCall::Push,
                                           TargetCall::PutBlob, TargetCall::GetBlob, TargetCall::DeleteBlob};
    HistoryFault fault{.call = calls[pick(0, 5)]};
    const TargetCall call = fault.call;
    fault.timing = chance(0.5) ? FaultTiming::Before : FaultTiming::After;
    fault.kind = chance(0.5) ? FaultKind::Timeout : FaultKind::ServerError;
    const int kind = pick(0, 9);
    if (kind == 0 && (call == TargetCall::Pull || call == TargetCall::Push)) {
      fault.kind = FaultKind::HardLimit;
      fault.resetAt = now_ + 3600000;
      fault.retryAfterSec = pick(1, 3600);
    } else if (kind <= 2 && (call == TargetCall::PutBlob || call == TargetCall::GetBlob)) {
      fault.kind = FaultKind::SoftLimit;
      fault.resetAt = now_ + pick(1, 3) * 3600000;
    } else if (kind <= 2 && call == TargetCall::Push && fault.timing == FaultTiming::Before) {
      fault.kind = FaultKind::TooLarge;
    }
    fault.times = pick(1, 2);
    server_->addFault(fault);
  }

  // A run with a fault or two, and perhaps something happening in the middle of it: the
  // user editing while a push is in flight, or another device syncing between two calls.
  void syncWithTrouble(Device& device) {
    for (int n = pick(0, 2); n > 0; --n) addFault();
    std::function<void()> hook;
    if (chance(0.7)) {
      Device* other = devices_[static_cast<std::size_t>(pick(0, static_cast<int>(devices_.size()) - 1))].get();
      if (other == &device || chance(0.3)) {
        hook = [this, &device] {
          log(device, "edit in flight");
          edit(device);
        };
      } else {
        hook = [this, other] {
          if (chance(0.5)) edit(*other);
          syncOnce(*other, {}, 0);
        };
      }
    }
    syncOnce(device, std::move(hook), chance(0.5) ? 2 : pick(1, 5));
    server_->clearFaults();
  }

  // One run; answers whether it moved anything.
  bool syncOnce(Device& device, std::function<void()> hook, int hookAt) {
    device.target.beginRun(std::move(hook), hookAt);
    bool moved = false;
    try {
      const SyncReport report = device.engine.sync();
      moved = report.pulled > 0 || report.pushed > 0;
      log(device, "sync: pulled " + std::to_string(report.pulled) + ", pushed " + std::to_string(report.pushed) +
                      ", conflicts " + std::to_string(report.conflicts) + ", copies " +
                      std::to_string(report.conflictCopies) + ", pending " + std::to_string(report.pendingLeft) +
                      ", too large " + std::to_string(report.tooLarge.size()) +
                      (report.trafficHardLimit ? ", paused" : ""));
      for (const UnreadableItem& item : report.unreadable) ledger_.fail(device.name, "unreadable " + item.id);
    } catch (const NetworkError& error) {
      log(device, std::string("sync failed: ") + error.what());
    } catch (const AppError& error) {
      ledger_.fail(device.name, std::string("sync ended with ") + error.name() + ": " + error.what());
    }
    device.target.endRun();
    return moved;
  }

  void settle() {
    server_->clearFaults();
    for (const auto& device : devices_) device->clock += kBeyondAnyPause;
    bool quiet = false;
    for (int pass = 0; pass < kFinalPasses && !quiet; ++pass) {
      quiet = true;
      for (const auto& device : devices_) quiet = !syncOnce(*device, {}, 0) && quiet;
    }
    if (!quiet) ledger_.fail("settling", "a whole pass still moved items after three passes");
    compare();
  }

  void compare() {
    std::map<ItemId, std::string> remote;
    std::optional<std::string> cursor;
    for (bool more = true; more;) {
      const PullPage page = server_->reader().pull({cursor, maxPullLimit});
      for (const RemoteItem& item : page.items) {
        remote[item.id] = core::canonicalItemJson(core::openItem(vaultKeys(), item.id, item.blob));
      }
      cursor = page.cursor;
      more = page.hasMore;
    }
    for (const auto& device : devices_) {
      std::map<ItemId, std::string> local;
      for (const core::IdEntry& row : device->store->list()) {
        local[row.id] = core::canonicalItemJson(row.entry.current);
        if (row.entry.pending) ledger_.fail(device->name, "still pending after settling: " + row.id);
        const Item& item = row.entry.current;
        if (item.type == ItemType::Resource && !item.deleted && !item.blobId.empty()) {
          if (!device->host.bridge.blobs().has(item.blobId)) {
            ledger_.fail(device->name, "lacks the blob of resource " + row.id);
          }
          if (!server_->reader().getBlob(item.blobId)) {
            ledger_.fail("server", "lacks the blob " + item.blobId.substr(0, 8) + " of resource " + row.id);
          }
        }
      }
      for (const auto& [id, text] : remote) {
        const auto found = local.find(id);
        if (found == local.end()) {
          ledger_.fail(device->name, "lacks " + id);
        } else if (found->second != text) {
          ledger_.fail(device->name, "holds " + found->second + " where the server holds " + text);
        }
      }
      for (const auto& [id, text] : local) {
        if (!remote.contains(id)) ledger_.fail(device->name, "holds " + id + ", which the server lacks");
      }
    }
  }

  std::mt19937_64 random_;
  const bool verbose_;
  HistoryLedger ledger_;
  std::atomic<std::int64_t> now_{kStart};  // the cloud server reads it from its own threads
  std::unique_ptr<HistoryServer> server_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::vector<int> skews_;
  int tokens_ = 0;
};

// Runs the histories of `seeds` and fails for each that broke a rule, at most three.
void runHistories(const std::vector<long>& seeds, ServerKind kind, bool verbose) {
  int failed = 0;
  std::map<std::string, long> met;
  for (const long seed : seeds) {
    if (failed == 3) break;
    History history(static_cast<std::uint64_t>(seed), verbose, kind);
    const HistoryLedger& ledger = history.run();
    for (const auto& [rule, times] : ledger.met) met[rule] += times;
    const std::vector<std::string>& violations = ledger.violations;
    if (violations.empty()) continue;
    ++failed;
    std::string text;
    for (std::size_t k = 0; k < violations.size() && k < 12; ++k) text += "\n  " + violations[k];
    ADD_FAILURE() << "history " << seed << " (replay with KN_CONVERGENCE_SEED=" << seed << "): " << violations.size()
                  << " violations:" << text;
  }
  std::printf("%zu histories; rules met:", seeds.size());
  for (const auto& [rule, times] : met) std::printf(" %s %ld;", rule.c_str(), times);
  std::printf("\n");
}

// The seeds from the environment, `defaultCount` from seed 1 unless it says otherwise.
void runConfiguredHistories(const char* countVariable, long defaultCount, ServerKind kind) {
  const long single = envNumber("KN_CONVERGENCE_SEED", -1);
  const long first = single >= 0 ? single : envNumber("KN_CONVERGENCE_FIRST_SEED", 1);
  const long count = single >= 0 ? 1 : envNumber(countVariable, defaultCount);
  std::vector<long> seeds;
  for (long seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  runHistories(seeds, kind, single >= 0);
}

TEST(ConvergenceTest, RandomHistoriesConvergeByTheMergeRules) {
  runConfiguredHistories("KN_CONVERGENCE_HISTORIES", 16, ServerKind::InProcess);
}

TEST(ConvergenceTest, RandomHistoriesConvergeOverHttp) {
  runConfiguredHistories("KN_CONVERGENCE_HTTP_HISTORIES", 3, ServerKind::OverHttp);
}

TEST(ConvergenceTest, RandomHistoriesConvergeThroughADropboxFolder) {
  runConfiguredHistories("KN_CONVERGENCE_DROPBOX_HISTORIES", 3, ServerKind::Dropbox);
}

// Histories in which a device deleted a blob that another had meanwhile attached again:
// the engine must put it back whether or not the server counts an upload as a change,
// and the cloud server does while the in-process target does not.
TEST(ConvergenceTest, SharedBlobDeletionRacesConvergeOnBothServers) {
  for (const ServerKind kind : {ServerKind::InProcess, ServerKind::OverHttp}) {
    SCOPED_TRACE(kind == ServerKind::OverHttp ? "over HTTP" : "in process");
    runHistories({4361, 8928, 24723}, kind, false);
  }
}

}  // namespace
}  // namespace kn::sync::convergence
