#pragma once
// An invoker that passes every call to another one: the base of the test invokers that
// watch or change a few calls on their way to the real host.

#include <string_view>
#include <utility>

#include "host/api/command.h"

namespace kn::testing {

class ForwardingInvoker : public host::CommandInvoker {
 public:
  explicit ForwardingInvoker(host::CommandInvoker& inner) : inner_(inner) {}
  // A copy would forward past the invoker it copies.
  ForwardingInvoker(const ForwardingInvoker&) = delete;
  ForwardingInvoker& operator=(const ForwardingInvoker&) = delete;

  host::Answer invoke(std::string_view name, host::Request request) override {
    return inner_.invoke(name, std::move(request));
  }
  host::Subscription subscribe(std::string_view event, host::EventHandler handler) override {
    return inner_.subscribe(event, std::move(handler));
  }

 private:
  host::CommandInvoker& inner_;
};

}  // namespace kn::testing
