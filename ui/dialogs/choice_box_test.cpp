/*
 * Puts one item into a real ChoiceBox of a given width and checks that the shown text fits the
 * style's edit field, either whole or shortened with an ellipsis.
 */
#include "ui/dialogs/choice_box.h"

#include <gtest/gtest.h>

#include <QStyleOptionComboBox>

#include "testing/row_name.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

struct ShownTextRow {
  const char* name;
  const char* text;
  int width;
  bool whole;
};

class ChoiceBoxTest : public ::testing::TestWithParam<ShownTextRow> {
 protected:
  ChoiceBoxTest() { theme.setPreference(ThemePref::Light); }
  Theme theme;
};

// The shown choice is the whole text when it fits, else a beginning of it ending in "…"
// that fits the box's text field.
TEST_P(ChoiceBoxTest, TheShownChoiceFitsItsField) {
  const ShownTextRow& row = GetParam();
  ChoiceBox box;
  box.addItem(QString::fromUtf8(row.text));
  box.resize(row.width, 28);
  box.show();
  const QString full = QString::fromUtf8(row.text);
  const QString shown = box.shownText();
  QStyleOptionComboBox option;
  // QComboBox::initStyleOption() is protected, so the test fills a plain option itself to ask the
  // style for the field.
  option.initFrom(&box);
  option.rect = box.rect();
  const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
  EXPECT_LE(box.fontMetrics().horizontalAdvance(shown), field.width()) << shown.toStdString();
  if (row.whole) {
    EXPECT_EQ(shown, full);
  } else {
    // The ellipsis is one QChar, so chopped(1) below removes just that and leaves the kept
    // beginning. The ASSERT comes first because without an ellipsis chopped(1) would cut a real
    // letter.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ChoiceBoxTest,
    ::testing::Values(ShownTextRow{"ShortInAWideBox", "Без блокнота", 220, true},
                      ShownTextRow{"LongRussianName", "Очень длинное имя блокнота для летней поездки", 160, false},
                      ShownTextRow{"LongEnglishName", "Summer trip to the coast of Portugal and Spain", 160, false}),
    kn::testing::RowName());

}  // namespace
}  // namespace kn::ui
