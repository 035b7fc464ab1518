#pragma once
// The account manager's options as the app and kestrelnote-cli both give them: the
// cloud and Dropbox through the host's relay (the Dropbox consent in the browser, its
// redirect taken by the host's receiver), this device's description, and account engines over
// the vault's store and the host's blob store whose conflict copies are titled in the
// current language. One piece, so the two programs sync alike.

#include <functional>
#include <memory>
#include <string>

#include "bridge/host_bridge.h"
#include "core/store/item_store.h"
#include "i18n/language.h"
#include "sync/accounts/account_manager.h"
#include "sync/dropbox/dropbox_build_settings.h"
#include "sync/scheduler/scheduled_engine.h"

namespace kn::sync {

struct AccountWiring {
  std::function<std::string()> cloudUrl;
  std::function<i18n::Language()> language{};  // empty: English
  // Wraps each account engine before the scheduler gets it (the app tells the interface
  // of conflict copies, the tool counts runs); empty: the engine as it is.
  std::function<std::shared_ptr<ScheduledEngine>(std::shared_ptr<ScheduledEngine>)> wrapEngine{};
  std::string dropboxAppKey = builtInDropboxAppKey();  // empty: no Dropbox
  DropboxEndpoints dropboxEndpoints = builtInDropboxEndpoints();
  // Shows the consent page; empty: the desktop's handler, through the host.
  std::function<void(const std::string& url)> openBrowser{};
};

// `platform` and `store` must outlive the manager and every engine it makes.
AccountManagerOptions accountManagerOptions(bridge::HostBridge& platform, core::ItemStore& store, AccountWiring wiring);

}  // namespace kn::sync
