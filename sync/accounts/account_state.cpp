#include "sync/accounts/account_state.h"

#include <nlohmann/json.hpp>

namespace kn::sync {

using nlohmann::json;

std::string_view kindName(AccountKind kind) { return kind == AccountKind::Cloud ? "cloud" : "none"; }

std::string accountStateJson(const AccountState& state) {
  return json{{"kind", kindName(state.kind)},
              {"email", state.email},
              {"deviceId", state.deviceId},
              {"recoveryConfirmed", state.recoveryConfirmed}}
      .dump();
}

std::optional<AccountState> parseAccountState(std::string_view text) {
  const json record = json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto kind = record.find("kind");
  if (kind == record.end() || *kind != "cloud") return std::nullopt;
  const auto email = record.find("email");
  const auto deviceId = record.find("deviceId");
  const auto confirmed = record.find("recoveryConfirmed");
  if (email == record.end() || !email->is_string() || deviceId == record.end() || !deviceId->is_string() ||
      confirmed == record.end() || !confirmed->is_boolean())
    return std::nullopt;
  return AccountState{AccountKind::Cloud, email->get<std::string>(), deviceId->get<std::string>(),
                      confirmed->get<bool>()};
}

}  // namespace kn::sync
