// The peak memory of importing a hostile archive, measured in a forked child so that the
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
TEST(ImportMemory, AHighlyCompressedNoteKeepsThePeakWithinThreeTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow and quarantine are no measure of the import's memory";
#endif
  constexpr std::size_t kUnpacked = 120'000'000;
  Bytes zip;
  {
    std::string text = "# Log\n";
    while (text.size() < kUnpacked) text += "the same line of a log that repeats without end\n";
    zip = writeZip({{"vault/Log.md", Bytes(text.begin(), text.end())}});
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
                                               .picked = {{"t", "log.zip", zip.size()}},
                                               .read = [&](const std::string&) { return zip; },
                                               .repo = h.repo.get(),
                                               .now = {},
                                               .yieldToUi = [] {},
                                               .progress = {}});
      status = outcome.result.notes == 1 && outcome.result.warnings.size() == 1 ? 0 : 2;
    } catch (...) {
    }
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the import failed, or did not warn once about the body";
  const long peak = usage.ru_maxrss * 1024 - before;
  EXPECT_LE(peak, static_cast<long>(3 * kUnpacked)) << "the import's own peak: " << peak / 1048576 << " MiB";
}

}  // namespace
}  // namespace kn::core
