#pragma once
// A request the Dropbox stand-in refuses, in the form Dropbox itself uses: a malformed
// request is 400 with a plain-text body; an endpoint's own error (409), an auth error
// (401) and a refused token request are JSON. Error summaries end with a varying number
// of dots, as Dropbox's do, so clients can only match them by prefix.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace kn::testing {

class DropboxRefusal : public std::runtime_error {
 public:
  DropboxRefusal(int status, std::string contentType, std::string body)
      : std::runtime_error(body), status_(status), contentType_(std::move(contentType)), body_(std::move(body)) {}

  int status() const { return status_; }
  const std::string& contentType() const { return contentType_; }
  const std::string& body() const { return body_; }

 private:
  int status_;
  std::string contentType_;
  std::string body_;
};

// 400 "Error in call to API function "{endpoint}": {message}".
DropboxRefusal badRequest(const std::string& endpoint, const std::string& message);
// 409 {error_summary: "{summary}/" + dots, error}; `summary` is the tag path, such as
// "path/not_found".
DropboxRefusal endpointError(const std::string& summary, nlohmann::json error);
// 401 {error_summary: "{tag}/" + dots, error: {.tag: tag}}.
DropboxRefusal authError(const std::string& tag);
// 400 {error, error_description}, the token endpoint's form.
DropboxRefusal oauthError(const std::string& error, const std::string& description);

// "{summary}/" followed by one to four dots.
std::string errorSummary(const std::string& summary);

}  // namespace kn::testing
