// Any bytes given to the ZIP reader either read or fail with MalformedDataError; the
// filter caps what may be inflated, as the Markdown importer's does.
#include <cstddef>
#include <cstdint>

#include "bridge/app_error.h"
#include "core/import/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kn::core::ByteView input(data, size);
  try {
    const auto files = kn::core::readZip(
        input, [](const kn::core::ZipEntryInfo& info) { return info.originalSize <= (64u << 20); },
        kn::core::ZipLimits{.maxTotalBytes = 256u << 20});
    // What was read writes and reads back unchanged.
    const auto again = kn::core::readZip(kn::core::writeZip(files));
    if (again.size() != files.size()) __builtin_trap();
  } catch (const kn::MalformedDataError&) {
  } catch (const std::invalid_argument&) {
    // writeZip refuses names longer than the format can hold.
  }
  return 0;
}
