/*
 * Sets M_ARENA_MAX to 1 where __GLIBC__ is defined; otherwise limitMallocArenas does nothing.
 */
#include "host/lib/malloc_arenas.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kn::host {

void limitMallocArenas() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace kn::host
