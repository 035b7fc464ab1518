#pragma once
// An invoker that fails one chosen call of the host, to interrupt an operation at an
// exact step: several steps share a command, so the fault names the statement or the
// secret it interrupts.

#include <mutex>
#include <string>

#include "host/api/command.h"

namespace kn::testing {

class CallFaults final : public host::CommandInvoker {
 public:
  explicit CallFaults(host::CommandInvoker& inner) : inner_(inner) {}

  // Fails the `nth` call (1 = the next) of `command` whose argument `sql` contains `part`
  // or whose argument `name` is `part` (any call when empty), with `message`.
  void failNth(std::string command, int nth, std::string part = {}, std::string message = "disk I/O error") {
    std::lock_guard lock(mutex_);
    command_ = std::move(command);
    countdown_ = nth;
    part_ = std::move(part);
    message_ = std::move(message);
    fired_ = false;
  }
  // Whether the armed fault has failed its call.
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

  host::Answer invoke(std::string_view name, host::Request request) override {
    {
      std::lock_guard lock(mutex_);
      if (countdown_ > 0 && name == command_ && matches(request) && --countdown_ == 0) {
        fired_ = true;
        return host::Answer::fail(message_);
      }
    }
    return inner_.invoke(name, std::move(request));
  }
  host::Subscription subscribe(std::string_view event, host::EventHandler handler) override {
    return inner_.subscribe(event, std::move(handler));
  }

 private:
  bool matches(const host::Request& request) const {
    if (part_.empty()) return true;
    const auto* args = std::get_if<host::Json>(&request.input);
    if (!args) return false;
    return args->value("sql", "").find(part_) != std::string::npos || args->value("name", "") == part_;
  }

  host::CommandInvoker& inner_;
  std::mutex mutex_;
  std::string command_;
  int countdown_ = 0;
  std::string part_;
  std::string message_;
  bool fired_ = false;
};

}  // namespace kn::testing
