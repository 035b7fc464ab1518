/*
 * Converts an account record to compact JSON text and back. The `kind` text decides the shape: a
 * cloud record needs an email and a device id, while a Dropbox record has neither and may carry an
 * account id. Parsing is all or nothing, so a record that breaks these rules gives an empty
 * optional, never a half-filled state.
 */
#include "sync/accounts/account_state.h"

#include <nlohmann/json.hpp>

namespace kn::sync {

using nlohmann::json;

namespace {

bool isText(const json& record, const char* field) {
  const auto value = record.find(field);
  return value != record.end() && value->is_string();
}

}  // namespace

std::string_view kindName(AccountKind kind) {
  switch (kind) {
    case AccountKind::Cloud:
      return "cloud";
    case AccountKind::Dropbox:
      return "dropbox";
    case AccountKind::None:
      break;
  }
  return "none";
}

std::string accountStateJson(const AccountState& state) {
  if (state.kind == AccountKind::Dropbox) {
    json record{{"kind", kindName(state.kind)}, {"recoveryConfirmed", state.recoveryConfirmed}};
    // Without an id the key is left out; a null here would be refused on reading, since a present
    // id must be text.
    if (state.accountId) record["accountId"] = *state.accountId;
    return record.dump();
  }
  return json{{"kind", kindName(state.kind)},
              {"email", state.email},
              {"deviceId", state.deviceId},
              {"recoveryConfirmed", state.recoveryConfirmed}}
      .dump();
}

std::optional<AccountState> parseAccountState(std::string_view text) {
  // With exceptions off, broken syntax gives a discarded value, which is no object, so the next
  // check catches it too.
  const json record = json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto kind = record.find("kind");
  const auto confirmed = record.find("recoveryConfirmed");
  if (kind == record.end() || confirmed == record.end() || !confirmed->is_boolean()) return std::nullopt;
  // A `kind` that is not a string equals neither name, so it needs no type check of its own.
  if (*kind == "dropbox") {
    AccountState state{.kind = AccountKind::Dropbox, .recoveryConfirmed = confirmed->get<bool>()};
    if (record.contains("accountId")) {
      if (!isText(record, "accountId")) return std::nullopt;
      state.accountId = record["accountId"].get<std::string>();
    }
    return state;
  }
  if (*kind != "cloud" || !isText(record, "email") || !isText(record, "deviceId")) return std::nullopt;
  return AccountState{AccountKind::Cloud, record["email"].get<std::string>(), record["deviceId"].get<std::string>(),
                      confirmed->get<bool>()};
}

}  // namespace kn::sync
