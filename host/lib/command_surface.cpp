/*
 * Routes commands to handlers by name and events to their listeners, with a separate mutex for
 * each table. Handlers run outside these locks, on shared pointers copied while the lock was held.
 * The argument helpers throw CommandError, so a handler can use them without catching: invoke
 * turns what escapes into a failed Answer.
 */
#include "host/lib/command_surface.h"

#include <algorithm>

namespace kn::host {

void CommandSurface::registerCommand(std::string name, CommandHandler handler) {
  std::unique_lock lock(commandsMutex_);
  // A second registration under the same name replaces the first, while a call already running
  // keeps the old handler alive through its own pointer.
  commands_[std::move(name)] = std::make_shared<const CommandHandler>(std::move(handler));
}

Answer CommandSurface::invoke(std::string_view name, Request request) {
  std::shared_ptr<const CommandHandler> handler;
  {
    // The lock ends with this block, so a slow handler does not hold up registration and a handler
    // may itself register commands.
    std::shared_lock lock(commandsMutex_);
    auto it = commands_.find(std::string(name));
    if (it != commands_.end()) handler = it->second;
  }
  if (!handler) return Answer::fail("unknown command: " + std::string(name));
  try {
    return (*handler)(request);
  } catch (const std::exception& e) {
    return Answer::fail(e.what());
  } catch (...) {
    return Answer::fail("command failed");
  }
}

Subscription CommandSurface::subscribe(std::string_view event, EventHandler handler) {
  std::uint64_t id;
  {
    std::lock_guard lock(listenersMutex_);
    id = nextListenerId_++;
    listeners_.push_back({id, std::string(event), std::make_shared<EventHandler>(std::move(handler))});
  }
  // The callback captures `this`, so the surface must still exist when it runs. Removal goes by
  // id, which leaves other listeners of the same event in place.
  return Subscription([this, id] {
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
  });
}

void CommandSurface::publish(std::string_view event, const Json& payload) {
  // A handler unsubscribed after this snapshot is still called for the current event. An exception
  // from one handler leaves publish() and skips the rest.
  std::vector<std::shared_ptr<EventHandler>> targets;
  {
    std::lock_guard lock(listenersMutex_);
    for (const auto& l : listeners_)
      if (l.event == event) targets.push_back(l.handler);
  }
  // Called outside the lock so a handler may subscribe or unsubscribe.
  for (const auto& h : targets) (*h)(payload);
}

// The reference points into `request` and must not outlive it.
const Json& jsonArgs(const Request& request) {
  const auto* args = std::get_if<Json>(&request.input);
  if (!args || !args->is_object()) throw CommandError("expected an argument object");
  return *args;
}

namespace {
const Json& requiredArg(const Request& request, const char* name) {
  const Json& args = jsonArgs(request);
  auto it = args.find(name);
  if (it == args.end()) throw CommandError(std::string("missing argument ") + name);
  return *it;
}
}  // namespace

std::string stringArg(const Request& request, const char* name) {
  const Json& v = requiredArg(request, name);
  if (!v.is_string()) throw CommandError(std::string("argument ") + name + " must be a string");
  return v.get<std::string>();
}

const Json& arrayArg(const Request& request, const char* name) {
  const Json& v = requiredArg(request, name);
  if (!v.is_array()) throw CommandError(std::string("argument ") + name + " must be an array");
  return v;
}

BinaryBody& binaryBody(Request& request) {
  auto* body = std::get_if<BinaryBody>(&request.input);
  if (!body) throw CommandError("expected a binary body");
  return *body;
}

std::string headerArg(const BinaryBody& body, const char* name) {
  auto it = body.headers.find(name);
  if (it == body.headers.end()) throw CommandError(std::string("missing header ") + name);
  // As unsigned char, bytes from 0x80 up compare above 0x7E and are refused; tab and printable
  // ASCII pass.
  for (unsigned char c : it->second)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) throw CommandError(std::string("bad header ") + name);
  return it->second;
}

}  // namespace kn::host
