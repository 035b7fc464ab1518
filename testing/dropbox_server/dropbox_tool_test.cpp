/*
 * Runs the Dropbox test tool as a real child process and checks what it prints, serves and returns
 * as exit code. Each serving test reads the printed lines first, since they tell when the tool
 * listens and on which ports. One test carries a token and a file across a restart on the same
 * data directory, one checks how the content port is derived, and one checks that bad arguments
 * are refused. The exit codes expected are 0 after a signal, 1 for a failed start and 2 for bad
 * arguments.
 */
#include <signal.h>

#include <string>
#include <vector>

#include "testing/dropbox_server/dropbox_test_client.h"
#include "testing/loopback_server.h"
#include "testing/server_process.h"

namespace kn::testing {
namespace {

const std::filesystem::path tool = siblingProgram("kestrelnote-test-dropbox");

// A port left at 0 means its line was missing or had another form.
struct Started {
  int apiPort = 0;
  int contentPort = 0;
};

// Reads the lines the tool prints once it listens.
Started readBanner(ServerProcess& process) {
  Started started;
  // Pairs each prefix with the field it fills, in the order the tool must print them; swapping the
  // two lines fails the test.
  const std::vector<std::pair<std::string, int*>> expected = {{"listening on http://127.0.0.1:", &started.apiPort},
                                                              {"content on http://127.0.0.1:", &started.contentPort}};
  for (const auto& [prefix, port] : expected) {
    const std::string line = process.readLine().value_or("");
    // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and this
    // function returns one. Callers that need the port check it themselves.
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    if (line.rfind(prefix, 0) == 0) *port = std::stoi(line.substr(prefix.size()));
  }
  EXPECT_EQ(process.readLine().value_or("").rfind("authorize at http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(process.readLine(), "app key tool-key");
  return started;
}

TEST(DropboxTool, AuthorizesAndKeepsFilesAndTokensAcrossARestart) {
  TempDir dir;
  const std::string data = (dir.path() / "dropbox").string();
  // Both runs share these arguments, hence the same data directory. Port 0 may give other ports
  // the second time, so the lines are read again after the restart.
  const std::vector<std::string> args = {"--port", "0", "--data", data, "--app-key", "tool-key"};
  const std::string redirect = "http://localhost:47821/oauth/dropbox";

  // Declared outside the block so that they outlive the first process and can be tried against the
  // second.
  std::string access;
  std::string rev;
  {
    ServerProcess process(tool, args);
    const Started started = readBanner(process);
    ASSERT_GT(started.apiPort, 0);
    // Sends the S256 challenge whose verifier goes to the token endpoint below; the two constants
    // only work as a pair.
    const Visit page = visitAuthorizationPage(started.apiPort, {{"client_id", "tool-key"},
                                                                {"response_type", "code"},
                                                                {"code_challenge", rfcChallenge},
                                                                {"code_challenge_method", "S256"},
                                                                {"token_access_type", "offline"},
                                                                {"redirect_uri", redirect},
                                                                {"state", "s"}});
    ASSERT_EQ(page.status, 302) << page.raw;
    const std::string prefix = redirect + "?code=";
    ASSERT_EQ(page.location.rfind(prefix, 0), 0u) << page.location;
    // The prefix is 42 characters long, so with a code of abc the & stands at 45 and the length is
    // 3. Without any & the length is huge and substr stops at the end of the string.
    const std::string code = page.location.substr(prefix.size(), page.location.find('&') - prefix.size());

    httplib::Client api("127.0.0.1", started.apiPort);
    const auto granted = api.Post("/oauth2/token", httplib::Params{{"code", code},
                                                                   {"grant_type", "authorization_code"},
                                                                   {"code_verifier", rfcVerifier},
                                                                   {"client_id", "tool-key"},
                                                                   {"redirect_uri", redirect}});
    ASSERT_TRUE(granted);
    ASSERT_EQ(granted->status, 200) << granted->body;
    access = nlohmann::json::parse(granted->body).value("access_token", "");

    httplib::Client content("127.0.0.1", started.contentPort);
    const auto stored = content.Post(
        "/2/files/upload", {{"Authorization", "Bearer " + access}, {"Dropbox-API-Arg", R"({"path":"/keys.json"})"}},
        "{}", "application/octet-stream");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;
    rev = nlohmann::json::parse(stored->body).value("rev", "");

    process.signal(SIGTERM);
    // Waiting here makes sure the first tool has exited before the second opens the same data
    // directory.
    EXPECT_EQ(process.waitExit(), 0);
  }

  ServerProcess process(tool, args);
  const Started started = readBanner(process);
  httplib::Client content("127.0.0.1", started.contentPort);
  // Sends no body and no Content-Type, because the server refuses a download that carries either.
  // Using the old access token shows that tokens were stored as well as files.
  const auto fetched = content.Post(
      "/2/files/download",
      httplib::Headers{{"Authorization", "Bearer " + access}, {"Dropbox-API-Arg", R"({"path":"/keys.json"})"}});
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200) << fetched->body;
  EXPECT_EQ(fetched->body, "{}");
  EXPECT_EQ(nlohmann::json::parse(fetched->get_header_value("Dropbox-API-Result")).value("rev", ""), rev);
  // SIGINT here and SIGTERM above, so both signals are shown to end the tool with exit code 0.
  process.signal(SIGINT);
  EXPECT_EQ(process.waitExit(), 0);
}

TEST(DropboxTool, ContentPortFollowsTheGivenPort) {
  TempDir dir;
  // A port found free can be taken by the time the tool binds it, or its neighbour be
  // busy: such a start fails and is tried again on another port.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int port = unusedLoopbackPort();
    ServerProcess process(tool,
                          {"--data", dir.path().string(), "--port", std::to_string(port), "--app-key", "tool-key"});
    const std::string line = process.readLine().value_or("");
    // No first line means the tool ended before it listened. Only exit code 1 is accepted as a
    // reason to try again, so a crash or an argument error still fails the test.
    if (line.empty()) {
      EXPECT_EQ(process.waitExit(), 1);
      continue;
    }
    EXPECT_EQ(line, "listening on http://127.0.0.1:" + std::to_string(port));
    // Without --content-port the content listener takes the next port up, so 40000 gives 40001.
    EXPECT_EQ(process.readLine(), "content on http://127.0.0.1:" + std::to_string(port + 1));
    return;
  }
  FAIL() << "no free pair of ports in ten attempts";
}

TEST(DropboxTool, RefusesIncompleteArguments) {
  // In order: no arguments, a port with a stray letter, no port, an option without its value, a
  // negative content port, a port whose successor would be 65536, an empty app key and an unknown
  // option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--port", "80x", "--data", "/tmp"},
      {"--data", "/tmp"},
      {"--port", "1", "--data"},
      {"--port", "1", "--data", "/tmp", "--content-port", "-1"},
      {"--port", "65535", "--data", "/tmp"},
      {"--port", "1", "--data", "/tmp", "--app-key", ""},
      {"--port", "1", "--data", "/tmp", "--colour", "red"},
  };
  for (const std::vector<std::string>& args : cases) {
    ServerProcess process(tool, args);
    EXPECT_EQ(process.waitExit(), 2) << args.size();
  }
}

}  // namespace
}  // namespace kn::testing
