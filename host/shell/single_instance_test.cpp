/*
 * Plays launches of the same program inside one process: several SingleInstance objects share a
 * socket path, plain sockets act as odd clients, and a forked child acts as another user. A
 * listener reads nothing until the Qt event loop runs, so the tests build their connections first,
 * then spin the loop and look at the signals that came out. Where nothing must happen, they wait a
 * little longer before checking the counts. Cases that need a second user run only as root. The
 * later tests call the peer check, the socket naming and the directory choice directly, without a
 * listener.
 */
#include "host/shell/single_instance.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/files/opened_files.h"
#include "testing/temp_dir.h"

namespace kn::host {
namespace {

namespace fs = std::filesystem;

// Serves as user id and group id of the forked child, and as the owner of a directory that is
// given away.
constexpr uid_t kNobody = 65534;

sockaddr_un socketAddress(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the array into zeroed memory, so the path stays
  // zero-terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// A plain client connection that says nothing; -1 when connecting failed.
int connectSilently(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = socketAddress(path);
  // Connecting succeeds as soon as the kernel has queued the connection, so the listener's event
  // loop need not run for it.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// True once the other end has closed the connection `fd`.
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero timeout only asks for the present state; an open connection with nothing to read gives
  // 0 and counts as not closed.
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte;
  // Peeking returns 0 at end of stream and takes nothing away, so the same descriptor can be asked
  // again and again.
  return (p.revents & (POLLHUP | POLLERR)) || ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Runs `setUp` in a child process as the user nobody; when it returns 0 the child says
// it is ready and stays until finish(), else it exits with that code. The child only
// makes system calls, as a forked copy of a threaded process must.
class ProcessAsNobody {
 public:
  // One pipe carries a single "ready" byte from the child; the other carries nothing, its closing
  // being the signal to stop.
  explicit ProcessAsNobody(const std::function<int()>& setUp) {
    int ready[2], stop[2];
    // After a failure here pid_ and both descriptors are still -1, so waitReady() gives false and
    // finish() gives -1.
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      // The groups go first: once the user id is given up, the process may no longer change them.
      // _exit skips the exit handlers and destructors that belong to the parent.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
      if (const int failed = setUp()) ::_exit(failed);
      char byte;
      if (::write(ready[1], "r", 1) != 1) ::_exit(91);
      // Blocks until the parent closes its end, keeping what `setUp` opened alive meanwhile. The
      // child had to close its own copy of the write end, or this read would never see the end.
      while (::read(stop[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    readyFd_ = ready[0];
    stopFd_ = stop[1];
  }
  // A test may already have called finish(); the second call finds only -1 values and does
  // nothing.
  ~ProcessAsNobody() { finish(); }
  // A copy would close the same descriptors and wait for the same child a second time.
  ProcessAsNobody(const ProcessAsNobody&) = delete;
  ProcessAsNobody& operator=(const ProcessAsNobody&) = delete;

  // False when the child failed before it was ready.
  bool waitReady() {
    char byte;
    // Blocks until the child writes its byte or dies. In the second case the read returns 0,
    // because the parent has closed its own copy of the write end.
    return ::read(readyFd_, &byte, 1) == 1;
  }
  // Ends the child and returns its exit status.
  int finish() {
    // Closing the stop pipe must come before waitpid, as the child waits for it and would
    // otherwise never exit.
    if (stopFd_ >= 0) ::close(stopFd_);
    if (readyFd_ >= 0) ::close(readyFd_);
    stopFd_ = readyFd_ = -1;
    int status = -1;
    // A child ended by a signal has no exit code and is reported as -1, as is a child that was
    // never started.
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int readyFd_ = -1;
  int stopFd_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Gives the same path on each call in a test, so a second SingleInstance built with it meets the
  // first.
  fs::path socketPath() const { return instanceSocketPath(runtime_.path(), "kn.test.service", "/tmp/vault"); }

  // Lets the user nobody reach and create sockets in the runtime directory, as in a
  // world-writable one; needs root to act as nobody.
  void openToNobody() {
    // The skip returns from this helper only, so a test that calls it must check IsSkipped()
    // itself.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ::chmod(runtime_.path().c_str(), 01777);
  }

  kn::testing::TempDir runtime_;
};

// A listening socket stays with the second launch's connection unanswered, as when the
// first instance's GUI thread is busy: the hand-over must still complete.
TEST_F(SingleInstanceTest, SecondLaunchHandsOverWhileFirstIsBusy) {
  SingleInstance first(socketPath());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  QSignalSpy activated(&first, &SingleInstance::activateRequested);

  // No event loop has run since `first` was built, so this constructor must finish without any
  // help from it.
  SingleInstance second(socketPath());
  EXPECT_EQ(second.role(), SingleInstance::Role::HandedOver);
  EXPECT_EQ(activated.count(), 0);  // nothing is read until the loop runs

  // Spins the event loop until the signal arrives, which is when `first` accepts and reads the
  // queued connection.
  EXPECT_TRUE(activated.wait(5000));
  EXPECT_EQ(activated.count(), 1);
  // The second launch left the first's socket in place: a third still reaches it.
  SingleInstance third(socketPath());
  EXPECT_EQ(third.role(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(activated.wait(5000));
  // The spy keeps adding up: one activation from the second launch and one from the third.
  EXPECT_EQ(activated.count(), 2);
}

// Files a later launch was given, as the running instance hears of them.
class HandedOverFilesTest : public SingleInstanceTest {
 protected:
  fs::path file(const std::string& name) const {
    const fs::path p = files_.path() / name;
    // The file must really exist, since paths of absent files are dropped.
    std::ofstream(p) << "x";
    return p;
  }
  // Call it before the event loop runs, or early signals are missed. The lambdas use the fixture,
  // which outlives the `first` that a test body holds.
  void listen(SingleInstance& first) {
    QObject::connect(&first, &SingleInstance::activateRequested, [this] { ++activations_; });
    QObject::connect(&first, &SingleInstance::filesOpenRequested,
                     [this](const std::vector<fs::path>& files) { received_.push_back(files); });
  }
  // Writes `bytes` on a plain connection from another thread, so a request larger than
  // the socket's buffer cannot block the event loop that reads it; then hangs up.
  void sendRaw(const std::string& bytes) {
    // Connects on the test's own thread, so a failure shows at once and before a writer exists.
    const int fd = connectSilently(socketPath());
    ASSERT_GE(fd, 0);
    std::atomic<bool> done = false;
    std::thread writer([fd, bytes, &done] {
      for (std::size_t sent = 0; sent < bytes.size();) {
        // The listener may hang up halfway, as it may on an oversized request. MSG_NOSIGNAL turns
        // that into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
      }
      ::close(fd);
      // Set after the close, so whoever sees it knows that all sending is over and the connection
      // is hung up.
      done = true;
    });
    // Waiting this way runs the event loop, which drains the socket while the writer may be
    // blocked on it. A plain join here could wait forever. It is an EXPECT so that the join below
    // is reached even after a timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    writer.join();
  }

  kn::testing::TempDir files_;
  int activations_ = 0;
  // One element per signal, so the outer size counts hand-overs and the inner lists keep their
  // files together.
  std::vector<std::vector<fs::path>> received_;
};

TEST_F(HandedOverFilesTest, SecondLaunchHandsOverItsAcceptableFiles) {
  SingleInstance first(socketPath());
  listen(first);
  const fs::path enex = file("Export.enex");
  const fs::path md = file("Заметки.md");
  // A directory with an accepted ending, to show that the name alone is not enough.
  fs::create_directory(files_.path() / "folder.md");
  // Six paths go in; the relative one, the absent one, the directory and the name with a control
  // character are dropped. The two left arrive in their given order, the Cyrillic name unharmed.
  SingleInstance second(socketPath(), {enex, "relative.md", files_.path() / "absent.jex", files_.path() / "folder.md",
                                       file("ctl\x1b.md"), md});
  ASSERT_EQ(second.role(), SingleInstance::Role::HandedOver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }, 10000));
  // Activation is emitted before the files, so it has been counted by the time they are there.
  EXPECT_EQ(activations_, 1);
  EXPECT_EQ(received_, (std::vector<std::vector<fs::path>>{{enex, md}}));

  SingleInstance third(socketPath(), {"relative.md"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return activations_ == 2; }, 10000));
  // Leaves time for a wrong files signal, which would follow the activation just seen.
  QTest::qWait(100);
  EXPECT_EQ(received_.size(), 1u) << "a launch with no acceptable file only activates";
}

// What arrives on the socket is checked again: a peer of the same user need not be our
// own launch.
TEST_F(HandedOverFilesTest, HostileRequestLinesAreDropped) {
  SingleInstance first(socketPath());
  listen(first);
  const fs::path enex = file("Export.enex");
  const fs::path zip = file("vault.zip");
  fs::create_directory(files_.path() / "folder.md");
  std::string request = "activate\nopen " + enex.string() + "\n";
  // Seven paths, each breaking one rule. The overlong one has 1 + kMaxOpenedPathBytes + 3 bytes, 4
  // past the limit.
  for (const std::string& hostile :
       {std::string("relative.md"), (files_.path() / "absent.md").string(), (files_.path() / "folder.md").string(),
        file("carriage\rreturn.md").string(), file("bell\a.md").string(),
        "/" + std::string(kMaxOpenedPathBytes, 'a') + ".md", file("notes.txt").string()})
    request += "open " + hostile + "\n";
  // The unknown line is skipped without ending the request, and it does not use up one of the
  // allowed paths.
  request += "remove " + zip.string() + "\n";  // not a request line
  // With the eight paths above, this makes kMaxOpenedFiles + 8 "open" lines, so the last eight lie
  // past the limit.
  for (std::size_t i = 0; i < kMaxOpenedFiles; ++i) request += "open " + zip.string() + "\n";
  // The added line break forms the empty line that ends a request.
  sendRaw(request + "\n");

  ASSERT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }, 10000));
  EXPECT_EQ(activations_, 1);
  // Only the first kMaxOpenedFiles paths are looked at: one good, seven hostile.
  std::vector<fs::path> expected{enex};
  // Dropped paths count towards the limit: 1 good and 7 hostile leave room for kMaxOpenedFiles - 8
  // copies of the zip. Repeated paths are kept as they come.
  expected.insert(expected.end(), kMaxOpenedFiles - 8, zip);
  EXPECT_EQ(received_, std::vector<std::vector<fs::path>>{expected});
}

TEST_F(HandedOverFilesTest, MalformedRequestsOpenNothing) {
  SingleInstance first(socketPath());
  listen(first);
  const std::string open = "open " + file("Export.enex").string() + "\n";
  struct Case {
    const char* name;
    std::string bytes;
    int activations;
  };
  // An oversized request is refused whole, its valid first lines included. A last line without its
  // line break is ignored, yet the "activate" before it still counts.
  const Case cases[] = {
      {"no activate line first", open + "activate\n\n", 0},
      {"past the size cap", "activate\n" + open + "open /" + std::string(300 * 1024, 'a') + "\n\n", 0},
      {"files after the end of the request", "activate\n\n" + open + "\n", 1},
      {"a cut-off last line", "activate\n" + open.substr(0, open.size() - 1), 1},
  };
  // A running total, because the same `first` serves all the cases and activations_ is not reset
  // between them.
  int expectedActivations = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sendRaw(c.bytes);
    expectedActivations += c.activations;
    // When a case expects no activation this holds at once, so the wait after it is what gives a
    // wrong signal time to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations_ == expectedActivations; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(activations_, expectedActivations);
    EXPECT_TRUE(received_.empty());
  }
}

TEST_F(SingleInstanceTest, SocketIsUserOnly) {
  SingleInstance first(socketPath());
  struct stat st {};
  ASSERT_EQ(::stat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask 077 covers all rights of group and others: 0600 leaves 0, while 0755 would leave 055.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedRunIsReplaced) {
  // A socket file nobody listens on, as a killed process leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath().c_str(), sizeof addr.sun_path - 1);
  // Binding creates the file and closing the descriptor leaves it there; with no listener behind
  // it, connecting is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(socketPath()));

  SingleInstance first(socketPath());
  EXPECT_EQ(first.role(), SingleInstance::Role::Primary);
  QSignalSpy activated(&first, &SingleInstance::activateRequested);
  SingleInstance second(socketPath());
  EXPECT_EQ(second.role(), SingleInstance::Role::HandedOver);
  // Shows that the replacement socket really takes hand-overs, not just that the role says so.
  EXPECT_TRUE(activated.wait(5000));
}

TEST_F(SingleInstanceTest, EndedInstanceFreesTheSocket) {
  { SingleInstance first(socketPath()); }
  // The braces above have already destroyed the first instance; had its socket still answered,
  // this one would hand over instead.
  SingleInstance next(socketPath());
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, OtherVaultsAndServicesRunSideBySide) {
  // Each of the other two differs from this one in a single input, the data directory or the
  // service, so each input alone must change the socket.
  SingleInstance first(socketPath());
  SingleInstance otherVault(instanceSocketPath(runtime_.path(), "kn.test.service", "/tmp/other"));
  SingleInstance otherService(instanceSocketPath(runtime_.path(), "kn.other.service", "/tmp/vault"));
  EXPECT_EQ(otherVault.role(), SingleInstance::Role::Primary);
  EXPECT_EQ(otherService.role(), SingleInstance::Role::Primary);
}

// Another user listening at the predictable name must neither get our launch nor keep us
// from starting; their socket stays.
TEST_F(SingleInstanceTest, ListenerOfAnotherUserGetsNoHandOver) {
  openToNobody();
  if (IsSkipped()) return;
  const fs::path path = socketPath();
  // Built before the fork, since the child should do little more than make system calls.
  const sockaddr_un addr = socketAddress(path);
  ProcessAsNobody squatter([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0)
      return 1;
    // The open mode makes sure that file permissions are not what stops our launch from
    // connecting.
    return ::chmod(path.c_str(), 0777) == 0 ? 0 : 2;
  });
  // Without this wait our launch could come first and take the name before the other user has it.
  ASSERT_TRUE(squatter.waitReady());

  // The second round shows that the first one neither removed the foreign socket nor left one of
  // ours to hand over to.
  for (int launch = 0; launch < 2; ++launch) {
    SingleInstance ours(path);
    EXPECT_EQ(ours.role(), SingleInstance::Role::Primary);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A socket we had put in its place would belong to us, so the owner tells whether the file was
  // replaced.
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(squatter.finish(), 0);
}

TEST_F(SingleInstanceTest, RequestOfAnotherUserIsIgnored) {
  openToNobody();
  if (IsSkipped()) return;
  SingleInstance first(socketPath());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  ::chmod(socketPath().c_str(), 0777);  // as on a file system that ignores the mode
  QSignalSpy activated(&first, &SingleInstance::activateRequested);

  const fs::path path = socketPath();
  ProcessAsNobody intruder([&path] {
    const int fd = connectSilently(path);
    if (fd < 0) return 1;
    // A well-formed request, so only the sender's user can be the reason for ignoring it. The
    // connection stays open until finish().
    return ::write(fd, "activate\n", 9) == 9 ? 0 : 2;
  });
  ASSERT_TRUE(intruder.waitReady()) << "the other user could not connect";
  ASSERT_EQ(intruder.finish(), 0);
  // Connections are read in order, so ours comes after the intruder's.
  SingleInstance second(socketPath());
  ASSERT_EQ(second.role(), SingleInstance::Role::HandedOver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() > 0; }, 10000));
  // Allows time for a second activation; had the intruder been heard, the count would reach 2.
  QTest::qWait(200);
  EXPECT_EQ(activated.count(), 1);
}

TEST_F(SingleInstanceTest, SilentConnectionsAreClosedAfterTheDeadline) {
  // A shorter deadline than the default 2000 ms keeps the test quick.
  SingleInstance first(socketPath(), {.idleTimeout = std::chrono::milliseconds(200)});
  QSignalSpy activated(&first, &SingleInstance::activateRequested);
  std::vector<int> idle;
  // Five is below the default cap of 16, so these connections can be closed only for being silent.
  for (int i = 0; i < 5; ++i) idle.push_back(connectSilently(socketPath()));
  ASSERT_TRUE(std::ranges::all_of(idle, [](int fd) { return fd >= 0; }));
  // The event loop has to run here, as the listener accepts connections and drops silent ones from
  // it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::ranges::all_of(idle, closedByPeer); }, 10000));
  for (int fd : idle) ::close(fd);

  SingleInstance next(socketPath());
  EXPECT_EQ(next.role(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 10000));
}

TEST_F(SingleInstanceTest, ConnectionsPastTheCapAreClosedAtOnce) {
  // A deadline far longer than the test's waits, so any closing seen below comes from the cap.
  const InstanceLimits limits{.idleTimeout = std::chrono::minutes(5)};
  SingleInstance first(socketPath(), limits);
  QSignalSpy activated(&first, &SingleInstance::activateRequested);
  std::vector<int> idle;
  for (int i = 0; i < 3 * limits.maxOpen; ++i) idle.push_back(connectSilently(socketPath()));
  ASSERT_TRUE(std::ranges::all_of(idle, [](int fd) { return fd >= 0; }));
  const auto closedCount = [&] { return std::ranges::count_if(idle, closedByPeer); };
  // With the default cap of 16, 48 connections are opened and 32 of them are too many.
  const auto excess = std::ptrdiff_t(idle.size()) - limits.maxOpen;
  // Accepts more than the excess so that closing too many does not look like a timeout; the exact
  // count is checked after a further wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return closedCount() >= excess; }, 10000)) << closedCount();
  QTest::qWait(200);
  EXPECT_EQ(closedCount(), excess) << "the ones within the cap are kept until their deadline";

  // Once the silent ones hang up, a launch is heard again.
  for (int fd : idle) ::close(fd);
  // Lets the listener notice the hang-ups and free its places; a launch arriving before that would
  // be closed unread.
  QTest::qWait(100);
  SingleInstance next(socketPath());
  EXPECT_EQ(next.role(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 10000));
}

TEST(PeerHasUidTest, ComparesTheUserAtTheOtherEnd) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A socket pair carries the user of the process that made it on both ends, so the expected user
  // is our own.
  EXPECT_TRUE(peerHasUid(pair[0], ::geteuid()));
  EXPECT_FALSE(peerHasUid(pair[0], ::geteuid() + 1));
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_FALSE(peerHasUid(pipeEnds[0], ::geteuid())) << "not a socket";
  for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]}) ::close(fd);
  // The descriptor number is no longer valid here. Nothing may open a descriptor between the close
  // and this call, or the number could be in use again.
  EXPECT_FALSE(peerHasUid(pair[0], ::geteuid())) << "closed";
}

TEST(InstanceSocketPathTest, NamesTheVaultNotItsSpelling) {
  const fs::path run = "/run/user/1000";
  const fs::path base = instanceSocketPath(run, "svc", "/srv/notes/vault");
  EXPECT_EQ(instanceSocketPath(run, "svc", "/srv/notes/vault/"), base);
  // The "." falls away and "x/.." cancels out, which leaves the same directory as `base`.
  EXPECT_EQ(instanceSocketPath(run, "svc", "/srv/notes/./x/../vault"), base);
  EXPECT_NE(instanceSocketPath(run, "svc", "/srv/notes/vault2"), base);
  EXPECT_NE(instanceSocketPath(run, "svc2", "/srv/notes/vault"), base);
  EXPECT_EQ(base.parent_path(), run);
  const fs::path longDir = "/srv/" + std::string(300, 'n');
  // The runtime directory takes 14 bytes and the slash one, so 92 remain for the name however long
  // the inputs are.
  EXPECT_LE(instanceSocketPath(run, std::string(300, 's'), longDir).string().size(), 107u);
}

class InstanceRuntimeDirTest : public ::testing::Test {
 protected:
  fs::path fallback() const { return temp_.path() / ("kestrelnote-" + std::to_string(::geteuid())); }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    // lstat looks at the entry itself, so a symlink would not pass for the directory it points to.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  kn::testing::TempDir temp_;
};

TEST_F(InstanceRuntimeDirTest, UsesAnAbsoluteXdgRuntimeDir) {
  const fs::path xdg = temp_.path() / "run";
  fs::create_directory(xdg);
  ::chmod(xdg.c_str(), 0700);
  EXPECT_EQ(instanceRuntimeDir(xdg.string(), temp_.path()), xdg);
  // The fallback is not even created when the given directory will do.
  EXPECT_FALSE(fs::exists(fallback()));
}

// Where another user may create files, they could take the socket's and lock's names.
TEST_F(InstanceRuntimeDirTest, PassesOverAnXdgRuntimeDirOthersCanWrite) {
  struct Case {
    const char* name;
    unsigned mode;
    bool ownedByNobody;
  };
  // The last case has a mode that would pass, so only its owner can rule it out.
  const Case cases[] = {{"world-writable", 0777, false},
                        {"sticky", 01777, false},
                        {"group-writable", 0770, false},
                        {"another user's", 0700, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ownedByNobody && ::geteuid() != 0) continue;  // only root can give a directory away
    // The case name doubles as the directory name, giving each case a fresh directory.
    const fs::path xdg = temp_.path() / c.name;
    fs::create_directory(xdg);
    ::chmod(xdg.c_str(), c.mode);
    if (c.ownedByNobody) {
      ASSERT_EQ(::chown(xdg.c_str(), kNobody, kNobody), 0);
    }
    // The first case creates the fallback; the later ones must accept it as it stands.
    EXPECT_EQ(instanceRuntimeDir(xdg.string(), temp_.path()), fallback());
  }
  EXPECT_EQ(instanceRuntimeDir((temp_.path() / "missing").string(), temp_.path()), fallback());
}

TEST_F(InstanceRuntimeDirTest, FallsBackToAPrivateDirectory) {
  // The second round finds the directory left by the first and must take it again.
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
  // The target is a real directory of this user, so code that followed the link would accept it.
  fs::create_directory_symlink(temp_.path() / "elsewhere", fallback());
  EXPECT_THROW(instanceRuntimeDir("", temp_.path()), std::runtime_error);
}

}  // namespace
}  // namespace kn::host
