/*
 * Puts scripted faults and answers in front of another command invoker. A call first meets the
 * beforeCall hook, is then recorded and checked against the rules under the lock, and goes on to
 * the inner invoker only when no rule replies. One mutex guards both the rules and the record, so
 * a test can script on one thread while calls run on another.
 */
#include "testing/scripted_invoker.h"

#include <algorithm>

namespace kn::testing {
namespace {

const host::Json* argsIn(const host::Request& request) { return std::get_if<host::Json>(&request.input); }

std::string argText(const host::Request& request, const char* key) {
  const host::Json* args = argsIn(request);
  // Arguments that are missing or not an object count as empty text, so the rules can search
  // without checking first.
  return args && args->is_object() ? args->value(key, "") : "";
}

}  // namespace

void ScriptedInvoker::failCommand(const std::string& command, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[command] = std::move(message);
}

void ScriptedInvoker::heal(const std::string& command) {
  std::lock_guard lock(mutex_);
  // Lifts only the failCommand rule; a scripted answer, a statement rule or an armed nth fault
  // stays in force.
  failures_.erase(command);
}

void ScriptedInvoker::failNth(std::string command, int nth, std::string part, std::string message) {
  std::lock_guard lock(mutex_);
  nth_ = {std::move(command), nth, std::move(part), std::move(message), false};
}

bool ScriptedInvoker::fired() {
  std::lock_guard lock(mutex_);
  return nth_.fired;
}

void ScriptedInvoker::failStatements(std::string sqlPart, std::string message) {
  std::lock_guard lock(mutex_);
  failingSql_ = std::move(sqlPart);
  sqlFailure_ = std::move(message);
}

void ScriptedInvoker::answer(const std::string& command, host::Answer reply) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(command, std::move(reply));
}

std::vector<std::string> ScriptedInvoker::calls() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, args] : calls_) names.push_back(name);
  return names;
}

int ScriptedInvoker::count(std::string_view command) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [&](const auto& call) { return call.first == command; }));
}

std::vector<host::Json> ScriptedInvoker::argsOf(std::string_view command) {
  std::lock_guard lock(mutex_);
  std::vector<host::Json> found;
  for (const auto& [name, args] : calls_) {
    // Calls with a byte body have no arguments and are skipped, so the list can be shorter than
    // count reports.
    if (name == command && args) found.push_back(*args);
  }
  return found;
}

host::Headers ScriptedInvoker::lastHeaders() {
  std::lock_guard lock(mutex_);
  return lastHeaders_;
}

std::vector<std::string> ScriptedInvoker::statements() {
  std::vector<std::string> sql;
  // Takes no lock here: argsOf locks the mutex itself, and it is not recursive.
  for (const host::Json& args : argsOf("db_execute")) sql.push_back(args.value("sql", ""));
  return sql;
}

std::optional<host::Answer> ScriptedInvoker::scripted(std::string_view command, const host::Request& request) {
  // The order of the rules decides: a call failed here does not count towards the nth fault, and
  // failures win over a scripted answer.
  if (auto it = failures_.find(command); it != failures_.end()) return host::Answer::fail(it->second);
  if (nth_.countdown > 0 && command == nth_.command) {
    const bool matches = nth_.part.empty() || argText(request, "sql").find(nth_.part) != std::string::npos ||
                         argText(request, "name") == nth_.part;
    // Only matching calls count down. With nth 2 the first match goes from 2 to 1 and falls
    // through to the later rules, the second reaches 0 and fails; at 0 the rule is spent.
    if (matches && --nth_.countdown == 0) {
      nth_.fired = true;
      return host::Answer::fail(nth_.message);
    }
  }
  if (command == "db_execute" && !failingSql_.empty() && argText(request, "sql").find(failingSql_) != std::string::npos)
    return host::Answer::fail(sqlFailure_);
  if (auto it = answers_.find(command); it != answers_.end()) return it->second;
  return std::nullopt;
}

host::Answer ScriptedInvoker::invoke(std::string_view command, host::Request request) {
  // Runs before the lock is taken, so the hook may itself use the invoker's methods without a
  // deadlock.
  if (beforeCall) beforeCall(command, request);
  {
    std::lock_guard lock(mutex_);
    const host::Json* args = argsIn(request);
    // Recorded before the rules are asked, so failed and scripted calls also appear in the record.
    calls_.emplace_back(command, args ? std::optional(*args) : std::nullopt);
    if (const auto* body = std::get_if<host::BinaryBody>(&request.input)) lastHeaders_ = body->headers;
    if (std::optional<host::Answer> reply = scripted(command, request)) return std::move(*reply);
  }
  // An answer to rewrite must hold its rows, so the host answers them as a table.
  if (rewriteAnswer) request.rowSink = nullptr;
  // The lock is released by now, so a slow call does not block other threads.
  host::Answer reply = ForwardingInvoker::invoke(command, std::move(request));
  // Not one conditional expression: that would copy every answer, rows and all.
  if (rewriteAnswer) return rewriteAnswer(std::move(reply));
  return reply;
}

}  // namespace kn::testing
