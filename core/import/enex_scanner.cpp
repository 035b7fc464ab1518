#include "core/import/enex_scanner.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "bridge/app_error.h"
#include "core/import/ascii.h"
#include "core/import/base64_lenient.h"
#include "core/import/enml_markdown.h"
#include "core/import/import_date.h"
#include "core/import/md5.h"
#include "core/import/media_types.h"
#include "core/import/path_names.h"
#include "core/import/text_decoding.h"
#include "core/import/unicode_case.h"
#include "core/import/utc_time.h"
#include "i18n/texts.h"

namespace kn::core {

namespace {

struct Element {
  std::size_t begin = 0;  // the "<" of the start tag
  std::size_t end = 0;    // just past the end tag
  std::string_view inner;
  bool complete = false;  // false: the start tag or the end tag is missing its end
};

// The first element named `name` at or after `from`. An element without its end never
// has one later either, so callers stop searching at an incomplete element.
std::optional<Element> findElement(std::string_view text, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name);
  for (std::size_t at = text.find(open, from); at != std::string_view::npos; at = text.find(open, at + 1)) {
    const std::size_t after = at + open.size();
    if (after < text.size() && !(isXmlSpace(text[after]) || text[after] == '>' || text[after] == '/')) continue;
    Element element;
    element.begin = at;
    const auto gt = text.find('>', after);
    if (gt == std::string_view::npos) return element;
    if (text[gt - 1] == '/') {
      element.end = gt + 1;
      element.complete = true;
      return element;
    }
    const std::string close = "</" + std::string(name) + ">";
    const auto closeAt = text.find(close, gt + 1);
    if (closeAt == std::string_view::npos) return element;
    element.inner = text.substr(gt + 1, closeAt - gt - 1);
    element.end = closeAt + close.size();
    element.complete = true;
    return element;
  }
  return std::nullopt;
}

std::optional<std::string_view> innerOf(std::string_view text, std::string_view name) {
  const auto element = findElement(text, name, 0);
  if (!element || !element->complete) return std::nullopt;
  return element->inner;
}

// CDATA sections give their contents and nothing else is decoded; otherwise character
// references are.
std::string textOf(std::string_view inner) {
  constexpr std::string_view kOpen = "<![CDATA[";
  if (inner.find(kOpen) == std::string_view::npos) return decodeEntities(inner);
  std::string out;
  std::size_t pos = 0;
  for (auto at = inner.find(kOpen); at != std::string_view::npos; at = inner.find(kOpen, pos)) {
    out += inner.substr(pos, at - pos);
    const auto end = inner.find("]]>", at + kOpen.size());
    out += inner.substr(at + kOpen.size(),
                        end == std::string_view::npos ? std::string_view::npos : end - at - kOpen.size());
    pos = end == std::string_view::npos ? inner.size() : end + 3;
  }
  out += inner.substr(pos);
  return out;
}

// Evernote 10 writes CDATA sections of a note's ENML unescaped into the content's own
// CDATA, which then ends at the first nested end; the content runs to the last end.
std::string contentTextOf(std::string_view inner) {
  constexpr std::string_view kOpen = "<![CDATA[";
  const auto open = inner.find(kOpen);
  if (open != std::string_view::npos) {
    const auto body = open + kOpen.size();
    const auto nested = inner.find(kOpen, body);
    if (nested != std::string_view::npos && nested < inner.find("]]>", body)) {
      const auto end = inner.rfind("]]>");
      return std::string(inner.substr(body, end < body ? std::string_view::npos : end - body));
    }
  }
  return textOf(inner);
}

std::string trimmedTextOf(std::string_view text, std::string_view name) {
  const auto inner = innerOf(text, name);
  return inner ? std::string(trimXmlSpace(textOf(*inner))) : std::string();
}

// Removes every complete element named `name` from `text`, returning their inner texts.
std::vector<std::string> takeAll(std::string& text, std::string_view name) {
  std::vector<std::string> inners;
  std::string rest;
  std::size_t pos = 0;
  while (auto element = findElement(text, name, pos)) {
    if (!element->complete) break;
    rest.append(text, pos, element->begin - pos);
    inners.emplace_back(element->inner);
    pos = element->end;
  }
  if (inners.empty()) return inners;
  rest.append(text, pos);
  text = std::move(rest);
  return inners;
}

// Evernote's own form, YYYYMMDDTHHMMSS with an optional Z, in UTC.
std::optional<std::int64_t> parseEnexDate(std::string_view text) {
  text = trimXmlSpace(text);
  if (text.ends_with('Z')) text.remove_suffix(1);
  if (text.size() != 15 || text[8] != 'T') return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 8 && !isAsciiDigit(text[i])) return std::nullopt;
  }
  return parseImportDate(std::string(text) + "Z");
}

class Scanner {
 public:
  explicit Scanner(i18n::Language language) : language_(language) {}

  EnexScan run(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.find("<en-export") == std::string_view::npos) throw UnsupportedFormatError("Not an ENEX file");
    std::size_t pos = 0;
    int number = 0;
    while (auto note = findElement(text, "note", pos)) {
      if (!note->complete) {
        scan_.warnings.push_back(i18n::t(language_, "import.enexTruncated"));
        break;
      }
      readNoteGuarded(note->inner, ++number);
      pos = note->end;
    }
    return std::move(scan_);
  }

 private:
  void readNoteGuarded(std::string_view inner, int number) {
    const std::size_t resourceCount = scan_.resources.size();
    const std::size_t tagCount = scan_.tags.size();
    warned_.clear();
    number_ = number;
    try {
      scan_.notes.push_back(readNote(inner, number));
    } catch (const std::exception&) {
      // Nothing of a skipped note stays behind but its warnings; what failed (memory,
      // most likely) is no text for the user.
      for (std::size_t i = resourceCount; i < scan_.resources.size(); ++i)
        resourcesByHash_.erase(scan_.resources[i].key);
      for (std::size_t i = tagCount; i < scan_.tags.size(); ++i) tagKeys_.erase(scan_.tags[i].key);
      scan_.resources.resize(resourceCount);
      scan_.tags.resize(tagCount);
      warn(i18n::t(language_, "import.noteUnreadable"));
    }
  }

  void warn(const std::string& text) {
    if (warned_.insert(text).second)
      scan_.warnings.push_back(
          i18n::t(language_, "import.noteWarning", {{"n", std::int64_t{number_}}, {"text", text}}));
  }

  EnexNote readNote(std::string_view inner, int number) {
    std::string rest(inner);
    const std::vector<std::string> resources = takeAll(rest, "resource");
    const std::vector<std::string> contents = takeAll(rest, "content");
    // Tasks hold titles and dates of their own, which are not the note's.
    const std::vector<std::string> tasks = takeAll(rest, "task");

    EnexNote note;
    note.key = "enex-" + std::to_string(number);
    note.title = trimmedTextOf(rest, "title");
    // The title is stored, and an Evernote note without one is "Untitled" in every language.
    if (note.title.empty()) note.title = i18n::tr(i18n::Language::En, "common.untitled");

    EnmlResources noteResources;
    std::vector<EnmlResource> held;  // in the order of the note's resource elements, each once
    for (const std::string& resource : resources) {
      const EnmlResource* added = addResource(resource, noteResources);
      if (added && std::none_of(held.begin(), held.end(), [&](const EnmlResource& r) { return r.key == added->key; }))
        held.push_back(*added);
    }

    std::set<std::string> linked;
    if (!contents.empty()) {
      note.body = enmlToMarkdown(
          contentTextOf(contents.front()), noteResources, [this](const std::string& w) { warn(w); }, language_,
          &linked);
    }
    appendUnlinked(note.body, held, linked);
    appendTasks(note.body, tasks);

    std::size_t pos = 0;
    while (auto tag = findElement(rest, "tag", pos)) {
      if (!tag->complete) break;
      pos = tag->end;
      const std::string name(trimXmlSpace(textOf(tag->inner)));
      if (name.empty()) continue;
      std::string key = lowerCaseText(name);
      if (tagKeys_.insert(key).second) scan_.tags.push_back(EnexTag{key, name});
      if (std::find(note.tagKeys.begin(), note.tagKeys.end(), key) == note.tagKeys.end()) {
        note.tagKeys.push_back(std::move(key));
      }
    }

    note.createdAt = parseEnexDate(trimmedTextOf(rest, "created"));
    note.updatedAt = parseEnexDate(trimmedTextOf(rest, "updated"));
    return note;
  }

  // Real exports hold media whose hash is not the MD5 of the data, so their resources
  // would be stored and shown by no note; they are linked at the end of the note instead.
  void appendUnlinked(std::string& body, const std::vector<EnmlResource>& held, const std::set<std::string>& linked) {
    for (const EnmlResource& resource : held) {
      if (linked.contains(resource.key)) continue;
      body.append(body.empty() ? "" : "\n\n").append(attachmentLink(resource));
      warn(i18n::t(language_, "import.unlinkedAttachment", {{"filename", resource.filename}}));
    }
  }

  // Evernote 10 keeps a note's tasks beside its content, and where the content showed
  // them is not exported; they become task lines in a section at the end of the note.
  void appendTasks(std::string& body, const std::vector<std::string>& tasks) {
    std::string lines;
    for (const std::string& task : tasks) {
      std::string title = trimmedTextOf(task, "title");
      if (title.empty()) title = i18n::tr(language_, "common.untitled");
      std::string text = markdownLiteral(title);
      if (const auto due = parseEnexDate(trimmedTextOf(task, "dueDate")))
        text = i18n::t(language_, "import.taskDue", {{"title", text}, {"date", utcMinuteText(*due) + " UTC"}});
      const bool done = trimmedTextOf(task, "taskStatus") == "completed";
      lines.append(lines.empty() ? "" : "\n").append(done ? "- [x] " : "- [ ] ").append(text);
      if (trimmedTextOf(task, "taskFlag") == "true") warn(i18n::t(language_, "import.taskFlag", {{"title", title}}));
      if (findElement(task, "reminder", 0)) warn(i18n::t(language_, "import.taskReminder", {{"title", title}}));
      if (!trimmedTextOf(task, "recurrence").empty()) warn(i18n::t(language_, "import.taskRepeat", {{"title", title}}));
    }
    if (lines.empty()) return;
    const std::string section = "## " + i18n::t(language_, "import.tasks") + "\n\n" + lines;
    body = body.empty() ? section : body + "\n\n" + section;
  }

  // The resource as the note refers to it, or null when it was skipped.
  const EnmlResource* addResource(std::string_view resource, EnmlResources& noteResources) {
    const auto data = innerOf(resource, "data");
    if (!data) {
      warn(i18n::t(language_, "import.resourceNoData"));
      return nullptr;
    }
    Bytes bytes;
    try {
      bytes = decodeBase64Lenient(*data);
    } catch (const MalformedDataError&) {
      warn(i18n::t(language_, "import.resourceBadBase64"));
      return nullptr;
    }
    const std::string hash = md5Hex(bytes);
    auto known = resourcesByHash_.find(hash);
    if (known == resourcesByHash_.end()) {
      EnmlResource ref{hash, trimmedTextOf(resource, "file-name"), trimmedTextOf(resource, "mime")};
      if (ref.mime.empty()) ref.mime = "application/octet-stream";
      if (ref.filename.empty()) ref.filename = "resource-" + hash.substr(0, 8);
      if (!endsWithShortExtension(ref.filename)) {
        const std::string extension = extensionForMime(ref.mime);
        if (!extension.empty()) ref.filename += "." + extension;
      }
      scan_.resources.push_back(EnexResource{hash, std::move(bytes), ref.mime, ref.filename});
      known = resourcesByHash_.emplace(hash, std::move(ref)).first;
    }
    return &noteResources.emplace(hash, known->second).first->second;
  }

  i18n::Language language_;
  EnexScan scan_;
  std::map<std::string, EnmlResource> resourcesByHash_;
  std::set<std::string> tagKeys_;
  std::set<std::string> warned_;
  int number_ = 0;  // of the note being read
};

}  // namespace

EnexScan scanEnex(std::string_view text, i18n::Language language) { return Scanner(language).run(text); }

}  // namespace kn::core
