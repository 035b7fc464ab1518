#pragma once
// A host command's failure text as the error the page branches on. This table is the one
// place that reads failure texts: callers catch the error's class, never compare its
// message. The host passes SQLite's English message on (sometimes after a prefix such as
// "open: "), so the conditions of the machine are recognised inside the text; every error
// keeps the host's text as its message.

#include <string>
#include <string_view>

namespace kn::bridge {

// Throws, for the failure `text` of `command`:
// - DatabaseKeyMissingError for "key_missing", VaultMissingError for "vault_missing",
//   PickedFileTooLargeError for "too_large";
// - for the OAuth receiver: OAuthPortsBusyError when oauth_begin's text holds "ports busy",
//   and for oauth_wait OAuthAccessDeniedError for exactly "access_denied", else
//   OAuthCancelledError or OAuthTimeoutError when the text holds "cancelled" or "timeout";
// - DatabaseMovedAsideError for "database_moved_aside: {path}";
// - StorageReadOnlyError, StorageFullError, StorageIoError or StorageMalformedError (with
//   `dataDir`) for a recognised SQLite condition;
// - AppError(text) for anything else, including a wrong database key.
[[noreturn]] void throwHostFailure(std::string_view command, const std::string& text, const std::string& dataDir);

}  // namespace kn::bridge
