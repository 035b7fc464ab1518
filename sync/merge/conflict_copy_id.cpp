/*
 * Hashes the local id and the whole remote version into 16 bytes, then spells them out as a
 * lower-case UUID.
 */
#include "sync/merge/conflict_copy_id.h"

#include <array>
#include <cstdint>

#include <sodium.h>

namespace kn::sync {

core::ItemId conflictCopyId(const core::Item& local, const core::Item& remote) {
  const std::string text =
      "conflict-copy\n" + local.id + "\n" + std::to_string(remote.updatedAt) + "\n" + core::compactItemJson(remote);
  std::array<std::uint8_t, 16> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  // Byte 6 gets version nibble 4 and byte 8 the variant bits 10, so 0xFF there becomes 0x4F and
  // 0xBF.
  hash[6] = static_cast<std::uint8_t>((hash[6] & 0x0F) | 0x40);
  hash[8] = static_cast<std::uint8_t>((hash[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  core::ItemId id;
  for (std::size_t k = 0; k < hash.size(); ++k) {
    // Dashes fall before these bytes, giving groups of 8-4-4-4-12 digits.
    if (k == 4 || k == 6 || k == 8 || k == 10) id += '-';
    id += kHex[hash[k] >> 4];
    id += kHex[hash[k] & 0x0F];
  }
  return id;
}

}  // namespace kn::sync
