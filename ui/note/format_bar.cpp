/*
 * Builds one button for each entry of kFormatCommands, in that order. A click emits
 * formatRequested with the button's command and changes no text itself; the labels are set in
 * callbacks given to the app context.
 */
#include "ui/note/format_bar.h"

#include <QHBoxLayout>
#include <QKeySequence>

#include "ui/dialogs/icon_button.h"
#include "ui/list/screen_text.h"
#include "ui/shell/app_context.h"

namespace kn::ui {

FormatBar::FormatBar(AppContext& app, QWidget* parent) : QWidget(parent) {
  setProperty("knRole", "bar");
  setAttribute(Qt::WA_StyledBackground);
  app.withTexts(this, [this, &app] { setAccessibleName(screenText(app.texts(), "ed.formatBar")); });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(1);
  for (FormatCommand command : kFormatCommands) {
    // The one name picks both the icon and, behind "fmt.", the label text, so a new command needs
    // both under it.
    const std::string name = formatCommandName(command);
    // Shown the way the platform writes it: Ctrl+B appears with the Command sign on macOS.
    const QString hotkey =
        QKeySequence(QString::fromLatin1(formatShortcut(command))).toString(QKeySequence::NativeText);
    auto* button =
        new IconButton(app.theme(), name, QString(), {.hotkey = hotkey, .size = 28, .keepFocus = true}, this);
    app.withTexts(button, [&app, button, name] { button->setLabel(screenText(app.texts(), "fmt." + name)); });
    button->setFixedSize(30, 28);
    // The command is captured by value because the loop variable is gone when the click comes.
    connect(button, &QAbstractButton::clicked, this, [this, command] { emit formatRequested(command); });
    layout->addWidget(button);
  }
  layout->addStretch(1);
}

}  // namespace kn::ui
