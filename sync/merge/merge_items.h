#pragma once
// Three-way merge of two versions of one item against the version both sides last agreed
// on. Deterministic: every device that meets the same three versions gets the same result,
// and the same conflict copy id. Pure apart from calling `copyId`; safe on any thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/item.h"

namespace kn::sync {

struct MergeOptions {
  // Gives the id of a conflict copy; called at most once, and only when a copy is made.
  // The engine passes conflictCopyId(local, remote).
  std::function<core::ItemId()> copyId;
  // Appended to the title of a conflict copy; none: " (конфликт)".
  std::optional<std::string> conflictSuffix;
};

struct MergeResult {
  core::Item merged;                       // the new local version
  std::optional<core::Item> conflictCopy;  // a new note holding the remote body, or none
};

// `base` is the version last acknowledged by the server, null when there is none; `local`
// carries the unacknowledged change; `remote` is the version just received. Edits to
// different fields combine, the same scalar field goes to the newer side (remote on equal
// updatedAt), bodies merge line by line; overlapping body edits keep the local body and
// put the remote one into the conflict copy.
MergeResult mergeItems(const core::Item* base, const core::Item& local, const core::Item& remote,
                       const MergeOptions& options);

// B's ids, plus those either side added, minus those either side removed; sorted by UTF-16
// code units.
std::vector<core::ItemId> mergeTagIds(const std::vector<core::ItemId>& base, const std::vector<core::ItemId>& local,
                                      const std::vector<core::ItemId>& remote);

// The base used when there is no live one: `item` with its foreign fields, live, and every
// content field empty.
core::Item emptyItemLike(const core::Item& item);

}  // namespace kn::sync
