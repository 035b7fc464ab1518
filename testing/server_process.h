#pragma once
// A test server program run as a child process, for tests of the program itself: its
// standard output is read line by line (servers print where they listen), and a child a
// failed assertion leaves behind is killed.

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kn::testing {

// A program built into the same directory as the running test binary.
std::filesystem::path siblingProgram(const std::string& name);

class ServerProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  ServerProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The next line of standard output without its newline; nullopt once it has ended.
  std::optional<std::string> readLine();
  void signal(int number);
  // Waits for the program to end: its exit status, or -1 when a signal ended it.
  int waitExit();

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace kn::testing
