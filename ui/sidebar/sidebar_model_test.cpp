/*
 * Checks that applying a second list of lines to a SidebarModel reaches the new order with the
 * fewest row moves and no reset, and that content and selection changes are reported for the
 * touched rows alone. One letter stands for one line, so an order is written as a short string and
 * read back the same way. Both tests fill the model before they connect to its signals, so the
 * counters see only the changes under test.
 */
#include "ui/sidebar/sidebar_model.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>

#include <map>
#include <string>
#include <vector>

namespace kn::ui {
namespace {

std::vector<SideEntry> linesOf(const std::string& keys) {
  std::vector<SideEntry> out;
  for (char key : keys) out.push_back({.key = std::string(1, key), .label = QString(QChar(key))});
  return out;
}

std::string keysOf(const SidebarModel& model) {
  std::string out;
  for (const SideEntry& entry : model.entries()) out += entry.key;
  return out;
}

// The fewest moves are the staying lines less the longest run of them already in relative order.
// "abcdef" to "badcfe" can leave three in place, such as b, d and f, so it takes 3 moves. Inserted
// and removed letters count for nothing here.
struct Reorder {
  const char* name;
  std::string before;
  std::string after;
  int moves;  // the fewest moves that reach `after`
};

class SidebarModelDiff : public ::testing::TestWithParam<Reorder> {};

// Every line that stays keeps its persistent index (a view's cursor, hover and editors
// stay on it), and only the lines that must move do.
TEST_P(SidebarModelDiff, ReachesTheNewOrderMovingOnlyWhatMust) {
  SidebarModel model;
  model.apply(linesOf(GetParam().before));
  // Qt updates a persistent index only through the row changes the model announces, so a wrong or
  // absent announcement leaves one of these on the wrong row.
  std::map<std::string, QPersistentModelIndex> held;
  for (int row = 0; row < model.rowCount(); ++row) held[model.entryAt(row)->key] = model.index(row);
  int moves = 0, resets = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++moves; });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

  model.apply(linesOf(GetParam().after));

  EXPECT_EQ(keysOf(model), GetParam().after);
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(moves, GetParam().moves);
  for (const auto& [key, index] : held) {
    const int row = model.indexOf(key);
    if (row < 0) {
      EXPECT_FALSE(index.isValid()) << key;
    } else {
      EXPECT_EQ(index.row(), row) << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, SidebarModelDiff,
                         ::testing::Values(Reorder{"Same", "abcdef", "abcdef", 0}, Reorder{"FromEmpty", "", "abc", 0},
                                           Reorder{"ToEmpty", "abc", "", 0},
                                           Reorder{"OneToTheEnd", "abcdef", "bcdefa", 1},
                                           Reorder{"OneToTheStart", "abcdef", "fabcde", 1},
                                           Reorder{"Swap", "abcdef", "abedcf", 2},
                                           Reorder{"Reversed", "abcdef", "fedcba", 5},
                                           Reorder{"InsertedRemovedAndMoved", "abcdef", "xbdycaf", 2},
                                           Reorder{"Interleaved", "abcdef", "badcfe", 3}),
                         kn::testing::RowName());

TEST(SidebarModel, ReportsOnlyTheLinesWhoseContentChangedAndKeepsTheSelection) {
  SidebarModel model;
  model.apply(linesOf("abcde"));
  model.select("d");
  std::vector<std::pair<int, int>> changed;
  int structural = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from.row(), to.row()); });
  // The two signals have the same signature, which lets one list of member pointers hold both.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    QObject::connect(&model, signal, [&] { ++structural; });
  }

  // These lines all carry `selected` false. Row 3 still must not be reported, because apply sets
  // the flag from the key chosen earlier.
  std::vector<SideEntry> next = linesOf("abcde");
  next[1].count = QStringLiteral("4");
  next[2].count = QStringLiteral("2");
  next[4].label = QStringLiteral("E");
  model.apply(next);

  // Neighbouring changed rows 1 and 2 arrive as one range, row 4 as its own.
  EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 2}, {4, 4}}));
  EXPECT_EQ(structural, 0);
  EXPECT_EQ(model.entryAt(1)->count, "4");
  EXPECT_TRUE(model.entryAt(3)->selected);

  changed.clear();
  model.select("a");
  // The row that loses the mark is reported before the one that gains it.
  EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{3, 3}, {0, 0}}));
  EXPECT_FALSE(model.entryAt(3)->selected);
  EXPECT_TRUE(model.entryAt(0)->selected);
}

}  // namespace
}  // namespace kn::ui
