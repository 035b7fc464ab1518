#pragma once
// Files that must never be seen half-written: written to a temporary name in the same
// directory, flushed to the device, renamed over the target, then the directory flushed.

#include <filesystem>
#include <optional>
#include <string>

#include "host/api/command.h"

namespace kn::host {

// `tempName` is the preferred temporary file name; when another writer holds it, a
// fresh random-suffixed name in the same directory is used instead, so two concurrent
// writers never share one temporary file. Throws std::system_error.
void writeFileDurably(const std::filesystem::path& target, const Bytes& bytes, const std::string& tempName);

// nullopt when the file does not exist. Throws std::system_error for other failures.
std::optional<Bytes> readWholeFile(const std::filesystem::path& path);

// Lower-case hex of n bytes from the system's cryptographic random source.
std::string randomHex(std::size_t n);

}  // namespace kn::host
