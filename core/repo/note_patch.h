#pragma once
// A change to some fields of a note, as the editor and the repository exchange it.
// Plain value; safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/item.h"

namespace kn::core {

struct NotePatch {
  std::optional<std::string> title{};
  std::optional<std::string> body{};
  std::optional<std::optional<ItemId>> notebookId{};      // {} inside: no notebook
  std::optional<std::vector<ItemId>> tagIds{};            // any order, duplicates allowed
  std::optional<std::optional<std::int64_t>> pinnedAt{};  // {} inside: unpinned

  bool empty() const;
  // The fields given, in item field names; a cleared pinnedAt or notebookId is null.
  nlohmann::ordered_json toJson() const;
  // True when every given field equals the note's (tagIds compared as sets).
  bool matches(const Item& note) const;
  // The fields of `later` overwrite these.
  void merge(const NotePatch& later);
  // Drops every field that `saved` gives.
  void removeFields(const NotePatch& saved);
};

// Sorted and free of duplicates, as a note holds them.
std::vector<ItemId> normalisedTagIds(std::vector<ItemId> ids);

}  // namespace kn::core
