#pragma once
// Progress of long work (imports, exports), reported to whoever shows it.

#include <cstdint>
#include <functional>

namespace kn::core {

// Called on the working thread with the steps done so far and the total, which stays
// the same for one run.
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

}  // namespace kn::core
