#include "ui/sidebar/sidebar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "i18n/desktop_text.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/prompt_dialog.h"
#include "ui/list/screen_text.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr int kRowHeight = 28;
constexpr int kTwisty = 14;

std::string notebookKey(const std::string& id) { return "notebook:" + id; }
std::string tagKey(const std::string& id) { return "tag:" + id; }

QString countText(const std::optional<core::StoreCounts>& counts, std::int64_t value) {
  return counts ? QString::number(value) : QString();
}

// A prompt's submit that runs `work` off the GUI thread; a failure is shown and keeps
// the dialog open.
template <class Work, class Done>
QFuture<void> submitOffGui(QPointer<Sidebar> self, AppContext& app, Work work, Done done) {
  return thenOnGui(QtConcurrent::run(std::move(work)), self.data(), std::move(done),
                   [&app](std::exception_ptr failure) {
                     app.errorToast(app.messageOf(failure));
                     std::rethrow_exception(failure);
                   });
}

}  // namespace

// ---- rows

SideRow::SideRow(const Theme& theme, std::string_view icon, const QString& label, int depth, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), icon_(icon), depth_(depth) {
  setText(label);
  setAccessibleName(label);
  setFocusPolicy(Qt::StrongFocus);
  setFixedHeight(kRowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

void SideRow::setCount(const QString& count) {
  count_ = count;
  setAccessibleDescription(count);
  update();
}

void SideRow::setSelected(bool selected) {
  // Every row hears every selection; repainting the unchanged ones costs the GUI thread
  // time that grows with the square of the row count.
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

IconButton* SideRow::addTwisty(bool collapsed, const QString& label) {
  auto* twisty = new IconButton(theme_, collapsed ? "chevronRight" : "chevronDown", label,
                                {.hotkey = {}, .size = 20, .keepFocus = true}, this);
  twisty->setFixedSize(kTwisty, 20);
  twisty->move(6 + 14 * depth_, (kRowHeight - 20) / 2);
  twisty->setFocusPolicy(Qt::NoFocus);
  return twisty;
}

QSize SideRow::sizeHint() const { return {160, kRowHeight}; }

void SideRow::paintEvent(QPaintEvent*) {
  const ThemePalette& palette = theme_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (selected_ || hovered_) {
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, themeColor(selected_ ? palette.accentSoft : palette.hover));
  }
  if (hasFocus()) {
    QPainterPath path;
    path.addRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    painter.setPen(QPen(themeColor(palette.accent), 2));
    painter.drawPath(path);
  }
  int x = 6 + 14 * depth_ + kTwisty + 7;
  const QColor iconColor = themeColor(selected_ ? palette.accent : palette.muted);
  paintIcon(painter, QRectF(x, (kRowHeight - 16) / 2.0, 16, 16), icon_, 16, iconColor);
  x += 16 + 7;
  QFont small = font();
  small.setPixelSize(11);
  const int countWidth = count_.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(count_);
  const int right = width() - 10;
  QFont label = font();
  if (selected_) label.setWeight(QFont::DemiBold);
  painter.setFont(label);
  painter.setPen(themeColor(selected_ ? palette.accent : palette.text));
  const int labelRight = right - (countWidth ? countWidth + 7 : 0);
  painter.drawText(QRect(x, 0, labelRight - x, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(label).elidedText(text(), Qt::ElideRight, labelRight - x));
  if (countWidth) {
    painter.setFont(small);
    painter.setPen(themeColor(palette.muted));
    painter.drawText(QRect(right - countWidth, 0, countWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, count_);
  }
}

void SideRow::keyPressEvent(QKeyEvent* event) {
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Home:
      case Qt::Key_End:
        emit moveFocus(event->key());
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        click();
        return;
      default:
        break;
    }
  }
  QAbstractButton::keyPressEvent(event);
}

void SideRow::contextMenuEvent(QContextMenuEvent* event) {
  emit menuRequested(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(rect().center()));
}

void SideRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SideRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// ---- the column

Sidebar::Sidebar(AppContext& app, ModalStack& modals, QWidget* parent) : QWidget(parent), app_(app), modals_(modals) {
  setObjectName(QStringLiteral("sidebar"));
  setProperty("knRole", "side");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 1, 0);
  layout->setSpacing(0);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget(scroll);
  rowsLayout_ = new QVBoxLayout(content_);
  rowsLayout_->setContentsMargins(10, 12, 10, 8);
  rowsLayout_->setSpacing(0);
  scroll->setWidget(content_);
  layout->addWidget(scroll, 1);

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
  auto* dot = new QWidget(syncLine);
  dot->setFixedSize(7, 7);
  dot->setAttribute(Qt::WA_TransparentForMouseEvents);
  lineLayout->addWidget(dot);
  // Without an account the vault is local only; the scheduler's status joins here when
  // accounts exist.
  syncText_ = new QLabel(syncLine);
  syncText_->setProperty("knText", "muted");
  syncText_->setWordWrap(true);
  syncText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  syncText_->installEventFilter(this);
  lineLayout->addWidget(syncText_, 1);
  connect(syncLine, &QPushButton::clicked, this, &Sidebar::settingsRequested);
  footLayout->addWidget(syncLine, 1);
  auto* settings = new IconButton(app_.theme(), "settings", QString(),
                                  {.hotkey = QString::fromStdString(i18n::shortcutText("⌘,"))}, foot);
  connect(settings, &QAbstractButton::clicked, this, &Sidebar::settingsRequested);
  footLayout->addWidget(settings);
  layout->addWidget(foot);

  auto applyLook = [this, dot] {
    const ThemePalette& palette = app_.theme().palette();
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(styleColor(palette.faint)));
    syncText_->setStyleSheet(QStringLiteral("font-size: 12px;"));
  };
  applyLook();
  connect(&app_.theme(), &Theme::changed, this, applyLook);
  app_.withTexts(this, [this, syncLine, settings] {
    const i18n::Texts& texts = app_.texts();
    setAccessibleName(screenText(texts, "list.sidebarLabel"));
    syncLine->setToolTip(screenText(texts, "settings.title"));
    syncText_->setText(screenText(texts, "sync.local"));
    settings->setLabel(screenText(texts, "sb.settings"));
  });
  connect(&app_, &AppContext::languageChanged, this, &Sidebar::rebuild);

  core::Repository& repo = app_.repo();
  query_ = std::make_unique<LiveQuery<std::shared_ptr<const Data>>>(
      &app_, &AppContext::versionChanged, this,
      [&repo] {
        auto data = std::make_shared<Data>();
        data->tree = repo.notebookTree();
        data->tags = repo.listTags();
        data->counts = repo.counts();
        return std::shared_ptr<const Data>(std::move(data));
      },
      [this](const std::shared_ptr<const Data>& data) {
        data_ = *data;
        ++answers_;
        rebuild();
      },
      [this](std::exception_ptr failure) { fail(failure); });
  rebuild();
}

Sidebar::~Sidebar() = default;

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == syncText_ && event->type() == QEvent::Resize) {
    syncLine_->setMinimumHeight(std::max(28, syncText_->heightForWidth(syncText_->width()) + 4));
  }
  return QWidget::eventFilter(watched, event);
}

QString Sidebar::syncText() const { return syncText_->text(); }

void Sidebar::setSelection(const Selection& selection) {
  selection_ = selection;
  for (auto& [key, row] : rows_) {
    const bool selected = (key == "all" && selection.kind == Selection::Kind::All) ||
                          (key == "trash" && selection.kind == Selection::Kind::Trash) ||
                          (selection.kind == Selection::Kind::Notebook && key == notebookKey(selection.id)) ||
                          (selection.kind == Selection::Kind::Tag && key == tagKey(selection.id));
    row->setSelected(selected);
  }
}

SideRow* Sidebar::row(const std::string& key) const {
  for (const auto& [rowKey, row] : rows_) {
    if (rowKey == key) return row;
  }
  return nullptr;
}

void Sidebar::focusSelected() {
  for (const auto& [key, row] : rows_) {
    if (row->selected()) {
      row->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  if (!rows_.empty()) rows_.front().second->setFocus(Qt::OtherFocusReason);
}

void Sidebar::setCollapsed(const std::string& notebookId, bool collapsed) {
  if (collapsed) {
    collapsed_.insert(notebookId);
  } else {
    collapsed_.erase(notebookId);
  }
  rebuild();
}

void Sidebar::rebuild() {
  std::string focusedKey;
  for (const auto& [key, row] : rows_) {
    if (row->hasFocus()) focusedKey = key;
  }
  rows_.clear();
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // Rows added to a shown container are each shown later on their own, and each such show
  // lays out all rows again: seconds for a few thousand notebooks and tags. Added to a
  // hidden one, they are shown and laid out once with it.
  const bool shown = content_->isVisible();
  if (shown) content_->hide();
  const i18n::Texts& texts = app_.texts();
  const std::optional<core::StoreCounts> counts = data_ ? std::optional(data_->counts) : std::nullopt;

  SideRow* all = addRow("all", "allNotes", screenText(texts, "sb.allNotes"), 0, Selection::all());
  all->setCount(countText(counts, counts ? counts->total : 0));

  auto* plus = new IconButton(app_.theme(), "plus", screenText(texts, "sb.newNotebook"),
                              {.hotkey = QString::fromStdString(i18n::shortcutText("⇧⌘N")), .size = 24});
  connect(plus, &QAbstractButton::clicked, this, [this] { promptNewNotebook(); });
  addSectionHead(screenText(texts, "sb.notebooks"), plus);
  if (data_ && data_->tree.empty()) {
    addEmptyText(screenText(texts, "sb.noNotebooks"));
  } else if (data_) {
    addNotebookRows(data_->tree);
  }

  addSectionHead(screenText(texts, "common.tags"));
  if (data_ && data_->tags.empty()) {
    addEmptyText(screenText(texts, "sb.noTags"));
  } else if (data_) {
    for (const core::Item& tag : data_->tags) {
      SideRow* row = addRow(tagKey(tag.id), "tag", QString::fromStdString(tag.name), 0, Selection::tag(tag.id));
      const auto found = data_->counts.byTag.find(tag.id);
      row->setCount(QString::number(found == data_->counts.byTag.end() ? 0 : found->second));
      const std::string id = tag.id;
      connect(row, &SideRow::menuRequested, this, [this, id](QPoint global) {
        ContextMenu::open(window(), window()->mapFromGlobal(global), app_.theme(), tagMenu(id));
      });
    }
  }

  rowsLayout_->addSpacing(12);
  auto* separator = new QFrame;
  separator->setProperty("knRole", "rule");
  separator->setContentsMargins(10, 0, 10, 0);
  auto* inset = new QWidget;
  auto* insetLayout = new QHBoxLayout(inset);
  insetLayout->setContentsMargins(10, 0, 10, 0);
  insetLayout->addWidget(separator);
  rowsLayout_->addWidget(inset);
  rowsLayout_->addSpacing(8);
  SideRow* trash = addRow("trash", "trash", screenText(texts, "sb.trash"), 0, Selection::trash());
  trash->setCount(counts && counts->trash > 0 ? QString::number(counts->trash) : QString());
  rowsLayout_->addStretch(1);
  if (shown) content_->show();

  setSelection(selection_);
  if (!focusedKey.empty()) {
    if (SideRow* again = row(focusedKey)) again->setFocus(Qt::OtherFocusReason);
  }
}

void Sidebar::addNotebookRows(const std::vector<core::NotebookNode>& nodes) {
  const i18n::Texts& texts = app_.texts();
  for (const core::NotebookNode& node : nodes) {
    const std::string id = node.notebook.id;
    const QString title = QString::fromStdString(node.notebook.title).trimmed();
    SideRow* row = addRow(notebookKey(id), "notebook", title.isEmpty() ? screenText(texts, "common.untitled") : title,
                          node.depth, Selection::notebook(id));
    const auto found = data_->counts.byNotebook.find(id);
    row->setCount(QString::number(found == data_->counts.byNotebook.end() ? 0 : found->second));
    connect(row, &SideRow::menuRequested, this, [this, id](QPoint global) {
      ContextMenu::open(window(), window()->mapFromGlobal(global), app_.theme(), notebookMenu(id));
    });
    const bool collapsed = collapsed_.count(id) > 0;
    if (!node.children.empty()) {
      IconButton* twisty = row->addTwisty(collapsed, screenText(texts, collapsed ? "sb.expand" : "sb.collapse"));
      connect(twisty, &QAbstractButton::clicked, this, [this, id, collapsed] { setCollapsed(id, !collapsed); });
      if (!collapsed) addNotebookRows(node.children);
    }
  }
}

SideRow* Sidebar::addRow(const std::string& key, std::string_view icon, const QString& label, int depth,
                         const Selection& selection) {
  auto* row = new SideRow(app_.theme(), icon, label, depth);
  connect(row, &QAbstractButton::clicked, this, [this, selection] { emit selectionChosen(selection); });
  connect(row, &SideRow::moveFocus, this, [this, row](int key) { onMoveFocus(row, key); });
  rowsLayout_->addWidget(row);
  rows_.emplace_back(key, row);
  return row;
}

QLabel* Sidebar::addSectionHead(const QString& text, QWidget* button) {
  rowsLayout_->addSpacing(14);
  auto* head = new QWidget;
  head->setFixedHeight(28);
  auto* layout = new QHBoxLayout(head);
  layout->setContentsMargins(6, 0, 2, 0);
  auto* label = new QLabel(text.toUpper(), head);
  label->setProperty("knText", "section");
  QFont font = label->font();
  font.setLetterSpacing(QFont::PercentageSpacing, 105);
  label->setFont(font);
  layout->addWidget(label, 1);
  if (button) {
    button->setParent(head);
    layout->addWidget(button);
  }
  rowsLayout_->addWidget(head);
  return label;
}

void Sidebar::addEmptyText(const QString& text) {
  auto* label = new QLabel(text);
  label->setProperty("knText", "faint");
  label->setWordWrap(true);
  label->setContentsMargins(33, 4, 4, 4);
  label->setStyleSheet(QStringLiteral("font-size: 12px;"));
  rowsLayout_->addWidget(label);
}

void Sidebar::onMoveFocus(SideRow* from, int key) {
  if (rows_.empty()) return;
  int index = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].second == from) index = static_cast<int>(i);
  }
  const int last = static_cast<int>(rows_.size()) - 1;
  int target = index;
  if (key == Qt::Key_Down) target = std::min(index + 1, last);
  if (key == Qt::Key_Up) target = std::max(index - 1, 0);
  if (key == Qt::Key_Home) target = 0;
  if (key == Qt::Key_End) target = last;
  rows_[static_cast<std::size_t>(target)].second->setFocus(Qt::TabFocusReason);
}

const core::Item* Sidebar::findNotebook(const std::string& id) const {
  if (!data_) return nullptr;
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
  QPointer<Sidebar> self(this);
  AppContext& app = app_;
  PromptDialog::ask(modals_, {.title = screenText(texts, parentId ? "sb.nestedTitle" : "sb.newNotebook"),
                              .initial = {},
                              .fieldLabel = screenText(texts, "nb.name"),
                              .confirmLabel = screenText(texts, "common.done"),
                              .onSubmit =
                                  [self, &app, &repo, parentId](const QString& name) {
                                    return submitOffGui(
                                        self, app,
                                        [&repo, title = name.trimmed().toStdString(), parentId] {
                                          return repo.createNotebook(title, parentId);
                                        },
                                        [self](const core::Item& notebook) {
                                          self->app_.bump();
                                          emit self->selectionChosen(Selection::notebook(notebook.id));
                                        });
                                  },
                              .onClose = {}});
}

void Sidebar::renameNotebook(const std::string& id) {
  const core::Item* notebook = findNotebook(id);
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
                      if (!self) return QtFuture::makeReadyFuture();
                      runOffGui(
                          self.data(), [&repo, id] { return repo.moveToTrash(id); },
                          [self, &repo, id, title](const core::TrashResult& result) {
                            emit self->notebookTrashed(QString::fromStdString(id));
                            self->app_.bump();
                            const std::string group = result.id;
                            const i18n::Texts& texts = self->app_.texts();
                            self->app_.toast(screenText(texts, "sb.trashedToast", {{"title", title}}),
                                             {.error = false,
                                              .action = ToastAction{
                                                  screenText(texts, "common.undo"), [self, &repo, group] {
                                                    if (!self) return;
                                                    runOffGui(
                                                        self.data(), [&repo, group] { return repo.restore(group); },
                                                        [self](const std::vector<core::ItemId>&) { self->app_.bump(); },
                                                        [self](std::exception_ptr e) { self->fail(e); });
                                                  }}});
                          },
                          [self](std::exception_ptr failure) { self->fail(failure); });
                      return QtFuture::makeReadyFuture();
                    },
                .onClose = {}});
}

void Sidebar::renameTag(const std::string& id) {
  const core::Item* tag = findTag(id);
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
                           return submitOffGui(
                               self, app,
                               [&repo, id, name = name.trimmed().toStdString()] { return repo.renameTag(id, name); },
                               [self](const core::Item&) { self->app_.bump(); });
                         },
                     .onClose = {}});
}

void Sidebar::askDeleteTag(const std::string& id) {
  const core::Item* tag = findTag(id);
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
                                           if (self->selection_ == Selection::tag(id)) {
                                             emit self->selectionChosen(Selection::all());
                                           }
                                           self->app_.bump();
                                         },
                                         [self](std::exception_ptr failure) { self->fail(failure); });
                                     return QtFuture::makeReadyFuture();
                                   },
                               .onClose = {}});
}

}  // namespace kn::ui
