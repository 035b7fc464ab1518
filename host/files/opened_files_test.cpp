/*
 * Covers the three steps from a launch to a registered import: naming a kind by extension, picking
 * file arguments, and filtering and registering paths. The first two work on text alone and use
 * made-up paths; the last needs real files, which the fixture creates in a temporary directory.
 * Table rows carry a trace label so that a failure names its row.
 */
#include "host/files/opened_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace kn::host {
namespace {

namespace fs = std::filesystem;

TEST(ImportKindOfFileTest, NamesTheKindByExtension) {
  struct Case {
    const char* file;
    std::optional<std::string> kind;
  };
  // The extension starts at the last dot, so a.md.gz counts as .gz, and a name that is just a
  // leading dot and letters, like .md, has none. "mdzip" is a kind and not an extension, so
  // a.mdzip is refused.
  const Case cases[] = {
      {"/x/Export.enex", "enex"},   {"/x/notes.JEX", "jex"},    {"/x/vault.zip", "mdzip"}, {"/x/a.md", "md"},
      {"/x/a.Markdown", "md"},      {"/x/a.txt", std::nullopt}, {"/x/enex", std::nullopt}, {"/x/.md", std::nullopt},
      {"/x/a.md.gz", std::nullopt}, {"/x/a.tar", std::nullopt}, {"/x/a.", std::nullopt},   {"/x/a.mdzip", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(importKindOfFile(c.file), c.kind);
  }
}

TEST(LaunchFileArgumentsTest, TakesTheFilesAndResolvesRelativeOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path workingDir;
    std::vector<fs::path> files;
  };
  // The same "--" prefix means two things: "--print-startup-time" is skipped as an option, while
  // "--x.md" after a bare "--" is a file.
  const Case cases[] = {
      {"none", {}, "/home/u", {}},
      {"options are not files", {"--print-startup-time", "-x"}, "/home/u", {}},
      {"absolute as given", {"/data/a.enex", "/b.md"}, "/home/u", {"/data/a.enex", "/b.md"}},
      {"relative from the launch's folder", {"a.jex", "sub/b.md"}, "/home/u", {"/home/u/a.jex", "/home/u/sub/b.md"}},
      {"after -- a dash is a name", {"--", "-odd.md", "--x.md"}, "/w", {"/w/-odd.md", "/w/--x.md"}},
      {"empty arguments skipped", {"", "a.md"}, "/w", {"/w/a.md"}},
      {"no folder: relative stays relative", {"a.md"}, "", {"a.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launchFileArguments(c.args, c.workingDir), c.files);
  }
}

class OpenedFilesTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const {
    const fs::path p = dir_.path() / name;
    std::ofstream(p) << "x";
    return p;
  }
  kn::testing::TempDir dir_;
};

TEST_F(OpenedFilesTest, KeepsOnlyAbsoluteExistingRegularFilesOfAnImportKind) {
  const fs::path good = file("Export.enex");
  // Named like a Markdown file, so that the file type and not the extension gets it refused.
  fs::create_directory(dir_.path() / "folder.md");
  fs::create_symlink(good, dir_.path() / "link.enex");
  struct Case {
    const char* name;
    fs::path path;
    bool kept;
  };
  // The control-character rows create files that exist and have an import extension, leaving the
  // name as the sole reason to refuse them. The overlong path has 1 + 4095 + 3 = 4099 bytes.
  const Case cases[] = {
      {"a regular file", good, true},
      {"a link to one", dir_.path() / "link.enex", true},
      {"relative", "Export.enex", false},
      {"missing", dir_.path() / "absent.enex", false},
      {"a directory", dir_.path() / "folder.md", false},
      {"not an import kind", file("notes.txt"), false},
      {"a newline", file("two\nlines.md"), false},
      {"an escape", file("esc\x1b[2J.md"), false},
      {"delete", file("del\x7f.md"), false},
      {"a C1 control", file("csi\xc2\x9b.md"), false},
      {"longer than a path may be", "/" + std::string(kMaxOpenedPathBytes, 'a') + ".md", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acceptableOpenedFiles({c.path}).size(), c.kept ? 1u : 0u);
  }
  // Its UTF-8 form holds bytes such as 97 and 82, which lie in the C1 range but follow D0 or D1
  // and not C2.
  const fs::path russian = file("Заметки.md");
  EXPECT_EQ(acceptableOpenedFiles({russian}), std::vector<fs::path>{russian}) << "non-ASCII names are fine";
}

TEST_F(OpenedFilesTest, LooksAtNoMoreThanTheCap) {
  std::vector<fs::path> paths;
  // All 37 files are acceptable, so the cap alone explains why 32 remain.
  for (std::size_t i = 0; i < kMaxOpenedFiles + 5; ++i) paths.push_back(file(std::to_string(i) + ".md"));
  const std::vector<fs::path> kept = acceptableOpenedFiles(paths);
  EXPECT_EQ(kept, std::vector<fs::path>(paths.begin(), paths.begin() + kMaxOpenedFiles));
}

TEST_F(OpenedFilesTest, RegistersInTheImportRegistryWithTheCommandThatImports) {
  const fs::path enex = file("Export.enex");
  const fs::path quoted = file("it's.zip");
  FileRegistry imports(kImportFileLimit);
  // The relative path in the middle is dropped, which moves the zip file to index 1.
  const std::vector<OpenedFile> opened = registerOpenedFiles(imports, {enex, "relative.md", quoted});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].entry.name, "Export.enex");
  EXPECT_EQ(opened[0].kind, "enex");
  EXPECT_EQ(opened[0].importCommand, "kestrelnote-cli import enex '" + enex.string() + "'");
  EXPECT_EQ(opened[1].kind, "mdzip");
  // Without the C++ escaping the expected text reads it'\''s.zip.
  EXPECT_EQ(opened[1].importCommand, "kestrelnote-cli import mdzip '" + (dir_.path() / "it'\\''s.zip").string() + "'");
  EXPECT_EQ(imports.read(opened[0].entry.token), (Bytes{'x'}));
}

}  // namespace
}  // namespace kn::host
