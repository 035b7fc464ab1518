#pragma once
// A host command's failure text as the error the page branches on. The host passes
// SQLite's English message on (sometimes after a prefix such as "open: "), so the
// conditions of the machine are recognised inside the text; every error keeps the host's
// text as its message.

#include <string>

namespace kn::bridge {

// Throws StorageReadOnlyError, StorageFullError, StorageIoError or StorageMalformedError
// (with `dataDir`) for a recognised SQLite condition, DatabaseMovedAsideError for
// "database_moved_aside: {path}", and AppError(text) for anything else, including a
// wrong database key.
[[noreturn]] void throwHostFailure(const std::string& text, const std::string& dataDir);

}  // namespace kn::bridge
