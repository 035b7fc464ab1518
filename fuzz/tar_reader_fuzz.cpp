// Any bytes given to the tar reader either read or fail with MalformedDataError, and
// entry data never adds up to more than the input.
#include <cstddef>
#include <cstdint>

#include "bridge/app_error.h"
#include "core/import/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto result = kn::core::readTar(kn::core::ByteView(data, size));
    std::size_t total = 0;
    for (const auto& entry : result.entries) total += entry.data.size();
    if (total > size) __builtin_trap();
  } catch (const kn::MalformedDataError&) {
  }
  return 0;
}
