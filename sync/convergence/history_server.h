#pragma once
// The server a randomized history syncs against: the in-process target, or the loopback
// cloud server reached over real HTTP through the host's relay, each device with its own
// session. A history asks for faults in one vocabulary; each server injects them its own
// way. The final comparison reads the server only through the protocol (a full pull and
// blob downloads), so both are judged alike.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/test_support.h"
#include "sync/cloud/auth_client.h"
#include "sync/cloud/cloud_client.h"
#include "sync/dropbox/dropbox_target.h"
#include "sync/dropbox/dropbox_token_source.h"
#include "testing/cloud_server/cloud_server.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_server.h"
#include "testing/memory_target.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::sync::convergence {

using testing::FaultTiming;
using testing::TargetCall;

enum class FaultKind {
  Timeout,      // no answer in time
  ServerError,  // 503
  HardLimit,    // all sync paused until `resetAt`
  SoftLimit,    // blob transfers paused until `resetAt`
  TooLarge,     // a push refused as too large
};

struct HistoryFault {
  TargetCall call = TargetCall::Pull;
  FaultTiming timing = FaultTiming::Before;
  FaultKind kind = FaultKind::Timeout;
  std::int64_t resetAt = 0;
  std::int64_t retryAfterSec = 3600;
  int times = 1;
};

class HistoryServer {
 public:
  virtual ~HistoryServer() = default;
  // The target device number `device` syncs through; devices are numbered from 0.
  virtual SyncTarget& target(int device) = 0;
  // A target for reading the server's state at the end.
  virtual SyncTarget& reader() = 0;
  virtual void addFault(const HistoryFault& fault) = 0;
  virtual void clearFaults() = 0;
  // The store of device number `device`, once it exists, for targets that keep
  // bookkeeping of their own on the device.
  virtual void attachStore(int /*device*/, core::ItemStore& /*store*/) {}
};

class MemoryHistoryServer final : public HistoryServer {
 public:
  SyncTarget& target(int) override { return server_; }
  SyncTarget& reader() override { return server_; }
  void addFault(const HistoryFault& fault) override {
    server_.addFault({fault.call, fault.timing, errorOf(fault), fault.times});
  }
  void clearFaults() override { server_.clearFaults(); }

 private:
  static std::exception_ptr errorOf(const HistoryFault& fault) {
    switch (fault.kind) {
      case FaultKind::Timeout:
        return testing::timeoutError(fault.call);
      case FaultKind::ServerError:
        return testing::serverError(503);
      case FaultKind::HardLimit:
        return testing::trafficHardLimitError(fault.resetAt, fault.retryAfterSec);
      case FaultKind::SoftLimit:
        return testing::trafficLimitError(fault.resetAt);
      case FaultKind::TooLarge:
        return testing::apiError(413, "payload_too_large");
    }
    return nullptr;
  }

  testing::MemoryTarget server_;
};

// A fault after the call took effect is an answer lost after the commit. Before it, the
// server answers in place of serving: a time-out reads as a gateway's 504, because the
// relay's own time-out (minutes) cannot be waited for in a test run.
class CloudHistoryServer final : public HistoryServer {
 public:
  CloudHistoryServer(int devices, const std::atomic<std::int64_t>& clock) {
    testing::CloudServerOptions options;
    options.dataDir = serverDir_.path();
    options.limits.maxDevices = devices + 1;
    options.clock = [&clock] { return clock.load(); };
    server_ = std::make_unique<testing::CloudServer>(options);
    host::HostConfig config = testing::testHostConfig(relayDir_.path());
    config.apiUrl = server_->baseUrl();
    relayHost_ = std::make_unique<host::Host>(config);
    bridge_ = std::make_unique<bridge::HostBridge>(relayHost_->commands());

    const AuthClient auth({server_->baseUrl(), TokenSource(), fetchThrough(*bridge_), core::test::kFastKdf});
    const std::string email = "history@example.com", password = "history password";
    reader_ = client(auth.signUp({email, password, {"reader", "desktop"}, std::nullopt, core::test::kFastKdf}).token);
    for (int d = 0; d < devices; ++d) {
      const std::string name = "device " + std::to_string(d);
      devices_.push_back(
          client(auth.signIn({email, password, std::nullopt, std::nullopt, nullptr, {name, "desktop"}}).token));
    }
  }

  SyncTarget& target(int device) override { return *devices_.at(static_cast<std::size_t>(device)); }
  SyncTarget& reader() override { return *reader_; }
  void addFault(const HistoryFault& fault) override {
    testing::ServerFault injected;
    std::tie(injected.method, injected.path) = route(fault.call);
    injected.times = fault.times;
    if (fault.timing == FaultTiming::After) {
      injected.action = testing::FaultAction::LoseAnswer;
    } else {
      injected.action = testing::FaultAction::Answer;
      std::tie(injected.status, injected.body) = answerOf(fault);
    }
    server_->addFault(std::move(injected));
  }
  void clearFaults() override { server_->clearFaults(); }

 private:
  std::unique_ptr<CloudClient> client(std::string token) const {
    return std::make_unique<CloudClient>(
        CloudClientOptions{server_->baseUrl(), fixedToken(std::move(token)), fetchThrough(*bridge_)});
  }

  static std::pair<std::string, std::string> route(TargetCall call) {
    switch (call) {
      case TargetCall::Pull:
        return {"POST", "/v1/pull"};
      case TargetCall::Push:
        return {"POST", "/v1/push"};
      case TargetCall::PutBlob:
        return {"PUT", "/v1/blobs/"};
      case TargetCall::GetBlob:
        return {"GET", "/v1/blobs/"};
      case TargetCall::DeleteBlob:
        return {"DELETE", "/v1/blobs/"};
      case TargetCall::GetKeyEnvelope:
        return {"GET", "/v1/keys"};
      case TargetCall::PutKeyEnvelope:
        return {"PUT", "/v1/keys"};
    }
    return {};
  }

  // The status and body the server would send for the refusal.
  static std::pair<int, nlohmann::json> answerOf(const HistoryFault& fault) {
    switch (fault.kind) {
      case FaultKind::Timeout:
        return {504, nlohmann::json::object()};
      case FaultKind::ServerError:
        return {503, nlohmann::json::object()};
      case FaultKind::HardLimit:
        return {429,
                {{"error", "traffic_limit"},
                 {"reason", "traffic_hard"},
                 {"resetAt", fault.resetAt},
                 {"retryAfterSec", fault.retryAfterSec}}};
      case FaultKind::SoftLimit:
        return {403, {{"error", "traffic_limit"}, {"reason", "traffic"}, {"resetAt", fault.resetAt}}};
      case FaultKind::TooLarge:
        return {413, {{"error", "payload_too_large"}}};
    }
    return {500, nlohmann::json::object()};
  }

  testing::TempDir serverDir_;
  testing::TempDir relayDir_;
  std::unique_ptr<testing::CloudServer> server_;
  std::unique_ptr<host::Host> relayHost_;
  std::unique_ptr<bridge::HostBridge> bridge_;
  std::unique_ptr<CloudClient> reader_;
  std::vector<std::unique_ptr<CloudClient>> devices_;
};

// One folder on the loopback Dropbox stand-in, each device with its own authorization and
// its item cache in its own store, every request through a real relay. Faults strike by
// endpoint: pulls at list_folder/continue, pushes and blob uploads at upload, blob and
// item reads at download. Dropbox has no traffic limits or size refusals: a hard limit
// comes as its rate limit (429), a blob traffic limit as the expiry of every access
// token, a size refusal as unavailability (503). There is no blob deletion to fail.
class DropboxHistoryServer final : public HistoryServer {
 public:
  DropboxHistoryServer(int devices, const std::atomic<std::int64_t>& clock) : stores_(devices + 1, nullptr) {
    server_ = std::make_unique<testing::DropboxServer>(
        testing::DropboxServerOptions{.dataDir = serverDir_.path(), .clock = [&clock] { return clock.load(); }});
    testing::admitDropboxRelay(relayHost_.host.commands(), *server_);
    relayHost_.boot();
    readerStore_ = core::ItemStore::open(relayHost_.bridge.driver());
    stores_.back() = readerStore_.get();
    for (int d = 0; d <= devices; ++d) clients_.push_back(std::make_unique<Client>(*this, d, clock));
  }

  SyncTarget& target(int device) override { return clients_.at(static_cast<std::size_t>(device))->target; }
  SyncTarget& reader() override { return clients_.back()->target; }
  void attachStore(int device, core::ItemStore& store) override {
    stores_.at(static_cast<std::size_t>(device)) = &store;
  }
  void addFault(const HistoryFault& fault) override {
    testing::DropboxFault injected;
    switch (fault.call) {
      case TargetCall::Pull:
        injected.endpoint = "files/list_folder/continue";
        break;
      case TargetCall::Push:
      case TargetCall::PutBlob:
      case TargetCall::PutKeyEnvelope:
        injected.endpoint = "files/upload";
        break;
      case TargetCall::GetBlob:
      case TargetCall::GetKeyEnvelope:
        injected.endpoint = "files/download";
        break;
      case TargetCall::DeleteBlob:
        return;
    }
    injected.times = fault.times;
    if (fault.timing == FaultTiming::After) {
      injected.action = testing::DropboxFaultAction::LoseAnswer;
    } else if (fault.kind == FaultKind::Timeout) {
      injected.status = 504;
      injected.body = "gateway time-out";
    } else if (fault.kind == FaultKind::SoftLimit) {
      // Every device's access token expires instead, so that calls refresh mid-run.
      server_->expireAccessTokens();
      return;
    } else if (fault.kind == FaultKind::HardLimit) {
      injected = testing::DropboxFault::tooManyRequests(injected.endpoint, 1, fault.times);
    } else {
      injected = testing::DropboxFault::unavailable(injected.endpoint, fault.times);
    }
    server_->addFault(std::move(injected));
  }
  void clearFaults() override { server_->clearFaults(); }

 private:
  struct Client {
    Client(DropboxHistoryServer& owner, int device, const std::atomic<std::int64_t>& clock)
        : tokens({.appKey = owner.server_->appKey(),
                  .refreshToken = owner.server_->issueTokens().refreshToken,
                  .fetch = fetchThrough(owner.relayHost_.bridge),
                  .now = [&clock] { return clock.load(); },
                  .endpoints = owner.endpoints()}),
          target({.token = [this](bool force) { return tokens.getAccessToken(force); },
                  .kv = {[&owner, device](const std::string& key) { return owner.store(device).getKv("dbx:" + key); },
                         [&owner, device](const std::string& key, const std::optional<std::string>& value) {
                           owner.store(device).setKv("dbx:" + key, value);
                         }},
                  .fetch = fetchThrough(owner.relayHost_.bridge),
                  .endpoints = owner.endpoints()}) {}
    DropboxTokenSource tokens;
    DropboxTarget target;
  };

  DropboxEndpoints endpoints() const {
    return {.api = server_->apiUrl(), .content = server_->contentUrl(), .authorize = server_->authorizeUrl()};
  }
  core::ItemStore& store(int device) const { return *stores_.at(static_cast<std::size_t>(device)); }

  testing::TempDir serverDir_;
  std::unique_ptr<testing::DropboxServer> server_;
  testing::TestHost relayHost_;
  std::unique_ptr<core::ItemStore> readerStore_;
  std::vector<core::ItemStore*> stores_;  // by device; the reader's last
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace kn::sync::convergence
