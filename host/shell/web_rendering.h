#pragma once
// How the web view renders. Without a GPU (no render node under /dev/dri, as under Xvfb or
// in a plain virtual machine) Chromium's GPU process fails its first context, and the
// first page stays blank for seconds until it retries; drawing in software from the start
// shows it at once.

#include <filesystem>
#include <string>
#include <string_view>

namespace kn::host {

// Whether `driDir` holds a render node ("renderD" followed by its number).
bool hasGpuRenderNode(const std::filesystem::path& driDir);

// Chromium's flags `flags` (as in QTWEBENGINE_CHROMIUM_FLAGS) with the GPU turned off,
// unless they already turn it off.
std::string flagsWithoutGpu(std::string_view flags);

// Before the application object exists: turns the GPU off through the environment where
// the machine has none.
void chooseWebRendering();

}  // namespace kn::host
