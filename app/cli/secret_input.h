#pragma once
// Reads the secrets a command asks for (passwords, a recovery key): typed on the terminal
// without echo, or one line each from standard input with --password-stdin. Never from
// the command line, which other users of the machine can read.

#include <string>
#include <string_view>

#include "i18n/language.h"

namespace kn::cli {

class SecretInput {
 public:
  SecretInput(bool fromStdin, i18n::Language language) : fromStdin_(fromStdin), language_(language) {}

  // The next secret. On the terminal the prompt (the text of `promptKey` and ": ") goes to
  // stderr. Throws CliError when there is no terminal to ask on, or standard input ended.
  std::string read(std::string_view promptKey);

 private:
  bool fromStdin_;
  i18n::Language language_;
};

}  // namespace kn::cli
