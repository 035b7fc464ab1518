/*
 * Turns Chromium's GPU use off on machines without a render node, by adding a flag to the
 * environment variable that Qt WebEngine reads at start-up and keeping the flags already there.
 */
#include "host/shell/web_rendering.h"

#include <cstdlib>
#include <system_error>

namespace kn::host {

namespace {
constexpr std::string_view kDisableGpu = "--disable-gpu";
}  // namespace

bool hasGpuRenderNode(const std::filesystem::path& driDir) {
  std::error_code error;
  // An error, such as a missing directory, ends the loop and counts as no GPU.
  for (std::filesystem::directory_iterator it(driDir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::string flagsWithoutGpu(std::string_view flags) {
  for (std::size_t at = flags.find(kDisableGpu); at != std::string_view::npos; at = flags.find(kDisableGpu, at + 1)) {
    const std::size_t end = at + kDisableGpu.size();
    // Only a whole word counts: in "--disable-gpu-compositing" a '-' follows the match, so the
    // search goes on.
    const bool starts = at == 0 || flags[at - 1] == ' ';
    if (starts && (end == flags.size() || flags[end] == ' ')) return std::string(flags);
  }
  std::string out(flags);
  if (!out.empty()) out += ' ';
  out += kDisableGpu;
  return out;
}

void chooseWebRendering() {
  if (hasGpuRenderNode("/dev/dri")) return;
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // The 1 replaces an existing value, which flagsWithoutGpu has already carried over.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flagsWithoutGpu(flags ? flags : "").c_str(), 1);
}

}  // namespace kn::host
