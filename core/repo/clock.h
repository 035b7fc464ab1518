#pragma once
// The time source of the repository and the edit sessions: ms since the epoch. The app
// passes the system clock; tests pass a clock they move by hand. Must be safe to call
// from any thread.

#include <cstdint>
#include <functional>

#include "core/model/item.h"

namespace kn::core {

using Clock = std::function<std::int64_t()>;

inline Clock systemClock() {
  return [] { return currentTimeMs(); };
}

}  // namespace kn::core
