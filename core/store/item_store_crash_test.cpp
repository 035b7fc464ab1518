// A writer killed at a random moment: the reopened store must be consistent and hold
// every update whose commit had returned.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

#include "core/store/item_store.h"
#include "core/store/store_test_support.h"

namespace kn::core {
namespace {

using namespace store_test;

constexpr int kNotes = 3;

std::string numbered(std::string_view prefix, int n) {
  std::string text(prefix);
  text.append(std::to_string(n));
  return text;
}

// Cycles through t0 to t4, so update 7 puts t2 on every note. A tag row left from an earlier
// update would show up as a second key in the tag counts.
std::string tagFor(int n) { return numbered("t", n % 5); }

// One update: every note and the kv counter carry `n`, and one revision is added.
void commitUpdate(ItemStore& store, int n) {
  store.transact([&](StoreTransaction& tx) {
    for (int k = 1; k <= kNotes; ++k) {
      Item item = note(k,
                       {.title = numbered("note ", k),
                        .body = numbered("update v", n).append(" ").append(2000, 'x'),
                        .tagIds = {tagFor(n)}},
                       kT0 + n);
      tx.put(item.id, fresh(item));
    }
    tx.addRevision({idFor(1), kT0 + n, note(1)});
    tx.setKv("n", std::to_string(n));
  });
}

[[noreturn]] void runWriter(const host::HostConfig& config, int fd) {
  try {
    host::Host h(config);
    bridge::HostBridge bridge(h.commands());
    bridge.boot();
    auto store = ItemStore::open(bridge.driver());
    for (int n = 1; n < 1000000; ++n) {
      commitUpdate(*store, n);
      // Sent only after the commit has returned, so a number in the pipe proves that its update
      // was committed.
      if (write(fd, &n, sizeof n) != sizeof n) _exit(3);
    }
    // _exit keeps the forked child from running the exit handlers and buffered output it inherited
    // from the test process.
    _exit(0);
  } catch (...) {
    _exit(2);
  }
}

TEST(ItemStoreCrash, KilledWriterLosesNoReturnedCommitAndLeavesAConsistentStore) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int round = 0; round < 3; ++round) {
    testing::TempDir dir;
    const host::HostConfig config = testing::testHostConfig(dir.path());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      runWriter(config, fds[1]);
    }
    // The parent has to drop its own write end, or the draining loop after the kill would never
    // see the end of the pipe.
    close(fds[1]);

    const int target = std::uniform_int_distribution<int>(2, 30)(random);
    int last = 0;
    while (last < target) {
      int n = 0;
      ASSERT_EQ(read(fds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n)) << "writer stopped early";
      last = n;
    }
    // Up to 5 ms more lets the kill land at a different point of an update in each round.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status);
    // The writer may have reported more updates before it died; draining the pipe makes `last` the
    // highest number it sent.
    for (int n = 0; read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);) last = n;
    close(fds[0]);

    host::Host h(config);
    bridge::HostBridge bridge(h.commands());
    bridge.boot();
    auto& db = bridge.driver();
    EXPECT_EQ(std::get<std::string>(db.execute("PRAGMA integrity_check").at(0, 0)), "ok");
    // This FTS5 command fails with an error when the index contradicts itself. It runs before the
    // store is opened, on the state the crash left.
    db.execute("INSERT INTO notes_fts (notes_fts) VALUES ('integrity-check')");
    auto store = ItemStore::open(db);

    const int stored = std::stoi(store->getKv("n").value_or("0"));
    EXPECT_GE(stored, last) << "a returned commit was lost";
    // With last = 12 the store holds 12, or 13 when the kill fell between a commit and its report.
    EXPECT_LE(stored, last + 1) << "at most the commit in flight may have landed";
    for (int k = 1; k <= kNotes; ++k) {
      auto entry = store->get(idFor(k));
      ASSERT_TRUE(entry);
      EXPECT_TRUE(entry->current.body.starts_with(numbered("update v", stored).append(" "))) << k;
      EXPECT_EQ(entry->current.tagIds, std::vector<ItemId>{tagFor(stored)});
    }
    EXPECT_EQ(store->search(numbered("v", stored)).size(), static_cast<std::size_t>(kNotes));
    EXPECT_EQ(store->counts().byTag, (std::map<ItemId, std::int64_t>{{tagFor(stored), kNotes}}));
    // Updates count from 1 and add one revision each, so update 13 leaves 13 of them.
    EXPECT_EQ(store->listRevisions(idFor(1)).size(), static_cast<std::size_t>(stored));
    EXPECT_EQ(std::get<std::int64_t>(db.execute("SELECT count(*) FROM notes_fts").at(0, 0)), kNotes);
  }
}

}  // namespace
}  // namespace kn::core
