#pragma once
// A request the test cloud server refuses: the status and the error body's machine code,
// human message and detail fields.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace kn::testing {

class CloudRefusal : public std::runtime_error {
 public:
  CloudRefusal(int status, std::string code, const std::string& message,
               nlohmann::json details = nlohmann::json::object())
      : std::runtime_error(message), status_(status), code_(std::move(code)), details_(std::move(details)) {}

  int status() const { return status_; }
  const std::string& code() const { return code_; }
  // {error, message, ...details}
  nlohmann::json body() const {
    nlohmann::json body = details_;
    body["error"] = code_;
    body["message"] = what();
    return body;
  }

 private:
  int status_;
  std::string code_;
  nlohmann::json details_;
};

inline CloudRefusal badRequest(const std::string& message) { return CloudRefusal(400, "bad_request", message); }

}  // namespace kn::testing
