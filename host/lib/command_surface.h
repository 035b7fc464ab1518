#pragma once
// The registry and dispatcher behind every host command and event. Handlers run on the
// caller's thread; a handler's exception becomes the call's failure text, so nothing
// escapes `invoke`.

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "host/api/command.h"

namespace kn::host {

// Thrown by handlers and argument readers; its text is the command's failure message.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using CommandHandler = std::function<Answer(Request& request)>;

class CommandSurface final : public CommandInvoker {
 public:
  // Registering a name twice replaces the handler (the shell swaps in GUI versions).
  void registerCommand(std::string name, CommandHandler handler);
  Answer invoke(std::string_view name, Request request) override;

  Subscription subscribe(std::string_view event, EventHandler handler) override;
  // Delivers to every current subscriber on the calling thread. (Not named emit: that
  // is a Qt macro in the shell.)
  void publish(std::string_view event, const Json& payload);

 private:
  std::shared_mutex commandsMutex_;
  std::unordered_map<std::string, std::shared_ptr<const CommandHandler>> commands_;

  struct Listener {
    std::uint64_t id;
    std::string event;
    std::shared_ptr<EventHandler> handler;
  };
  std::mutex listenersMutex_;
  std::uint64_t nextListenerId_ = 1;
  std::vector<Listener> listeners_;
};

// Argument readers for JSON-argument commands. Each throws CommandError naming the
// argument when it is missing or has the wrong type.
const Json& jsonArgs(const Request& request);
std::string stringArg(const Request& request, const char* name);
const Json& arrayArg(const Request& request, const char* name);
// Readers for byte-body commands.
BinaryBody& binaryBody(Request& request);
std::string headerArg(const BinaryBody& body, const char* name);

}  // namespace kn::host
