#include "ui/dialogs/eliding_label.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>

namespace kn::ui {
namespace {

// Squeezed by its layout, the label shows a beginning of its text ending in "…" that fits
// its width, with the whole text as its tooltip; with room it shows the whole text.
TEST(ElidingLabelTest, TheShownTextFitsTheWidthTheLayoutGives) {
  struct Row {
    const char* text;
    int width;  // 0: the label's own size hint
    bool whole;
  };
  const Row rows[] = {{"travel", 400, true},
                      {"portugal-and-spain-holidays", 60, false},
                      {"путешествия по Португалии", 70, false},
                      {"x", 40, true},
                      {"путешествия", 0, true},
                      {"portugal-and-spain-holidays-2026", 0, true}};
  for (const Row& row : rows) {
    const QString full = QString::fromUtf8(row.text);
    SCOPED_TRACE(row.text);
    QWidget box;
    auto* layout = new QHBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new ElidingLabel(full, &box);
    layout->addWidget(label);
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(full));
    EXPECT_LT(box.minimumSizeHint().width(), 20) << "the layout may squeeze it";
    box.resize(row.width > 0 ? row.width : label->sizeHint().width(), 30);
    box.show();
    QCoreApplication::processEvents();
    const QString shown = label->text();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << shown.toStdString();
    EXPECT_EQ(shown == full, row.whole) << shown.toStdString();
    if (!row.whole) {
      EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
      EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    }
    EXPECT_EQ(label->toolTip(), row.whole ? QString() : full);
    EXPECT_EQ(label->fullText(), full);
  }
}

}  // namespace
}  // namespace kn::ui
