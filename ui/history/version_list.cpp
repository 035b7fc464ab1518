/*
 * Merges local revisions and the server's versions into one list without repeats, and makes the
 * short line that names an entry. Candidates are gathered local first; that order decides which
 * copy of a repeated text survives. The sort by time comes after, so a newer server copy cannot
 * displace a local one.
 */
#include "ui/history/version_list.h"

#include <algorithm>

#include "host/api/utf8.h"

namespace kn::ui {
namespace {

constexpr std::size_t kSnippetUnits = 80;

// Compares bytes directly: std::isspace is undefined for the negative char values that UTF-8 text
// can hold.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string collapsedSpace(const std::string& text) {
  std::string out;
  bool pendingBlank = false;
  for (char c : text) {
    if (isSpace(c)) {
      // Stays false until something is written, and a blank is written only before a later
      // character, so " a \t b " gives "a b".
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<NoteVersion> buildVersionList(const core::Item& current, const std::vector<core::RevisionRecord>& local,
                                          const std::vector<sync::OpenedVersion>& remote) {
  std::vector<NoteVersion> candidates;
  for (const core::RevisionRecord& revision : local)
    candidates.push_back({revision.note.updatedAt, revision.note.title, revision.note.body, VersionSource::Local});
  for (const sync::OpenedVersion& version : remote) {
    const core::Item& item = version.item;
    if (item.type != core::ItemType::Note || item.deleted) continue;
    candidates.push_back({item.updatedAt, item.title, item.body, VersionSource::Cloud});
  }
  std::vector<NoteVersion> taken;
  for (NoteVersion& candidate : candidates) {
    const auto sameText = [&](const std::string& title, const std::string& body) {
      return candidate.title == title && candidate.body == body;
    };
    if (sameText(current.title, current.body)) continue;
    if (std::any_of(taken.begin(), taken.end(), [&](const NoteVersion& v) { return sameText(v.title, v.body); }))
      continue;
    taken.push_back(std::move(candidate));
  }
  // Stable, so versions with the same time keep local before cloud.
  std::stable_sort(taken.begin(), taken.end(), [](const NoteVersion& a, const NoteVersion& b) { return a.at > b.at; });
  return taken;
}

std::string versionSnippet(const NoteVersion& version) {
  const std::string title = collapsedSpace(version.title);
  return utf8::truncateUtf16(title.empty() ? collapsedSpace(version.body) : title, kSnippetUnits);
}

}  // namespace kn::ui
