/*
 * Checks the two helpers behind the rendering choice, one with a table of flag strings and one
 * with a directory filled step by step. The environment and the real /dev/dri are left alone.
 */
#include "host/shell/web_rendering.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/row_name.h"
#include "testing/temp_dir.h"

namespace kn::host {
namespace {

struct FlagsRow {
  const char* name;
  const char* flags;
  const char* result;
};

class WebRenderingFlags : public ::testing::TestWithParam<FlagsRow> {};

TEST_P(WebRenderingFlags, TheGpuIsTurnedOffOnce) { EXPECT_EQ(flagsWithoutGpu(GetParam().flags), GetParam().result); }

// The last row guards against a plain substring search, which would take the longer flag for the
// wanted one and add nothing.
INSTANTIATE_TEST_SUITE_P(Flags, WebRenderingFlags,
                         ::testing::Values(FlagsRow{"None", "", "--disable-gpu"},
                                           FlagsRow{"OthersKept", "--lang=ru --no-sandbox",
                                                    "--lang=ru --no-sandbox --disable-gpu"},
                                           FlagsRow{"AlreadyOff", "--lang=ru --disable-gpu", "--lang=ru --disable-gpu"},
                                           FlagsRow{"AnotherGpuFlagIsNotIt", "--disable-gpu-compositing",
                                                    "--disable-gpu-compositing --disable-gpu"}),
                         kn::testing::RowName());

// Only a render node counts as a GPU: a card without one, or no directory, does not.
TEST(WebRendering, ARenderNodeMeansAGpu) {
  kn::testing::TempDir dir;
  // A missing directory must give false, not an exception.
  EXPECT_FALSE(hasGpuRenderNode(dir.path() / "missing"));
  // Ordinary files will do in place of devices, because only the entry names are looked at.
  std::ofstream(dir.path() / "card0").put('x');
  EXPECT_FALSE(hasGpuRenderNode(dir.path()));
  std::ofstream(dir.path() / "renderD128").put('x');
  // "card0" is still there, so other entries must not hide the render node.
  EXPECT_TRUE(hasGpuRenderNode(dir.path()));
}

}  // namespace
}  // namespace kn::host
