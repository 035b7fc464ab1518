// The convergence oracle is only worth something if it rejects wrong merges: each row
// gives three versions, the merge's real outcome must pass, and a tampered outcome that
// breaks one rule must be caught.

#include "sync/convergence/merge_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "sync/merge/conflict_copy_id.h"
#include "sync/merge/merge_items.h"

namespace kn::sync::convergence {
namespace {

// The rows stamp their edits with small offsets from this instant, so a larger offset means a
// later edit.
constexpr std::int64_t kT0 = 1700000000000;
const char* const kId = "00000000-0000-4000-8000-000000000001";
const char* const kSuffix = " (conflict)";

// Fixes the id and the clock, so the item built does not depend on when or where the test runs.
Item noteAt(std::int64_t at, std::string title, std::string body) {
  return core::newNote({.title = std::move(title), .body = std::move(body)}, {.id = kId, .now = at});
}

Item edited(const Item& item, const nlohmann::ordered_json& patch, std::int64_t at) {
  return core::applyUpdate(item, patch, at);
}

// One case of the table. The versions are functions, so they are built when the test body calls
// them and not while the table itself is initialised.
struct Row {
  const char* name;
  std::function<Item()> base;  // an item with id "" stands for no base
  std::function<Item()> local;
  std::function<Item()> remote;
  std::function<void(Item&)> tamper;  // breaks one rule in the merged item
  BodyOutcome body;
};

// Five separate lines, so that edits to the first and the last line stay apart while two edits to
// the second line collide.
const Item kBase = noteAt(kT0, "base", "one\ntwo\nthree\nfour\nfive");

const Row kRows[] = {
    {"different fields combine", [] { return kBase; },
     [] {
       return edited(kBase, {{"title", "local"}}, kT0 + 5);
     },
     [] {
       // The local side changed the title and this side the notebook, so the merge has to hold
       // both. The tampering drops the notebook.
       return edited(kBase, {{"notebookId", "nb"}}, kT0 + 9);
     },
     [](Item& m) { m.notebookId.reset(); }, BodyOutcome::Decided},
    {"same field goes to the later side", [] { return kBase; },
     [] {
       // The local title is stamped +9 and the remote one +5, so "local" wins, and swapping in
       // "remote" has to be caught.
       return edited(kBase, {{"title", "local"}}, kT0 + 9);
     },
     [] {
       return edited(kBase, {{"title", "remote"}}, kT0 + 5);
     },
     [](Item& m) { m.title = "remote"; }, BodyOutcome::Decided},
    {"a tie goes to the remote side", [] { return kBase; },
     [] {
       return edited(kBase, {{"title", "local"}}, kT0 + 5);
     },
     [] {
       return edited(kBase, {{"title", "remote"}}, kT0 + 5);
     },
     [](Item& m) { m.title = "local"; }, BodyOutcome::Decided},
    {"an edit revives a deleted note", [] { return kBase; }, [] { return core::makeTombstone(kBase, kT0 + 9); },
     [] {
       // The deletion at +9 is later than this edit at +5, and the edit still wins, so this case
       // is not decided by time.
       return edited(kBase, {{"title", "remote"}}, kT0 + 5);
     },
     [](Item& m) { m = core::makeTombstone(m); }, BodyOutcome::Decided},
    {"a deletion stands against an untouched side", [] { return kBase; },
     [] { return core::makeTombstone(kBase, kT0 + 3); },
     [] { return edited(kBase, nlohmann::ordered_json::object(), kT0 + 7); }, [](Item& m) { m.updatedAt = kT0 + 3; },
     BodyOutcome::Decided},
    {"tags combine, removals win",
     [] {
       // Base is a, b; the local side adds c and the remote side removes a, which gives b and c.
       // The tampering brings the removed a back.
       return edited(kBase, {{"tagIds", {"a", "b"}}}, kT0 + 1);
     },
     [] {
       return edited(kBase, {{"tagIds", {"a", "b", "c"}}}, kT0 + 5);
     },
     [] {
       return edited(kBase, {{"tagIds", {"b"}}}, kT0 + 6);
     },
     [](Item& m) {
       m.tagIds = {"a", "b", "c"};
     },
     BodyOutcome::Decided},
    {"the trash pair moves as a whole", [] { return kBase; },
     [] {
       // The local side sets both trash fields and the remote side touches only the pin. Clearing
       // the id alone leaves half a pair, which the oracle has to reject.
       return edited(kBase, {{"trashedAt", kT0 + 5}, {"trashId", kId}}, kT0 + 5);
     },
     [] {
       return edited(kBase, {{"pinnedAt", kT0 + 6}}, kT0 + 6);
     },
     [](Item& m) { m.trashId.reset(); }, BodyOutcome::Decided},
    {"bodies edited apart combine", [] { return kBase; },
     [] {
       return edited(kBase, {{"body", "ONE\ntwo\nthree\nfour\nfive"}}, kT0 + 5);
     },
     [] {
       return edited(kBase, {{"body", "one\ntwo\nthree\nfour\nFIVE"}}, kT0 + 6);
     },
     [](Item& m) { m.body = "ONE\ntwo\nthree\nfour"; }, BodyOutcome::Combined},
    {"overlapping bodies keep the local one", [] { return kBase; },
     [] {
       // Both sides rewrite line two. The local body stays although the remote edit is later, +6
       // against +5, so the time does not settle overlapping bodies.
       return edited(kBase, {{"body", "one\nLOCAL\nthree\nfour\nfive"}}, kT0 + 5);
     },
     [] {
       return edited(kBase, {{"body", "one\nREMOTE\nthree\nfour\nfive"}}, kT0 + 6);
     },
     [](Item& m) { m.body = "one\nREMOTE\nthree\nfour\nfive"; }, BodyOutcome::Conflict},
};

class MergeRulesTest : public ::testing::TestWithParam<Row> {};

TEST_P(MergeRulesTest, RealMergePassesAndATamperedOneFails) {
  const Row& row = GetParam();
  const Item base = row.base(), local = row.local(), remote = row.remote();
  // The copy's id comes from a callback that derives it from the two versions in conflict.
  const MergeResult result = mergeItems(
      &base, local, remote, {.copyId = [&] { return conflictCopyId(local, remote); }, .conflictSuffix = kSuffix});
  const MergeVerdict verdict = checkMerge(&base, local, remote, result.merged);
  EXPECT_TRUE(verdict.violations.empty()) << ::testing::PrintToString(verdict.violations);
  // The oracle works out for itself how the bodies were settled, and this has to agree with the
  // row.
  EXPECT_EQ(verdict.body, row.body);
  if (result.conflictCopy) {
    EXPECT_TRUE(checkConflictCopy(*result.conflictCopy, local, remote, result.merged, kSuffix).empty());
    // A conflict copy exists to keep the remote body, so one that carries the local body has to be
    // refused.
    Item wrong = *result.conflictCopy;
    wrong.body = local.body;
    EXPECT_FALSE(checkConflictCopy(wrong, local, remote, result.merged, kSuffix).empty());
  }

  // Tampers with a copy of the outcome that has just passed, so a violation found now stems from
  // the tampering.
  Item tampered = result.merged;
  row.tamper(tampered);
  EXPECT_FALSE(checkMerge(&base, local, remote, tampered).violations.empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, MergeRulesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the spaces and commas are dropped. Row names must still
                           // differ after that.
                           std::string name;
                           for (const char* c = row.param.name; *c != 0; ++c) {
                             // The cast matters because std::isalnum is undefined for a negative
                             // char.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace kn::sync::convergence
