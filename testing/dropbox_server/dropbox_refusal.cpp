/*
 * Builds each refusal as a status, a content type and a finished body for the caller to throw. The
 * two kinds that carry an error_summary take their dots from one shared counter.
 */
#include "testing/dropbox_server/dropbox_refusal.h"

#include <atomic>

namespace kn::testing {
namespace {

constexpr const char* plainText = "text/plain; charset=utf-8";
constexpr const char* jsonType = "application/json";

}  // namespace

std::string errorSummary(const std::string& summary) {
  // The counter is shared by the whole process and atomic, so calls on several threads still step
  // it correctly. Counts 0, 1, 2, 3, 4 give 1, 2, 3, 4, 1 dots.
  static std::atomic<unsigned> counter{0};
  return summary + "/" + std::string(1 + counter++ % 4, '.');
}

DropboxRefusal badRequest(const std::string& endpoint, const std::string& message) {
  return DropboxRefusal(400, plainText, "Error in call to API function \"" + endpoint + "\": " + message);
}

DropboxRefusal endpointError(const std::string& summary, nlohmann::json error) {
  const nlohmann::json body = {{"error_summary", errorSummary(summary)}, {"error", std::move(error)}};
  return DropboxRefusal(409, jsonType, body.dump());
}

DropboxRefusal authError(const std::string& tag) {
  const nlohmann::json body = {{"error_summary", errorSummary(tag)}, {"error", {{".tag", tag}}}};
  return DropboxRefusal(401, jsonType, body.dump());
}

DropboxRefusal oauthError(const std::string& error, const std::string& description) {
  const nlohmann::json body = {{"error", error}, {"error_description", description}};
  return DropboxRefusal(400, jsonType, body.dump());
}

}  // namespace kn::testing
