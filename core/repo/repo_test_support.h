#pragma once
// Shared pieces of the repository and edit-session tests: a booted host whose commands
// can fail on a chosen call, a store and a repository over it with a clock moved by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <typeinfo>

#include "core/crypto/crypto_init.h"
#include "core/repo/repository.h"
#include "testing/test_host.h"

namespace kn::core::repo_test {

inline constexpr std::int64_t kT0 = 1700000000000;
inline constexpr std::int64_t kMinute = 60000;
inline constexpr std::int64_t kDay = 86400000;

struct ManualClock {
  std::atomic<std::int64_t> at{kT0};
  Clock clock() {
    return [this] { return at.load(); };
  }
  void advance(std::int64_t ms) { at += ms; }
};

inline VaultKeys freshKeys() {
  initCrypto();
  return deriveVaultKeys(newMasterKey());
}

// A repository over a real host and database.
struct RepoHost {
  testing::TestHost t;
  testing::ScriptedInvoker faults{t.faults};
  bridge::HostBridge bridge{faults};
  ManualClock time;
  std::unique_ptr<ItemStore> store;
  VaultKeys keys = freshKeys();
  std::unique_ptr<Repository> repo;

  RepoHost() {
    t.boot();
    store = ItemStore::open(bridge.driver());
    repo = std::make_unique<Repository>(*store, bridge.blobs(), keys, time.clock());
  }

  StoreEntry entry(const ItemId& id) {
    std::optional<StoreEntry> found = store->get(id);
    EXPECT_TRUE(found.has_value()) << id;
    return found ? *found : StoreEntry{};
  }
  std::size_t revisions(const ItemId& noteId) { return store->listRevisions(noteId).size(); }
  std::size_t liveItems() {
    std::size_t live = 0;
    for (const IdEntry& row : store->list()) live += row.entry.current.deleted ? 0 : 1;
    return live;
  }
};

// Runs `f`, expecting an error of class `Class` with exactly `message`.
template <class Class, class F>
void expectError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error; expected \"" << message << "\"";
  } catch (const AppError& e) {
    EXPECT_TRUE(typeid(e) == typeid(Class)) << "class " << e.name();
    EXPECT_EQ(std::string(e.what()), message) << e.name();
  }
}

}  // namespace kn::core::repo_test
