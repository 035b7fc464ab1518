#pragma once
// Where this vault synchronises to, as the account manager persists it in the secret
// store, and the secret-store names of everything an account keeps there.

#include <optional>
#include <string>
#include <string_view>

namespace kn::sync {

inline constexpr const char* kAccountSecret = "lw.account.v1";
inline constexpr const char* kSessionSecret = "lw.session.v1";
inline constexpr const char* kDropboxRefreshSecret = "lw.dropboxRefresh.v1";
inline constexpr const char* kPendingRecoverySecret = "lw.pendingRecovery.v1";
// Markers of destructive steps: set before the step starts, removed once it has ended, so
// that the next start completes a step a crash cut short.
inline constexpr const char* kWipePendingSecret = "lw.wipePending.v1";
inline constexpr const char* kAccountDeletedSecret = "lw.accountDeleted.v1";

enum class AccountKind { None, Cloud, Dropbox };

struct AccountState {
  AccountKind kind = AccountKind::None;
  std::string email{};     // cloud: trimmed, lower case
  std::string deviceId{};  // cloud: the server's id of this device
  bool recoveryConfirmed = false;
  // dropbox: Dropbox's id of the account, when it reported one; a reconnect must match it.
  std::optional<std::string> accountId{};

  bool operator==(const AccountState&) const = default;
};

// "none", "cloud" or "dropbox".
std::string_view kindName(AccountKind kind);

// The record's JSON text; kind none has no record and is not written.
std::string accountStateJson(const AccountState& state);
// None for a text that is not a record of a known kind with fields of the right types.
std::optional<AccountState> parseAccountState(std::string_view text);

}  // namespace kn::sync
