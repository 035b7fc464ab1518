#include "bridge/freed_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kn {
namespace {

double residentMiB() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (f) std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

TEST(FreedMemory, FreedBlocksBelowALiveOneGoBackToTheSystem) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only the GNU C library keeps freed pages";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator, not the C library's, holds the blocks";
#endif
  // Many small blocks, as a list's rows are; the last one stays alive, so the heap cannot
  // simply shrink from its end and the freed pages in between stay resident.
  constexpr std::size_t kBlocks = 128 * 1024;
  constexpr std::size_t kBlockSize = 512;  // 64 MiB in all
  std::vector<char*> blocks(kBlocks);
  for (char*& block : blocks) {
    block = static_cast<char*>(std::malloc(kBlockSize));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlockSize);
  }
  char* live = blocks.back();
  blocks.pop_back();
  for (char* block : blocks) std::free(block);
  const double freed = residentMiB();

  returnFreedMemory();
  const double returned = residentMiB();
  EXPECT_LT(returned, freed - 32) << "resident " << freed << " MiB before, " << returned << " MiB after";
  EXPECT_EQ(live[0], 1);
  std::free(live);
}

}  // namespace
}  // namespace kn
