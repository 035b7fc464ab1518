// The peak memory of importing hostile archives, measured in a forked child so that the
// peak is the import's own and an import that runs away cannot take the test runner with it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "core/import/import_pipeline.h"
#include "core/import/zip_archive.h"
#include "core/repo/repo_test_support.h"

namespace kn::core {
namespace {

using repo_test::RepoHost;

long residentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Half a megabyte of ZIP that unpacks to one note of 120 MB of text.
std::vector<ZipFile> oneLongNote() {
  std::string text = "# Log\n";
  while (text.size() < 120'000'000) text += "the same line of a log that repeats without end\n";
  return {{"vault/Log.md", Bytes(text.begin(), text.end())}};
}

// A note linking four attachments of 40 MB, each of one repeated byte of its own.
std::vector<ZipFile> fourLargeAttachments() {
  std::vector<ZipFile> files;
  std::string text = "# Filled\n";
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    files.push_back({"vault/" + name, Bytes(40'000'000, static_cast<std::uint8_t>(i))});
    text += "[" + name + "](" + name + ")\n";
  }
  files.push_back({"vault/Filled.md", Bytes(text.begin(), text.end())});
  return files;
}

// One note just within the body bound, so parsed and stored as a note: the longest body
// an import keeps, whose full-text row costs most of its peak.
std::vector<ZipFile> oneNoteAtTheBound() {
  std::string text = "# Longest\n";
  for (int n = 0; text.size() < static_cast<std::size_t>(maxImportNoteBodyBytes) - 200; ++n)
    text += "line " + std::to_string(n) + " of words that an index has to take apart, see https://example.com\n";
  return {{"vault/Longest.md", Bytes(text.begin(), text.end())}};
}

TEST(ImportMemory, HighlyCompressedArchivesKeepThePeakBelowACeiling) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow and quarantine are no measure of the import's memory";
#endif
  const struct {
    const char* name;
    std::vector<ZipFile> (*files)();
    double ceiling;  // times the unpacked size
    std::size_t warnings;
  } cases[] = {
      // Inflated once into a buffer of its size, which becomes the attachment's bytes
      // (1.78 while the buffer grew by doubling).
      {"one long note", oneLongNote, 1.25, 1},
      // Inflated only when stored, a few at a time, each beside its sealed copy (1.24
      // while the bundle held them all, 1.44 while each buffer grew by doubling).
      {"four large attachments", fourLargeAttachments, 0.75, 4},
      // The store's full-text indexing of the row takes most of it; the bundle's copy of
      // the body is gone by then (14.8 while it stayed and the note was copied once more).
      {"one note at the body bound", oneNoteAtTheBound, 13.5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes zip;
    std::uint64_t unpacked = 0;
    {
      const std::vector<ZipFile> files = c.files();
      for (const ZipFile& file : files) unpacked += file.data.size();
      zip = writeZip(files);
    }
    ASSERT_LT(zip.size(), 1'000'000u);

    const long before = residentBytes();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 1;
      try {
        RepoHost h;
        const ImportOutcome outcome = runImport({.kind = "mdzip",
                                                 .picked = {{"t", "hostile.zip", zip.size()}},
                                                 .read = [&](const std::string&) { return zip; },
                                                 .repo = h.repo.get(),
                                                 .now = {},
                                                 .yieldToUi = [] {},
                                                 .progress = {}});
        status = outcome.result.notes == 1 && outcome.result.warnings.size() == c.warnings ? 0 : 2;
      } catch (...) {
      }
      _exit(status);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the import failed, or warned other than expected";
    const long peak = usage.ru_maxrss * 1024 - before;
    EXPECT_LE(peak, static_cast<long>(c.ceiling * static_cast<double>(unpacked)))
        << "the import's own peak: " << peak / 1048576 << " MiB";
  }
}

}  // namespace
}  // namespace kn::core
