/*
 * Runs the test server as a separate process and checks it from outside. One test follows the
 * whole path: start, read the announced address, answer a request, stop on a signal and leave its
 * database behind. The other checks that bad command lines end with exit code 2.
 */
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/cloud_server/cloud_test_client.h"
#include "testing/server_process.h"

namespace kn::testing {
namespace {

const std::filesystem::path tool = siblingProgram("kestrelnote-test-server");

TEST(TestServerTool, ServesOnTheGivenDataDirectoryUntilTerminated) {
  TempDir dir;
  const std::filesystem::path data = dir.path() / "cloud";
  // Port 0 lets the system pick a free one, so the real port has to be parsed from the line the
  // server prints.
  ServerProcess process(tool, {"--port", "0", "--data", data.string()});
  const std::string text = process.readLine().value_or("");
  const std::string prefix = "listening on http://127.0.0.1:";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const int port = std::stoi(text.substr(prefix.size()));

  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Post("/v1/auth/prelogin", {{"X-Lanternwood-Protocol", "1"}},
                                  R"({"email":"ann@example.com"})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  process.signal(SIGTERM);
  EXPECT_EQ(process.waitExit(), 0);
  EXPECT_TRUE(std::filesystem::exists(data / "cloud.db"));
}

TEST(TestServerTool, RefusesIncompleteArguments) {
  // In order: nothing given, a port with trailing text, no port, and a flag without its value.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--port", "80x", "--data", "/tmp"}, {"--data", "/tmp"}, {"--port", "1", "--data"}}) {
    ServerProcess process(tool, args);
    EXPECT_EQ(process.waitExit(), 2) << args.size();
  }
}

}  // namespace
}  // namespace kn::testing
