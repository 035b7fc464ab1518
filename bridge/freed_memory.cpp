/*
 * Asks glibc to release free heap pages; elsewhere it does nothing.
 */
#include "bridge/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kn {

void returnFreedMemory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace kn
