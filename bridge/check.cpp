#include "bridge/check.h"

#include <cstdio>

namespace kn {

void reportFailedCheck(const char* condition, const char* file, int line) noexcept {
  // One call, so lines from several threads do not interleave.
  std::fprintf(stderr, "check failed: %s at %s:%d\n", condition, file, line);
}

}  // namespace kn
