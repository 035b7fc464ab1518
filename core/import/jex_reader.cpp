/*
 * Turns a Joplin archive held in memory into a bundle in three passes. The first sorts the tar
 * entries into attachment contents and top-level item files; the second parses each item file and
 * sorts it by its `type_`; the third builds the notes. Notes and tag links wait for the last pass
 * because they may name notebooks or tags that come later in the archive. Trouble with a single
 * item becomes a warning or is passed over, while an error thrown by the tar reader goes to the
 * caller.
 */
#include "core/import/jex_reader.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "core/import/ascii.h"
#include "core/import/import_date.h"
#include "core/import/media_types.h"
#include "core/import/notebook_parents.h"
#include "core/import/path_names.h"
#include "core/import/tar_reader.h"
#include "core/import/utc_time.h"
#include "host/api/utf8.h"
#include "i18n/texts.h"

namespace kn::core {
namespace {

// A key of lower-case letters and underscores, a colon, then a space or the end of the line.
// "parent_id:" and "type_: 1" pass; "Key: x", "id:x" and "r1: x" do not.
bool isMetadataLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || line[i] == '_')) ++i;
  if (i == 0 || i >= line.size() || line[i] != ':') return false;
  return i + 1 == line.size() || line[i + 1] == ' ';
}

// The lines are views, so the text must outlive them. There is at least one line even for empty
// text, and "a\n" gives "a" and an empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (true) {
    const auto nl = text.find('\n', from);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
}

// Joplin writes integers; anything else counts as unset.
std::optional<long long> integerValue(const std::string* text) {
  if (!text) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole value: "1x", an empty value and one too large for the type all
  // count as unset.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool isSet(const std::string* text) { return text && !text->empty(); }

std::optional<std::int64_t> dateValue(const std::string* text) {
  return text ? parseImportDate(std::string_view(*text)) : std::nullopt;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // The length is compared first; otherwise the subtraction would wrap around for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() && asciiLower(text.substr(text.size() - suffix.size())) == asciiLower(suffix);
}

std::string untitled(i18n::Language language) { return i18n::tr(language, "common.untitled"); }

// A note set aside with its key until all notebooks and tags of the archive are known.
struct JexNote {
  std::string key;
  JexItem item;
};

}  // namespace

const std::string* JexItem::value(std::string_view key) const {
  const std::string* found = nullptr;
  // Runs to the end without stopping, so the last of several equal keys wins. The pointer leads
  // into this item's metadata and is good only while that is unchanged.
  for (const auto& [k, v] : metadata)
    if (k == key) found = &v;
  return found;
}

JexItem parseJexItem(std::string_view text) {
  std::string normalised;
  normalised.reserve(text.size());
  // Drops a carriage return only when a newline follows; a lone one stays in the text.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) normalised.push_back(text[i]);
  // Views into `normalised`, which must not change from here on. Empty lines at the end are then
  // removed, so that the metadata block is last.
  std::vector<std::string_view> lines = splitLines(normalised);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Walks up from the end to the first line that is not metadata. For "T", "", "B", "", "id: a",
  // "type_: 1" it stops at 4. If the last line is no metadata, the block is empty and everything
  // is content.
  std::size_t blockStart = lines.size();
  while (blockStart > 0 && isMetadataLine(lines[blockStart - 1])) --blockStart;

  JexItem item;
  for (std::size_t i = blockStart; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto colon = line.find(':');
    // The colon is certain to be there, since only lines accepted by `isMetadataLine` are in the
    // block.
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    item.metadata.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  std::size_t contentEnd = blockStart;
  // Removes the one empty line between body and block, 4 becoming 3 in the example above. Further
  // empty lines belong to the body.
  if (blockStart < lines.size() && contentEnd > 0 && lines[contentEnd - 1].empty()) --contentEnd;
  if (contentEnd > 0) item.title = std::string(lines[0]);
  for (std::size_t i = 2; i < contentEnd; ++i) {
    if (i > 2) item.body += '\n';
    item.body += lines[i];
  }
  return item;
}

ImportBundle readJex(ByteView bytes, i18n::Language language) {
  TarResult tar = readTar(bytes, language);
  ImportBundle bundle;
  bundle.warnings = std::move(tar.warnings);

  // Views, not copies, so `tar` has to stay alive until the resources below have taken their
  // bytes.
  std::map<std::string, ByteView> contents;
  std::vector<std::pair<std::string, ByteView>> itemFiles;
  for (const TarEntry& entry : tar.entries) {
    // Type '0' is a regular file in the tar format; directories and other entries are passed over.
    if (entry.type != '0') continue;
    std::string_view name = entry.name;
    if (name.starts_with("./")) name.remove_prefix(2);
    if (name.starts_with("resources/")) {
      const std::string base = baseName(name);
      // "resources/r1.png" is stored under "r1", the name up to its first dot. A later entry with
      // the same key replaces the earlier one.
      contents.insert_or_assign(base.substr(0, base.find('.')), entry.data);
    } else if (name.ends_with(".md") && name.find('/') == std::string_view::npos) {
      itemFiles.emplace_back(std::string(name), entry.data);
    }
  }

  std::vector<JexNote> notes;
  std::set<std::string> notebookKeys;
  std::set<std::string> tagKeys;
  std::vector<std::pair<std::string, std::string>> links;  // note key, tag key
  for (const auto& [name, data] : itemFiles) {
    const std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());
    JexItem item = parseJexItem(utf8::lossy(raw));
    const std::string* id = item.value("id");
    // An item without an id goes by its file name, "n1.md" becoming "n1".
    const std::string key = isSet(id) ? *id : name.substr(0, name.size() - 3);
    // Comes before the type is looked at, so a deleted item of any type leaves no warning. Its key
    // is not recorded either: notes of a deleted notebook lose their parent, and links to a
    // deleted tag are dropped.
    if (const std::string* deleted = item.value("deleted_time"); isSet(deleted) && *deleted != "0") continue;
    const std::string* type = item.value("type_");
    const std::string typeText = type ? *type : "";
    if (typeText == "1") {
      notes.push_back({key, std::move(item)});
    } else if (typeText == "2") {
      const std::string* parent = item.value("parent_id");
      // The parent is taken as written, since it may not have been read yet; `fixNotebookParents`
      // goes over the list at the end.
      bundle.notebooks.push_back({.key = key,
                                  .parentKey = isSet(parent) ? std::optional(*parent) : std::nullopt,
                                  .title = item.title.empty() ? untitled(language) : item.title});
      notebookKeys.insert(key);
    } else if (typeText == "4") {
      auto content = contents.find(key);
      if (content == contents.end()) {
        bundle.warnings.push_back(i18n::t(language, "import.jexResourceMissing", {{"key", key}}));
        continue;
      }
      std::string extension = item.value("file_extension") ? *item.value("file_extension") : "";
      if (extension.starts_with('.')) extension.erase(0, 1);
      const std::string* filename = item.value("filename");
      std::string resourceName = isSet(filename) ? *filename : !item.title.empty() ? item.title : key;
      // "scan" with extension "pdf" becomes "scan.pdf", while "scan.PDF" stays, as case is
      // ignored. A name that already ends in some short extension is kept too.
      if (!extension.empty() && !endsWithIgnoringCase(resourceName, "." + extension) &&
          !endsWithShortExtension(resourceName))
        resourceName += "." + extension;
      const std::string* mime = item.value("mime");
      const std::string mimeType = isSet(mime) ? *mime : mimeForPath(resourceName);
      // Second chance for a name still without an extension: "photo" of type image/png becomes
      // "photo.png". It follows the choice of the type, which may itself be derived from the name.
      if (!endsWithShortExtension(resourceName)) {
        const std::string typeExtension = extensionForMime(mimeType);
        if (!typeExtension.empty()) resourceName += "." + typeExtension;
      }
      bundle.resources.push_back({.key = key,
                                  .data = Bytes(content->second.begin(), content->second.end()),
                                  .mime = mimeType,
                                  .filename = resourceName});
    } else if (typeText == "5") {
      bundle.tags.push_back({.key = key, .name = item.title});
      tagKeys.insert(key);
    } else if (typeText == "6") {
      const std::string* note = item.value("note_id");
      const std::string* tag = item.value("tag_id");
      if (isSet(note) && isSet(tag)) links.emplace_back(*note, *tag);
    } else {
      // An item with no `type_` at all ends here as well, with an empty type in the text.
      bundle.warnings.push_back(i18n::t(language, "import.jexUnsupportedType", {{"name", name}, {"type", typeText}}));
    }
  }

  // Links are resolved only now, when all tags are known. Those to unknown tags are dropped
  // silently, and a repeated link counts once.
  std::map<std::string, std::vector<std::string>> noteTags;
  for (const auto& [note, tag] : links) {
    if (!tagKeys.contains(tag)) continue;
    std::vector<std::string>& keys = noteTags[note];
    if (std::find(keys.begin(), keys.end(), tag) == keys.end()) keys.push_back(tag);
  }

  std::size_t todos = 0;
  for (JexNote& note : notes) {
    const JexItem& item = note.item;
    std::string body = item.body;
    if (integerValue(item.value("is_todo")) == 1) {
      ++todos;
      // The value is the time of completion, so anything above 0 ticks the box, while 0 or no
      // number leaves it open.
      const auto completed = integerValue(item.value("todo_completed"));
      std::string title(trimXmlSpace(item.title));
      std::string todo =
          std::string(completed && *completed > 0 ? "- [x] " : "- [ ] ") + (title.empty() ? untitled(language) : title);
      // Two tests: the value must be a positive integer, which rules out the 0 of a to-do without
      // a due date, and it must also parse as a date.
      if (const auto due = integerValue(item.value("todo_due")); due && *due > 0)
        if (const auto at = dateValue(item.value("todo_due")))
          todo += "\n" + i18n::t(language, "import.todoDue", {{"date", utcMinuteText(*at) + " UTC"}});
      body = body.empty() ? todo : todo + "\n\n" + body;
    }
    const std::string* parent = item.value("parent_id");
    // A parent that is not among the notebooks read is left out, so the note has no notebook
    // instead of a dangling key.
    BundleNote record{.key = note.key,
                      .title = item.title,
                      .body = std::move(body),
                      .notebookKey = parent && notebookKeys.contains(*parent) ? std::optional(*parent) : std::nullopt};
    if (auto it = noteTags.find(note.key); it != noteTags.end()) record.tagKeys = it->second;
    // The time set by the user goes first; the item's own time steps in when that is missing or
    // cannot be parsed. The update time below follows the same rule.
    record.createdAt = dateValue(item.value("user_created_time"));
    if (!record.createdAt) record.createdAt = dateValue(item.value("created_time"));
    record.updatedAt = dateValue(item.value("user_updated_time"));
    if (!record.updatedAt) record.updatedAt = dateValue(item.value("updated_time"));
    bundle.notes.push_back(std::move(record));
  }
  if (todos > 0)
    bundle.warnings.push_back(i18n::tr(language, "ie.todosImported", {{"count", static_cast<std::int64_t>(todos)}}));
  // Needs the complete list of notebooks, and so its warnings come after those of the items.
  fixNotebookParents(bundle.notebooks, bundle.warnings, language);
  return bundle;
}

}  // namespace kn::core
