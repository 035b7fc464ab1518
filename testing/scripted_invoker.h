#pragma once
// The test invoker: passes calls to the real host, records each one, and answers or fails
// the calls a test scripts, to reproduce disk, keyring or network failures at an exact
// step or to stand in for commands a test process must not run. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/forwarding_invoker.h"

namespace kn::testing {

class ScriptedInvoker final : public ForwardingInvoker {
 public:
  explicit ScriptedInvoker(host::CommandInvoker& inner) : ForwardingInvoker(inner) {}
  // Over another scripted invoker, which the deleted copy would otherwise claim.
  explicit ScriptedInvoker(ScriptedInvoker& inner) : ForwardingInvoker(static_cast<host::CommandInvoker&>(inner)) {}

  // Fails every call of `command` with `message` until healed.
  void failCommand(const std::string& command, std::string message);
  void heal(const std::string& command);

  // Fails the `nth` call (1 = the next) of `command` whose argument `sql` contains `part`
  // or whose argument `name` is `part` (any call when empty), with `message`; replaces
  // the fault armed before.
  void failNth(std::string command, int nth, std::string part = {}, std::string message = "disk I/O error");
  // Whether the fault armed by failNth has failed its call.
  bool fired();

  // Fails every statement whose text contains `sqlPart` with `message`; empty heals.
  void failStatements(std::string sqlPart, std::string message = "disk I/O error");

  // Answers every call of `command` with `reply` without passing it on.
  void answer(const std::string& command, host::Answer reply);

  // Set before the invoker is used: runs before each call is recorded and passed on, and
  // rewrites each answer the host gave (a query's rows then come as a table, not one by one).
  std::function<void(std::string_view command, const host::Request& request)> beforeCall;
  std::function<host::Answer(host::Answer)> rewriteAnswer;

  std::vector<std::string> calls();
  int count(std::string_view command);
  // The JSON arguments of every call of `command`, in order.
  std::vector<host::Json> argsOf(std::string_view command);
  // The headers of the last call that sent a byte body.
  host::Headers lastHeaders();
  // The text of every statement sent to the database, in order.
  std::vector<std::string> statements();

  host::Answer invoke(std::string_view command, host::Request request) override;

 private:
  struct NthFault {
    std::string command;
    int countdown = 0;
    std::string part;
    std::string message;
    bool fired = false;
  };
  // The answer a scripted rule gives `command`, if any; the caller holds the lock.
  std::optional<host::Answer> scripted(std::string_view command, const host::Request& request);

  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::map<std::string, host::Answer, std::less<>> answers_;
  NthFault nth_;
  std::string failingSql_;
  std::string sqlFailure_;
  // Each call's command and its JSON arguments (none for a byte body).
  std::vector<std::pair<std::string, std::optional<host::Json>>> calls_;
  host::Headers lastHeaders_;
};

}  // namespace kn::testing
