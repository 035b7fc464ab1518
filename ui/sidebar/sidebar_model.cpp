/*
 * Holds the sidebar's lines as a flat list and turns a newly built list into row removals, moves,
 * inserts and content changes instead of a reset, so a view can keep its state for the lines that
 * stay. apply() runs these steps in a fixed order: after the removals and the placing, the old and
 * the new list have the same keys at the same rows and can be compared one to one. Keys must
 * therefore be unique. Between updates select() moves the mark, finding rows through index_, which
 * apply() rebuilds last.
 */
#include "ui/sidebar/sidebar_model.h"

#include <algorithm>
#include <unordered_set>

namespace kn::ui {
namespace {

// Marks the longest increasing subsequence of `values`: those lines keep their place
// and only the others move.
std::vector<bool> longestIncreasing(const std::vector<int>& values) {
  // Values {2, 0, 1, 3} end with tails at the indexes 1, 2, 3; following `before` back from 3
  // keeps 0, 1 and 3, so only the line with value 2 moves.
  std::vector<int> tails;  // index into values of the smallest tail of each length
  std::vector<int> before(values.size(), -1);
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    auto at = std::lower_bound(tails.begin(), tails.end(), values[static_cast<std::size_t>(i)],
                               [&](int index, int value) { return values[static_cast<std::size_t>(index)] < value; });
    // The link must be stored now, because a later value may replace the tail it points to.
    if (at != tails.begin()) before[static_cast<std::size_t>(i)] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool> kept(values.size(), false);
  // -1 ends the chain and also covers empty input.
  for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[static_cast<std::size_t>(i)]) {
    kept[static_cast<std::size_t>(i)] = true;
  }
  return kept;
}

}  // namespace

void SidebarModel::apply(std::vector<SideEntry> entries) {
  std::unordered_map<std::string, int> wanted;
  wanted.reserve(entries.size());
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    SideEntry& entry = entries[static_cast<std::size_t>(i)];
    // Set before the comparison below, so that a changed selection counts as changed content. An
    // empty selectedKey_ marks nothing.
    entry.selected = !selectedKey_.empty() && entry.key == selectedKey_;
    wanted.emplace(entry.key, i);
  }
  // Removal has to come first: placeInOrder() looks up each remaining line with at(), which throws
  // for a key that is not wanted.
  removeMissing(wanted);
  placeInOrder(entries);

  // What is left differs in content only: report it in runs.
  for (int first = 0; first < static_cast<int>(entries_.size()); ++first) {
    if (entries_[static_cast<std::size_t>(first)] == entries[static_cast<std::size_t>(first)]) continue;
    int last = first;
    while (last + 1 < static_cast<int>(entries_.size()) &&
           !(entries_[static_cast<std::size_t>(last + 1)] == entries[static_cast<std::size_t>(last + 1)])) {
      ++last;
    }
    for (int i = first; i <= last; ++i) {
      entries_[static_cast<std::size_t>(i)] = std::move(entries[static_cast<std::size_t>(i)]);
    }
    emit dataChanged(index(first), index(last));
    first = last;
  }
  reindex();
}

void SidebarModel::removeMissing(const std::unordered_map<std::string, int>& wanted) {
  // Goes from the end so that an erased run does not shift the rows still to be checked. With rows
  // a x y b and only a and b wanted, rows 1 to 2 go in one step.
  for (int last = static_cast<int>(entries_.size()) - 1; last >= 0; --last) {
    if (wanted.count(entries_[static_cast<std::size_t>(last)].key)) continue;
    int first = last;
    while (first > 0 && !wanted.count(entries_[static_cast<std::size_t>(first - 1)].key)) --first;
    beginRemoveRows({}, first, last);
    entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
    endRemoveRows();
    last = first;
  }
}

void SidebarModel::placeInOrder(std::vector<SideEntry>& wanted) {
  std::unordered_map<std::string, int> target;
  target.reserve(wanted.size());
  for (int i = 0; i < static_cast<int>(wanted.size()); ++i) target.emplace(wanted[static_cast<std::size_t>(i)].key, i);
  std::vector<int> order;
  order.reserve(entries_.size());
  // Each old line's place in the new list; where these numbers already rise, nothing has to move.
  for (const SideEntry& entry : entries_) order.push_back(target.at(entry.key));
  const std::vector<bool> kept = longestIncreasing(order);
  std::unordered_set<std::string> present, moving;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    present.insert(entries_[i].key);
    if (!kept[i]) moving.insert(entries_[i].key);
  }
  // Searches the lines themselves, because index_ is stale while they move.
  auto rowOf = [this](const std::string& key) {
    return static_cast<int>(
        std::find_if(entries_.begin(), entries_.end(), [&](const SideEntry& entry) { return entry.key == key; }) -
        entries_.begin());
  };

  // Each line that moves goes right after the line before it in the new order; taken in
  // that order, the lines placed so far always keep the new order among themselves.
  const std::string* previous = nullptr;
  for (const SideEntry& line : wanted) {
    if (!present.count(line.key)) continue;
    if (moving.count(line.key)) {
      const int from = rowOf(line.key);
      const int to = previous ? rowOf(*previous) + 1 : 0;
      // Qt counts the target row before the line is taken out, so `from` and `from + 1` both mean
      // staying put, and beginMoveRows() refuses them.
      if (to != from && to != from + 1) {
        beginMoveRows({}, from, from, {}, to);
        // Moving row 0 of A B C D to 3 gives B C A D: the line lands before the old row 3.
        if (from < to) {
          std::rotate(entries_.begin() + from, entries_.begin() + from + 1, entries_.begin() + to);
        } else {
          std::rotate(entries_.begin() + to, entries_.begin() + from, entries_.begin() + from + 1);
        }
        endMoveRows();
      }
    }
    // Points into `wanted`, which does not change here, so it stays valid through the rotations.
    previous = &line.key;
  }

  // The lines present now stand in the new order: add the new ones in runs.
  const int count = static_cast<int>(wanted.size());
  for (int i = 0; i < count; ++i) {
    if (present.count(wanted[static_cast<std::size_t>(i)].key)) continue;
    int end = i + 1;
    while (end < count && !present.count(wanted[static_cast<std::size_t>(end)].key)) ++end;
    beginInsertRows({}, i, end - 1);
    // The rows before i are final by now, so an index in `wanted` is also the row to insert at.
    // The lines are copied, as apply() still compares against `wanted` afterwards.
    entries_.insert(entries_.begin() + i, wanted.begin() + i, wanted.begin() + end);
    endInsertRows();
    i = end - 1;
  }
}

// Touches at most two rows. A key that is not shown is remembered, and apply() marks its line once
// it arrives.
void SidebarModel::select(const std::string& key) {
  if (key == selectedKey_) return;
  const int before = indexOf(selectedKey_);
  selectedKey_ = key;
  const int after = indexOf(key);
  for (int row : {before, after}) {
    if (row < 0) continue;
    // The two keys differ, so the old line gets false and the new one true.
    entries_[static_cast<std::size_t>(row)].selected = row == after;
    emit dataChanged(index(row), index(row));
  }
}

void SidebarModel::reindex() {
  index_.clear();
  index_.reserve(entries_.size());
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
    index_.emplace(entries_[static_cast<std::size_t>(i)].key, i);
}

int SidebarModel::indexOf(const std::string& key) const {
  const auto found = index_.find(key);
  return found == index_.end() ? -1 : found->second;
}

const SideEntry* SidebarModel::entryAt(int row) const {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
  return &entries_[static_cast<std::size_t>(row)];
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  // In a flat list only the invalid root index has rows.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, for which entryAt() answers null.
  const SideEntry* entry = entryAt(index.row());
  if (!entry) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return entry->label;
    case Qt::AccessibleDescriptionRole:
      return entry->count;
    case EntryRole:
      return QVariant::fromValue(static_cast<const void*>(entry));
    default:
      return {};
  }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
  const SideEntry* entry = entryAt(index.row());
  // A line that is not choosable gets no flags, so the view can't make it current by key or click.
  return entry && entry->choosable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace kn::ui
