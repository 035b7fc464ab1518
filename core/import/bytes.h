#pragma once
// Byte containers shared by the archive readers and writers.

#include <cstdint>
#include <span>
#include <vector>

namespace kn::core {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace kn::core
