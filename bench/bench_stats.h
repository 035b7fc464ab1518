#pragma once
// Timing that the benchmarks share: a figure and its floor from interleaved warm runs,
// reported as minimum and median, with the machine's load beside them, since the build
// machine is rarely quiet.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace kn::bench {

struct Spread {
  double min = 0;
  double median = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2]};
}

template <class F>
double millisOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Interleaved {
  Spread measured;
  Spread floor;
};

// Both sides warmed once, then run alternately, so that each meets the same caches and
// the same load; times in milliseconds.
template <class M, class F>
Interleaved interleaved(int runs, M&& measured, F&& floor) {
  measured();
  floor();
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(millisOf(measured));
    b.push_back(millisOf(floor));
  }
  return {spreadOf(std::move(a)), spreadOf(std::move(b))};
}

// "load 3.10 2.95 2.40 on 16 cores", or "load unknown".
inline std::string machineLoad() {
  double one = 0, five = 0, fifteen = 0;
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  const bool read = f && std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
  if (f) std::fclose(f);
  if (!read) return "load unknown";
  char text[96];
  std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %u cores", one, five, fifteen,
                std::thread::hardware_concurrency());
  return text;
}

}  // namespace kn::bench
