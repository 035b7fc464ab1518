/*
 * Stores the window's last view as compact JSON under one key and restores it against the current
 * vault. Writing encodes the view as given; reading decodes it leniently, then checks the list,
 * the note and the collapsed notebooks against the repository. Decoding alone does not look at the
 * vault, so ids from decodeLeftView may name items that are gone.
 */
#include "ui/shell/left_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kn::ui {
namespace {

// Indexed by the value of Selection::Kind when encoding and cast back when decoding, so the order
// must match that enum. The words are also the stored format: renaming one makes views kept
// earlier fall back to the default list.
constexpr std::string_view kinds[] = {"all", "notebook", "tag", "trash"};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// True only for an item that exists, has the expected type and is not in the trash.
bool live(core::Repository& repo, const std::string& id, core::ItemType type) {
  const std::optional<core::Item> item = repo.get(id);
  return item && item->type == type && !item->trashedAt;
}

}  // namespace

std::string encodeLeftView(const LeftView& view) {
  QJsonObject object;
  object["list"] = qs(std::string(kinds[static_cast<int>(view.selection.kind)]));
  if (!view.selection.id.empty()) object["listId"] = qs(view.selection.id);
  if (view.noteId) object["note"] = qs(*view.noteId);
  object["preview"] = view.preview;
  QJsonArray collapsed;
  for (const std::string& id : view.collapsed) collapsed.append(qs(id));
  object["collapsed"] = collapsed;
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

LeftView decodeLeftView(std::string_view text) {
  // Text that is not a JSON object gives an empty object here, so every field below takes its
  // default without an error path.
  const QJsonObject object =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).object();
  LeftView view;
  const std::string list = object["list"].toString().toStdString();
  const std::string listId = object["listId"].toString().toStdString();
  for (int kind = 0; kind < 4; ++kind) {
    if (list != kinds[kind]) continue;
    view.selection.kind = static_cast<Selection::Kind>(kind);
    const bool named = view.selection.kind == Selection::Kind::Notebook || view.selection.kind == Selection::Kind::Tag;
    if (named) view.selection.id = listId;
    // A notebook or tag without an id selects nothing, so {"list":"notebook"} reads as all notes.
    if (named && listId.empty()) view.selection = Selection::all();
  }
  if (object["note"].isString() && !object["note"].toString().isEmpty()) {
    view.noteId = object["note"].toString().toStdString();
  }
  view.preview = object["preview"].toBool();
  for (const QJsonValue& id : object["collapsed"].toArray()) {
    if (id.isString()) view.collapsed.push_back(id.toString().toStdString());
  }
  return view;
}

LeftView readLeftView(core::Repository& repo, core::ItemStore& store) {
  const std::optional<std::string> kept = store.getKv(std::string(kLeftViewKey));
  if (!kept) return {};
  LeftView view = decodeLeftView(*kept);
  const Selection& selection = view.selection;
  const bool listGone =
      (selection.kind == Selection::Kind::Notebook && !live(repo, selection.id, core::ItemType::Notebook)) ||
      (selection.kind == Selection::Kind::Tag && !live(repo, selection.id, core::ItemType::Tag));
  // A note left open in the trash list may be in the trash; elsewhere it may not.
  const std::optional<core::Item> note = view.noteId ? repo.get(*view.noteId) : std::nullopt;
  // The note's trash state must equal whether the trash list is selected. A trashed note under all
  // notes compares true with false and counts as gone; so does an untrashed note under the trash
  // list.
  const bool noteGone = view.noteId && (!note || note->type != core::ItemType::Note ||
                                        note->trashedAt.has_value() != (selection.kind == Selection::Kind::Trash));
  // Both flags are computed before this point because selection refers into view and changes with
  // the reset. Either one resets list and note together, so a missing note also closes its
  // notebook; preview is kept.
  if (listGone || noteGone) {
    view.selection = Selection::all();
    view.noteId.reset();
  }
  std::erase_if(view.collapsed, [&repo](const std::string& id) { return !live(repo, id, core::ItemType::Notebook); });
  return view;
}

void writeLeftView(core::ItemStore& store, const LeftView& view) {
  store.setKv(std::string(kLeftViewKey), encodeLeftView(view));
}

}  // namespace kn::ui
