#pragma once
// Line-based three-way merge of note bodies (the diff3 method). Pure, safe on any thread.

#include <string>
#include <string_view>

namespace kn::sync {

struct TextMerge {
  std::string body;
  bool conflict = false;  // true: the edits overlap, and `body` is the local text unchanged
};

// Merges the edits that `local` and `remote` made to `base`. Lines end at each line feed;
// a carriage return stays part of its line. Identical edits on both sides merge cleanly.
TextMerge mergeText(std::string_view base, std::string_view local, std::string_view remote);

}  // namespace kn::sync
