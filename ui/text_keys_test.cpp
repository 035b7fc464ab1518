// Every text key the interface code looks up exists in both languages, in the table its
// lookup reads: tr and AppContext::text read the shared table, t the desktop table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "i18n/text_table.h"

namespace kn::ui {
namespace {

namespace fs = std::filesystem;

struct Lookup {
  std::string file;
  std::string key;
  bool desktop;
};

std::vector<Lookup> lookups(const fs::path& dir) {
  // tr("a.b"), t("a.b"), text("a.b"), also with a language argument first.
  static const std::regex kCall(
      R"re(\b(tr|t|text)\(\s*(?:[A-Za-z_][A-Za-z0-9_:.>()-]*\s*,\s*)?"([a-z][A-Za-z0-9]*\.[A-Za-z0-9.]+)")re");
  std::vector<Lookup> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with("_test.cpp")) continue;
    if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), kCall), end; it != end; ++it) {
      found.push_back({entry.path().lexically_relative(dir).string(), (*it)[2].str(), (*it)[1].str() == "t"});
    }
  }
  return found;
}

TEST(TextKeys, EveryLookedUpKeyExistsInBothLanguagesAndItsTable) {
  const char* root = std::getenv("KN_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "KN_SOURCE_DIR is set by ctest";
  const std::vector<Lookup> found = lookups(fs::path(root) / "ui");
  EXPECT_GT(found.size(), 50u);
  for (const Lookup& lookup : found) {
    for (const auto language : {i18n::Language::En, i18n::Language::Ru}) {
      const auto tables = i18n::detail::tablesFor(language);
      const bool present = i18n::detail::findEntry(lookup.desktop ? tables.desktop : tables.shared, lookup.key);
      EXPECT_TRUE(present) << lookup.key << " (" << (lookup.desktop ? "desktop" : "shared") << " table, "
                           << i18n::languageCode(language) << ") looked up in " << lookup.file;
    }
  }
}

}  // namespace
}  // namespace kn::ui
