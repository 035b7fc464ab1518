#include "ui/shell/note_empty_state.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

// At the note pane's narrowest (the window at its minimum size, beside the list), in both
// languages: the welcome card's buttons get the room their labels need, inside the card.
TEST(NoteEmptyStateTest, TheWelcomeButtonsFitTheNarrowestPane) {
  for (const i18n::Language language : {i18n::Language::En, i18n::Language::Ru}) {
    SCOPED_TRACE(language == i18n::Language::Ru ? "ru" : "en");
    testing::BootedShell shell;
    shell.texts.setLanguage(language);
    NoteEmptyState state(shell.app, &shell.root);
    state.setSignupHandler([] {});
    state.setInput({.totalNotes = 0});
    ASSERT_EQ(state.shown(), EmptyPane::Welcome);
    state.resize(574, 496);
    shell.root.show();
    QApplication::processEvents();
    const QList<QPushButton*> buttons = state.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (const QPushButton* button : buttons) {
      SCOPED_TRACE(button->text().toStdString());
      // A button moved onto a line of its own is laid out once more.
      EXPECT_TRUE(testing::waitUntil([&] { return button->width() >= button->sizeHint().width(); }))
          << button->width() << " of " << button->sizeHint().width();
      const QRect placed(button->mapTo(&state, QPoint()), button->size());
      EXPECT_TRUE(state.rect().contains(placed));
    }
  }
}

}  // namespace
}  // namespace kn::ui
