/*
 * Checks that accountManagerOptions connects a host's parts to what the account manager uses: the
 * store, the blob store, the language callback, the engine wrapper and the Dropbox consent flow.
 * The sync tests build an engine through options.engineFactory over an in-memory server and look
 * at the effects of a sync. The others call the option callbacks directly, with a loopback address
 * as the cloud URL, so the values can be compared without a cloud.
 */
#include "sync/accounts/account_wiring.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/crypto/test_support.h"
#include "sync/engine/engine_test_support.h"

namespace kn::sync {
namespace {

// A second device whose engine comes from the wiring, as the app's and the tool's do.
struct WiredDevice {
  // Members initialise in declaration order, and the later ones depend on it: the host is booted
  // before the store opens on its driver, and options then refers to both. The callbacks capture
  // this, so a WiredDevice has to stay where it was built.
  testing::TestHost host;
  std::unique_ptr<core::ItemStore> store = [this] {
    host.boot();
    return core::ItemStore::open(host.bridge.driver());
  }();
  std::atomic<i18n::Language> language{i18n::Language::En};
  int wrapped = 0;
  AccountManagerOptions options = accountManagerOptions(host.bridge, *store,
                                                        {.cloudUrl = [] { return std::string("http://127.0.0.1:9"); },
                                                         .language = [this] { return language.load(); },
                                                         .wrapEngine =
                                                             [this](std::shared_ptr<ScheduledEngine> engine) {
                                                               ++wrapped;
                                                               return engine;
                                                             }});
  std::shared_ptr<ScheduledEngine> engineOver(MemoryTarget& server) {
    return options.engineFactory(std::make_shared<RecordingTarget>(server), testKeys());
  }
};

TEST(AccountWiring, ConflictCopiesAreTitledInTheLanguageOfTheirMerge) {
  struct Row {
    i18n::Language language;
    const char* title;
  };
  for (const Row row : {Row{i18n::Language::En, "Title (conflict)"}, Row{i18n::Language::Ru, "Title (конфликт)"}}) {
    MemoryTarget server;
    Device a(server);
    WiredDevice b;
    const std::shared_ptr<ScheduledEngine> engine = b.engineOver(server);
    EXPECT_EQ(b.wrapped, 1);
    a.create(note(1, "one\ntwo\nthree"));
    a.engine.sync();
    // b must hold the note before the edits start, because the transaction below dereferences the
    // result of tx.get.
    engine->sync();
    a.edit(idFor(1), {{"body", "one\nedited on a\nthree"}});
    a.engine.sync();
    b.store->transact([&](core::StoreTransaction& tx) {
      core::StoreEntry entry = *tx.get(idFor(1));
      // Both devices rewrite the middle line of the same three, so neither body can absorb the
      // other and the merge has to keep a copy.
      entry.current = core::applyUpdate(entry.current, {{"body", "one\nedited on b\nthree"}}, kT0 + 5000);
      // Marks the edit as not yet sent, so the next sync has a local change to set against the
      // server's.
      entry.pending = core::PendingChange{};
      tx.put(idFor(1), entry);
    });
    // Read at the merge, not when the engine was made.
    b.language = row.language;
    EXPECT_EQ(engine->sync().conflictCopies, 1);
    std::vector<std::string> titles;
    for (const core::Item& item : b.store->listCurrent(core::ItemType::Note)) titles.push_back(item.title);
    EXPECT_EQ(titles.size(), 2u);
    EXPECT_NE(std::find(titles.begin(), titles.end(), row.title), titles.end()) << row.title;
  }
}

TEST(AccountWiring, EnginesMoveBlobsOfTheHostsBlobStore) {
  MemoryTarget server;
  WiredDevice b;
  core::SealedBlob sealed = core::sealBlob(testKeys(), std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // The sealed bytes are put into the host's blob store and nowhere else, so the server can
  // receive them only if the wiring gave the engine that store.
  b.host.bridge.blobs().put(sealed.blobId, sealed.data);
  const core::Item attachment = resource(2, sealed.blobId);
  b.store->transact([&](core::StoreTransaction& tx) {
    tx.put(attachment.id, {attachment, std::nullopt, core::PendingChange{}});
  });
  b.engineOver(server)->sync();
  EXPECT_TRUE(server.hasBlob(sealed.blobId));
}

TEST(AccountWiring, TheManagerReachesTheCloudAndDescribesThisDevice) {
  WiredDevice b;
  EXPECT_EQ(b.options.cloudUrl(), "http://127.0.0.1:9");
  EXPECT_EQ(b.options.device().platform, "desktop");
  EXPECT_EQ(b.options.device().name.rfind("Linux", 0), 0u);
  EXPECT_EQ(b.options.language(), i18n::Language::En);
  b.language = i18n::Language::Ru;
  EXPECT_EQ(b.options.language(), i18n::Language::Ru);
}

TEST(AccountWiring, DropboxConsentGoesToTheGivenBrowserAndBackToTheHostsReceiver) {
  testing::TestHost host;
  host.boot();
  const std::unique_ptr<core::ItemStore> store = core::ItemStore::open(host.bridge.driver());
  std::vector<std::string> opened;
  // Declared before it is assigned because the openBrowser lambda captures it by reference and
  // cancels through it; the reference must name the object whose authorize is called.
  AccountManagerOptions options;
  options = accountManagerOptions(host.bridge, *store,
                                  {.cloudUrl = [] { return std::string("http://127.0.0.1:9"); },
                                   .dropboxAppKey = "the-key",
                                   .dropboxEndpoints = {.authorize = "http://127.0.0.1:9/consent"},
                                   .openBrowser =
                                       [&](const std::string& url) {
                                         opened.push_back(url);
                                         // Cancelling from inside the browser callback ends
                                         // authorize with an error, so the test does not wait for
                                         // a redirect that will not come.
                                         options.dropbox.cancelAuthorization();
                                       }});
  EXPECT_EQ(options.dropbox.appKey, "the-key");
  EXPECT_EQ(options.dropbox.endpoints.authorize, "http://127.0.0.1:9/consent");
  EXPECT_APP_ERROR(options.dropbox.authorize(), DropboxCancelledError, "dropbox authorization was cancelled");
  ASSERT_EQ(opened.size(), 1u);
  const std::string redirect =
      "redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(host.host.config().oauthPorts.at(0));
  EXPECT_EQ(opened[0].rfind("http://127.0.0.1:9/consent?client_id=the-key&", 0), 0u) << opened[0];
  EXPECT_NE(opened[0].find(redirect), std::string::npos) << opened[0];

  AccountManagerOptions keyless = accountManagerOptions(
      host.bridge, *store, {.cloudUrl = [] { return std::string("http://127.0.0.1:9"); }, .dropboxAppKey = ""});
  EXPECT_APP_ERROR(keyless.dropbox.authorize(), AppError, "dropbox app key is not configured");
}

}  // namespace
}  // namespace kn::sync
