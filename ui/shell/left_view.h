#pragma once
// What the window showed when the user left it: the selected list, the open note and its
// mode, and the collapsed notebooks. Kept in the item store's kv, so erasing the vault
// or signing out takes it along. Plain code: read and written off the GUI thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/repo/repository.h"
#include "core/store/item_store.h"
#include "ui/shell/main_state.h"

namespace kn::ui {

inline constexpr std::string_view kLeftViewKey = "ui.leftView";

struct LeftView {
  Selection selection;
  std::optional<std::string> noteId;
  bool preview = false;
  std::vector<std::string> collapsed;  // notebook ids

  friend bool operator==(const LeftView&, const LeftView&) = default;
};

std::string encodeLeftView(const LeftView& view);
// Anything unreadable reads as the start-up default.
LeftView decodeLeftView(std::string_view text);

// The view kept, without what no longer exists: a missing (or trashed) notebook, tag or
// note falls back to All notes with no note open; collapsed ids of notebooks gone are
// dropped.
LeftView readLeftView(core::Repository& repo, core::ItemStore& store);
void writeLeftView(core::ItemStore& store, const LeftView& view);

}  // namespace kn::ui
