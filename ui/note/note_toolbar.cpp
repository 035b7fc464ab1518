/*
 * Lays out the row of controls above a note and turns the user's clicks into signals. The
 * constructor makes the notebook box for any note, but the buttons only for a note that is not
 * trashed, so the members for those buttons can stay null. Notebooks arrive later through
 * setNotebooks(), which flattens the tree into indented entries. State comes back through
 * setPreview() and setPinned(), which write to the buttons without emitting a request, so an owner
 * can answer a signal by calling them without starting a loop.
 */
#include "ui/note/note_toolbar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

#include <functional>
#include <utility>

#include "i18n/desktop_text.h"
#include "ui/dialogs/choice_box.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/icons.h"
#include "ui/list/screen_text.h"
#include "ui/shell/app_context.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

// Indents nested notebooks in the box. It is put in front of the title after trimming, so
// trimmed() cannot remove it.
const QChar kFigureSpace(0x2007);

}  // namespace

// Everything after the early return for a trashed note needs the buttons. applyTheme() uses
// segment_ unchecked, so it is connected to the theme only once buildButtons() has run.
NoteToolbar::NoteToolbar(AppContext& app, bool trashed, bool preview, bool pinned, QWidget* parent)
    : QWidget(parent), app_(app), trashed_(trashed) {
  setFixedHeight(52);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(18, 0, 14, 0);
  layout->setSpacing(4);
  notebook_ = new ChoiceBox(this);
  app_.withTexts(notebook_, [this] {
    notebook_->setAccessibleName(screenText(app_.texts(), "ed.notebook"));
    notebook_->view()->setAccessibleName(notebook_->accessibleName());
  });
  notebook_->setMinimumWidth(96);
  notebook_->setMaximumWidth(220);
  // Its entries arrive after the first show: follow them, up to the maximum.
  notebook_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  notebook_->setFixedHeight(28);
  // Disabled until setNotebooks() has filled it, so that an empty list cannot be opened.
  notebook_->setEnabled(false);
  // activated fires for a choice by the user and not for setCurrentIndex(), so filling the box in
  // setNotebooks() does not report a choice.
  connect(notebook_, &QComboBox::activated, this,
          [this](int index) { emit notebookChosen(notebook_->itemData(index).toString()); });
  layout->addWidget(notebook_);
  layout->addStretch(1);
  if (trashed_) return;
  buildButtons(pinned);
  setPreview(preview);
  applyTheme();
  connect(&app_.theme(), &Theme::changed, this, &NoteToolbar::applyTheme);
}

// The cast holds because the constructor has already installed a QHBoxLayout. The widgets are
// appended after its stretch, which pushes them to the right edge.
void NoteToolbar::buildButtons(bool pinned) {
  auto* layout = static_cast<QHBoxLayout*>(this->layout());
  segment_ = new QWidget(this);
  segment_->setObjectName(QStringLiteral("segment"));
  segment_->setAttribute(Qt::WA_StyledBackground);
  auto* segmentLayout = new QHBoxLayout(segment_);
  segmentLayout->setContentsMargins(2, 2, 2, 2);
  segmentLayout->setSpacing(0);
  editButton_ = new QPushButton(segment_);
  previewButton_ = new QPushButton(segment_);
  for (QPushButton* button : {editButton_, previewButton_}) {
    button->setCheckable(true);
    button->setFixedHeight(24);
    segmentLayout->addWidget(button);
  }
  connect(editButton_, &QPushButton::clicked, this, [this] { emit previewRequested(false); });
  connect(previewButton_, &QPushButton::clicked, this, [this] { emit previewRequested(true); });
  layout->addWidget(segment_, 0, Qt::AlignVCenter);
  layout->addSpacing(8);
  auto* attach = new IconButton(app_.theme(), "paperclip", QString(),
                                {.hotkey = QString::fromStdString(i18n::shortcutText("⇧⌘A"))}, this);
  connect(attach, &QAbstractButton::clicked, this, &NoteToolbar::attachRequested);
  layout->addWidget(attach);
  auto* history = new IconButton(app_.theme(), "restore", QString(), {}, this);
  connect(history, &QAbstractButton::clicked, this, &NoteToolbar::historyRequested);
  layout->addWidget(history);
  pin_ = new IconButton(app_.theme(), pinned ? "pinFill" : "pin", QString(), {}, this);
  pin_->setOn(pinned);
  // A click has already flipped the button: it shows the stored state again until the
  // store answers, and the flipped state is the one asked for.
  connect(pin_, &QAbstractButton::clicked, this, [this](bool checked) {
    pin_->setOn(!checked);
    emit pinRequested(checked);
  });
  layout->addWidget(pin_);
  auto* trash = new IconButton(app_.theme(), "trash", QString(), {}, this);
  connect(trash, &QAbstractButton::clicked, this, &NoteToolbar::trashRequested);
  layout->addWidget(trash);
  app_.withTexts(this, [this, attach, history, trash] {
    const i18n::Texts& texts = app_.texts();
    editButton_->setText(screenText(texts, "note.edit"));
    previewButton_->setText(screenText(texts, "note.preview"));
    previewButton_->setToolTip(screenText(texts, "note.preview") + QStringLiteral(" (") +
                               QString::fromStdString(i18n::shortcutText("⇧⌘P")) + QStringLiteral(")"));
    attach->setLabel(screenText(texts, "note.attach"));
    history->setLabel(screenText(texts, "hist.menu"));
    // Reads the button's state when the texts are applied, so the label names the action that fits
    // the pin at that moment.
    pin_->setLabel(screenText(texts, pin_->isOn() ? "list.unpin" : "list.pin"));
    trash->setLabel(screenText(texts, "list.moveToTrash"));
  });
}

// The colours that the segment's style sheet and icons hold.
void NoteToolbar::applyTheme() {
  const ThemePalette& palette = app_.theme().palette();
  const qreal ratio = devicePixelRatioF();
  // The focus ring is 2px instead of 1px, and the padding shrinks from 10px to 9px to match: 1 +
  // 10 and 2 + 9 both make 11, so the text does not move sideways when focus comes or goes.
  segment_->setStyleSheet(
      QStringLiteral("#segment { background: %1; border-radius: 8px; }"
                     "#segment QPushButton { background: transparent; border: 1px solid transparent;"
                     " border-radius: 6px; padding: 0 10px; min-height: 0; }"
                     "#segment QPushButton:checked { background: %2; border-color: %3; }"
                     "#segment QPushButton[knFocusVisible=\"true\"] { border: 2px solid %4; padding: 0 9px; }")
          .arg(styleColor(palette.hover), styleColor(palette.surface), styleColor(palette.border),
               styleColor(palette.accent)));
  const QColor muted = themeColor(palette.muted);
  editButton_->setIcon(QIcon(iconPixmap("edit", 14, muted, ratio)));
  previewButton_->setIcon(QIcon(iconPixmap("eye", 14, muted, ratio)));
}

void NoteToolbar::setNotebooks(const std::vector<core::NotebookNode>& tree, const std::optional<std::string>& current) {
  std::vector<std::pair<QString, QString>> entries{{screenText(app_.texts(), "list.noNotebook"), QString()}};
  const QString untitled = screenText(app_.texts(), "common.untitled");
  // A std::function, because the lambda has to call itself by name. It visits depth first, so each
  // notebook is followed directly by its children.
  std::function<void(const std::vector<core::NotebookNode>&)> walk = [&](const auto& nodes) {
    for (const core::NotebookNode& node : nodes) {
      const QString title = QString::fromStdString(node.notebook.title).trimmed();
      // Two figure spaces per level: a notebook at depth 2 gets four. A title that is blank after
      // trimming shows the untitled text instead.
      entries.emplace_back(QString(node.depth * 2, kFigureSpace) + (title.isEmpty() ? untitled : title),
                           QString::fromStdString(node.notebook.id));
      walk(node.children);
    }
  };
  walk(tree);
  // Every change of the data asks again; an open pop-up stays put while its entries do.
  bool same = notebook_->count() == static_cast<int>(entries.size());
  for (int i = 0; same && i < notebook_->count(); ++i) {
    same = notebook_->itemText(i) == entries[i].first && notebook_->itemData(i).toString() == entries[i].second;
  }
  if (!same) {
    notebook_->clear();
    for (const auto& [text, id] : entries) notebook_->addItem(text, id);
  }
  const QString chosen = current ? QString::fromStdString(*current) : QString();
  // findData() gives -1 for an id that is not in the tree, and max() turns that into 0, the entry
  // for no notebook.
  notebook_->setCurrentIndex(std::max(0, notebook_->findData(chosen)));
  notebook_->setEnabled(!trashed_);
}

void NoteToolbar::setPreview(bool preview) {
  if (editButton_) editButton_->setChecked(!preview);
  if (previewButton_) previewButton_->setChecked(preview);
}

// The on state, the icon and the label each depend on the pin, so they change together here. Does
// nothing for a trashed note, which has no pin button.
void NoteToolbar::setPinned(bool pinned) {
  if (!pin_) return;
  pin_->setOn(pinned);
  pin_->setIcon(pinned ? "pinFill" : "pin");
  pin_->setLabel(screenText(app_.texts(), pinned ? "list.unpin" : "list.pin"));
}

bool NoteToolbar::pinned() const { return pin_ && pin_->isOn(); }

}  // namespace kn::ui
