#include "ui/shell/qt_translations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

#include <memory>

namespace kn::ui {
namespace {

// The first entry of a line edit's own context menu, as Qt names it now.
QString undoEntry() {
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  return menu->actions().value(0) ? menu->actions()[0]->text() : QString();
}

bool hasCyrillic(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x400 && c.unicode() <= 0x4ff; });
}

// Qt's texts follow the interface language, both ways, and a second change replaces the first.
TEST(QtTranslationsTest, QtsOwnMenusSpeakTheInterfaceLanguage) {
  QtTranslations translations;
  ASSERT_TRUE(undoEntry().startsWith(QStringLiteral("&Undo"))) << undoEntry().toStdString();
  struct Step {
    i18n::Language language;
    bool russian;
  };
  for (const Step step :
       {Step{i18n::Language::Ru, true}, Step{i18n::Language::En, false}, Step{i18n::Language::Ru, true}}) {
    translations.use(step.language);
    const QString entry = undoEntry();
    EXPECT_EQ(hasCyrillic(entry), step.russian) << entry.toStdString();
    if (!step.russian) {
      EXPECT_TRUE(entry.startsWith(QStringLiteral("&Undo"))) << entry.toStdString();
    }
  }
}

// Going, the translations leave Qt's English behind.
TEST(QtTranslationsTest, TheEnglishTextsReturnWhenItGoes) {
  {
    QtTranslations translations;
    translations.use(i18n::Language::Ru);
    ASSERT_TRUE(hasCyrillic(undoEntry()));
  }
  EXPECT_TRUE(undoEntry().startsWith(QStringLiteral("&Undo"))) << undoEntry().toStdString();
}

}  // namespace
}  // namespace kn::ui
