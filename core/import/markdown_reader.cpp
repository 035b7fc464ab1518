/*
 * Turns a set of Markdown files or a zip archive into one import bundle of notebooks, notes, tags
 * and resources. Both entry functions wrap their input as files with loaders and hand them to one
 * reader, which parts notes from candidate attachments and indexes the attachments by path and by
 * name. It then takes the notes in path order: decode, split off the header, mask code, rewrite
 * links, collect tags. A file becomes a resource only when a link first resolves to it, so
 * unlinked files are left out. Unreadable entries and missing targets become warnings, while an
 * archive that cannot be opened throws.
 */
#include "core/import/markdown_reader.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "bridge/app_error.h"
#include "core/import/ascii.h"
#include "core/import/legacy_text.h"
#include "core/import/markdown_front_matter.h"
#include "core/import/markdown_scan.h"
#include "core/import/media_types.h"
#include "core/import/path_names.h"
#include "core/import/text_decoding.h"
#include "core/import/unicode_case.h"
#include "core/import/unicode_nfc.h"
#include "core/import/zip_archive.h"
#include "core/model/item.h"
#include "host/api/utf8.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::core {
namespace {

bool isMarkdownPath(std::string_view path) {
  const std::string lower = asciiLower(path);
  return lower.ends_with(".md") || lower.ends_with(".markdown");
}

// Expects the extension in lower case and without its dot.
bool isMarkdownExtension(std::string_view extension) { return extension == "md" || extension == "markdown"; }

// Gives every path one form, with forward slashes and no leading "./" or "/": ".\notes\a.md"
// becomes "notes/a.md". A leading "../" is kept.
std::string normalisePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  std::size_t from = 0;
  while (true) {
    // The offset moves only past text that matched, so it never exceeds the length, where compare
    // would throw.
    if (path.compare(from, 2, "./") == 0) {
      from += 2;
    } else if (path.compare(from, 1, "/") == 0) {
      from += 1;
    } else {
      break;
    }
  }
  return path.substr(from);
}

// The folder names count at any depth, so "a/.git/x.md" is ignored; the two file patterns are
// tested on the last part only. Case matters in both.
bool isIgnored(std::string_view path) {
  std::size_t from = 0;
  while (true) {
    const auto slash = path.find('/', from);
    const std::string_view part =
        path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part == ".obsidian" || part == ".trash" || part == "__MACOSX" || part == ".git") return true;
    if (slash == std::string_view::npos) return part == ".DS_Store" || part.starts_with("._");
    from = slash + 1;
  }
}

// "a/b/c.md" gives "a/b", and a file at the top gives an empty folder. The result points into the
// argument and must not outlive it.
std::string_view folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool beginsWithScheme(std::string_view target) {
  if (target.empty() || !isAsciiAlpha(target[0])) return false;
  for (std::size_t i = 1; i < target.size(); ++i) {
    const char c = target[i];
    if (c == ':') return true;
    if (!(isAsciiAlnum(c) || c == '+' || c == '.' || c == '-')) return false;
  }
  return false;
}

// True for "300" and "300x200", which give a display size in place of a label; "300x" and "x200"
// are ordinary labels.
bool isSizeAlias(std::string_view alias) {
  std::size_t i = 0;
  while (i < alias.size() && isAsciiDigit(alias[i])) ++i;
  if (i == 0) return false;
  if (i == alias.size()) return true;
  if (alias[i] != 'x') return false;
  const std::size_t from = ++i;
  while (i < alias.size() && isAsciiDigit(alias[i])) ++i;
  return i > from && i == alias.size();
}

// With none of the stop characters present, find_first_of gives npos and the whole text is
// returned.
std::string_view cutAt(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

// `target` taken relative to `folder`: "." skipped, ".." up, a leading "/" from the top.
std::optional<std::string> relativePath(std::string_view folder, std::string_view target) {
  // Works as a stack of path parts: from "notes/day", the target "../img/p.png" pops "day" and
  // gives "notes/img/p.png".
  std::vector<std::string_view> parts;
  auto push = [&](std::string_view text) {
    std::size_t from = 0;
    while (from <= text.size()) {
      const auto slash = text.find('/', from);
      const std::string_view part =
          text.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
      if (part == "..") {
        // A ".." above the top of the vault names nothing in it, so the whole path is given up.
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
    return true;
  };
  if (!target.starts_with('/') && !push(folder)) return std::nullopt;
  if (!push(target)) return std::nullopt;
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// What a link needs to know about a stored file. The key is the file's path in the vault, and ties
// the link to its resource in the bundle; the type is judged from the path, not from the bytes.
struct Attachment {
  std::string key;
  std::string filename;
  std::string mime;
  bool image() const { return mime.starts_with("image/"); }
};

// A file of the vault whose bytes are read only when they are used, once at most; none
// when they cannot be (the loader reports why). An attachment of an archive is inflated
// only when the import stores it: `defer` checks that it is whole (reporting why not)
// and answers how to inflate its `size` bytes then, without the archive.
struct SourceFile {
  std::string path;
  std::function<std::optional<Bytes>()> load;
  // Left empty for files already in memory, which go through the loader instead.
  std::function<std::optional<std::function<Bytes()>>()> defer{};
  std::int64_t size = 0;
};

// Does one import and is then used up. The constructor sorts the entries and builds the indexes
// that link resolution needs; read() then fills the bundle note by note and moves it out. Loaders
// are cleared as they are used, so read() must be called once only.
class VaultReader {
  // Several notes may share a path, but each has its own key. The path gives the folder, the title
  // and the base for relative links.
  struct NoteFile {
    std::string path;
    std::string key;
    std::function<std::optional<Bytes>()> load;
  };

 public:
  VaultReader(std::vector<SourceFile> entries, i18n::Language language, RepeatedPaths repeated) : language_(language) {
    std::map<std::string, std::size_t> notesByPath;
    for (SourceFile& entry : entries) {
      // Names written on macOS arrive decomposed; links typed elsewhere are composed.
      std::string path = nfcText(normalisePath(std::move(entry.path)));
      // Entries that end in a slash are folders; notebooks come from the paths of the notes
      // instead.
      if (path.empty() || path.ends_with('/') || isIgnored(path)) continue;
      if (!isMarkdownPath(path)) {
        // Of two attachments with the same path the later wins, whichever mode was asked for. The
        // entry's own path has been moved from by now, so the map key is the one to use.
        files_.insert_or_assign(std::move(path), std::move(entry));
        continue;
      }
      // Holds positions rather than pointers, as the vector may move its elements while it grows.
      // The positions are valid only until the sort below.
      const auto [it, first] = notesByPath.try_emplace(path, notes_.size());
      if (first) {
        notes_.push_back({.path = path, .key = path, .load = std::move(entry.load)});
      } else if (repeated == RepeatedPaths::Replace) {
        // The later entry supplies the bytes, while the note keeps its key.
        notes_[it->second].load = std::move(entry.load);
      } else {
        // "#" never ends a Markdown path, so these keys meet no other note's.
        notes_.push_back(
            {.path = path, .key = path + "#" + std::to_string(++repeats_[path] + 1), .load = std::move(entry.load)});
      }
    }
    // Stable, so notes that share a path keep the order in which they arrived.
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const NoteFile& a, const NoteFile& b) { return utf8::compareUtf16(a.path, b.path) < 0; });
    // The map orders paths by bytes, which differs from UTF-16 order for some characters, so they
    // are sorted again. The order matters: it decides which file is found first by name.
    std::vector<std::string> sorted;
    for (const auto& [path, data] : files_) sorted.push_back(path);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return utf8::compareUtf16(a, b) < 0; });
    for (const std::string& path : sorted) {
      // When paths differ only in case the last one stays: of "A.png" and "a.png", "a.png" is
      // kept. The exact spelling is looked up before this index, so both remain reachable.
      byLowerPath_.insert_or_assign(lowerCaseText(path), path);
      byLowerBase_[lowerCaseText(baseName(path))].push_back(path);
    }
  }

  ImportBundle read() {
    for (NoteFile& note : notes_) readNote(note);
    return std::move(bundle_);
  }

 private:
  // The target must already be composed and normalised like the stored paths. The exact spelling
  // goes first, so that files differing only in case are told apart.
  std::optional<std::string> resolveExact(const std::string& target) const {
    if (files_.contains(target)) return target;
    if (auto it = byLowerPath_.find(lowerCaseText(target)); it != byLowerPath_.end()) return it->second;
    return std::nullopt;
  }

  // Obsidian finds a file by its name wherever it lies, and by the end of its path when
  // the link gives folders. A Markdown link whose folders match nowhere points at some
  // other file that shares the name (typically a link that was already broken), so only
  // wiki links fall back to the first file of that name then.
  std::optional<std::string> resolveLoose(std::string target, bool wiki) const {
    target = normaliseLoose(std::move(target));
    if (auto exact = resolveExact(target)) return exact;
    auto it = byLowerBase_.find(lowerCaseText(baseName(target)));
    if (it == byLowerBase_.end()) return std::nullopt;
    const std::string_view folders = withoutLeadingDotParts(target);
    if (folders.find('/') != std::string_view::npos) {
      // The slash in front of both sides makes whole folder names match: "img/p.png" finds
      // "Notes/IMG/p.png" but not "myimg/p.png".
      const std::string suffix = "/" + lowerCaseText(folders);
      for (const std::string& path : it->second)
        if (("/" + lowerCaseText(path)).ends_with(suffix)) return path;
      if (!wiki) return std::nullopt;
    }
    // A list in this index is created together with its first path, so it is never empty.
    return it->second.front();
  }

  // "../../img/p.png" names the folder img, whatever lies above it.
  static std::string_view withoutLeadingDotParts(std::string_view target) {
    while (target.starts_with("./") || target.starts_with("../")) target.remove_prefix(target.find('/') + 1);
    return target;
  }

  // Here a leading slash is dropped, since the search looks at the end of paths. A target of
  // nothing but slashes becomes empty.
  static std::string normaliseLoose(std::string target) {
    std::replace(target.begin(), target.end(), '\\', '/');
    const auto first = target.find_first_not_of('/');
    return first == std::string::npos ? std::string() : target.substr(first);
  }

  // The bundle resource for a file, made on its first reference; none when its bytes
  // cannot be read.
  const Attachment* attach(const std::string& path) {
    auto it = attachments_.find(path);
    if (it != attachments_.end()) return &it->second;
    // The path must be a key of files_, as those returned by the two resolve functions are; the
    // result of find is not checked.
    SourceFile& file = files_.find(path)->second;
    Attachment attachment{.key = path, .filename = baseName(path), .mime = mimeForPath(path)};
    BundleResource resource{.key = path, .mime = attachment.mime, .filename = attachment.filename};
    if (file.defer) {
      std::optional<std::function<Bytes()>> read = file.defer();
      file.defer = nullptr;
      if (!read) return nullptr;
      resource.read = std::move(*read);
      // The bytes are not at hand for a deferred file, so its size has to be handed over
      // separately.
      resource.size = file.size;
    } else {
      std::optional<Bytes> data = file.load ? file.load() : std::nullopt;
      // Releases what the loader holds on to; an empty loader counts as unreadable and is not
      // called.
      file.load = nullptr;
      if (!data) return nullptr;
      resource.data = std::move(*data);
    }
    // Added only once the bytes, or the means to read them, are there, so a link is never
    // rewritten to a resource the bundle lacks.
    bundle_.resources.push_back(std::move(resource));
    // Elements of a map stay where they are when others are added, so the returned pointer remains
    // valid for later calls.
    return &attachments_.emplace(path, std::move(attachment)).first->second;
  }

  // An image may have an empty label, but a plain link without one would show nothing, so it takes
  // the file name.
  static std::string linkTo(const Attachment& attachment, bool asImage, std::string_view label) {
    if (asImage) return "![" + std::string(label) + "](:/" + attachment.key + ")";
    return "[" + std::string(label.empty() ? std::string_view(attachment.filename) : label) + "](:/" + attachment.key +
           ")";
  }

  // Targets of no known file type give no warning, as a name with a dot in it need not mean a
  // file. The others are listed once per note, however often they are linked.
  static void noteMissing(std::vector<std::string>& missing, const std::string& target) {
    if (mimeForPath(target) == "application/octet-stream") return;
    if (std::find(missing.begin(), missing.end(), target) == missing.end()) missing.push_back(target);
  }

  // The replacement of one link, or none to keep it as written.
  std::optional<std::string> rewrite(std::string_view notePath, std::string_view original, std::string_view masked,
                                     const MarkdownLink& link, std::vector<std::string>& missing) {
    // Turns a view into the masked text into the same stretch of the original. This works only
    // because maskCode keeps every offset; a view into another string would give a meaningless
    // position.
    auto originalOf = [&](std::string_view view) {
      return original.substr(static_cast<std::size_t>(view.data() - masked.data()), view.size());
    };
    if (link.wiki) {
      const std::string_view inside = originalOf(link.inside);
      const auto bar = inside.find('|');
      // The label goes first, then the heading or block mark: "plan.pdf#page=2|Plan" leaves
      // "plan.pdf". Composing the name lets it match the stored paths.
      const std::string target = nfcText(trimXmlSpace(cutAt(inside.substr(0, bar), "#^")));
      const std::string extension = extensionOf(target);
      // A target without an extension, or with a Markdown one, names a note; such links stay as
      // written and give no warning.
      if (extension.empty() || isMarkdownExtension(extension)) return std::nullopt;
      const auto found = resolveLoose(target, true);
      if (!found) {
        noteMissing(missing, target);
        return std::nullopt;
      }
      std::string_view label =
          bar == std::string_view::npos ? std::string_view() : trimXmlSpace(inside.substr(bar + 1));
      // A size such as "300x200" would otherwise end up as the visible label.
      if (isSizeAlias(label)) label = {};
      const Attachment* attachment = attach(*found);
      if (!attachment) {
        noteMissing(missing, target);
        return std::nullopt;
      }
      // An embedded file that is no image, such as a PDF, becomes a plain link.
      return linkTo(*attachment, link.embed && attachment->image(), label);
    }
    const std::string_view target = originalOf(link.target);
    // Web addresses and places within the same note do not point into the vault.
    if (beginsWithScheme(target) || target.starts_with('#') || target.starts_with("//")) return std::nullopt;
    // Cuts before decoding, so that an encoded "#" in a file name survives: "a%231.png#x" is cut
    // to "a%231.png" and then becomes "a#1.png".
    const std::string decoded = nfcText(percentDecodeLenient(cutAt(target, "#?")));
    const std::string extension = extensionOf(decoded);
    if (extension.empty() || isMarkdownExtension(extension)) return std::nullopt;
    std::optional<std::string> found;
    // The note's own folder has precedence; the search through the whole vault comes only when
    // nothing lies there.
    if (auto relative = relativePath(folderOf(notePath), decoded)) found = resolveExact(*relative);
    if (!found) found = resolveLoose(decoded, false);
    const Attachment* attachment = found ? attach(*found) : nullptr;
    if (!attachment) {
      noteMissing(missing, decoded);
      return std::nullopt;
    }
    return linkTo(*attachment, link.embed && attachment->image(), originalOf(link.text));
  }

  // Goes up to the top first, so a parent always stands before its children in the bundle: "a/b"
  // adds "a" and then "a/b". The recursion ends at the empty folder or at one already added.
  void addNotebooks(std::string_view folder) {
    if (folder.empty() || seenFolders_.contains(std::string(folder))) return;
    const std::string_view parent = folderOf(folder);
    addNotebooks(parent);
    seenFolders_.emplace(folder);
    bundle_.notebooks.push_back({.key = std::string(folder),
                                 .parentKey = parent.empty() ? std::nullopt : std::optional<std::string>(parent),
                                 .title = baseName(folder)});
  }

  // Tags that differ only in case are one tag, named as it was first met: "Work" followed by
  // "work" gives the key "work" and the name "Work".
  std::string tagKey(const std::string& tag) {
    std::string key = lowerCaseText(tag);
    if (tagNames_.emplace(key).second) bundle_.tags.push_back({.key = key, .name = tag});
    return key;
  }

  static std::string titleFromPath(const std::string& path) {
    std::string name = baseName(path);
    // Relies on the path having passed isMarkdownPath: what is not ".markdown" must end in ".md",
    // three characters. A file called just ".md" leaves an empty name.
    name.erase(asciiLower(name).ends_with(".markdown") ? name.size() - 9 : name.size() - 3);
    // The title is stored, and is "Untitled" in every language as Evernote's are.
    return name.empty() ? i18n::tr(i18n::Language::En, "common.untitled") : name;
  }

  void readNote(NoteFile& file) {
    const std::string& path = file.path;
    std::optional<Bytes> data = file.load();
    file.load = nullptr;
    // The loader has noted the damage, and the note is left out of the bundle.
    if (!data) return;
    const auto size = static_cast<std::int64_t>(data->size());
    if (size > maxImportAttachmentBytes) {
      // Too long to be kept even as an attachment, however it decodes; decoding it
      // would cost up to three times its size for nothing.
      const std::string title = titleFromPath(path);
      bundle_.warnings.push_back(
          i18n::t(language_, "import.bodyTooLarge", {{"title", title}, {"size", i18n::formatSize(language_, size)}}));
      // The note itself is still made, with a title and a notebook but no body, so it does not
      // vanish from the import.
      BundleNote note{.key = file.key, .title = title};
      if (const std::string_view folder = folderOf(path); !folder.empty()) {
        addNotebooks(folder);
        note.notebookKey = std::string(folder);
      }
      bundle_.notes.push_back(std::move(note));
      return;
    }
    DecodedText decoded = decodeTextFile(*data);
    // The decoded text is a copy, so the raw bytes can be freed before further copies are made.
    data.reset();
    if (!decoded.encoding.empty()) {
      bundle_.warnings.push_back(
          i18n::t(language_, "import.readAsEncoding", {{"name", path}, {"encoding", decoded.encoding}}));
    } else if (decoded.replaced) {
      bundle_.warnings.push_back(i18n::t(language_, "import.unknownEncoding", {{"name", path}}));
    }
    std::string text = std::move(decoded.text);
    // A byte order mark is valid UTF-8 and survives decoding. Left in place, it would keep the
    // first line from being "---" and hide the header.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    const std::string_view folder = folderOf(path);
    addNotebooks(folder);
    // Measured after decoding, as text can grow on the way: a Cyrillic letter takes one byte in
    // Windows-1251 and two in UTF-8.
    if (static_cast<std::int64_t>(text.size()) > maxImportNoteBodyBytes) {
      // The import keeps such a body only as an attachment, verbatim: reading its links
      // and tags would cost several copies of it for nothing.
      BundleNote note{.key = file.key, .title = titleFromPath(path), .body = std::move(text)};
      if (!folder.empty()) note.notebookKey = std::string(folder);
      bundle_.notes.push_back(std::move(note));
      return;
    }

    SplitNote split = splitFrontMatter(text);
    // Links and tags are looked for in this copy, where code is blanked out, while the text that
    // is kept comes from split.body at the same offsets.
    const std::string masked = maskCode(split.body);
    std::vector<std::string> missing;
    std::string body;
    std::size_t copied = 0;
    for (const MarkdownLink& link : findLinks(masked)) {
      auto replacement = rewrite(path, split.body, masked, link, missing);
      // A link left alone needs no copying here; it goes along with the next stretch of text.
      if (!replacement) continue;
      // Copies the text between the last replaced link and this one. In "see ![](a.png) end" the
      // link spans 4 to 14, so "see " is copied, the replacement added, and " end" follows after
      // the loop. The links must come in order and without overlap, or the length would wrap.
      body.append(split.body, copied, link.begin - copied);
      body += *replacement;
      copied = link.end;
    }
    body.append(split.body, copied);
    for (const std::string& target : missing)
      bundle_.warnings.push_back(i18n::t(language_, "import.attachmentNotFound", {{"path", path}, {"target", target}}));

    BundleNote note{.key = file.key, .body = std::move(body)};
    if (!folder.empty()) note.notebookKey = std::string(folder);
    // Tags from the header stand before those in the text, and so decide the spelling of a new
    // tag's name.
    std::vector<std::string> tags = split.meta.tags;
    for (std::string& tag : inlineTags(masked)) tags.push_back(std::move(tag));
    for (const std::string& tag : tags) {
      std::string key = tagKey(tag);
      // A tag found both in the header and in the text, or in two spellings, is attached once.
      if (std::find(note.tagKeys.begin(), note.tagKeys.end(), key) == note.tagKeys.end())
        note.tagKeys.push_back(std::move(key));
    }
    note.title = split.meta.title ? *split.meta.title : titleFromPath(path);
    // Both dates stay unset when the header gives none that can be read.
    note.createdAt = split.meta.created;
    note.updatedAt = split.meta.updated;
    bundle_.notes.push_back(std::move(note));
  }

  i18n::Language language_;
  std::vector<NoteFile> notes_;
  // How often each path has come again: the first repeat of "a.md" gets the key "a.md#2", the next
  // "a.md#3".
  std::map<std::string, int> repeats_;
  std::map<std::string, SourceFile> files_;  // the candidate attachments
  std::unordered_map<std::string, std::string> byLowerPath_;
  // Lower-case file name to the paths that have it, in UTF-16 order.
  std::unordered_map<std::string, std::vector<std::string>> byLowerBase_;
  // By path, the files already in the bundle; further links to one reuse its resource.
  std::map<std::string, Attachment> attachments_;
  std::set<std::string> seenFolders_;
  std::set<std::string> tagNames_;
  ImportBundle bundle_;
};

}  // namespace

ImportBundle readMarkdownFiles(std::vector<MarkdownEntry> entries, i18n::Language language, RepeatedPaths repeated) {
  std::vector<SourceFile> sources;
  sources.reserve(entries.size());
  for (MarkdownEntry& entry : entries) {
    // A std::function must be copyable, so the bytes sit behind a shared pointer and are not
    // duplicated with it. The loader moves them out, which leaves nothing for a second call.
    auto data = std::make_shared<Bytes>(std::move(entry.data));
    sources.push_back(
        {.path = std::move(entry.path), .load = [data]() -> std::optional<Bytes> { return std::move(*data); }});
  }
  entries.clear();
  return VaultReader(std::move(sources), language, repeated).read();
}

ImportBundle readMarkdownZip(ByteView bytes, i18n::Language language) {
  std::optional<ZipArchive> archive;
  // Callers see one kind of error for an archive that cannot be opened, whatever went wrong
  // inside.
  try {
    archive.emplace(bytes);
  } catch (const AppError& e) {
    throw MalformedDataError(std::string("Cannot read zip archive: ") + e.what());
  }
  std::vector<std::string> refused;
  std::set<std::size_t> damaged;  // in archive order, whenever the damage was found
  std::uint64_t total = 0;
  std::vector<SourceFile> sources;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const ZipEntryInfo& info = archive->info(i);
    // Used only for the tests here; the reader gets the name as stored and normalises it itself.
    const std::string path = normalisePath(info.name);
    if (path.empty() || path.ends_with('/') || isIgnored(path)) continue;
    // A refused entry does not count towards the total, so a smaller one after it may still fit:
    // with a total limit of 10, sizes 6, 5 and 4 lead to 5 being refused and 4 accepted.
    if (info.originalSize > kMarkdownZipEntryLimit || total + info.originalSize > kMarkdownZipTotalLimit) {
      refused.push_back(info.name);
      continue;
    }
    total += info.originalSize;
    // The loaders refer to the archive and the damage set in this function, so they may run only
    // until it returns; read() finishes before that. Errors other than malformed data are not
    // caught and end the import.
    sources.push_back({.path = info.name,
                       .load = [&archive, &damaged, i]() -> std::optional<Bytes> {
                         try {
                           return archive->inflate(i);
                         } catch (const MalformedDataError&) {
                           damaged.insert(i);
                           return std::nullopt;
                         }
                       },
                       .defer = [&archive, &damaged, i]() -> std::optional<std::function<Bytes()>> {
                         try {
                           // Checked now, while damage can still become a warning and the link can
                           // stay as written; the inflating itself happens later.
                           archive->check(i);
                           return archive->inflateLater(i);
                         } catch (const MalformedDataError&) {
                           // A set, so an entry that fails more than once is still reported once.
                           damaged.insert(i);
                           return std::nullopt;
                         }
                       },
                       .size = static_cast<std::int64_t>(info.originalSize)});
  }
  // An archive may list a path twice; the later entry then takes the place of the earlier.
  ImportBundle bundle = VaultReader(std::move(sources), language, RepeatedPaths::Replace).read();
  for (const std::string& name : refused)
    bundle.warnings.push_back(i18n::t(language, "import.entryTooLarge", {{"name", name}}));
  // Filled while read() runs, so it can be turned into warnings only afterwards. Damage in a file
  // that no note links to goes unreported, as such a file is never opened.
  for (std::size_t i : damaged)
    bundle.warnings.push_back(i18n::t(language, "import.damagedEntry", {{"name", archive->info(i).name}}));
  return bundle;
}

}  // namespace kn::core
