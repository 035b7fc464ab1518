#pragma once
// Shared pieces of the store tests: a real host with a scripted invoker between the
// bridge and the host, and small item builders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/item_store.h"
#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::core::store_test {

// The rows of an answer as JSON with every number written as text: a driver is free to
// deliver numbers that way.
inline host::Answer rowsWithTextNumbers(host::Answer answer) {
  const auto* rows = std::get_if<host::SqlRows>(&answer.value);
  if (!rows) return answer;
  host::Json out = host::Json::array();
  for (std::size_t r = 0; r < rows->rowCount(); ++r) {
    host::Json row = host::Json::object();
    for (std::size_t c = 0; c < rows->columns.size(); ++c) {
      const host::SqlValue& v = rows->at(r, c);
      if (auto* i = std::get_if<std::int64_t>(&v))
        row[rows->columns[c]] = std::to_string(*i);
      else if (auto* d = std::get_if<double>(&v))
        row[rows->columns[c]] = std::to_string(*d);
      else if (auto* s = std::get_if<std::string>(&v))
        row[rows->columns[c]] = *s;
      else
        row[rows->columns[c]] = nullptr;
    }
    out.push_back(std::move(row));
  }
  return host::Answer::json(std::move(out));
}

// A booted host; `bridge` goes through the recorder, `raw()` straight to the database.
struct StoreHost {
  testing::TestHost t;
  testing::ScriptedInvoker recorder{t.faults};
  bridge::HostBridge bridge{recorder};

  StoreHost() { t.boot(); }
  DbDriver& driver() { return bridge.driver(); }
  DbDriver& raw() { return t.bridge.driver(); }
  std::int64_t scalar(const std::string& sql, const host::Json& params = host::Json::array()) {
    host::SqlRows rows = raw().execute(sql, params);
    EXPECT_EQ(rows.rowCount(), 1u) << sql;
    return std::get<std::int64_t>(rows.at(0, 0));
  }
};

// The rows in which note_summary and the live notes' `current` disagree, in either
// direction (a stale, missing or extra summary row).
inline std::int64_t summaryMismatches(StoreHost& h) {
  const char* fromItems =
      "SELECT rid, id, json_extract(current, '$.notebookId'), json_extract(current, '$.trashedAt'), "
      "json_extract(current, '$.pinnedAt'), json_extract(current, '$.updatedAt'), "
      "json_extract(current, '$.createdAt'), json_extract(current, '$.title'), "
      "substr(json_extract(current, '$.body'), 1, 200), json_extract(current, '$.tagIds') "
      "FROM items WHERE type = 'note' AND deleted = 0";
  const char* fromSummaries =
      "SELECT rid, id, parent_id, trashed_at, pinned_at, updated_at, created_at, title, preview, tag_ids "
      "FROM note_summary";
  return h.scalar(std::string("SELECT (SELECT count(*) FROM (") + fromItems + " EXCEPT " + fromSummaries +
                  ")) + (SELECT count(*) FROM (" + fromSummaries + " EXCEPT " + fromItems + "))");
}

inline constexpr std::int64_t kT0 = 1700000000000;

inline ItemId idFor(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
  return buf;
}

inline Item note(int n, NoteFields fields = {}, std::int64_t at = kT0) {
  return newNote(std::move(fields), {.id = idFor(n), .now = at + n});
}

inline StoreEntry fresh(Item item) { return StoreEntry{std::move(item), std::nullopt, PendingChange{}}; }

inline void putAll(ItemStore& store, const std::vector<Item>& items) {
  store.transact([&](StoreTransaction& tx) {
    for (const Item& item : items) tx.put(item.id, fresh(item));
  });
}

}  // namespace kn::core::store_test
