#pragma once
// Time since the kernel started this process: it includes loading and relocating the
// shared libraries and their constructors, which a clock started in main leaves out.
// Header-only, so that a bare program can time itself the same way without linking the
// host.

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace kn::host {

// Milliseconds, to the kernel's clock tick (10 ms on most systems) and never less than
// the truth; negative when /proc cannot be read.
inline double millisSinceProcessStart() {
  char stat[1024] = {};
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  const std::size_t n = f ? std::fread(stat, 1, sizeof stat - 1, f) : 0;
  if (f) std::fclose(f);
  // The command name may hold spaces and parentheses; the fields after it start past the
  // last ')'. The start time is field 22, the 20th after the name.
  const char* at = n ? std::strrchr(stat, ')') : nullptr;
  if (!at) return -1;
  unsigned long long startTicks = 0;
  for (int field = 2; field < 22 && at; ++field) at = std::strchr(at + 1, ' ');
  if (!at || std::sscanf(at + 1, "%llu", &startTicks) != 1) return -1;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - static_cast<double>(startTicks) / ticksPerSecond) *
         1000.0;
}

}  // namespace kn::host
