#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/cloud_server/cloud_test_client.h"

extern char** environ;

namespace kn::testing {
namespace {

// Built into the same directory as this test.
std::filesystem::path toolPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kestrelnote-test-server";
}

// A running tool; one a failed assertion leaves behind is killed.
struct Tool {
  pid_t pid = -1;
  FILE* out = nullptr;
  ~Tool() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
};

void launch(Tool& tool, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string program = toolPath().string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&tool.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) throw std::runtime_error("spawn failed");
  tool.out = fdopen(pipeFds[0], "r");
}

int waitExit(Tool& tool) {
  int status = 0;
  waitpid(tool.pid, &status, 0);
  tool.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TestServerTool, ServesOnTheGivenDataDirectoryUntilTerminated) {
  TempDir dir;
  const std::filesystem::path data = dir.path() / "cloud";
  Tool tool;
  launch(tool, {"--port", "0", "--data", data.string()});
  char line[256] = {};
  ASSERT_TRUE(fgets(line, sizeof line, tool.out));
  const std::string text = line;
  const std::string prefix = "listening on http://127.0.0.1:";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const int port = std::stoi(text.substr(prefix.size()));

  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Post("/v1/auth/prelogin", {{"X-Lanternwood-Protocol", "1"}},
                                  R"({"email":"ann@example.com"})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  kill(tool.pid, SIGTERM);
  EXPECT_EQ(waitExit(tool), 0);
  EXPECT_TRUE(std::filesystem::exists(data / "cloud.db"));
}

TEST(TestServerTool, RefusesIncompleteArguments) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--port", "80x", "--data", "/tmp"}, {"--data", "/tmp"}, {"--port", "1", "--data"}}) {
    Tool tool;
    launch(tool, args);
    EXPECT_EQ(waitExit(tool), 2) << args.size();
  }
}

}  // namespace
}  // namespace kn::testing
