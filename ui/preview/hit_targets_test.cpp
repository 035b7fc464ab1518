/*
 * Checks `parseHitTargets` on hand-written JSON, with no browser: a full list compared entry by
 * entry, then answers of the wrong shape.
 */
#include "ui/preview/hit_targets.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

TEST(HitTargets, ParsesEveryActionKind) {
  const QList<HitTarget> targets = parseHitTargets(QStringLiteral(R"([
    {"x":1,"y":2,"w":30,"h":10,"action":{"kind":"url","url":"https://x.org"}},
    {"x":0,"y":20,"w":8.5,"h":9,"action":{"kind":"resource","id":"r1"}},
    {"x":0,"y":40,"w":8,"h":9,"action":{"kind":"note","id":"n1"}},
    {"x":-5,"y":55,"w":23,"h":23,"action":{"kind":"task","line":3}},
    {"x":0,"y":90,"w":8,"h":9,"action":{"kind":"none"}},
    {"x":0,"y":99,"w":8,"h":9,"action":{"kind":"task"}},
    {"x":0,"y":0,"w":0,"h":9,"action":{"kind":"url","url":"https://empty"}}
  ])"));
  using K = PreviewAction::Kind;
  // Seven entries go in and six come out. The one of zero width is dropped, while kind none and
  // the task without a line stay as targets with no action.
  const QList<HitTarget> expected = {
      {QRectF(1, 2, 30, 10), QStringLiteral("https://x.org"), {K::Url, {}, QStringLiteral("https://x.org"), 0}},
      {QRectF(0, 20, 8.5, 9), {}, {K::Resource, QStringLiteral("r1"), {}, 0}},
      {QRectF(0, 40, 8, 9), {}, {K::Note, QStringLiteral("n1"), {}, 0}},
      {QRectF(-5, 55, 23, 23), {}, {K::Task, {}, {}, 3}},
      {QRectF(0, 90, 8, 9), {}, {}},
      {QRectF(0, 99, 8, 9), {}, {}},
  };
  EXPECT_EQ(targets, expected);
}

TEST(HitTargets, AnythingButTheScriptsAnswerGivesNone) {
  // Neither null nor {} holds an array. [1,2] does, but its numbers read as objects without a
  // size.
  for (const char* answer : {"", "null", "{}", "[1,2]", "not json"}) {
    EXPECT_TRUE(parseHitTargets(QString::fromLatin1(answer)).isEmpty()) << answer;
  }
}

}  // namespace
}  // namespace kn::ui
