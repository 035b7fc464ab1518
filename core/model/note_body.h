#pragma once
// Conventions of note bodies: links to attachments and task-list lines. Pure functions,
// safe on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/item.h"

namespace kn::core {

// The Markdown link a note uses for `resource`: "![label](:/id)" for image/* types, else
// "[label](:/id)"; label = filename (or "file") with [ ] \ escaped by a backslash.
std::string attachmentLink(const Item& resource);
// The ids that follow ":/" in `body` (lower-case ItemId form only), each once, in order of
// first occurrence.
std::vector<ItemId> referencedIds(std::string_view body);

struct TaskLine {
  int line = 0;  // 0-based line number (lines split at '\n')
  bool checked = false;
  std::string text{};  // the rest of the line after the task prefix
};

// The task-list lines of `body` outside fenced code blocks.
std::vector<TaskLine> taskLines(std::string_view body);
// `body` with the mark of task line `line` set to 'x' (true) or ' ' (false), or flipped when
// `value` is empty. Unchanged when `line` is not a task line outside fenced code.
std::string toggleTaskLine(std::string_view body, int line, std::optional<bool> value = {});

}  // namespace kn::core
