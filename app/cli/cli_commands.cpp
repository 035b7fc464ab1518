/*
 * Runs the import, export, list, search and stats commands against an opened vault and returns
 * their output as text. Each command takes its repository, store or language from the vault in the
 * context, lets core do the work, then answers either JSON through dumped or plain text. List and
 * search first flatten the notebook tree into a map from id to path, which noteJson and noteLine
 * use to say where a note lives. Import alone asks for a writable vault. No state is kept here
 * between calls.
 */
#include "app/cli/cli_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/export/markdown_export.h"
#include "core/import/import_pipeline.h"
#include "host/lib/durable_file.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::cli {
namespace {

using Json = nlohmann::ordered_json;

// The line break goes before each entry but the first, so warnings "a" and "b" give "• a\n• b"
// with no trailing break. An empty vector gives an empty string.
std::string warningList(const std::vector<std::string>& warnings) {
  std::string list;
  for (const std::string& warning : warnings) list.append(list.empty() ? "" : "\n").append("• ").append(warning);
  return list;
}

// Notebook id → "Parent / Child" for showing where a note lives (titles may hold "/").
std::map<std::string, std::string> notebookPaths(core::Repository& repo,
                                                 std::map<std::string, std::string>* titles = nullptr) {
  std::map<std::string, std::string> paths;
  // A std::function rather than auto, because the lambda has to call itself by name. It captures
  // by reference and is used only within this call.
  std::function<void(const std::vector<core::NotebookNode>&, const std::string&)> walk =
      [&](const std::vector<core::NotebookNode>& nodes, const std::string& prefix) {
        for (const core::NotebookNode& node : nodes) {
          // The prefix grows on the way down: "Plans" inside the root notebook "Work" becomes
          // "Work / Plans".
          const std::string path = prefix.empty() ? node.notebook.title : prefix + " / " + node.notebook.title;
          paths.emplace(node.notebook.id, path);
          // Filled next to paths so that both maps hold the same ids; runListCommand relies on
          // that when it looks titles up with at().
          if (titles) titles->emplace(node.notebook.id, node.notebook.title);
          walk(node.children, path);
        }
      };
  walk(repo.notebookTree(), "");
  return paths;
}

// Answers an empty string both for a note outside any notebook and for an id the map lacks, so
// callers cannot tell the two apart.
std::string placeOf(const std::map<std::string, std::string>& paths, const std::optional<std::string>& notebookId) {
  if (!notebookId) return "";
  auto it = paths.find(*notebookId);
  return it == paths.end() ? "" : it->second;
}

// Timestamps go out as stored, unlike the formatted date in noteLine. A note without a known
// notebook still has the "notebook" key, holding an empty string.
Json noteJson(const core::NoteSummary& note, const std::map<std::string, std::string>& paths) {
  return Json{{"id", note.id},
              {"title", note.title},
              {"notebook", placeOf(paths, note.notebookId)},
              {"createdAt", note.createdAt},
              {"updatedAt", note.updatedAt}};
}

// The place and the title share one separator: place "Work / Plans" and title "Budget" end the
// line with "Work / Plans / Budget". Without a place the title stands alone.
std::string noteLine(i18n::Language language, const core::NoteSummary& note,
                     const std::map<std::string, std::string>& paths) {
  const std::string date =
      i18n::formatDate(language, note.updatedAt, {.day = true, .month = i18n::MonthStyle::Numeric, .year = true});
  const std::string place = placeOf(paths, note.notebookId);
  return note.id + "  " + date + "  " + (place.empty() ? "" : place + " / ") + note.title + "\n";
}

}  // namespace

std::string dumped(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Checks every path before the import starts, so a bad last file stops the command with nothing
// imported. The contents are read later, when the pipeline calls the read callback.
std::string runImportCommand(CommandContext& ctx, const std::string& kind, const std::vector<std::string>& files) {
  ctx.vault.requireWritable();
  const i18n::Language language = ctx.vault.language();
  std::vector<bridge::FileEntry> picked;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    // A successful stat leaves errno alone. Clearing it first lets a directory, where stat
    // succeeds but S_ISREG fails, report "not a file" instead of some earlier error.
    errno = 0;
    if (::stat(files[i].c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      throw CliError(
          i18n::tr(language, "cli.cannotRead",
                   {{"name", files[i]},
                    {"message", errno ? std::string(std::strerror(errno)) : i18n::tr(language, "cli.notAFile")}}));
    // The token is the index in files, "0" for the first, and the read callback turns it back into
    // a path. Files of the same name from different directories therefore stay distinct.
    picked.push_back({std::to_string(i), std::filesystem::path(files[i]).filename().string(),
                      static_cast<std::uint64_t>(info.st_size)});
  }
  const core::ImportOutcome outcome =
      core::runImport({.kind = kind,
                       .picked = picked,
                       .read =
                           [&](const std::string& token) {
                             const std::string& path = files.at(std::stoul(token));
                             // The file may have changed since the stat above, so reading has its
                             // own error handling. Host errors are rethrown as the application's
                             // types, with too large kept apart from other failures.
                             try {
                               auto bytes =
                                   host::readWholeFile(path, static_cast<std::uint64_t>(core::kImportFileLimit));
                               if (!bytes) throw AppError("no such file");
                               // Dereferencing the optional gives an lvalue, so without the move
                               // the whole file would be copied.
                               return std::move(*bytes);
                             } catch (const host::FileTooLargeError&) {
                               throw PickedFileTooLargeError("too_large");
                             } catch (const std::system_error& e) {
                               throw AppError(e.code().message());
                             }
                           },
                       .repo = &ctx.vault.repo(),
                       .language = language,
                       .now = {},
                       .yieldToUi = [] {},
                       .progress = ctx.progress});
  const core::ImportResult& r = outcome.result;
  if (ctx.json)
    return dumped(Json{{"title", outcome.title},
                       {"notes", r.notes},
                       {"notebooks", r.notebooks},
                       {"resources", r.resources},
                       {"tags", r.tags},
                       {"warnings", r.warnings}});
  // The warn argument is passed even when there are no warnings, as an empty string, so one
  // message text serves both cases.
  const std::string warn =
      r.warnings.empty()
          ? ""
          : i18n::tr(language, "ie.warnings",
                     {{"count", static_cast<std::int64_t>(r.warnings.size())}, {"list", warningList(r.warnings)}});
  return i18n::tr(language, "ie.doneBody",
                  {{"notes", r.notes},
                   {"notebooks", r.notebooks},
                   {"resources", r.resources},
                   {"tags", r.tags},
                   {"title", outcome.title},
                   {"warn", warn}}) +
         "\n";
}

// The archive is complete in memory before the target is written, so an export that throws has not
// reached the write.
CommandOutput runExportCommand(CommandContext& ctx, const std::string& target) {
  const i18n::Language language = ctx.vault.language();
  const core::MarkdownZip exported = core::exportMarkdownZip(ctx.vault.store(), ctx.vault.repo(), ctx.progress);
  const core::Bytes& zip = exported.zip;
  const std::filesystem::path path = std::filesystem::absolute(target);
  try {
    // The last argument is a dotted name built from the target's own: notes.zip gives
    // .notes.zip.part.
    host::writeFileDurably(path, zip, std::string(".").append(path.filename().string()).append(".part"));
  } catch (const std::system_error& e) {
    throw CliError(i18n::tr(language, "cli.failed", {{"message", path.string() + ": " + e.code().message()}}));
  }
  const core::SkippedAttachments& skipped = exported.skipped;
  CommandOutput result;
  if (skipped.notOnDevice > 0)
    result.problems += i18n::tr(language, "cli.exportNotOnDevice", {{"count", skipped.notOnDevice}}) + "\n";
  if (skipped.unreadable > 0)
    result.problems += i18n::tr(language, "cli.exportUnreadable", {{"count", skipped.unreadable}}) + "\n";
  // Attachments not on this device add a line to problems but do not fail the command. Three of
  // those and none unreadable gives failed = false; a single unreadable one gives true, with the
  // archive already written.
  result.failed = skipped.unreadable > 0;

  // Counted in the repository after the export, not taken from the archive.
  const std::int64_t notes = ctx.vault.repo().counts().total;
  if (ctx.json) {
    result.out = dumped(Json{{"path", path.string()},
                             {"bytes", zip.size()},
                             {"notes", notes},
                             {"attachmentsNotOnDevice", skipped.notOnDevice},
                             {"attachmentsUnreadable", skipped.unreadable}});
  } else {
    result.out = i18n::tr(language, "cli.exported",
                          {{"notes", notes},
                           {"path", path.string()},
                           {"size", i18n::formatSize(language, static_cast<std::int64_t>(zip.size()))}}) +
                 "\n";
  }
  return result;
}

// A notebook matches by full path or by bare title, and the notes of all matches are joined. With
// "Home / Plans" and "Work / Plans", asking for "Plans" lists both, while "Work / Plans" picks
// one.
std::string runListCommand(CommandContext& ctx, const std::optional<std::string>& notebook) {
  core::Repository& repo = ctx.vault.repo();
  std::map<std::string, std::string> titles;
  const auto paths = notebookPaths(repo, &titles);
  std::vector<core::NoteSummary> notes;
  if (notebook) {
    // Tracked apart from notes, so that an existing but empty notebook gives an empty list and not
    // the "no such notebook" error.
    bool found = false;
    // The map is sorted by id, so with several matches the groups follow id order, not title or
    // tree order.
    for (const auto& [id, path] : paths) {
      if (path != *notebook && titles.at(id) != *notebook) continue;
      found = true;
      for (core::NoteSummary& note : repo.listNotes({.notebookId = std::optional<core::ItemId>(id)}))
        notes.push_back(std::move(note));
    }
    if (!found) throw CliError(i18n::tr(ctx.vault.language(), "cli.noNotebook", {{"name", *notebook}}));
  } else {
    notes = repo.listNotes();
  }
  std::string out;
  // Starts as an array because a default Json is null; no notes must print as [].
  Json array = Json::array();
  for (const core::NoteSummary& note : notes) {
    if (ctx.json) {
      array.push_back(noteJson(note, paths));
    } else {
      out += noteLine(ctx.vault.language(), note, paths);
    }
  }
  return ctx.json ? dumped(array) : out;
}

std::string runSearchCommand(CommandContext& ctx, const std::string& query) {
  core::Repository& repo = ctx.vault.repo();
  const auto paths = notebookPaths(repo);
  std::string out;
  Json array = Json::array();
  for (const core::SearchHit& hit : repo.search(query)) {
    std::string snippet;
    // Both marker bytes become an asterisk, so \x01tram\x02 reads *tram*, and line breaks become
    // spaces to keep the snippet on one line. Going byte by byte cannot split a UTF-8 letter,
    // since its multibyte parts are all 0x80 or above.
    for (char c : hit.snippet) {
      if (c == '\x01' || c == '\x02') {
        snippet += '*';
      } else {
        snippet += c == '\n' ? ' ' : c;
      }
    }
    if (ctx.json) {
      Json row = noteJson(hit.note, paths);
      row["snippet"] = snippet;
      array.push_back(std::move(row));
    } else {
      out += noteLine(ctx.vault.language(), hit.note, paths) + "    " + snippet + "\n";
    }
  }
  return ctx.json ? dumped(array) : out;
}

// Notes and trash come from the repository's counts; the other three figures are the sizes of the
// store's lists of current items.
std::string runStatsCommand(CommandContext& ctx) {
  core::ItemStore& store = ctx.vault.store();
  const core::StoreCounts counts = ctx.vault.repo().counts();
  const auto notebooks = static_cast<std::int64_t>(store.listCurrent(core::ItemType::Notebook).size());
  const auto tags = static_cast<std::int64_t>(store.listCurrent(core::ItemType::Tag).size());
  const auto resources = static_cast<std::int64_t>(store.listCurrent(core::ItemType::Resource).size());
  if (ctx.json)
    return dumped(Json{{"notes", counts.total},
                       {"notebooks", notebooks},
                       {"tags", tags},
                       {"resources", resources},
                       {"trash", counts.trash}});
  return i18n::tr(ctx.vault.language(), "cli.stats",
                  {{"notes", counts.total},
                   {"notebooks", notebooks},
                   {"tags", tags},
                   {"resources", resources},
                   {"trash", counts.trash}}) +
         "\n";
}

}  // namespace kn::cli
