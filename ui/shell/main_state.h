#pragma once
// The state of the main window that its panes share.

#include <string>

namespace kn::ui {

// What the note list shows.
struct Selection {
  enum class Kind { All, Notebook, Tag, Trash };
  Kind kind = Kind::All;
  std::string id{};  // the notebook's or tag's id

  static Selection all() { return {}; }
  static Selection notebook(std::string id) { return {Kind::Notebook, std::move(id)}; }
  static Selection tag(std::string id) { return {Kind::Tag, std::move(id)}; }
  static Selection trash() { return {Kind::Trash, {}}; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// Where the focus goes once a note has opened.
enum class FocusIntent { Auto, None, Body };

// What the note pane offers while a note is open and not trashed.
class NotePaneHandle {
 public:
  virtual ~NotePaneHandle() = default;
  // Inserts `text` into the editor as a block of its own.
  virtual void insertBlock(const std::string& text) = 0;
  virtual bool hasFocus() const = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
};

}  // namespace kn::ui
