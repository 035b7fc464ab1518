#pragma once
// One request to the OAuth loopback receiver, judged as plain bytes: the checks of the
// request head, the result it delivers and the exact answer. The sockets and threads
// around it are oauth_receiver.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kn::host {

inline constexpr std::size_t kOAuthHeadLimit = 8192;
inline constexpr std::size_t kOAuthCodeMaxLength = 2048;
inline constexpr std::size_t kOAuthErrorMaxLength = 64;
inline constexpr std::string_view kOAuthRedirectPath = "/oauth/dropbox";

// 16 to 128 characters, each an ASCII letter, digit, "-" or "_".
bool isValidOAuthState(std::string_view state);

// What a session ends with: the authorization code, or the failure text of oauth_wait.
struct OAuthResult {
  bool isCode = false;
  std::string text;

  static OAuthResult code(std::string code) { return {true, std::move(code)}; }
  static OAuthResult failure(std::string text) { return {false, std::move(text)}; }
};

struct RedirectVerdict {
  int status = 400;                   // 200, 400, 404 or 405
  std::optional<OAuthResult> result;  // only with 200: a code or the provider's error
};

// `head` is the request up to and including its empty line. `port` is the session's own
// port, which the Host header must name.
RedirectVerdict judgeRedirect(std::string_view head, std::uint16_t port, std::string_view expectedState);

// The provider's error value reduced to ASCII letters, digits and "_", at most 64 of
// them; "error" when nothing is left.
std::string sanitizeProviderError(std::string_view value);

// The whole answer for `status`: status line, fixed headers, and the page for 200.
std::string redirectAnswer(int status);

// The fixed bilingual page shown in the browser after a delivered code or error.
std::string_view oauthDonePage();

}  // namespace kn::host
