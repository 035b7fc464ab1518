/*
 * Holds secrets in heap blocks that libsodium zeroes before they are let go. The copying
 * constructors delegate to the sizing one, and copy assignment builds a temporary and hands it to
 * move assignment, so the wiping of an overwritten value sits in one place. A default-built or
 * moved-from object has a null pointer and size 0, a state the methods here accept.
 */
#include "core/crypto/secret_bytes.h"

#include <algorithm>
#include <utility>

#include <sodium.h>

namespace kn::core {

SecretBytes::SecretBytes(std::size_t size) : bytes_(new std::uint8_t[size]()), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.span()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) *this = SecretBytes(other);
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() {
  if (bytes_) sodium_memzero(bytes_.get(), size_);
}

void SecretBytes::truncate(std::size_t size) {
  if (size >= size_) return;
  // The tail must be zeroed before size_ shrinks, since a later wipe covers size_ bytes and would
  // no longer reach it.
  sodium_memzero(bytes_.get() + size, size_ - size);
  size_ = size;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  if (a.size_ != b.size_) return false;
  // Empty objects may hold a null pointer, so they are settled before sodium_memcmp.
  if (a.size_ == 0) return true;
  return sodium_memcmp(a.bytes_.get(), b.bytes_.get(), a.size_) == 0;
}

void wipeString(std::string& text) {
  // clear() by itself just resets the length and can leave the characters in the buffer.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

void wipeString(std::u16string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

}  // namespace kn::core
