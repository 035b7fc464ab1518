#pragma once
// Every secret-store name of the vault, for erasing local data.

#include <array>
#include <string_view>

namespace kn::ui {

inline constexpr std::array<std::string_view, 13> kStorageKeys{
    "lw.dbKey.v1",       "lw.masterKey.v1",      "lw.masterKeyNext.v1", "lw.security.v1",       "lw.pinFails.v1",
    "lw.cloudUrl.v1",    "lw.account.v1",        "lw.session.v1",       "lw.dropboxRefresh.v1", "lw.pendingRecovery.v1",
    "lw.wipePending.v1", "lw.accountDeleted.v1", "lw.uiPrefs.v1",
};

}  // namespace kn::ui
