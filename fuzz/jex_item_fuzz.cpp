// Any bytes as a JEX item file, and as a whole JEX archive: never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/app_error.h"
#include "core/import/jex_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kn::core::parseJexItem(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    kn::core::readJex(kn::core::ByteView(data, size), kn::i18n::Language::En);
  } catch (const kn::AppError&) {
    // An unreadable archive is a clear error, which is fine.
  }
  return 0;
}
