/*
 * Carries one import from the picked files to stored notes. runImport refuses picks over the size
 * limit, reads each file through the request's callback and passes the contents to importerFor,
 * which checks the kind and calls the matching reader. The resulting bundle goes to the repository
 * under a title made of the source and the date. Failures leave as exceptions, and nothing is
 * handed to the repository until parsing has succeeded and found notes.
 */
#include "core/import/import_pipeline.h"

#include <chrono>
#include <thread>

#include "bridge/app_error.h"
#include "core/import/ascii.h"
#include "core/import/enex_reader.h"
#include "core/import/file_kind.h"
#include "core/import/jex_reader.h"
#include "core/import/markdown_reader.h"
#include "core/repo/repository.h"
#include "host/api/utf8.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::core {
namespace {

// "mdzip" and "md" share the fallback; an unknown kind does not get this far, as importerFor has
// thrown by then.
std::string sourceName(std::string_view kind) {
  if (kind == "jex") return "Joplin";
  if (kind == "enex") return "Evernote";
  return "Markdown";
}

std::string joinNames(const std::vector<bridge::FileEntry>& picked) {
  std::string names;
  for (const bridge::FileEntry& file : picked) names += (names.empty() ? "" : ", ") + file.name;
  return names;
}

AppError tooBig(i18n::Language language, const std::string& name) {
  return AppError(
      i18n::t(language, "import.tooBig", {{"name", name}, {"size", i18n::formatSize(language, kImportFileLimit)}}));
}

// Only the comparison is lower-cased, so "Trip.ENEX" gives "Trip" with its own case kept.
std::string withoutEnexSuffix(const std::string& name) {
  return asciiLower(name).ends_with(".enex") ? name.substr(0, name.size() - 5) : name;
}

}  // namespace

ImportBundle importerFor(std::string_view kind, std::vector<ImportFile> files, i18n::Language language) {
  if (files.empty()) throw AppError("no files");
  if (kind != "jex" && kind != "mdzip" && kind != "md" && kind != "enex")
    throw UnsupportedFormatError("unknown import kind: " + std::string(kind));
  // Only this file is checked against the kind, and for every kind but "md" it is also the only
  // one read.
  ImportFile& first = files.front();
  if (auto mismatch = kindMismatchMessage(kind, first.data, first.name, i18n::languageCode(language)))
    throw UnsupportedFormatError(*mismatch);
  if (kind == "jex") return readJex(first.data, language);
  if (kind == "mdzip") return readMarkdownZip(first.data, language);
  if (kind == "md") {
    std::vector<MarkdownEntry> entries;
    entries.reserve(files.size());
    // Moves the contents out, so `first` must not be used after this loop.
    for (ImportFile& file : files) entries.push_back({std::move(file.name), std::move(file.data)});
    return readMarkdownFiles(std::move(entries), language, RepeatedPaths::KeepEach);
  }
  // A view into the first file's bytes, which `files` keeps alive until the function returns.
  const std::string_view text(reinterpret_cast<const char*>(first.data.data()), first.data.size());
  // The sniffer cannot settle this: it sees only the start of the file and lets any byte from 128
  // up pass.
  if (!utf8::isValid(text)) throw MalformedDataError("invalid UTF-8");
  return readEnex(text, withoutEnexSuffix(first.name), language);
}

ImportOutcome runImport(const ImportRequest& request) {
  const i18n::Language language = request.language;
  if (request.picked.empty()) throw AppError("no files");
  std::int64_t total = 0;
  bool overLimit = false;
  for (const bridge::FileEntry& file : request.picked) {
    // Each size is capped at one past the limit, so a huge unsigned value cannot turn negative in
    // the cast, yet still pushes the total over.
    total += static_cast<std::int64_t>(std::min<std::uint64_t>(file.size, kImportFileLimit + 1));
    overLimit = overLimit || file.size > static_cast<std::uint64_t>(kImportFileLimit);
  }
  if (overLimit || total > kImportFileLimit) {
    // The host forgets a token once it is read, so the refused files are released too.
    for (const bridge::FileEntry& file : request.picked) {
      if (file.size <= static_cast<std::uint64_t>(kImportFileLimit)) continue;
      try {
        request.read(file.token);
      } catch (const std::exception&) {
        // Only releasing the token.
      }
    }
    throw tooBig(language, request.picked.size() == 1 ? request.picked.front().name : joinNames(request.picked));
  }

  // One step per file, one for parsing and one for storing: three files make five steps, with 3
  // reported after reading and 4 after parsing.
  const auto steps = static_cast<std::int64_t>(request.picked.size()) + 2;
  std::int64_t done = 0;
  auto step = [&] {
    ++done;
    if (request.progress) request.progress(done, steps);
  };
  if (request.progress) request.progress(0, steps);

  std::vector<ImportFile> files;
  for (const bridge::FileEntry& file : request.picked) {
    try {
      // A file refused for its size gets the same message as the check above; another AppError is
      // wrapped with the file's name, and other exceptions pass through as they are.
      files.push_back({file.name, request.read(file.token)});
    } catch (const PickedFileTooLargeError&) {
      throw tooBig(language, file.name);
    } catch (const AppError& e) {
      throw AppError(i18n::t(language, "import.readFailed", {{"name", file.name}, {"message", e.what()}}));
    }
    step();
  }
  // importerFor runs on this thread and reports no progress until it returns, so the pause has to
  // come before it.
  if (request.yieldToUi) {
    request.yieldToUi();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // `files` is given away here; later messages take their names from request.picked.
  ImportBundle bundle = importerFor(request.kind, std::move(files), language);
  // An empty root notebook would be the only trace of an import that found nothing.
  if (bundle.notes.empty()) throw AppError(i18n::t(language, "import.noNotes", {{"file", joinNames(request.picked)}}));
  step();
  // The request's own clock wins when set; otherwise the repository's dates the title.
  const std::int64_t today = request.now ? request.now() : request.repo->now();
  ImportOutcome outcome;
  outcome.title = i18n::tr(
      language, "ie.notebookTitle",
      {{"source", sourceName(request.kind)},
       {"date", i18n::formatDate(language, today, {.day = true, .month = i18n::MonthStyle::Numeric, .year = true})}});
  outcome.result = request.repo->importBundle(std::move(bundle), outcome.title, language);
  // Reported only after importBundle has returned, so a failed store leaves the progress one step
  // short.
  step();
  return outcome;
}

}  // namespace kn::core
