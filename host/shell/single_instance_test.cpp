#include "host/shell/single_instance.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "testing/temp_dir.h"

namespace kn::host {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  fs::path socketPath() const { return instanceSocketPath(runtime_.path(), "kn.test.service", "/tmp/vault"); }

  kn::testing::TempDir runtime_;
};

// A listening socket stays with the second launch's connection unanswered, as when the
// first instance's GUI thread is busy: the hand-over must still complete.
TEST_F(SingleInstanceTest, SecondLaunchHandsOverWhileFirstIsBusy) {
  SingleInstance first(socketPath());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  QSignalSpy activated(&first, &SingleInstance::activateRequested);

  SingleInstance second(socketPath());
  EXPECT_EQ(second.role(), SingleInstance::Role::HandedOver);
  EXPECT_EQ(activated.count(), 0);  // nothing is read until the loop runs

  EXPECT_TRUE(activated.wait(5000));
  EXPECT_EQ(activated.count(), 1);
  // The second launch left the first's socket in place: a third still reaches it.
  SingleInstance third(socketPath());
  EXPECT_EQ(third.role(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(activated.wait(5000));
  EXPECT_EQ(activated.count(), 2);
}

TEST_F(SingleInstanceTest, SocketIsUserOnly) {
  SingleInstance first(socketPath());
  struct stat st {};
  ASSERT_EQ(::stat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedRunIsReplaced) {
  // A socket file nobody listens on, as a killed process leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(socketPath()));

  SingleInstance first(socketPath());
  EXPECT_EQ(first.role(), SingleInstance::Role::Primary);
  QSignalSpy activated(&first, &SingleInstance::activateRequested);
  SingleInstance second(socketPath());
  EXPECT_EQ(second.role(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(activated.wait(5000));
}

TEST_F(SingleInstanceTest, EndedInstanceFreesTheSocket) {
  { SingleInstance first(socketPath()); }
  SingleInstance next(socketPath());
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, OtherVaultsAndServicesRunSideBySide) {
  SingleInstance first(socketPath());
  SingleInstance otherVault(instanceSocketPath(runtime_.path(), "kn.test.service", "/tmp/other"));
  SingleInstance otherService(instanceSocketPath(runtime_.path(), "kn.other.service", "/tmp/vault"));
  EXPECT_EQ(otherVault.role(), SingleInstance::Role::Primary);
  EXPECT_EQ(otherService.role(), SingleInstance::Role::Primary);
}

TEST(InstanceSocketPathTest, NamesTheVaultNotItsSpelling) {
  const fs::path run = "/run/user/1000";
  const fs::path base = instanceSocketPath(run, "svc", "/srv/notes/vault");
  EXPECT_EQ(instanceSocketPath(run, "svc", "/srv/notes/vault/"), base);
  EXPECT_EQ(instanceSocketPath(run, "svc", "/srv/notes/./x/../vault"), base);
  EXPECT_NE(instanceSocketPath(run, "svc", "/srv/notes/vault2"), base);
  EXPECT_NE(instanceSocketPath(run, "svc2", "/srv/notes/vault"), base);
  EXPECT_EQ(base.parent_path(), run);
  const fs::path longDir = "/srv/" + std::string(300, 'n');
  EXPECT_LE(instanceSocketPath(run, std::string(300, 's'), longDir).string().size(), 107u);
}

class InstanceRuntimeDirTest : public ::testing::Test {
 protected:
  fs::path fallback() const { return temp_.path() / ("kestrelnote-" + std::to_string(::geteuid())); }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  kn::testing::TempDir temp_;
};

TEST_F(InstanceRuntimeDirTest, UsesAnAbsoluteXdgRuntimeDir) {
  EXPECT_EQ(instanceRuntimeDir("/run/user/1000", temp_.path()), fs::path("/run/user/1000"));
  EXPECT_FALSE(fs::exists(fallback()));
}

TEST_F(InstanceRuntimeDirTest, FallsBackToAPrivateDirectory) {
  for (const char* xdg : {"", "relative/dir"}) {
    SCOPED_TRACE(xdg);
    EXPECT_EQ(instanceRuntimeDir(xdg, temp_.path()), fallback());
    EXPECT_TRUE(fs::is_directory(fallback()));
    EXPECT_EQ(mode(fallback()), 0700u);
  }
}

TEST_F(InstanceRuntimeDirTest, TightensALooseExistingDirectory) {
  fs::create_directory(fallback());
  ::chmod(fallback().c_str(), 0755);
  EXPECT_EQ(instanceRuntimeDir("", temp_.path()), fallback());
  EXPECT_EQ(mode(fallback()), 0700u);
}

TEST_F(InstanceRuntimeDirTest, RefusesASymlinkInItsPlace) {
  fs::create_directory(temp_.path() / "elsewhere");
  fs::create_directory_symlink(temp_.path() / "elsewhere", fallback());
  EXPECT_THROW(instanceRuntimeDir("", temp_.path()), std::runtime_error);
}

}  // namespace
}  // namespace kn::host
