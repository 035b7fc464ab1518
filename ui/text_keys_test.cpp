// Every text key the interface code looks up exists in both languages, in the table its
// lookup reads: tr and AppContext::text read the shared table, t the desktop table, and
// screenText whichever holds the key. A key chosen inside the call (`a ? "x.y" : "x.z"`)
// counts as looked up; keys kept in tables and passed on later are checked by prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "i18n/text_table.h"

namespace kn::ui {
namespace {

namespace fs = std::filesystem;

enum class Table { Shared, Desktop, Either };

struct LookupFunction {
  const char* name;
  Table reads;
};

constexpr LookupFunction kLookupFunctions[] = {
    {"tr", Table::Shared}, {"text", Table::Shared}, {"t", Table::Desktop}, {"screenText", Table::Either}};

struct Lookup {
  std::string file;
  std::string key;
  Table table;
};

bool looksLikeKey(const std::string& text) {
  static const std::regex kKey(R"([a-z][A-Za-z0-9]*\.[A-Za-z0-9.]+)");
  return std::regex_match(text, kKey);
}

// The string literals among the arguments of the call whose "(" is at `open`, not those
// nested in braces or inner calls (values, or a lookup of its own).
std::vector<std::string> literalArguments(const std::string& source, std::size_t open) {
  std::vector<std::string> found;
  int depth = 0;
  for (std::size_t i = open; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '"') {
      std::string literal;
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] == '\\') ++i;
        literal += source[i];
      }
      if (depth == 1) found.push_back(literal);
    } else if (c == '\'') {
      i += source[i + 1] == '\\' ? 3 : 2;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) break;
    }
  }
  return found;
}

struct Source {
  std::string file;
  std::string text;
};

std::vector<Source> interfaceSources() {
  const char* root = std::getenv("KN_SOURCE_DIR");
  if (!root) return {};
  const fs::path dir = fs::path(root) / "ui";
  std::vector<Source> sources;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with("_test.cpp")) continue;
    if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    sources.push_back({entry.path().lexically_relative(dir).string(), text.str()});
  }
  return sources;
}

std::vector<Lookup> lookups(const std::vector<Source>& sources) {
  std::vector<Lookup> found;
  for (const LookupFunction& function : kLookupFunctions) {
    const std::regex call(std::string(R"((?:^|[^A-Za-z0-9_]))") + function.name + R"(\()");
    for (const Source& source : sources) {
      for (std::sregex_iterator it(source.text.begin(), source.text.end(), call), end; it != end; ++it) {
        const std::size_t open = static_cast<std::size_t>(it->position() + it->length() - 1);
        for (const std::string& literal : literalArguments(source.text, open)) {
          if (looksLikeKey(literal)) found.push_back({source.file, literal, function.reads});
        }
      }
    }
  }
  return found;
}

bool holds(std::span<const i18n::detail::Entry> table, const std::string& key) {
  return i18n::detail::findEntry(table, key) != nullptr;
}

bool keyPresent(const Lookup& lookup, i18n::Language language) {
  const auto tables = i18n::detail::tablesFor(language);
  switch (lookup.table) {
    case Table::Shared:
      return holds(tables.shared, lookup.key);
    case Table::Desktop:
      return holds(tables.desktop, lookup.key);
    default:
      return holds(tables.shared, lookup.key) || holds(tables.desktop, lookup.key);
  }
}

const char* tableName(Table table) {
  return table == Table::Shared ? "shared" : table == Table::Desktop ? "desktop" : "either";
}

class TextKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("KN_SOURCE_DIR"), nullptr) << "KN_SOURCE_DIR is set by ctest";
    sources = interfaceSources();
  }
  std::vector<Source> sources;
};

TEST_F(TextKeys, EveryLookedUpKeyExistsInBothLanguagesAndItsTable) {
  const std::vector<Lookup> found = lookups(sources);
  std::map<Table, int> perTable;
  for (const Lookup& lookup : found) ++perTable[lookup.table];
  // Each lookup function is seen in use, so a change of its spelling cannot hide its keys.
  EXPECT_GT(perTable[Table::Shared], 30);
  EXPECT_GT(perTable[Table::Desktop], 30);
  EXPECT_GT(perTable[Table::Either], 100);
  for (const Lookup& lookup : found) {
    for (const auto language : {i18n::Language::En, i18n::Language::Ru}) {
      EXPECT_TRUE(keyPresent(lookup, language)) << lookup.key << " (" << tableName(lookup.table) << " table, "
                                                << i18n::languageCode(language) << ") looked up in " << lookup.file;
    }
  }
}

// Keys kept in tables or members (error kinds, headings, screen options) reach a lookup
// later; any literal that starts like a key of the tables must be one.
TEST_F(TextKeys, EveryKeyShapedLiteralWithATablePrefixIsAKey) {
  std::set<std::string> prefixes;
  const auto english = i18n::detail::tablesFor(i18n::Language::En);
  for (const auto table : {english.shared, english.desktop}) {
    for (const auto& entry : table) prefixes.insert(std::string(entry.key.substr(0, entry.key.find('.'))));
  }
  static const std::regex kLiteral(R"re("([a-z][A-Za-z0-9]*)(\.[A-Za-z0-9.]+)")re");
  int checked = 0;
  for (const Source& source : sources) {
    for (std::sregex_iterator it(source.text.begin(), source.text.end(), kLiteral), end; it != end; ++it) {
      if (!prefixes.contains((*it)[1].str())) continue;
      const Lookup lookup{source.file, (*it)[1].str() + (*it)[2].str(), Table::Either};
      ++checked;
      for (const auto language : {i18n::Language::En, i18n::Language::Ru}) {
        EXPECT_TRUE(keyPresent(lookup, language))
            << lookup.key << " (" << i18n::languageCode(language) << ") in " << lookup.file;
      }
    }
  }
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace kn::ui
