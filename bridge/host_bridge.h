#pragma once
// The typed face of the host's command surface, handed to core, sync and ui at start-up.
// Every member is synchronous and thread-safe; call it off the GUI thread. A host
// failure is raised with the host's exact text as its message, typed by the one table in
// host_failure.h (key missing, file too large, the OAuth outcomes, storage conditions),
// else as AppError; callers catch the class and never compare the text.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app_error.h"
#include "bridge/relay_response.h"
#include "bridge/timer_queue.h"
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

// A file the user picked or dropped, read once through its token.
struct FileEntry {
  std::string token;
  std::string name;
  std::uint64_t size = 0;

  bool operator==(const FileEntry&) const = default;
};

// "Linux · DD.MM" for the given day of month and month (1-based).
std::string deviceName(int dayOfMonth, int month);

// Every UTF-8 byte except ASCII letters, digits and - _ . ! ~ * ' ( ) written as %XX.
std::string encodeUriComponent(std::string_view text);

class HostBridge {
 public:
  // `timers` runs the native-dialog grace's delayed step and must outlive the bridge's
  // calls; without one the bridge keeps a thread of its own for it. `dataDir` is the
  // host's data directory, named by storage errors.
  explicit HostBridge(host::CommandInvoker& invoker, TimerQueue* timers = nullptr, std::string dataDir = {});

  class Driver {
   public:
    explicit Driver(HostBridge& b) : b_(b) {}
    // One statement; positional parameters (moved into the request, so pass them as
    // rvalues where they are large); rows in compact form.
    SqlRows execute(const std::string& sql, Json params = Json::array());
    // The same statement, its rows handed to `reader` one by one instead of answered as
    // a table. What the reader throws stops the query and is rethrown here as it was.
    void query(const std::string& sql, Json params, host::SqlRowSink& reader);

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

  // File exchange. Failures carry the host's text ("unknown file token", "unknown import
  // kind"); a file over its limit raises PickedFileTooLargeError. pick, pickImport and save block while the dialog is
  // open and run inside the native-dialog grace.
  class Files {
   public:
    explicit Files(HostBridge& b) : b_(b) {}
    // Empty when the user cancelled.
    std::vector<FileEntry> pick();
    Bytes read(const std::string& token);
    std::vector<FileEntry> pickImport(const std::string& kind);
    Bytes readImport(const std::string& token);
    // False when the user cancelled the dialog.
    bool save(const std::string& name, Bytes bytes);
    // Callbacks run on the thread that delivers the event (the GUI thread in the app).
    host::Subscription onDrop(std::function<void(std::vector<FileEntry>)> callback);
    host::Subscription onDragState(std::function<void(bool)> callback);
    // While on, dropped files go to the import registry (read them with readImport) and
    // arrive through onImportDrop instead of onDrop.
    void setDropsForImport(bool on);
    host::Subscription onImportDrop(std::function<void(std::vector<FileEntry>)> callback);

   private:
    HostBridge& b_;
  };

  // The loopback receiver of one browser authorization. begin answers the port that the
  // redirect URI names (http://localhost:{port}/oauth/dropbox) and fails with "bad state",
  // "busy" or "ports busy"; wait blocks until the redirect arrives and answers its code,
  // or fails with "cancelled", "timeout" or the provider's sanitised error (such as
  // "access_denied"); cancel ends a pending one and is harmless when none is pending.
  class OAuth {
   public:
    explicit OAuth(HostBridge& b) : b_(b) {}
    int begin(const std::string& expectedState);
    std::string wait();
    void cancel();

   private:
    HostBridge& b_;
  };

  BootInfo boot();
  Driver& driver() { return driver_; }
  Secrets& secrets() { return secrets_; }
  Blobs& blobs() { return blobs_; }
  Files& files() { return files_; }
  OAuth& oauth() { return oauth_; }
  void resetLocalData();
  DeviceInfo device() const;

  // A request through the host's HTTP relay. Every HTTP status is an answer; when no
  // answer was obtained (a destination outside the allowlist, a connection failure, a
  // time-out, an answer past the cap) it raises NetworkError with the host's text.
  RelayResponse fetch(const std::string& url, FetchInit init = {});

  // The update document's text.
  std::string checkLatest();
  // Opens an http, https or mailto link with the desktop's handler.
  void openExternal(const std::string& url);
  // kind "site", "privacy" or "support"; lang "en" picks the English pages.
  void openHelp(const std::string& kind, const std::string& lang);
  // The menu in Russian for exactly "ru", else in English.
  void setMenuLanguage(const std::string& lang);
  host::Subscription onMenu(std::function<void(const std::string& id)> callback);
  host::Subscription onQuitRequested(std::function<void()> callback);
  // Both end the process; against a real host they do not return.
  void hideWindow();
  void quit();
  // Disarms the pending quit watchdog.
  void quitCancel();

  // The host's data directory, as given; empty when not named.
  const std::string& dataDir() const { return dataDir_; }
  // Above zero while a native file dialog is open and for 500 ms after it closed.
  int nativeDialogGrace() const { return grace_->load(); }

  // The raw surface, for members that arrive with later command families.
  host::Answer call(std::string_view command, host::Request request);
  host::Subscription subscribe(std::string_view event, host::EventHandler handler);

 private:
  // Invokes and raises the failure's error (throwHostFailure) on failure.
  host::Answer checked(std::string_view command, host::Request request);

  // Runs a dialog command with the grace counter raised until 500 ms after it settled.
  host::Answer checkedDialog(std::string_view command, host::Request request);

  host::CommandInvoker& invoker_;
  const std::string dataDir_;
  std::unique_ptr<ThreadTimerQueue> ownTimers_;
  TimerQueue& timers_;
  // Shared with pending timer tasks so they never touch a destroyed bridge.
  std::shared_ptr<std::atomic<int>> grace_ = std::make_shared<std::atomic<int>>(0);
  Driver driver_{*this};
  Secrets secrets_{*this};
  Blobs blobs_{*this};
  Files files_{*this};
  OAuth oauth_{*this};
};

}  // namespace kn::bridge
