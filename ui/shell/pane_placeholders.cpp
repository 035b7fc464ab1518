/*
 * Builds three panes from plain Qt widgets: a sidebar with two counts, a scrolling note list and a
 * single note title. Each constructor lays out what stays fixed and keeps pointers to the parts
 * that change, so setCounts, setNotes and showNote touch only those. Data comes in through these
 * setters and clicks go out as signals, which leaves opening a note, creating one or showing
 * settings to whoever is connected.
 */
#include "ui/shell/pane_placeholders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/desktop_text.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/modal.h"
#include "ui/shell/app_context.h"

namespace kn::ui {
namespace {

// Makes an icon, a text that takes the spare width, and a count label at the right edge. `count`
// is an out-parameter: the caller's pointer is overwritten with the new label, which belongs to
// the row and stays blank until a number is set.
QWidget* sidebarRow(std::string_view icon, const QString& text, QLabel*& count, bool selected, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setProperty("knRole", selected ? "sideRowSelected" : "sideRow");
  row->setAttribute(Qt::WA_StyledBackground);
  row->setFixedHeight(28);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(6, 0, 10, 0);
  layout->setSpacing(7);
  auto* glyph = new Icon(icon, 16, row);
  glyph->setProperty("knText", "muted");
  layout->addWidget(glyph);
  layout->addWidget(new QLabel(text, row), 1);
  count = new QLabel(row);
  count->setProperty("knText", "faint");
  layout->addWidget(count);
  return row;
}

}  // namespace

SidebarPlaceholder::SidebarPlaceholder(AppContext& app, QWidget* parent) : QWidget(parent) {
  setProperty("knRole", "side");
  // A QWidget subclass does not paint a style sheet background by itself; without this attribute
  // the pane's colour would be missing.
  setAttribute(Qt::WA_StyledBackground);
  setAccessibleName(app.text("list.sidebarLabel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 12, 10, 0);
  layout->setSpacing(2);
  // The header gives the two count pointers no initial value. This call and the one for the trash
  // row assign them by reference, and setCounts relies on both.
  layout->addWidget(sidebarRow("allNotes", app.text("sb.allNotes"), allCount_, true, this));
  auto* section = new QLabel(app.text("sb.notebooks").toUpper(), this);
  section->setProperty("knText", "section");
  section->setContentsMargins(6, 14, 0, 4);
  layout->addWidget(section);
  auto* none = new QLabel(app.text("sb.noNotebooks"), this);
  none->setProperty("knText", "faint");
  none->setContentsMargins(33, 0, 0, 0);
  layout->addWidget(none);
  auto* tags = new QLabel(app.text("common.tags").toUpper(), this);
  tags->setProperty("knText", "section");
  tags->setContentsMargins(6, 14, 0, 4);
  layout->addWidget(tags);
  auto* noTags = new QLabel(app.text("sb.noTags"), this);
  noTags->setProperty("knText", "faint");
  noTags->setWordWrap(true);
  noTags->setContentsMargins(33, 0, 0, 0);
  layout->addWidget(noTags);
  // Takes all the spare height, which pushes the trash row, the rule and the footer to the bottom
  // of the pane.
  layout->addStretch(1);
  layout->addWidget(sidebarRow("trash", app.text("sb.trash"), trashCount_, false, this));
  layout->addSpacing(8);

  auto* rule = new QFrame(this);
  rule->setProperty("knRole", "rule");
  layout->addWidget(rule);
  auto* foot = new QWidget(this);
  auto* footLayout = new QHBoxLayout(foot);
  footLayout->setContentsMargins(0, 8, 0, 8);
  auto* syncLine = new QLabel(app.t("sync.local"), foot);
  syncLine->setProperty("knText", "muted");
  syncLine->setWordWrap(true);
  footLayout->addWidget(syncLine, 1);
  auto* settings = new IconButton(app.theme(), "settings", app.text("sb.settings"), {}, foot);
  connect(settings, &QAbstractButton::clicked, this, &SidebarPlaceholder::settingsRequested);
  footLayout->addWidget(settings);
  layout->addWidget(foot);
}

// The total is shown even when it is 0, while an empty trash shows no number: total 12 and trash 0
// give "12" and a blank label.
void SidebarPlaceholder::setCounts(const core::StoreCounts& counts) {
  allCount_->setText(QString::number(counts.total));
  trashCount_->setText(counts.trash > 0 ? QString::number(counts.trash) : QString());
}

// `drawerToggle` must not be null. It is moved under the header, which from then on owns it and
// deletes it with the pane.
NoteListPlaceholder::NoteListPlaceholder(AppContext& app, QWidget* drawerToggle, QWidget* parent)
    : QWidget(parent), app_(app) {
  setProperty("knRole", "list");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(10, 10, 10, 10);
  headerLayout->setSpacing(6);
  drawerToggle->setParent(header);
  headerLayout->addWidget(drawerToggle);
  auto* title = new QLabel(app.text("sb.allNotes"), header);
  title->setProperty("knText", "title");
  headerLayout->addWidget(title, 1);
  auto* create = new IconButton(app.theme(), "newNote", app.t("list.newNote"),
                                {.hotkey = QString::fromStdString(i18n::shortcutText("⌘N"))}, header);
  connect(create, &QAbstractButton::clicked, this, &NoteListPlaceholder::newNoteRequested);
  headerLayout->addWidget(create);
  layout->addWidget(header);
  auto* rule = new QFrame(this);
  rule->setProperty("knRole", "rule");
  layout->addWidget(rule);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  rows_ = new QVBoxLayout(body);
  rows_->setContentsMargins(8, 8, 8, 8);
  rows_->setSpacing(2);
  // This stretch stays the last item for the life of the pane. It keeps the rows at the top, and
  // setNotes puts everything in front of it.
  rows_->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
}

// Rebuilds the list from nothing on each call. The loop stops at one item, so the closing stretch
// survives. takeAt hands over the layout item but not its widget, so both are deleted; for the
// spacing of the empty state widget() is null, and deleting null does nothing.
void NoteListPlaceholder::setNotes(const std::vector<core::NoteSummary>& notes) {
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    delete item->widget();
    delete item;
  }
  if (notes.empty()) {
    auto* empty = new QLabel(app_.t("list.emptyAll"));
    empty->setProperty("knText", "strong");
    empty->setAlignment(Qt::AlignHCenter);
    auto* hint = new QLabel(app_.t("list.emptyAllText"));
    hint->setProperty("knText", "muted");
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    // Spacing, heading and hint take positions 0, 1 and 2 ahead of the stretch, so the layout then
    // holds four items and the next call removes three.
    rows_->insertSpacing(0, 40);
    rows_->insertWidget(1, empty);
    rows_->insertWidget(2, hint);
    return;
  }
  // Counting up keeps the order of `notes`: two notes land at 0 and 1, and the stretch moves to 2.
  int index = 0;
  for (const core::NoteSummary& note : notes) {
    const QString title = note.title.empty() ? app_.text("common.untitled") : QString::fromStdString(note.title);
    auto* row = new QPushButton(title);
    setButtonKind(row, ButtonKind::Link);
    row->setProperty("knKind", "row");
    // The handler keeps its own copy of the id, because `note` refers into the caller's vector,
    // which may be gone by the time of the click.
    const QString id = QString::fromStdString(note.id);
    connect(row, &QPushButton::clicked, this, [this, id] { emit noteChosen(id); });
    rows_->insertWidget(index++, row);
  }
}

OpenNotePlaceholder::OpenNotePlaceholder(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 24);
  title_ = new QLabel(this);
  title_->setProperty("knText", "heading");
  title_->setWordWrap(true);
  layout->addWidget(title_);
  layout->addStretch(1);
}

void OpenNotePlaceholder::showNote(const QString& title) { title_->setText(title); }

}  // namespace kn::ui
