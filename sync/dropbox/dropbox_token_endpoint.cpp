#include "sync/dropbox/dropbox_token_endpoint.h"

#include <exception>

#include "bridge/app_error.h"
#include "sync/cloud/cloud_request.h"

namespace kn::sync {
namespace {

using nlohmann::json;

constexpr std::size_t kTokenAnswerBytes = 1 << 20;

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string formEncode(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

TokenAnswer requestToken(const Fetch& fetch, const std::string& tokenUrl, const FormFields& fields,
                         std::int64_t requestedAt) {
  bridge::FetchInit init;
  init.method = "POST";
  init.maxBytes = kTokenAnswerBytes;
  init.headers["Content-Type"] = "application/x-www-form-urlencoded";
  const std::string body = formEncode(fields);
  init.body.assign(body.begin(), body.end());
  bridge::RelayResponse response;
  try {
    response = fetch(tokenUrl, std::move(init));
  } catch (const std::exception&) {
    std::throw_with_nested(NetworkError("network error: dropbox oauth2/token"));
  }
  const int status = response.status;
  if (status == 429 || status == 503 || status == 408) {
    throw NetworkError("dropbox busy " + std::to_string(status), status);
  }
  if (status >= 500) throw NetworkError("dropbox server error " + std::to_string(status), status);
  const json answer = readJson(response.body).value_or(json());
  if (!response.ok) {
    const std::string code = textField(answer, "error").value_or("error");
    const std::string description = textField(answer, "error_description").value_or("");
    throw ApiError(description.empty() ? "dropbox oauth2/token refused: " + code : description, status, code);
  }
  TokenAnswer token;
  std::optional<std::string> accessToken = textField(answer, "access_token");
  if (!accessToken) throw NetworkError("bad oauth2/token response");
  token.accessToken = std::move(*accessToken);
  token.refreshToken = textField(answer, "refresh_token");
  const std::int64_t lifetime = integerField(answer, "expires_in").value_or(0);
  token.expiresAt = requestedAt + (lifetime > 0 ? lifetime : kDropboxDefaultTokenLifetimeSec) * 1000;
  token.accountId = textField(answer, "account_id");
  return token;
}

}  // namespace kn::sync
