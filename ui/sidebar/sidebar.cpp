/*
 * Shows the notebooks, the tags and the fixed rows, with a sync line below. A LiveQuery loads
 * tree, tags and counts into one read-only snapshot, `data_`; rebuild() turns it, the collapsed
 * ids and the current texts into the model's lines. String keys tie the selection, the focus and
 * look-ups to those lines. The menus open dialogs whose work runs off the GUI thread and ends in
 * bump(), so an edit reaches the list through a reload and the snapshot is never patched in place.
 */
#include "ui/sidebar/sidebar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "i18n/desktop_text.h"
#include "sync/scheduler/sync_texts.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/prompt_dialog.h"
#include "ui/list/screen_text.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/trash_toast.h"
#include "ui/shell/work_pool.h"
#include "ui/sidebar/sidebar_delegate.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

// The prefix keeps both kinds of id apart among the model's keys: an id "7" is "notebook:7" here
// and "tag:7" in tagKey().
std::string notebookKey(const std::string& id) { return "notebook:" + id; }

// A zero-width space between the letters: the word may break anywhere.
QString breakableAnywhere(const QString& word) {
  // Cuts at grapheme boundaries, so a letter keeps its combining marks. "abc" becomes a, U+200B,
  // b, U+200B, c: nothing is put before the first letter or after the last.
  QString out;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
  qsizetype start = 0;
  for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
    if (start > 0) out += QChar(0x200B);
    out += word.mid(start, end - start);
    start = end;
  }
  return out;
}

// The text wraps between words; only a word wider than the whole line breaks inside.
QString wrappableIn(const QString& text, const QFontMetrics& metrics, int width) {
  // Collects letters into `word` and measures it at each space. With a width of 100, a word of 60
  // is copied as it is and one of 140 gets its break points; the spaces themselves are kept.
  QString out;
  QString word;
  const auto flush = [&] {
    out += metrics.horizontalAdvance(word) > width ? breakableAnywhere(word) : word;
    word.clear();
  };
  for (const QChar c : text) {
    if (c.isSpace()) {
      flush();
      out += c;
    } else {
      word += c;
    }
  }
  // The last word has no space after it to flush it.
  flush();
  return out;
}
std::string tagKey(const std::string& id) { return "tag:" + id; }

// A prompt's submit that runs `work` off the GUI thread; a failure is shown and keeps
// the dialog open.
template <class Work, class Done>
QFuture<void> submitOffGui(QPointer<Sidebar> self, AppContext& app, Work work, Done done) {
  return thenOnGui(QtConcurrent::run(workPool(), std::move(work)), self.data(), std::move(done),
                   [&app](std::exception_ptr failure) {
                     app.errorToast(app.messageOf(failure));
                     // Thrown on after the toast so that the returned future fails as well;
                     // swallowed here, the failure would look like success to the dialog.
                     std::rethrow_exception(failure);
                   });
}

}  // namespace

// ---- the column

Sidebar::Sidebar(AppContext& app, ModalStack& modals, QWidget* parent) : QWidget(parent), app_(app), modals_(modals) {
  setObjectName(QStringLiteral("sidebar"));
  setProperty("knRole", "side");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 1, 0);
  layout->setSpacing(0);

  view_ = new SidebarView(new SidebarDelegate(app_.theme()), this);
  view_->setModel(&model_);
  layout->addWidget(view_, 1);
  // The view only knows row numbers, so the row is looked up in the model, and one without an
  // entry is ignored. The choice is only announced: the selection moves when setSelection() is
  // called.
  connect(view_, &SidebarView::rowChosen, this, [this](int row) {
    if (const SideEntry* entry = model_.entryAt(row)) emit selectionChosen(entry->selection);
  });
  connect(view_, &SidebarView::twistyClicked, this, [this](int row) {
    if (const SideEntry* entry = model_.entryAt(row)) setCollapsed(entry->selection.id, !entry->collapsed);
  });
  connect(view_, &SidebarView::menuRequested, this, &Sidebar::openMenu);
  // The rows are painted by the delegate from the theme, so a new theme needs a repaint but no new
  // lines.
  connect(&app_.theme(), &Theme::changed, view_->viewport(), qOverload<>(&QWidget::update));

  auto* rule = new QFrame(this);
  rule->setProperty("knRole", "rule");
  layout->addWidget(rule);
  auto* foot = new QWidget(this);
  auto* footLayout = new QHBoxLayout(foot);
  footLayout->setContentsMargins(10, 8, 10, 8);
  footLayout->setSpacing(4);
  auto* syncLine = new QPushButton(foot);
  syncLine->setObjectName(QStringLiteral("syncLine"));
  syncLine->setMinimumHeight(28);
  syncLine->setFlat(true);
  syncLine->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
  // A button does not grow with its contents: the wrapped text sets its height.
  syncLine_ = syncLine;
  auto* lineLayout = new QHBoxLayout(syncLine);
  lineLayout->setContentsMargins(4, 0, 4, 0);
  lineLayout->setSpacing(7);
  syncDot_ = new QWidget(syncLine);
  syncDot_->setFixedSize(7, 7);
  // The dot and the label lie on top of the button and would otherwise take the clicks meant for
  // it.
  syncDot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  lineLayout->addWidget(syncDot_);
  syncText_ = new QLabel(syncLine);
  syncText_->setObjectName(QStringLiteral("syncText"));
  syncText_->setProperty("knText", "muted");
  syncText_->setWordWrap(true);
  syncText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The width of the label is known only once the layout has run, so the text is fitted again on
  // every resize.
  syncText_->installEventFilter(this);
  lineLayout->addWidget(syncText_, 1);
  connect(syncLine, &QPushButton::clicked, this, &Sidebar::settingsRequested);
  footLayout->addWidget(syncLine, 1);
  syncButton_ = new IconButton(app_.theme(), "refresh", QString(),
                               {.hotkey = QString::fromStdString(i18n::shortcutText("⌘R"))}, foot);
  // The menu's Sync Now carries the hotkey; a second shortcut here would make it ambiguous.
  connect(syncButton_, &QAbstractButton::clicked, this, [this] { app_.syncNow(); });
  footLayout->addWidget(syncButton_);
  auto* settings = new IconButton(app_.theme(), "settings", QString(),
                                  {.hotkey = QString::fromStdString(i18n::shortcutText("⌘,"))}, foot);
  connect(settings, &QAbstractButton::clicked, this, &Sidebar::settingsRequested);
  footLayout->addWidget(settings);
  layout->addWidget(foot);

  syncText_->setStyleSheet(QStringLiteral("font-size: 12px;"));
  // The dot's colour is written into a style sheet, so a theme change has to write it again.
  connect(&app_.theme(), &Theme::changed, this, &Sidebar::refreshSync);
  connect(&app_, &AppContext::syncStatusChanged, this, &Sidebar::refreshSync);
  connect(&app_, &AppContext::accountChanged, this, &Sidebar::refreshSync);
  // Created here without a parent, because the text callback below labels it; it gets its parent
  // when it joins the head line's layout further down.
  auto* newNotebook = new IconButton(app_.theme(), "plus", QString(),
                                     {.hotkey = QString::fromStdString(i18n::shortcutText("⇧⌘N")), .size = 24});
  connect(newNotebook, &QAbstractButton::clicked, this, [this] { promptNewNotebook(); });
  // The callback reaches the dot, the text and the sync button through refreshSync(), so it is
  // registered only after they are built.
  app_.withTexts(this, [this, syncLine, settings, newNotebook] {
    const i18n::Texts& texts = app_.texts();
    newNotebook->setLabel(screenText(texts, "sb.newNotebook"));
    setAccessibleName(screenText(texts, "list.sidebarLabel"));
    view_->setAccessibleName(screenText(texts, "list.sidebarLabel"));
    syncLine->setToolTip(screenText(texts, "settings.title"));
    settings->setLabel(screenText(texts, "sb.settings"));
    refreshSync();
  });
  // The lines hold translated text, so they are made again for a new language; the snapshot is
  // still good.
  connect(&app_, &AppContext::languageChanged, this, &Sidebar::rebuild);

  core::Repository& repo = app_.repo();
  // Everything is read in one load, so rows and counts change together. The loader captures the
  // repository and not the sidebar, and hands over a pointer to const, so the tree is not copied
  // on its way to `data_`.
  query_ = std::make_unique<LiveQuery<std::shared_ptr<const Data>>>(
      &app_, &AppContext::versionChanged, this,
      [&repo] {
        auto fresh = std::make_shared<Data>();
        fresh->tree = repo.notebookTree();
        fresh->tags = repo.listTags();
        fresh->counts = repo.counts();
        return std::shared_ptr<const Data>(std::move(fresh));
      },
      [this](const std::shared_ptr<const Data>& loaded) {
        data_ = loaded;
        ++answers_;
        rebuild();
      },
      [this](std::exception_ptr failure) { fail(failure); });
  // The look-ups below need lines in the model now. While there is no snapshot, lines() gives All
  // notes, the two heads and Trash, without counts.
  rebuild();
  // The list shown from the start is All notes, and its line says so before any click.
  setSelection(selection_);
  // The section's button rides on its head line, which never leaves the view.
  auto* head = new QWidget;
  auto* headLayout = new QHBoxLayout(head);
  headLayout->setContentsMargins(0, 14, 12, 0);
  headLayout->addStretch(1);
  headLayout->addWidget(newNotebook);
  // The view takes ownership of `head`. Qt drops index widgets when a model is reset, so the model
  // must update its lines in place for the button to survive a rebuild.
  view_->setIndexWidget(model_.index(model_.indexOf("head:notebooks")), head);
}

Sidebar::~Sidebar() = default;

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == syncText_ && event->type() == QEvent::Resize) fitSyncLine();
  return QWidget::eventFilter(watched, event);
}

// The text as it was written; the label's own copy may have zero-width spaces in it.
QString Sidebar::syncText() const { return syncLineText_; }

void Sidebar::fitSyncLine() {
  // Starts from the unbroken text each time, so break points do not pile up and go away again when
  // the column gets wider.
  const QString shown = wrappableIn(syncLineText_, syncText_->fontMetrics(), syncText_->width());
  if (shown != syncText_->text()) syncText_->setText(shown);
  // Two pixels of room above and below, but at least 28: a text 16 high keeps 28, one of 32 gets
  // 36.
  syncLine_->setMinimumHeight(std::max(28, syncText_->heightForWidth(syncText_->width()) + 4));
}

void Sidebar::refreshSync() {
  const i18n::Texts& texts = app_.texts();
  const ThemePalette& palette = app_.theme().palette();
  const sync::SyncStatus& status = app_.syncStatus();
  const bool account = app_.hasAccount();
  // Without an account the phase counts as Off whatever the status says, so an old error cannot
  // colour the dot.
  const sync::SyncPhase phase = account ? status.phase : sync::SyncPhase::Off;
  const bool failed =
      phase == sync::SyncPhase::Error || phase == sync::SyncPhase::Auth || phase == sync::SyncPhase::Deleted;
  const bool syncing = phase == sync::SyncPhase::Syncing;
  // Failure comes first, then a running sync, then rest; other phases, Off among them, get the
  // faint colour.
  const char* dot = failed                           ? palette.danger
                    : syncing                        ? palette.warn
                    : phase == sync::SyncPhase::Idle ? palette.accent
                                                     : palette.faint;
  syncDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(styleColor(dot)));
  if (account) {
    const std::string line = sync::syncStatusText(status, texts.language(), app_.repo().now());
    // An empty status text falls back to a plain label, so the line is not left blank.
    syncLineText_ = line.empty() ? screenText(texts, "sb.sync") : QString::fromStdString(line);
  } else {
    syncLineText_ = screenText(texts, "sync.local");
  }
  syncText_->setAccessibleName(syncLineText_);
  // The button shows its text through a label inside it; readers need it on the button.
  syncLine_->setAccessibleName(syncLineText_);
  syncLine_->setAccessibleDescription(screenText(texts, "settings.title"));
  // A longer text may need more lines at the same width.
  fitSyncLine();
  // Without an account there is nothing to sync, so the button goes and the line stays as the way
  // to the settings.
  syncButton_->setVisible(account);
  syncButton_->setIcon(failed ? "alert" : "refresh");
  syncButton_->setDanger(failed);
  syncButton_->setSpin(syncing);
  // Disabled while a sync runs, so a second click cannot ask for another.
  syncButton_->setEnabled(!syncing);
  // After a failure the button's label carries the error's own text, or a general one if the
  // status has none.
  syncButton_->setLabel(
      failed ? (status.error ? QString::fromStdString(*status.error) : screenText(texts, "acct.syncFailedToast"))
             : screenText(texts, "sync.now"));
}

namespace {

// These keys must match the ones lines() gives its rows, or a selection would mark nothing. The
// empty key at the end is for a value outside the enum.
std::string keyOf(const Selection& selection) {
  switch (selection.kind) {
    case Selection::Kind::All:
      return "all";
    case Selection::Kind::Trash:
      return "trash";
    case Selection::Kind::Notebook:
      return notebookKey(selection.id);
    case Selection::Kind::Tag:
      return tagKey(selection.id);
  }
  return {};
}

SideEntry rowLine(std::string key, std::string_view icon, QString label, QString count, Selection selection) {
  return {.kind = SideEntry::Kind::Row,
          .key = std::move(key),
          .label = std::move(label),
          .count = std::move(count),
          .icon = icon,
          .selection = std::move(selection)};
}

SideEntry otherLine(SideEntry::Kind kind, std::string key, QString label = {}) {
  return {.kind = kind, .key = std::move(key), .label = std::move(label)};
}

}  // namespace

// Moves the mark without emitting selectionChosen, so a handler of that signal can call it without
// starting a loop. The selection is kept even when no line has its key at the moment.
void Sidebar::setSelection(const Selection& selection) {
  selection_ = selection;
  model_.select(keyOf(selection));
}

// Returns copies, which stay good after the model's lines are replaced; heads and placeholder
// lines are left out if they are not choosable.
std::vector<SideEntry> Sidebar::rows() const {
  std::vector<SideEntry> out;
  for (const SideEntry& entry : model_.entries()) {
    if (entry.choosable()) out.push_back(entry);
  }
  return out;
}

// Null for an unknown key. The entry belongs to the model, so don't hold the pointer across a
// rebuild().
const SideEntry* Sidebar::row(const std::string& key) const { return model_.entryAt(model_.indexOf(key)); }

QRect Sidebar::revealRow(const std::string& key) {
  const QModelIndex index = model_.index(model_.indexOf(key));
  if (!index.isValid()) return {};
  // Scrolls first, because visualRect() answers for the present scroll position. An unknown key
  // gives an empty rectangle.
  view_->scrollTo(index);
  return view_->visualRect(index);
}

// The view's current row, which the keyboard may have moved away from `selection_`. With no
// current row the answer is an empty string.
std::string Sidebar::currentKey() const {
  const SideEntry* entry = model_.entryAt(view_->currentIndex().row());
  return entry ? entry->key : std::string();
}

void Sidebar::focusSelected() {
  // The selected row can be missing, for example a notebook inside a collapsed parent or one not
  // loaded yet. The focus then goes to "all", a line that lines() always makes.
  int target = model_.indexOf(keyOf(selection_));
  if (target < 0) target = model_.indexOf("all");
  view_->setCurrentIndex(model_.index(target));
  view_->setFocus(Qt::OtherFocusReason);
}

void Sidebar::setCollapsed(const std::string& notebookId, bool collapsed) {
  if (collapsed) {
    collapsed_.insert(notebookId);
  } else {
    collapsed_.erase(notebookId);
  }
  // Works from the snapshot already loaded, without a query. The signal comes after it, so its
  // listeners find the new rows, and it is sent even if the state was the same before.
  rebuild();
  emit collapsedChanged();
}

void Sidebar::rebuild() { model_.apply(lines()); }

// Each section tells three states apart: no snapshot yet gives the head alone, an empty list gives
// a placeholder, and anything else gives rows. So "no notebooks" does not flash up while the first
// load runs.
std::vector<SideEntry> Sidebar::lines() const {
  const i18n::Texts& texts = app_.texts();
  std::vector<SideEntry> out;
  out.push_back(rowLine("all", "allNotes", screenText(texts, "sb.allNotes"),
                        data_ ? QString::number(data_->counts.total) : QString(), Selection::all()));

  out.push_back(otherLine(SideEntry::Kind::Head, "head:notebooks", screenText(texts, "sb.notebooks").toUpper()));
  if (data_ && data_->tree.empty()) {
    out.push_back(otherLine(SideEntry::Kind::Empty, "empty:notebooks", screenText(texts, "sb.noNotebooks")));
  } else if (data_) {
    addNotebookLines(out, data_->tree);
  }

  out.push_back(otherLine(SideEntry::Kind::Head, "head:tags", screenText(texts, "common.tags").toUpper()));
  if (data_ && data_->tags.empty()) {
    out.push_back(otherLine(SideEntry::Kind::Empty, "empty:tags", screenText(texts, "sb.noTags")));
  } else if (data_) {
    for (const core::Item& tag : data_->tags) {
      // A tag that the counts leave out has no notes, and its row shows 0.
      const auto found = data_->counts.byTag.find(tag.id);
      out.push_back(rowLine(tagKey(tag.id), "tag", QString::fromStdString(tag.name),
                            QString::number(found == data_->counts.byTag.end() ? 0 : found->second),
                            Selection::tag(tag.id)));
    }
  }

  // Unlike the tags, an empty trash shows no number: 0 gives a blank and 3 gives "3".
  SideEntry trash =
      rowLine("trash", "trash", screenText(texts, "sb.trash"),
              data_ && data_->counts.trash > 0 ? QString::number(data_->counts.trash) : QString(), Selection::trash());
  trash.ruleAbove = true;
  out.push_back(std::move(trash));
  return out;
}

// Adds each notebook right before its children, depth first. With B inside A and C beside A the
// lines are A, B, C, or A, C when A is collapsed. It reads the counts, so `data_` must be set.
void Sidebar::addNotebookLines(std::vector<SideEntry>& out, const std::vector<core::NotebookNode>& nodes) const {
  const i18n::Texts& texts = app_.texts();
  for (const core::NotebookNode& node : nodes) {
    const std::string& id = node.notebook.id;
    // A title of nothing but spaces counts as untitled too.
    const QString title = QString::fromStdString(node.notebook.title).trimmed();
    const auto found = data_->counts.byNotebook.find(id);
    SideEntry line =
        rowLine(notebookKey(id), "notebook", title.isEmpty() ? screenText(texts, "common.untitled") : title,
                QString::number(found == data_->counts.byNotebook.end() ? 0 : found->second), Selection::notebook(id));
    line.depth = node.depth;
    line.hasChildren = !node.children.empty();
    // An id stays in `collapsed_` when its notebook loses its children. It has no effect then, but
    // the notebook is closed again if it gets new ones.
    line.collapsed = line.hasChildren && collapsed_.count(id) > 0;
    // Worked out before the line is moved into `out`, after which it may not be read.
    const bool open = line.hasChildren && !line.collapsed;
    out.push_back(std::move(line));
    if (open) addNotebookLines(out, node.children);
  }
}

void Sidebar::openMenu(int row, QPoint globalPos) {
  const SideEntry* entry = model_.entryAt(row);
  if (!entry) return;
  // The menu is placed inside the window, so the screen position is turned into the window's own.
  // Rows that are neither a notebook nor a tag get no menu.
  const QPoint at = window()->mapFromGlobal(globalPos);
  if (entry->selection.kind == Selection::Kind::Notebook) {
    ContextMenu::open(window(), at, app_.theme(), notebookMenu(entry->selection.id));
  } else if (entry->selection.kind == Selection::Kind::Tag) {
    ContextMenu::open(window(), at, app_.theme(), tagMenu(entry->selection.id));
  }
}

// Searches the snapshot and not the model's lines, so notebooks under a collapsed parent are found
// as well. The pointer leads into `data_`: copy what is needed before a reload can replace it.
const core::Item* Sidebar::findNotebook(const std::string& id) const {
  if (!data_) return nullptr;
  // A std::function, so that the lambda can call itself by name.
  std::function<const core::Item*(const std::vector<core::NotebookNode>&)> walk =
      [&](const std::vector<core::NotebookNode>& nodes) -> const core::Item* {
    for (const core::NotebookNode& node : nodes) {
      if (node.notebook.id == id) return &node.notebook;
      if (const core::Item* found = walk(node.children)) return found;
    }
    return nullptr;
  };
  return walk(data_->tree);
}

// Like findNotebook(), gives a pointer into the snapshot, or null before the first load and for an
// unknown id.
const core::Item* Sidebar::findTag(const std::string& id) const {
  if (!data_) return nullptr;
  for (const core::Item& tag : data_->tags) {
    if (tag.id == id) return &tag;
  }
  return nullptr;
}

void Sidebar::fail(std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); }

// ---- notebook and tag management

std::vector<MenuItem> Sidebar::notebookMenu(const std::string& id) {
  const i18n::Texts& texts = app_.texts();
  // The id is captured by value, because the menu stays open after this call and the row it came
  // from may be replaced meanwhile.
  return {{.label = screenText(texts, "nb.rename"), .run = [this, id] { renameNotebook(id); }},
          {.label = screenText(texts, "nb.nested"), .run = [this, id] { promptNewNotebook(id); }},
          MenuItem::rule(),
          {.label = screenText(texts, "nb.moveToTrash"), .run = [this, id] { askTrashNotebook(id); }, .danger = true}};
}

std::vector<MenuItem> Sidebar::tagMenu(const std::string& id) {
  const i18n::Texts& texts = app_.texts();
  return {{.label = screenText(texts, "tag.rename"), .run = [this, id] { renameTag(id); }},
          {.label = screenText(texts, "sb.deleteTag"), .run = [this, id] { askDeleteTag(id); }, .danger = true}};
}

void Sidebar::promptNewNotebook(const std::optional<std::string>& parentId) {
  const i18n::Texts& texts = app_.texts();
  core::Repository& repo = app_.repo();
  // The dialog lives on the modal stack and the work on another thread, so the sidebar is held
  // weakly and the app and repository are captured by themselves.
  QPointer<Sidebar> self(this);
  AppContext& app = app_;
  PromptDialog::ask(modals_, {.title = screenText(texts, parentId ? "sb.nestedTitle" : "sb.newNotebook"),
                              .initial = {},
                              .fieldLabel = screenText(texts, "nb.name"),
                              .confirmLabel = screenText(texts, "common.done"),
                              .onSubmit =
                                  [self, &app, &repo, parentId](const QString& name) {
                                    // The name is trimmed and converted here on the GUI thread.
                                    // Without a parent id the notebook is created at the top
                                    // level.
                                    return submitOffGui(
                                        self, app,
                                        [&repo, title = name.trimmed().toStdString(), parentId] {
                                          return repo.createNotebook(title, parentId);
                                        },
                                        [self](const core::Item& notebook) {
                                          // The version goes up first to start the reload, then
                                          // the new notebook is announced as the choice.
                                          self->app_.bump();
                                          emit self->selectionChosen(Selection::notebook(notebook.id));
                                        });
                                  },
                              .onClose = {}});
}

void Sidebar::renameNotebook(const std::string& id) {
  const core::Item* notebook = findNotebook(id);
  // The notebook may have left the snapshot while the menu was open; no dialog opens then.
  if (!notebook) return;
  const i18n::Texts& texts = app_.texts();
  core::Repository& repo = app_.repo();
  QPointer<Sidebar> self(this);
  AppContext& app = app_;
  PromptDialog::ask(
      modals_, {.title = screenText(texts, "nb.rename"),
                .initial = QString::fromStdString(notebook->title),
                .fieldLabel = screenText(texts, "nb.name"),
                .confirmLabel = screenText(texts, "common.save"),
                .onSubmit =
                    [self, &app, &repo, id](const QString& name) {
                      return submitOffGui(
                          self, app,
                          [&repo, id, title = name.trimmed().toStdString()] { return repo.renameNotebook(id, title); },
                          [self](const core::Item&) { self->app_.bump(); });
                    },
                .onClose = {}});
}

void Sidebar::askTrashNotebook(const std::string& id) {
  const core::Item* notebook = findNotebook(id);
  if (!notebook) return;
  const i18n::Texts& texts = app_.texts();
  // Copied, since a reload may replace the snapshot while the dialog is open; the question and the
  // later toast both use it.
  const std::string title = notebook->title;
  core::Repository& repo = app_.repo();
  QPointer<Sidebar> self(this);
  ConfirmDialog::ask(
      modals_, {.title = screenText(texts, "sb.trashConfirmTitle", {{"title", title}}),
                .text = screenText(texts, "sb.restoreHint", {{"what", ""}}).trimmed(),
                .confirmLabel = screenText(texts, "nb.moveToTrash"),
                .danger = true,
                .focusCancel = true,
                .lockExempt = false,
                .onConfirm =
                    [self, &repo, id, title] {
                      // If the sidebar has gone while the question was open, confirming moves
                      // nothing and just lets the dialog finish.
                      if (!self) return QtFuture::makeReadyFuture();
                      runOffGui(
                          self.data(), [&repo, id] { return repo.moveToTrash(id); },
                          [self, id, title](const core::TrashResult& result) {
                            // Sent before bump(), so a listener hears that the notebook is gone
                            // before the version change reaches it.
                            emit self->notebookTrashed(QString::fromStdString(id));
                            self->app_.bump();
                            toastTrashed(self->app_,
                                         screenText(self->app_.texts(), "sb.trashedToast", {{"title", title}}), result);
                          },
                          [self](std::exception_ptr failure) { self->fail(failure); });
                      // Ready at once: unlike the prompts, this dialog does not wait for the work,
                      // and a failure shows up as a toast after it.
                      return QtFuture::makeReadyFuture();
                    },
                .onClose = {}});
}

void Sidebar::renameTag(const std::string& id) {
  const core::Item* tag = findTag(id);
  // As with notebooks, a tag that is no longer in the snapshot opens no dialog.
  if (!tag) return;
  const i18n::Texts& texts = app_.texts();
  core::Repository& repo = app_.repo();
  QPointer<Sidebar> self(this);
  AppContext& app = app_;
  PromptDialog::ask(modals_,
                    {.title = screenText(texts, "tag.rename"),
                     .initial = QString::fromStdString(tag->name),
                     .fieldLabel = screenText(texts, "tag.renameTitle"),
                     .confirmLabel = screenText(texts, "common.save"),
                     .onSubmit =
                         [self, &app, &repo, id](const QString& name) {
                           // A name the repository refuses fails the future, so the prompt stays
                           // open for another try.
                           return submitOffGui(
                               self, app,
                               [&repo, id, name = name.trimmed().toStdString()] { return repo.renameTag(id, name); },
                               [self](const core::Item&) { self->app_.bump(); });
                         },
                     .onClose = {}});
}

void Sidebar::askDeleteTag(const std::string& id) {
  const core::Item* tag = findTag(id);
  // The tag's name is put into the question right here, so only the id has to live on in the
  // callbacks.
  if (!tag) return;
  const i18n::Texts& texts = app_.texts();
  core::Repository& repo = app_.repo();
  QPointer<Sidebar> self(this);
  ConfirmDialog::ask(modals_, {.title = screenText(texts, "sb.deleteTagTitle"),
                               .text = screenText(texts, "sb.deleteTagBody", {{"name", tag->name}}),
                               .confirmLabel = screenText(texts, "common.delete"),
                               .danger = true,
                               .focusCancel = true,
                               .lockExempt = false,
                               .onConfirm =
                                   [self, &repo, id] {
                                     if (!self) return QtFuture::makeReadyFuture();
                                     runOffGui(
                                         self.data(), [&repo, id] { repo.deleteTag(id); },
                                         [self, id] {
                                           // Compared when the delete has finished, so it goes by
                                           // what is selected then. Leaving the tag before bump()
                                           // keeps the reload from running with a deleted tag as
                                           // the selection.
                                           if (self->selection_ == Selection::tag(id)) {
                                             emit self->selectionChosen(Selection::all());
                                           }
                                           self->app_.bump();
                                         },
                                         [self](std::exception_ptr failure) { self->fail(failure); });
                                     // The dialog does not wait for the delete either; fail()
                                     // reports an error later.
                                     return QtFuture::makeReadyFuture();
                                   },
                               .onClose = {}});
}

}  // namespace kn::ui
