/*
 * Turns a host failure text into a thrown C++ error by walking two constant tables in a fixed
 * order. Each row pairs a text condition with a pointer to a throwing function, so a match leaves
 * the search through the exception itself. The general table runs first, then the moved-aside
 * prefix, then the SQLite table, and a text that none of them claims ends as a plain AppError.
 */
#include "bridge/host_failure.h"

#include <span>

#include "bridge/app_error.h"

namespace kn::bridge {
namespace {

using Raise = void (*)(const std::string& text, const std::string& dataDir);

// Takes the data directory only to share the Raise signature with raiseStorage, so both fit the
// same table column.
template <typename Error>
[[noreturn]] void raise(const std::string& text, const std::string&) {
  throw Error(text);
}

template <typename Error>
[[noreturn]] void raiseStorage(const std::string& text, const std::string& dataDir) {
  throw Error(text, dataDir);
}

enum class Match { Exact, Contains };

struct HostFailureRow {
  std::string_view command;  // empty: any command
  Match match;
  std::string_view text;
  Raise raise;
};

// Earlier rows win. The OAuth texts are words that other commands' system texts may hold
// too (a keyring prompt is "cancelled"), so they count only from the receiver.
constexpr HostFailureRow kHostFailures[] = {
    {{}, Match::Exact, "key_missing", raise<DatabaseKeyMissingError>},
    {{}, Match::Exact, "vault_missing", raise<VaultMissingError>},
    {{}, Match::Exact, "too_large", raise<PickedFileTooLargeError>},
    {"oauth_begin", Match::Contains, "ports busy", raise<OAuthPortsBusyError>},
    {"oauth_wait", Match::Exact, "access_denied", raise<OAuthAccessDeniedError>},
    {"oauth_wait", Match::Contains, "cancelled", raise<OAuthCancelledError>},
    {"oauth_wait", Match::Contains, "timeout", raise<OAuthTimeoutError>},
};

constexpr HostFailureRow kSqliteConditions[] = {
    {{}, Match::Contains, "attempt to write a readonly database", raiseStorage<StorageReadOnlyError>},
    {{}, Match::Contains, "unable to open database file", raiseStorage<StorageReadOnlyError>},
    {{}, Match::Contains, "database or disk is full", raiseStorage<StorageFullError>},
    {{}, Match::Contains, "disk I/O error", raiseStorage<StorageIoError>},
    {{}, Match::Contains, "database disk image is malformed", raiseStorage<StorageMalformedError>},
    {{}, Match::Contains, "file is not a database", raiseStorage<StorageMalformedError>},
};

// SQLCipher reports a wrong key as "file is not a database"; the host says so first.
constexpr std::string_view kWrongKeyPrefix = "database cannot be opened with this key:";
constexpr std::string_view kMovedAsidePrefix = "database_moved_aside: ";

bool matches(const HostFailureRow& row, std::string_view command, std::string_view text) {
  if (!row.command.empty() && row.command != command) return false;
  // The search is case-sensitive: "Disk I/O Error" does not match the "disk I/O error" row.
  return row.match == Match::Exact ? text == row.text : text.find(row.text) != std::string_view::npos;
}

void raiseFirstMatch(std::span<const HostFailureRow> rows, std::string_view command, const std::string& text,
                     const std::string& dataDir) {
  for (const HostFailureRow& row : rows) {
    // The raise functions do not return, so reaching the next row means this one did not match.
    if (matches(row, command, text)) row.raise(text, dataDir);
  }
}

}  // namespace

void throwHostFailure(std::string_view command, const std::string& text, const std::string& dataDir) {
  const std::string_view view(text);
  raiseFirstMatch(kHostFailures, command, text, dataDir);
  // "database_moved_aside: /d/x" passes "/d/x" as the path, while the message stays the whole
  // text.
  if (view.starts_with(kMovedAsidePrefix))
    throw DatabaseMovedAsideError(text, std::string(view.substr(kMovedAsidePrefix.size())));
  // A wrong-key text can also hold "file is not a database", which would match the malformed row
  // and report a damaged file; skipping the table leaves it to AppError.
  if (!view.starts_with(kWrongKeyPrefix)) raiseFirstMatch(kSqliteConditions, command, text, dataDir);
  throw AppError(text);
}

}  // namespace kn::bridge
