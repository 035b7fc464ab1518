/*
 * Reads one line from standard input per secret, with a prompt and echo turned off first when it
 * is typed. The terminal's settings are kept in a file-level copy, which the guard's destructor or
 * the signal handler puts back. That copy is shared, so only one guard may be alive at a time.
 */
#include "app/cli/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/cli/cli_vault.h"
#include "i18n/texts.h"

namespace kn::cli {
namespace {

// The terminal's settings while echo is off, for the signal handler to put back.
termios savedTerminal{};
volatile std::sig_atomic_t echoOff = 0;

void restoreAndRaise(int signal) {
  if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  // With the default action back in place, the raised signal ends the process as if it had never
  // been caught.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Echo stays off only while the line is typed, even when the tool is interrupted.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Enter still moves the cursor to a new line.
    quiet.c_lflag |= ECHONL;
    previousInt_ = std::signal(SIGINT, restoreAndRaise);
    previousTerm_ = std::signal(SIGTERM, restoreAndRaise);
    echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoOff = 0;
    // SIG_ERR means no handler was replaced, as when tcgetattr failed.
    if (previousInt_ != SIG_ERR) std::signal(SIGINT, previousInt_);
    if (previousTerm_ != SIG_ERR) std::signal(SIGTERM, previousTerm_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void (*previousInt_)(int) = SIG_ERR;
  void (*previousTerm_)(int) = SIG_ERR;
};

}  // namespace

std::string SecretInput::read(std::string_view promptKey) {
  if (!fromStdin_ && !::isatty(STDIN_FILENO)) throw CliError(i18n::tr(language_, "cli.noTerminal"));
  std::string line;
  bool got = false;
  if (fromStdin_) {
    got = static_cast<bool>(std::getline(std::cin, line));
  } else {
    std::cerr << i18n::tr(language_, promptKey) << ": " << std::flush;
    EchoOff quiet;
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  if (!got) throw CliError(i18n::tr(language_, "cli.inputEnded"));
  // Input with "\r\n" endings would otherwise leave "\r" on the secret.
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace kn::cli
