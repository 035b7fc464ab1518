/*
 * Runs buildVersionList and versionSnippet over tables of named rows. A list row gives short local
 * and remote entries, which the test body expands into full records and compares with the expected
 * list, order included. A snippet row pairs a title and body with the one line expected from them.
 */
#include "ui/history/version_list.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

struct Text {
  std::int64_t at;
  std::string title;
  std::string body;
};

// The defaults describe a live note, so a row names the type or the deleted flag only where that
// is what it tests.
struct Remote {
  std::int64_t at;
  std::string title;
  std::string body;
  core::ItemType type = core::ItemType::Note;
  bool deleted = false;
};

struct ListRow {
  const char* name;
  std::vector<Text> local;
  std::vector<Remote> remote;
  std::vector<NoteVersion> expected;
};

constexpr auto L = VersionSource::Local;
constexpr auto C = VersionSource::Cloud;

class VersionList : public ::testing::TestWithParam<ListRow> {};

TEST_P(VersionList, FollowsTheRules) {
  // The rows share this current note: an entry is dropped as current only when title and body both
  // match it.
  core::Item current;
  current.title = "Now";
  current.body = "current text";
  std::vector<core::RevisionRecord> local;
  for (const Text& text : GetParam().local) {
    core::Item note;
    note.updatedAt = text.at;
    note.title = text.title;
    note.body = text.body;
    // savedAt differs from updatedAt by one, so a list built from the wrong time would fail on its
    // times.
    local.push_back({.noteId = "n", .savedAt = text.at + 1, .note = note});
  }
  std::vector<sync::OpenedVersion> remote;
  for (const Remote& entry : GetParam().remote) {
    core::Item item;
    item.type = entry.type;
    item.deleted = entry.deleted;
    item.updatedAt = entry.at;
    item.title = entry.title;
    item.body = entry.body;
    // replacedAt is offset in the same way; the expected time is the item's updatedAt.
    remote.push_back({.rev = entry.at, .replacedAt = entry.at + 1, .item = item});
  }
  // The defaulted comparison of NoteVersion covers time, title, body and source, so the right text
  // from the wrong side fails too.
  EXPECT_EQ(buildVersionList(current, local, remote), GetParam().expected);
}

// Where a text repeats, the first candidate keeps its own time: "A" stays at 10 though the server
// has it at 40, so "B" at 30 is listed above it. Likewise a "B" sent at 60 and 70 is kept at 60.
INSTANTIATE_TEST_SUITE_P(
    Rows, VersionList,
    ::testing::Values(ListRow{"NothingKept", {}, {}, {}},
                      ListRow{"TheCurrentTextIsLeftOut",
                              {{10, "Now", "current text"}, {20, "Now", "older text"}},
                              {{30, "Now", "current text"}},
                              {{20, "Now", "older text", L}}},
                      ListRow{"OnlyTitleOrOnlyBodyDifferingCounts",
                              {{10, "Then", "current text"}, {20, "Now", "changed"}},
                              {},
                              {{20, "Now", "changed", L}, {10, "Then", "current text", L}}},
                      ListRow{"TheSameTextHereAndOnTheServerIsListedOnceAsLocal",
                              {{10, "A", "a"}},
                              {{40, "A", "a"}, {30, "B", "b"}},
                              {{30, "B", "b", C}, {10, "A", "a", L}}},
                      ListRow{"AnEarlierCandidateWins",
                              {{10, "A", "a"}, {50, "A", "a"}},
                              {{60, "B", "b"}, {70, "B", "b"}},
                              {{60, "B", "b", C}, {10, "A", "a", L}}},
                      ListRow{"DeletedEntriesAndOtherTypesAreSkipped",
                              {},
                              {{10, "", "", core::ItemType::Note, true},
                               {20, "Folder", "", core::ItemType::Notebook},
                               {30, "Tagged", "", core::ItemType::Tag},
                               {40, "Live", "text"}},
                              {{40, "Live", "text", C}}},
                      ListRow{"NewestFirstAcrossSources",
                              {{10, "one", "1"}, {30, "three", "3"}},
                              {{20, "two", "2"}, {40, "four", "4"}},
                              {{40, "four", "4", C}, {30, "three", "3", L}, {20, "two", "2", C}, {10, "one", "1", L}}}),
    kn::testing::RowName());

struct SnippetRow {
  const char* name;
  std::string title;
  std::string body;
  std::string expected;
};

// Takes a string because a letter such as "Ж" is two bytes in UTF-8 and does not fit one char.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class Snippet : public ::testing::TestWithParam<SnippetRow> {};

TEST_P(Snippet, NamesTheVersion) {
  EXPECT_EQ(versionSnippet({.at = 0, .title = GetParam().title, .body = GetParam().body}), GetParam().expected);
}

// A title of just " \t" collapses to nothing, so the body is used. In UnitsNotBytes the 90 letters
// are 180 bytes but 90 UTF-16 units, so 80 letters, or 160 bytes, remain.
INSTANTIATE_TEST_SUITE_P(Rows, Snippet,
                         ::testing::Values(SnippetRow{"Title", "Plan", "body", "Plan"},
                                           SnippetRow{"BlankTitleGivesTheBody", " \t", "first\n\n  second",
                                                      "first second"},
                                           SnippetRow{"SpaceRunsBecomeOneBlank", "a \t\n b", "", "a b"},
                                           SnippetRow{"CutAt80", std::string(100, 'x'), "", std::string(80, 'x')},
                                           // 79 units, then a character of two units that would pass the limit.
                                           SnippetRow{"NoHalfCharacter", std::string(79, 'x') + "\xF0\x9F\x99\x82", "",
                                                      std::string(79, 'x')},
                                           SnippetRow{"UnitsNotBytes", repeated("Ж", 90), "", repeated("Ж", 80)}),
                         kn::testing::RowName());

}  // namespace
}  // namespace kn::ui
