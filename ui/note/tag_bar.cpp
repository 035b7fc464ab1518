/*
 * Two lists of names drive the bar: `names_`, which the chips show, and `asked_`, which edits
 * build on and send out through `saveRequested`. Adding or removing a tag draws nothing by itself.
 * The chips follow when `setTags` is called again, which also makes both lists equal. The
 * suggestions leave out the names in `names_` and are worked out afresh at each edit and when the
 * empty input gains focus.
 */
#include "ui/note/tag_bar.h"

#include <QCompleter>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStringListModel>

#include "ui/dialogs/eliding_label.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/icons.h"
#include "ui/list/screen_text.h"
#include "ui/note/flow_layout.h"
#include "ui/note/tag_names.h"
#include "ui/shell/app_context.h"
#include "ui/theme/theme.h"

namespace kn::ui {

TagBar::TagBar(AppContext& app, bool trashed, QWidget* parent) : QWidget(parent), app_(app), trashed_(trashed) {
  setMinimumHeight(36);
  // The chips wrap onto more lines in a narrow pane rather than being squeezed.
  layout_ = new FlowLayout(this, 6);
  layout_->setContentsMargins(0, 4, 0, 12);
  // For a trashed note `input_` stays null. `add` and `suggest` use it unchecked, which holds
  // because their signals and the event filter are set up only in this branch.
  if (!trashed_) {
    input_ = new QLineEdit(this);
    app_.withTexts(input_, [this] {
      input_->setPlaceholderText(screenText(app_.texts(), "ed.addTag"));
      input_->setAccessibleName(screenText(app_.texts(), "note.addTag"));
    });
    input_->setMinimumWidth(110);
    input_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 2px 4px; }"));
    auto* completer = new QCompleter(new QStringListModel(input_), input_);
    // `suggest` has already filtered the model. The completer's own prefix filter would drop names
    // that merely contain the text, or all of them after a typed "#".
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    input_->setCompleter(completer);
    // `textEdited` fires for typing but not for `clear`, so emptying the field inside `add` does
    // not come back here. Typing "work," adds "work".
    connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (text.endsWith(QLatin1Char(','))) {
        add(text.chopped(1));
        return;
      }
      suggest(text);
    });
    connect(input_, &QLineEdit::returnPressed, this, [this] { add(input_->text()); });
    // A pick by click adds the tag; one by key has come through Return already. The line
    // edit fills in the pick after this, so the field is emptied once it has.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& name) {
      add(name);
      QMetaObject::invokeMethod(input_, &QLineEdit::clear, Qt::QueuedConnection);
    });
    input_->installEventFilter(this);
    layout_->addWidget(input_);
  }
  // The chips' colours and their remove buttons' labels.
  connect(&app_.theme(), &Theme::changed, this, &TagBar::refreshChips);
  connect(&app_, &AppContext::languageChanged, this, &TagBar::refreshChips);
}

bool TagBar::eventFilter(QObject* watched, QEvent* event) {
  // Not when the popup hands the focus back or the window comes to the front again.
  if (watched == input_ && event->type() == QEvent::FocusIn && input_->text().isEmpty() &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
    // The model is filled before the popup opens, or it would offer the list left from the last
    // edit.
    suggest(QString());
    input_->completer()->complete();
  }
  return QWidget::eventFilter(watched, event);
}

void TagBar::suggest(const QString& text) {
  auto* model = static_cast<QStringListModel*>(input_->completer()->model());
  model->setStringList(tagSuggestions(all_, names_, text));
}

// Replaces `asked_` too, so a name asked for but absent from `names` is no longer part of the next
// request.
void TagBar::setTags(const QStringList& names, const QStringList& all) {
  names_ = names;
  asked_ = names;
  all_ = all;
  refreshChips();
}

void TagBar::refreshChips() {
  // Runs backwards because `takeAt` shifts the items after it. The input stays in place, keeping
  // its text and focus.
  for (int i = layout_->count() - 1; i >= 0; --i) {
    if (layout_->itemAt(i)->widget() == input_) continue;
    QLayoutItem* item = layout_->takeAt(i);
    delete item->widget();
    delete item;
  }
  int index = 0;
  const ThemePalette& palette = app_.theme().palette();
  for (const QString& name : names_) {
    auto* chip = new QWidget(this);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setFixedHeight(22);
    chip->setStyleSheet(QStringLiteral("#chip { background: %1; border-radius: 11px; }"
                                       "#chip QLabel { color: %2; font-size: 12px; }")
                            .arg(styleColor(palette.accentSoft), styleColor(palette.accent)));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 0, trashed_ ? 9 : 3, 0);
    layout->setSpacing(4);
    auto* icon = new Icon("tag", 12, chip);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(palette.accent)));
    layout->addWidget(icon);
    // Squeezed by a narrow pane, a long name ends in "…" instead of being cut off.
    layout->addWidget(new ElidingLabel(name, chip));
    if (!trashed_) {
      auto* remove =
          new IconButton(app_.theme(), "close", screenText(app_.texts(), "tags.remove", {{"name", name.toStdString()}}),
                         {.hotkey = {}, .size = 16}, chip);
      // `name` is captured by value, since the loop's reference points into `names_`, which
      // `setTags` replaces.
      connect(remove, &QAbstractButton::clicked, this, [this, name] { this->remove(name); });
      layout->addWidget(remove);
    }
    // Counting up from 0 keeps the chips in the order of `names_` and ahead of the input.
    layout_->insertWidget(index++, chip);
  }
}

void TagBar::add(const QString& input) {
  const QString name = normaliseTagName(input);
  input_->clear();
  // Checked against `asked_`, so a name that arrives twice is asked for once. With tags {a},
  // adding b and then c before `setTags` runs emits {a, b}, then {a, b, c}.
  if (name.isEmpty() || hasTagName(asked_, name)) return;
  asked_.push_back(name);
  emit saveRequested(asked_);
}

void TagBar::remove(const QString& name) {
  QStringList kept;
  for (const QString& other : asked_) {
    if (other.compare(name, Qt::CaseInsensitive) != 0) kept.push_back(other);
  }
  asked_ = kept;
  emit saveRequested(kept);
}

}  // namespace kn::ui
