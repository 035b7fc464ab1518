/*
 * Builds the account manager's options from a host bridge, an item store and the caller's wiring.
 * Little runs here beyond creating the Dropbox authorizer: the options mostly hold callbacks that
 * act when the manager calls them. Both fetch paths go through the same bridge, and each engine is
 * made on demand for the target and keys it is given.
 */
#include "sync/accounts/account_wiring.h"

#include "sync/accounts/target_engine.h"
#include "sync/cloud/cloud_fetch.h"
#include "sync/merge/conflict_suffix.h"

namespace kn::sync {

AccountManagerOptions accountManagerOptions(bridge::HostBridge& platform, core::ItemStore& store,
                                            AccountWiring wiring) {
  // The manager reads an empty language as English; the engines' titles follow it.
  const std::function<i18n::Language()> language =
      wiring.language ? wiring.language : std::function<i18n::Language()>([] { return i18n::Language::En; });
  DropboxPlatform dropboxPlatform = dropboxPlatformThrough(platform);
  // Replaces only the way the consent page is opened; the other platform operations stay with the
  // host.
  if (wiring.openBrowser) dropboxPlatform.openExternal = std::move(wiring.openBrowser);
  // Shared by the two operations that use it, so it lives as long as the options do.
  auto authorizer = std::make_shared<DropboxAuthorizer>(DropboxAuthorizerOptions{
      .appKey = wiring.dropboxAppKey, .platform = std::move(dropboxPlatform), .endpoints = wiring.dropboxEndpoints});
  // The app key and endpoints are copied rather than moved, because the authorizer and these
  // options both use them.
  return AccountManagerOptions{
      .cloudUrl = std::move(wiring.cloudUrl),
      .device = [&platform] { return platform.device(); },
      .fetch = fetchThrough(platform),
      .engineFactory =
          [&platform, &store, language, wrap = std::move(wiring.wrapEngine)](std::shared_ptr<SyncTarget> target,
                                                                             const core::VaultKeys& keys) {
            SyncEngineOptions options;
            options.blobs = &platform.blobs();
            // The language is asked for each time a suffix is needed, so a switch also reaches
            // engines that already exist.
            options.conflictSuffix = [language] { return conflictSuffix(language()); };
            std::shared_ptr<ScheduledEngine> engine =
                std::make_shared<TargetEngine>(store, std::move(target), keys, std::move(options));
            return wrap ? wrap(std::move(engine)) : engine;
          },
      .language = language,
      .dropbox = {.appKey = wiring.dropboxAppKey,
                  .authorize = [authorizer] { return authorizer->authorize(); },
                  .cancelAuthorization = [authorizer] { authorizer->cancel(); },
                  .fetch = fetchThrough(platform),
                  .endpoints = wiring.dropboxEndpoints},
  };
}

}  // namespace kn::sync
