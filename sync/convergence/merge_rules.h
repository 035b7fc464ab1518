#pragma once
// The rules a merge of a local and a remote version of one item must obey, written down
// as checks of a merge's outcome: different fields combine, one scalar field changed on
// both sides goes to the larger updatedAt (the remote side on a tie), a deletion loses to
// an edit and wins over an untouched side, tags combine as sets with removals winning,
// bodies combine line by line or the local body stays while the remote one goes into a
// conflict copy. The checks work on the outcome only, so they hold for any correct merge;
// for bodies they assume that a line never occurs twice in the history of one note (the
// convergence generator writes every line as a fresh token).

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/item.h"

namespace kn::sync::convergence {

using core::Item;
using core::ItemType;

inline std::set<std::string> lineSet(const std::string& text) {
  std::set<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.insert(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

inline std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

inline bool contentEqual(Item a, Item b) {
  a.createdAt = a.updatedAt = b.createdAt = b.updatedAt = 0;
  return core::sameItem(a, b);
}

// The substitute base when there is none, or it is a tombstone: every content field empty.
inline Item emptyLike(const Item& item) {
  Item empty;
  empty.id = item.id;
  empty.type = item.type;
  empty.createdAt = item.createdAt;
  empty.updatedAt = item.updatedAt;
  empty.foreign = item.foreign;
  return empty;
}

// A body that combines both sides' line edits: nothing but their lines, every line either
// side added, no line either side removed.
inline bool combinesLines(const std::string& base, const std::string& local, const std::string& remote,
                          const std::string& merged) {
  const auto b = lineSet(base), l = lineSet(local), r = lineSet(remote), m = lineSet(merged);
  std::set<std::string> either = l;
  either.insert(r.begin(), r.end());
  if (!minus(m, either).empty()) return false;
  for (const auto& added : {minus(l, b), minus(r, b)}) {
    if (!minus(added, m).empty()) return false;
  }
  for (const auto& removed : {minus(b, l), minus(b, r)}) {
    for (const std::string& line : removed) {
      if (m.contains(line)) return false;
    }
  }
  return true;
}

// What a body merge must look like.
enum class BodyOutcome {
  Decided,   // one side's body, no copy
  Combined,  // the lines of both sides combined, no copy needed
  Conflict,  // the local body stays, the remote body goes into a copy
};

struct MergeVerdict {
  std::vector<std::string> violations;
  BodyOutcome body = BodyOutcome::Decided;
};

namespace detail {

template <typename T>
T threeWay(const T& local, const T& remote, const T& base, bool localWins) {
  if (local == remote) return local;
  if (local == base) return remote;
  if (remote == base) return local;
  return localWins ? local : remote;
}

inline std::string show(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "null"; }
inline std::string show(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }
inline std::string show(const std::string& v) { return "\"" + v + "\""; }
inline std::string show(std::int64_t v) { return std::to_string(v); }

class Checker {
 public:
  explicit Checker(std::vector<std::string>& out) : out_(out) {}
  template <typename T>
  void field(const char* name, const T& actual, const T& l, const T& r, const T& b, bool localWins) {
    const T want = threeWay(l, r, b, localWins);
    if (!(actual == want)) out_.push_back(std::string(name) + " is " + show(actual) + ", the rules give " + show(want));
  }
  void expect(bool ok, const std::string& what) {
    if (!ok) out_.push_back(what);
  }

 private:
  std::vector<std::string>& out_;
};

}  // namespace detail

// Checks `merged` against the rules for `base` (the version both sides last agreed on,
// null if none), `local` and `remote`. For notes the body outcome tells the caller
// whether a conflict copy must exist; the copy itself is checked by checkConflictCopy.
inline MergeVerdict checkMerge(const Item* base, const Item& local, const Item& remote, const Item& merged) {
  MergeVerdict verdict;
  detail::Checker check(verdict.violations);
  const std::int64_t t = std::max(local.updatedAt, remote.updatedAt);
  const std::int64_t c = std::min(local.createdAt, remote.createdAt);
  Item localStamped = local;
  localStamped.createdAt = c;
  localStamped.updatedAt = t;
  const auto changed = [&](const Item& side) { return base == nullptr || !contentEqual(side, *base); };
  const auto expectWhole = [&](const Item& want, const char* rule) {
    check.expect(core::sameItem(merged, want), std::string(rule) + ": got " + core::canonicalItemJson(merged) +
                                                   ", want " + core::canonicalItemJson(want));
  };

  if (local.type != remote.type) {
    expectWhole(remote, "types differ, the remote item replaces the local one");
    return verdict;
  }
  if (local.deleted && remote.deleted) {
    expectWhole(remote, "both deleted");
    return verdict;
  }
  if (local.deleted) {
    if (changed(remote)) {
      expectWhole(remote, "a remote edit revives an item deleted locally");
    } else {
      expectWhole(localStamped, "a local deletion stands against an untouched remote side");
    }
    return verdict;
  }
  if (remote.deleted) {
    if (changed(local)) {
      expectWhole(localStamped, "a local edit revives an item deleted remotely");
    } else {
      expectWhole(remote, "a remote deletion stands against an untouched local side");
    }
    return verdict;
  }

  const Item b = base != nullptr && !base->deleted ? *base : emptyLike(local);
  const bool localWins = local.updatedAt > remote.updatedAt;
  check.expect(merged.id == local.id && merged.type == local.type && !merged.deleted, "identity of the merged item");
  check.expect(merged.createdAt == c, "createdAt is not the earlier of both");
  check.expect(merged.updatedAt == t, "updatedAt is not the later of both");
  switch (local.type) {
    case ItemType::Note:
      check.field("notebookId", merged.notebookId, local.notebookId, remote.notebookId, b.notebookId, localWins);
      check.field("title", merged.title, local.title, remote.title, b.title, localWins);
      break;
    case ItemType::Notebook:
      check.field("parentId", merged.parentId, local.parentId, remote.parentId, b.parentId, localWins);
      check.field("title", merged.title, local.title, remote.title, b.title, localWins);
      break;
    case ItemType::Tag:
      check.field("name", merged.name, local.name, remote.name, b.name, localWins);
      break;
    case ItemType::Resource:
      check.field("blobId", merged.blobId, local.blobId, remote.blobId, b.blobId, localWins);
      check.field("mime", merged.mime, local.mime, remote.mime, b.mime, localWins);
      check.field("size", merged.size, local.size, remote.size, b.size, localWins);
      check.field("filename", merged.filename, local.filename, remote.filename, b.filename, localWins);
      break;
  }
  std::set<std::string> foreignKeys;
  for (const Item* side : {&local, &remote}) {
    for (auto it = side->foreign.begin(); it != side->foreign.end(); ++it) foreignKeys.insert(it.key());
  }
  for (const std::string& key : foreignKeys) {
    const auto text = [&](const Item& item) -> std::optional<std::string> {
      const auto found = item.foreign.find(key);
      return found == item.foreign.end() ? std::nullopt : std::optional(found->dump());
    };
    check.field(("foreign " + key).c_str(), text(merged), text(local), text(remote), text(b), localWins);
  }
  if (local.type == ItemType::Note || local.type == ItemType::Notebook) {
    using Pair = std::pair<std::optional<std::int64_t>, std::optional<std::string>>;
    const auto pair = [](const Item& item) { return Pair{item.trashedAt, item.trashId}; };
    const Pair want = detail::threeWay(pair(local), pair(remote), pair(b), localWins);
    check.expect(pair(merged) == want, "the trash pair (trashedAt " + detail::show(merged.trashedAt) +
                                           ") is not the one side's pair the rules pick");
  }
  if (local.type != ItemType::Note) return verdict;
  check.field("pinnedAt", merged.pinnedAt, local.pinnedAt, remote.pinnedAt, b.pinnedAt, localWins);

  std::set<std::string> tags(b.tagIds.begin(), b.tagIds.end());
  for (const auto* side : {&local.tagIds, &remote.tagIds}) tags.insert(side->begin(), side->end());
  for (const auto* side : {&local.tagIds, &remote.tagIds}) {
    for (const std::string& id : b.tagIds) {
      if (std::find(side->begin(), side->end(), id) == side->end()) tags.erase(id);
    }
  }
  check.expect(merged.tagIds == std::vector<std::string>(tags.begin(), tags.end()), "tagIds are not the set merge");

  const std::string &lb = local.body, &rb = remote.body, &bb = b.body;
  if (lb == rb || bb == lb || bb == rb) {
    check.field("body", merged.body, lb, rb, bb, true);
    return verdict;
  }
  if (combinesLines(bb, lb, rb, merged.body)) {
    verdict.body = BodyOutcome::Combined;
  } else {
    verdict.body = BodyOutcome::Conflict;
    check.expect(merged.body == lb, "overlapping body edits must keep the local body");
  }
  return verdict;
}

// A conflict copy made for (`remote`, `merged`) holds the remote text as a new note.
inline std::vector<std::string> checkConflictCopy(const Item& copy, const Item& local, const Item& remote,
                                                  const Item& merged, const std::string& suffix) {
  std::vector<std::string> violations;
  detail::Checker check(violations);
  check.expect(copy.id != local.id && copy.type == ItemType::Note && !copy.deleted, "the copy is a new live note");
  check.expect(copy.createdAt == remote.updatedAt && copy.updatedAt == remote.updatedAt,
               "the copy's times are the remote updatedAt");
  check.expect(copy.notebookId == merged.notebookId, "the copy lies in the merged notebook");
  check.expect(copy.title == remote.title + suffix, "the copy's title is the remote title with the suffix");
  check.expect(copy.body == remote.body && copy.tagIds == remote.tagIds, "the copy holds the remote body and tags");
  check.expect(!copy.trashedAt && !copy.trashId && !copy.pinnedAt && copy.foreign.empty(),
               "the copy has no trash, pin or foreign fields");
  return violations;
}

}  // namespace kn::sync::convergence
