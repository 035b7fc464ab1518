/*
 * Checks a registry that swaps file paths for one-use tokens: add() returns an entry with token,
 * name and size, and read() later gives up the bytes for a token. The files live in the fixture's
 * temporary directory, and refusals are compared as text through failureOf. The size limit is
 * passed to the constructor and takes effect in read(), so two tests change or remove a file
 * between the two calls.
 */
#include "host/files/file_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "host/lib/command_surface.h"
#include "testing/temp_dir.h"

namespace kn::host {
namespace {

namespace fs = std::filesystem;

class FileRegistryTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // A sparse file of `size` bytes: big files cost no disk and little time.
  fs::path sized(const std::string& name, std::uintmax_t size) {
    const fs::path p = write(name, "");
    fs::resize_file(p, size);
    return p;
  }
  // A read that succeeds uses the token up and yields "(no failure)", which equals none of the
  // expected messages; an exception other than CommandError passes through and fails the test.
  static std::string failureOf(FileRegistry& registry, const std::string& token) {
    try {
      registry.read(token);
    } catch (const CommandError& e) {
      return e.what();
    }
    return "(no failure)";
  }

  kn::testing::TempDir dir_;
};

TEST_F(FileRegistryTest, RegistersFilesInOrderAndSkipsWhatIsNoFile) {
  FileRegistry registry(kAttachmentFileLimit);
  fs::create_directory(dir_.path() / "folder");
  fs::create_symlink(write("target.txt", "abc"), dir_.path() / "link.txt");
  // Five paths go in and three come out: the directory and the missing path are dropped without an
  // error, and the rest keep their order.
  const auto entries = registry.add({write("b.txt", "hello"), dir_.path() / "folder", dir_.path() / "missing",
                                     dir_.path() / "link.txt", write("bad\xFFname", "")});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "b.txt");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_EQ(entries[1].name, "link.txt");  // the link is followed for the size
  EXPECT_EQ(entries[1].size, 3u);
  // 0xFF cannot occur in UTF-8, so the entry's name carries U+FFFD (EF BF BD) in its place.
  EXPECT_EQ(entries[2].name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ(entries[0].toJson(), (Json{{"token", entries[0].token}, {"name", "b.txt"}, {"size", 5}}));
}

TEST_F(FileRegistryTest, TokensAreFreshHexAndWorkOnce) {
  FileRegistry registry(kAttachmentFileLimit);
  const fs::path file = write("a.bin", "payload");
  std::set<std::string> seen;
  std::string first;
  for (int i = 0; i < 50; ++i) {
    const auto entries = registry.add({file});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::regex_match(entries[0].token, std::regex("[0-9a-f]{32}"))) << entries[0].token;
    seen.insert(entries[0].token);
    if (i == 0) first = entries[0].token;
  }
  // A repeated token would leave the set smaller than 50, even though the same file is registered
  // each time.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(registry.read(first), Bytes({'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
  EXPECT_EQ(failureOf(registry, first), "unknown file token");
  EXPECT_EQ(failureOf(registry, "00000000000000000000000000000000"), "unknown file token");
}

TEST_F(FileRegistryTest, AttachmentLimitIsCheckedWhenRead) {
  FileRegistry registry(kAttachmentFileLimit);
  // 10 * 1024 * 1024 bytes is still allowed; one byte more is refused.
  const fs::path exact = sized("exact.bin", 10'485'760);
  const fs::path over = sized("over.bin", 10'485'761);
  const auto entries = registry.add({exact, over});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].size, 10'485'761u);  // registering never refuses
  EXPECT_EQ(registry.read(entries[0].token).size(), 10'485'760u);
  EXPECT_EQ(failureOf(registry, entries[1].token), "too_large");
  EXPECT_EQ(failureOf(registry, entries[1].token), "unknown file token");  // a refused read consumed it
}

TEST_F(FileRegistryTest, AFileThatGrewAfterPickingIsRefused) {
  FileRegistry registry(kAttachmentFileLimit);
  const fs::path file = sized("grows.bin", 100);
  const auto entries = registry.add({file});
  // The entry still says 100 bytes, so the refusal has to come from the file's state at read time.
  fs::resize_file(file, kAttachmentFileLimit + 1);
  EXPECT_EQ(failureOf(registry, entries[0].token), "too_large");
}

// A pipe has no size to check first: the read itself stops once past the limit.
TEST_F(FileRegistryTest, AnEndlessPipeIsRefusedAtTheLimit) {
  const fs::path fifo = dir_.path() / "endless";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileRegistry registry(kAttachmentFileLimit);
  const auto entries = registry.add({fifo});
  ASSERT_EQ(entries.size(), 1u);
  constexpr std::size_t kOffered = 8 * kAttachmentFileLimit;
  std::size_t written = 0;
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  std::thread writer([&] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Writing to a pipe whose reader has closed raises SIGPIPE, which would end the whole process;
    // blocked in this thread, it leaves write() to return -1 and the loop to stop.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string chunk(65536, 'x');
    while (written < kOffered) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;  // the reader gave up
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  EXPECT_EQ(failureOf(registry, entries[0].token), "too_large");
  writer.join();
  // `written` is shared without a lock and may be read here because join() has ended the writer.
  // Bytes left in the pipe buffer count as written, hence the slack between one and two limits.
  EXPECT_LT(written, 2 * kAttachmentFileLimit) << "the reader went on reading past the limit";
}

TEST_F(FileRegistryTest, ImportLimitIsLarger) {
  FileRegistry registry(kImportFileLimit);
  EXPECT_EQ(registry.sizeLimit(), 209'715'200u);
  const auto entries = registry.add({sized("big.jex", 10'485'761), sized("huge.jex", 209'715'201)});
  ASSERT_EQ(entries.size(), 2u);
  // One byte over the attachment limit, yet read here: the limit belongs to the registry.
  EXPECT_EQ(registry.read(entries[0].token).size(), 10'485'761u);
  EXPECT_EQ(failureOf(registry, entries[1].token), "too_large");
}

TEST_F(FileRegistryTest, AFileGoneBeforeReadingGivesTheSystemText) {
  FileRegistry registry(kAttachmentFileLimit);
  const fs::path file = write("gone.txt", "x");
  const auto entries = registry.add({file});
  fs::remove(file);
  EXPECT_EQ(failureOf(registry, entries[0].token), "No such file or directory");
}

}  // namespace
}  // namespace kn::host
