#pragma once
// The typed face of the host's command surface, handed to core, sync and ui at start-up.
// Every member is synchronous and thread-safe; call it off the GUI thread. A host
// failure is raised as AppError carrying the host's exact text (callers compare texts
// such as "key_missing" and "too_large").

#include <optional>
#include <string>
#include <vector>

#include "bridge/app_error.h"
#include "host/api/command.h"

namespace kn::bridge {

using host::Bytes;
using host::Json;
using host::SqlRows;
using host::SqlValue;

struct BootInfo {
  std::string cipherVersion;
  bool created = false;
  std::string apiUrl;
  std::string lang;
};

struct DeviceInfo {
  std::string name;
  std::string platform;
};

// "Linux · DD.MM" for the given day of month and month (1-based).
std::string deviceName(int dayOfMonth, int month);

class HostBridge {
 public:
  explicit HostBridge(host::CommandInvoker& invoker) : invoker_(invoker) {}

  class Driver {
   public:
    explicit Driver(HostBridge& b) : b_(b) {}
    // One statement; positional parameters; rows in compact form.
    SqlRows execute(const std::string& sql, const Json& params = Json::array());

   private:
    HostBridge& b_;
  };

  class Secrets {
   public:
    explicit Secrets(HostBridge& b) : b_(b) {}
    std::optional<std::string> get(const std::string& name);
    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);

   private:
    HostBridge& b_;
  };

  class Blobs {
   public:
    explicit Blobs(HostBridge& b) : b_(b) {}
    bool has(const std::string& id);
    void put(const std::string& id, Bytes bytes);
    // nullopt when the blob does not exist.
    std::optional<Bytes> get(const std::string& id);
    void remove(const std::string& id);
    std::vector<std::string> list();

   private:
    HostBridge& b_;
  };

  BootInfo boot();
  Driver& driver() { return driver_; }
  Secrets& secrets() { return secrets_; }
  Blobs& blobs() { return blobs_; }
  void resetLocalData();
  DeviceInfo device() const;

  // The raw surface, for members that arrive with later command families.
  host::Answer call(std::string_view command, host::Request request);
  host::Subscription subscribe(std::string_view event, host::EventHandler handler);

 private:
  // Invokes and raises AppError(host text) on failure.
  host::Answer checked(std::string_view command, host::Request request);

  host::CommandInvoker& invoker_;
  Driver driver_{*this};
  Secrets secrets_{*this};
  Blobs blobs_{*this};
};

}  // namespace kn::bridge
