/*
 * Hands the consent page's address to the desktop's browser and, separately, picks the redirect
 * port out of that address by plain text search.
 */
#include "app/cli/cli_dropbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cctype>

// Passed on so the browser starts with the tool's own environment, including its desktop session
// variables.
extern char** environ;

namespace kn::cli {

void launchBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // The handler's own chatter would land between the tool's lines.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv needs writable strings, hence the copies. No shell is involved, so an "&" in the address
  // stays part of the one argument.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
}

std::string redirectPort(const std::string& authorizationUrl) {
  // Matches the percent-encoded form only. For "localhost%3A47821%2F" the digits end at the next
  // "%", giving "47821".
  constexpr std::string_view kRedirect = "redirect_uri=http%3A%2F%2Flocalhost%3A";
  const std::size_t at = authorizationUrl.find(kRedirect);
  if (at == std::string::npos) return {};
  std::string port;
  for (std::size_t i = at + kRedirect.size();
       i < authorizationUrl.size() && std::isdigit(static_cast<unsigned char>(authorizationUrl[i])); ++i)
    port += authorizationUrl[i];
  return port;
}

}  // namespace kn::cli
