/*
 * Checks the exact bytes the writers produce and which inputs the readers accept. The JSON readers
 * run through tables of whole file contents that mostly differ from a valid one in a single field,
 * and a failing row prints its `what`. The cached revision table holds the expected parts instead,
 * with an empty rev for values that count as absent.
 */
#include "sync/dropbox/dropbox_folder_files.h"

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

host::Bytes bytes(const std::string& text) { return host::Bytes(text.begin(), text.end()); }
std::string text(const host::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(DropboxFolderFiles, ItemFileKeepsItsFieldOrderAndReadsBack) {
  const ItemFile file{7, "c-1", "sealed\xd0\xaf"};
  EXPECT_EQ(text(writeItemFile(file)), "{\"v\":1,\"rev\":7,\"changeId\":\"c-1\",\"blob\":\"sealed\xd0\xaf\"}");
  const std::optional<ItemFile> read = readItemFile(writeItemFile(file));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rev, 7);
  EXPECT_EQ(read->changeId, "c-1");
  EXPECT_EQ(read->blob, file.blob);
}

TEST(DropboxFolderFiles, ItemFileIsValidOnlyWithEveryFieldOfItsType) {
  struct Case {
    const char* what;
    std::string content;
    bool valid;
  };
  // The second row shows that field order and unknown fields do not matter. In the rows after it
  // one broken rule is enough to refuse the file, down to content that is no object or no JSON.
  const Case cases[] = {
      {"complete", R"({"v":1,"rev":1,"changeId":"c","blob":"b"})", true},
      {"fields in another order, one extra", R"({"blob":"b","x":[],"changeId":"c","rev":3,"v":1})", true},
      {"rev 0", R"({"v":1,"rev":0,"changeId":"c","blob":"b"})", false},
      {"negative rev", R"({"v":1,"rev":-2,"changeId":"c","blob":"b"})", false},
      {"rev as text", R"({"v":1,"rev":"1","changeId":"c","blob":"b"})", false},
      {"rev not whole", R"({"v":1,"rev":1.5,"changeId":"c","blob":"b"})", false},
      {"version 2", R"({"v":2,"rev":1,"changeId":"c","blob":"b"})", false},
      {"no version", R"({"rev":1,"changeId":"c","blob":"b"})", false},
      {"changeId missing", R"({"v":1,"rev":1,"blob":"b"})", false},
      {"blob not text", R"({"v":1,"rev":1,"changeId":"c","blob":{}})", false},
      {"an array", R"([1,2])", false},
      {"not JSON", "hello world", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readItemFile(bytes(c.content)).has_value(), c.valid) << c.what;
  }
}

TEST(DropboxFolderFiles, KeysFileKeepsItsFieldOrderAndNeedsEveryField) {
  // Two versions meet here: `v` is the file format and stays 1, while `version` counts the
  // envelope's replacements and is 3.
  EXPECT_EQ(text(writeKeysFile({"env", 3})), R"({"v":1,"envelope":"env","version":3})");
  struct Case {
    const char* what;
    std::string content;
    bool valid;
  };
  const Case cases[] = {
      {"complete", R"({"v":1,"envelope":"e","version":1})", true},
      {"version text", R"({"v":1,"envelope":"e","version":"1"})", false},
      {"envelope missing", R"({"v":1,"version":1})", false},
      {"envelope an object", R"({"v":1,"envelope":{},"version":1})", false},
      {"version 2 format", R"({"v":2,"envelope":"e","version":1})", false},
      {"truncated", R"({"v":1,"envelope":"e",)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readKeysFile(bytes(c.content)).has_value(), c.valid) << c.what;
  }
  const std::optional<KeysFile> read = readKeysFile(writeKeysFile({"env", 3}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->envelope, "env");
  EXPECT_EQ(read->version, 3);
}

TEST(DropboxFolderFiles, CachedRevisionNeedsAnIntegerBeforeItsFirstColon) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> rev;  // nullopt: counts as absent
    std::string dbxRev;
  };
  // "12:a:b" splits at its first colon, and "1:" is valid with an empty dbxRev. "4x:015f" fails
  // because the digits must reach right up to the colon.
  const Case cases[] = {
      {"4:015f00a", 4, "015f00a"},   {"12:a:b", 12, "a:b"},         {"1:", 1, ""},
      {":015f", std::nullopt, ""},   {"015f00a", std::nullopt, ""}, {"x4:015f", std::nullopt, ""},
      {"4x:015f", std::nullopt, ""}, {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<CachedRevision> read = readCachedRevision(c.value);
    // Stops the test on a mismatch, so that below a present `read` implies a present `c.rev`.
    ASSERT_EQ(read.has_value(), c.rev.has_value()) << c.value;
    if (!read) continue;
    EXPECT_EQ(read->rev, *c.rev) << c.value;
    EXPECT_EQ(read->dbxRev, c.dbxRev) << c.value;
  }
  EXPECT_EQ(writeCachedRevision({9, "0a1b"}), "9:0a1b");
}

}  // namespace
}  // namespace kn::sync
