#pragma once
// Files that must never be seen half-written: written to a temporary name in the same
// directory, flushed to the device, renamed over the target, then the directory flushed.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/api/command.h"

namespace kn::host {

// `tempName` is the preferred temporary file name; when another writer holds it, a
// fresh random-suffixed name in the same directory is used instead, so two concurrent
// writers never share one temporary file. Throws std::system_error.
void writeFileDurably(const std::filesystem::path& target, const Bytes& bytes, const std::string& tempName);

// Thrown by readWholeFile when the file holds more than the limit.
struct FileTooLargeError : std::runtime_error {
  FileTooLargeError() : std::runtime_error("too_large") {}
};

// nullopt when the file does not exist. A file that holds more than `limit` bytes is
// refused with FileTooLargeError, before reading when its size says so and otherwise
// once the read passes the limit (a file that grows, a pipe). Throws std::system_error
// for other failures.
std::optional<Bytes> readWholeFile(const std::filesystem::path& path,
                                   std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Lower-case hex of n bytes from the system's cryptographic random source.
std::string randomHex(std::size_t n);

}  // namespace kn::host
