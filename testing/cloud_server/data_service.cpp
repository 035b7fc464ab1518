/*
 * Implements sync for one account per call: pulling and pushing items, reading replaced versions,
 * and storing blobs, all metered against monthly traffic. A push gives each accepted change the
 * account's next sequence number, and a pull returns the items numbered above the client's cursor.
 * Both meet in the `seq` column of `items`, which holds just the latest number of each item.
 * Transfers check the meter first and add their bytes afterwards. Times come from the clock passed
 * in, so month ends and history expiry follow it.
 */
#include "testing/cloud_server/data_service.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "testing/cloud_server/cloud_refusal.h"
#include "testing/cloud_server/request_fields.h"

namespace kn::testing {
namespace {

constexpr std::int64_t dayMs = 24 * 60 * 60 * 1000;

// Works in UTC: any time in January 2026, such as 1767225600000, gives 1769904000000, the start of
// 1 February.
std::int64_t nextMonthStartMs(std::int64_t nowMs) {
  using namespace std::chrono;
  const year_month_day today(floor<days>(sys_time<milliseconds>(milliseconds(nowMs))));
  // Adding a month to a year_month carries into the next year, so December 2026 becomes January
  // 2027.
  const year_month next = year_month(today.year(), today.month()) + months(1);
  return duration_cast<milliseconds>(sys_days(next / 1).time_since_epoch()).count();
}

// At most 18 digits fit in 64 bits, so std::stoll cannot overflow on accepted text. Signs, spaces
// and empty text are refused.
bool isDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkBlobId(const std::string& blobId) {
  if (!isBlobId(blobId)) throw CloudRefusal(400, "bad_blob_id", "bad blob id");
}

}  // namespace

// Keeps a reference to the storage's database, so the storage must outlive this object; the limits
// are copied.
DataService::DataService(CloudStorage& storage, const CloudLimits& limits, CloudClock clock)
    : db_(storage.db()), limits_(limits), clock_(std::move(clock)) {}

// Reads the meter and starts a new month when the old one is over; no timer does this. `accountId`
// must name an existing account, as the result of step() is not looked at.
DataService::Traffic DataService::traffic(std::int64_t accountId) {
  auto row = db_.query("SELECT traffic_used, traffic_reset_at FROM accounts WHERE id = ?", accountId);
  row.step();
  Traffic traffic{row.integer(0), row.integer(1)};
  const std::int64_t now = clock_();
  // A new account has a reset time of 0, so its first call sets the real one. A time equal to
  // `resetAt` already belongs to the new month.
  if (now >= traffic.resetAt) {
    traffic = {0, nextMonthStartMs(now)};
    db_.query("UPDATE accounts SET traffic_used = 0, traffic_reset_at = ? WHERE id = ?", traffic.resetAt, accountId)
        .run();
  }
  return traffic;
}

// Looks only at bytes already counted, not at the size of the coming transfer, so one request can
// carry the meter past a limit and the next is refused.
void DataService::checkTraffic(std::int64_t accountId, bool blobTransfer) {
  const Traffic used = traffic(accountId);
  if (used.used >= limits_.hardTrafficBytesPerMonth) {
    // Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2. The floor of 1
    // covers a clock that has reached the reset since `traffic` read it.
    const std::int64_t retryAfterSec = std::max<std::int64_t>(1, (used.resetAt - clock_() + 999) / 1000);
    throw CloudRefusal(429, "traffic_limit", "traffic limit reached",
                       {{"reason", "traffic_hard"}, {"resetAt", used.resetAt}, {"retryAfterSec", retryAfterSec}});
  }
  if (blobTransfer && used.used >= limits_.maxTrafficBytesPerMonth) {
    throw CloudRefusal(403, "traffic_limit", "monthly traffic limit reached",
                       {{"reason", "traffic"}, {"resetAt", used.resetAt}});
  }
}

void DataService::addTraffic(std::int64_t accountId, std::int64_t bytes) {
  // Called for its reset: without it, bytes added after a month's end would land on the old total
  // and be wiped by the next reset.
  traffic(accountId);
  db_.query("UPDATE accounts SET traffic_used = traffic_used + ? WHERE id = ?", bytes, accountId).run();
}

std::int64_t DataService::changeSeq(std::int64_t accountId) {
  auto row = db_.query("SELECT change_seq FROM accounts WHERE id = ?", accountId);
  row.step();
  return row.integer(0);
}

nlohmann::json DataService::pull(std::int64_t accountId, const nlohmann::json& body) {
  checkTraffic(accountId, false);
  // The account's own number is the cursor of a last page, even when no item was returned.
  const std::int64_t seq = changeSeq(accountId);
  // Sequence numbers start at 1, so 0 selects all items.
  std::int64_t after = 0;
  if (const std::optional<std::string> cursor = optionalString(body, "cursor")) {
    if (!isDecimal(*cursor)) throw CloudRefusal(400, "bad_cursor", "bad cursor");
    after = std::stoll(*cursor);
  }
  const std::int64_t limit = requireInteger(body, "limit");
  if (limit < 1 || limit > maxPullLimit) throw badRequest("limit must be 1 to 500");
  nlohmann::json items = nlohmann::json::array();
  std::int64_t lastSeq = after;
  std::int64_t bytes = 0;
  bool hasMore = false;
  auto rows = db_.query("SELECT item_id, rev, blob, seq FROM items WHERE account_id = ? AND seq > ? ORDER BY seq",
                        accountId, after);
  while (rows.step()) {
    // The row after a full page is fetched only to learn that it exists. With limit 2 and items at
    // 4, 7 and 9, the answer holds 4 and 7, cursor "7" and hasMore true; the next pull starts at
    // 9.
    if (static_cast<std::int64_t>(items.size()) == limit) {
      hasMore = true;
      break;
    }
    items.push_back({{"id", rows.text(0)}, {"rev", rows.integer(1)}, {"blob", rows.text(2)}});
    // Only blob text is metered, not ids or JSON around it.
    bytes += static_cast<std::int64_t>(items.back()["blob"].get_ref<const std::string&>().size());
    lastSeq = rows.integer(3);
  }
  addTraffic(accountId, bytes);
  return {{"items", items}, {"cursor", std::to_string(hasMore ? lastSeq : seq)}, {"hasMore", hasMore}};
}

// Checks the whole batch before writing, so one malformed change refuses all of them with nothing
// stored. A conflict is a result, not an error, and does not stop the changes after it. An empty
// list gives empty results.
nlohmann::json DataService::push(std::int64_t accountId, const nlohmann::json& body) {
  checkTraffic(accountId, false);
  const nlohmann::json& changes = requireArray(body, "changes");
  if (changes.size() > maxPushChanges) throw CloudRefusal(400, "too_many_changes", "too many changes");
  std::int64_t bytes = 0;
  for (const nlohmann::json& change : changes) {
    if (!change.is_object()) throw badRequest("a change must be an object");
    if (!isItemId(requireString(change, "id"))) throw badRequest("bad item id");
    if (requireInteger(change, "baseRev") < 0) throw badRequest("baseRev must not be negative");
    if (requireString(change, "changeId").empty()) throw badRequest("changeId must not be empty");
    const std::string blob = requireString(change, "blob");
    if (blob.empty()) throw badRequest("blob must not be empty");
    if (blob.size() > maxItemBlobChars) throw CloudRefusal(413, "payload_too_large", "item too large");
    // Counts each blob received, including those that end as conflicts or repeats.
    bytes += static_cast<std::int64_t>(blob.size());
  }
  return db_.transaction([&] {
    nlohmann::json results = nlohmann::json::array();
    // Applied in list order: a later change to the same item sees the revision an earlier one
    // made.
    for (const nlohmann::json& change : changes) results.push_back(applyChange(accountId, change));
    addTraffic(accountId, bytes);
    return nlohmann::json{{"results", results}};
  });
}

// Relies on `push` for checked fields and for the surrounding transaction.
nlohmann::json DataService::applyChange(std::int64_t accountId, const nlohmann::json& change) {
  const std::string id = change["id"];
  const std::string changeId = change["changeId"];
  const std::int64_t baseRev = change["baseRev"];
  // Must come before the revision check: a retry of an accepted change carries the old base and
  // would otherwise be answered as a conflict.
  auto seen = db_.query("SELECT rev FROM item_changes WHERE account_id = ? AND item_id = ? AND change_id = ?",
                        accountId, id, changeId);
  if (seen.step()) return {{"id", id}, {"status", "accepted"}, {"rev", seen.integer(0)}};
  std::optional<std::pair<std::int64_t, std::string>> current;
  if (auto row = db_.query("SELECT rev, blob FROM items WHERE account_id = ? AND item_id = ?", accountId, id);
      row.step()) {
    current.emplace(row.integer(0), row.text(1));
  }
  // Any difference is a conflict, a higher base included. Nothing is recorded, so the same change
  // id can be sent again with a new base.
  if (current && current->first != baseRev) {
    return {{"id", id}, {"status", "conflict"}, {"current", {{"rev", current->first}, {"blob", current->second}}}};
  }
  // An item this server never held has no version to answer a conflict with: a change
  // based on some older revision creates it one above that base.
  const std::int64_t rev = (current ? current->first : baseRev) + 1;
  // The old version is saved before its row is overwritten. With revision 3 stored and base 3,
  // history gets 3 and the item becomes 4; with no item stored, base 0 creates revision 1.
  if (current) {
    db_.query("INSERT OR REPLACE INTO history(account_id, item_id, rev, replaced_at, blob) VALUES(?, ?, ?, ?, ?)",
              accountId, id, current->first, clock_(), current->second)
        .run();
  }
  // The item moves to the newest number, so a client whose cursor was already past its old one
  // receives it again.
  const std::int64_t seq = changeSeq(accountId) + 1;
  db_.query("UPDATE accounts SET change_seq = ? WHERE id = ?", seq, accountId).run();
  db_.query("INSERT OR REPLACE INTO items(account_id, item_id, rev, blob, seq) VALUES(?, ?, ?, ?, ?)", accountId, id,
            rev, change["blob"].get<std::string>(), seq)
      .run();
  db_.query("INSERT INTO item_changes(account_id, item_id, change_id, rev) VALUES(?, ?, ?, ?)", accountId, id, changeId,
            rev)
      .run();
  return {{"id", id}, {"status", "accepted"}, {"rev", rev}};
}

nlohmann::json DataService::history(std::int64_t accountId, const std::string& itemId) {
  if (!isItemId(itemId)) throw badRequest("bad item id");
  const std::int64_t since = clock_() - limits_.historyDays * dayMs;
  // Expired versions are removed here, for the whole account and not just this item. One replaced
  // exactly at the cutoff stays.
  db_.query("DELETE FROM history WHERE account_id = ? AND replaced_at < ?", accountId, since).run();
  nlohmann::json versions = nlohmann::json::array();
  auto rows =
      db_.query("SELECT rev, replaced_at, blob FROM history WHERE account_id = ? AND item_id = ? ORDER BY rev DESC",
                accountId, itemId);
  while (rows.step()) {
    versions.push_back({{"rev", rows.integer(0)}, {"replacedAt", rows.integer(1)}, {"blob", rows.text(2)}});
  }
  return {{"versions", versions}};
}

void DataService::putBlob(std::int64_t accountId, const std::string& blobId, std::span<const std::uint8_t> bytes) {
  checkBlobId(blobId);
  checkTraffic(accountId, true);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (size == 0) throw badRequest("empty blob");
  if (size > maxBlobBytes) throw CloudRefusal(413, "too_large", "blob too large");
  // The second sum is the size already stored under this id. Replacing a blob frees that much: 100
  // bytes in total, 30 of them old, and 50 new make 120. Reaching the limit exactly is allowed.
  auto totals = db_.query(
      "SELECT coalesce(sum(length(bytes)), 0), coalesce(sum(CASE WHEN blob_id = ? THEN length(bytes) END), 0) "
      "FROM blobs WHERE account_id = ?",
      blobId, accountId);
  totals.step();
  if (totals.integer(0) - totals.integer(1) + size > limits_.maxBlobBytesTotal) {
    throw CloudRefusal(413, "quota_exceeded", "attachment storage is full");
  }
  db_.transaction([&] {
    db_.query("INSERT OR REPLACE INTO blobs(account_id, blob_id, bytes) VALUES(?, ?, ?)", accountId, blobId, bytes)
        .run();
    addTraffic(accountId, size);
  });
}

std::vector<std::uint8_t> DataService::getBlob(std::int64_t accountId, const std::string& blobId) {
  checkBlobId(blobId);
  checkTraffic(accountId, true);
  auto row = db_.query("SELECT bytes FROM blobs WHERE account_id = ? AND blob_id = ?", accountId, blobId);
  // Thrown before addTraffic, so asking for an absent blob costs no traffic.
  if (!row.step()) throw CloudRefusal(404, "not_found", "no such blob");
  std::vector<std::uint8_t> bytes = row.bytes(0);
  addTraffic(accountId, static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

void DataService::deleteBlob(std::int64_t accountId, const std::string& blobId, const std::string& ifSeq) {
  checkBlobId(blobId);
  checkTraffic(accountId, false);
  if (!isDecimal(ifSeq)) throw badRequest("ifSeq must be a decimal number");
  // Equal numbers pass: at sequence 12, an ifSeq of "12" deletes and "11" is refused.
  if (changeSeq(accountId) > std::stoll(ifSeq)) {
    throw CloudRefusal(409, "seq_changed", "the change sequence has moved past ifSeq");
  }
  db_.query("DELETE FROM blobs WHERE account_id = ? AND blob_id = ?", accountId, blobId).run();
  // changes() reports the latest write on the connection, so no other write may come between the
  // DELETE and this check.
  if (db_.changes() == 0) throw CloudRefusal(404, "not_found", "no such blob");
}

nlohmann::json DataService::usage(std::int64_t accountId) {
  const Traffic used = traffic(accountId);
  // sum() over no rows is NULL, which coalesce turns into 0 for an account without blobs.
  auto blobs = db_.query("SELECT coalesce(sum(length(bytes)), 0), count(*) FROM blobs WHERE account_id = ?", accountId);
  blobs.step();
  return {{"traffic", {{"used", used.used}, {"resetAt", used.resetAt}}},
          {"blobBytes", blobs.integer(0)},
          {"blobCount", blobs.integer(1)}};
}

}  // namespace kn::testing
