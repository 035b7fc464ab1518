#pragma once
// Owner of secret bytes (keys, stretched passwords, decrypted key material). The bytes
// live in one heap block of fixed size that is wiped when its owner is destroyed or
// overwritten, so moving never leaves a stray copy behind and every copy wipes itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kn::core {

class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size);
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  SecretBytes(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }
  operator std::span<const std::uint8_t>() const { return span(); }

  // Keeps the first `size` bytes (no larger than now) and wipes the rest.
  void truncate(std::size_t size);

  // Constant-time for equal sizes.
  friend bool operator==(const SecretBytes& a, const SecretBytes& b);

 private:
  void wipe();

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// Overwrites the characters of a text that held secret material.
void wipeString(std::string& text);
void wipeString(std::u16string& text);

}  // namespace kn::core
