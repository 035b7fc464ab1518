#pragma once
// Accounts of the test cloud server: prelogin, sign-up, login with TOTP and the device
// limit, sessions, the key envelope, password change, two-factor setup, devices, logout
// and deletion. Every operation takes the parsed JSON request body, answers the JSON
// response body or throws CloudRefusal. Callers serialise all calls.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "testing/cloud_server/cloud_options.h"
#include "testing/cloud_server/cloud_storage.h"

namespace kn::testing {

// The account and device a session token stands for.
struct CloudCaller {
  std::int64_t accountId = 0;
  std::string deviceId;
};

class AccountService {
 public:
  AccountService(CloudStorage& storage, const CloudLimits& limits, CloudClock clock);

  nlohmann::json prelogin(const nlohmann::json& body);
  nlohmann::json signup(const nlohmann::json& body);
  nlohmann::json login(const nlohmann::json& body);
  // 401 "unauthorized" for an unknown or ended session, 410 "account_deleted" once the
  // account is gone. Marks the device as seen.
  CloudCaller authenticate(const std::string& token);

  // 404 "not_found" when the account has no envelope.
  nlohmann::json getKeys(const CloudCaller& caller);
  // A stale expectedVersion throws a 409 whose body is the stored record (null if none).
  nlohmann::json putKeys(const CloudCaller& caller, const nlohmann::json& body);
  nlohmann::json changePassword(const CloudCaller& caller, const nlohmann::json& body);
  // The account's own part of GET /v1/account: email, totpEnabled, usage.devices, limits.
  nlohmann::json account(const CloudCaller& caller);
  nlohmann::json deleteAccount(const CloudCaller& caller, const nlohmann::json& body);

  nlohmann::json totpSetup(const CloudCaller& caller);
  nlohmann::json totpConfirm(const CloudCaller& caller, const nlohmann::json& body);
  nlohmann::json totpDisable(const CloudCaller& caller, const nlohmann::json& body);

  nlohmann::json devices(const CloudCaller& caller);
  nlohmann::json revokeDevice(const CloudCaller& caller, const std::string& deviceId);
  nlohmann::json logout(const CloudCaller& caller);

 private:
  struct Account;
  Account loadAccount(std::int64_t accountId);
  void checkNotLocked(const Account& account);
  [[noreturn]] void refuseCredential(const Account& account, const char* code, const char* message);
  void checkPassword(const Account& account, const nlohmann::json& body, bool recoveryAllowed);
  // The step of a valid, unused code; throws totp_invalid (counted as a failure).
  std::int64_t checkTotpCode(const Account& account, const std::string& code);
  nlohmann::json deviceList(std::int64_t accountId, const std::string& currentDeviceId);
  void removeDevice(const std::string& deviceId);
  nlohmann::json openSession(std::int64_t accountId, const nlohmann::json& device);

  CloudStorage& storage_;
  SqliteDb& db_;
  const CloudLimits limits_;
  const CloudClock clock_;
};

}  // namespace kn::testing
