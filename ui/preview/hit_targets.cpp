/*
 * Finds the places on the rendered page that answer a press. The script turns each matching
 * element into a rectangle with an action and returns the list as one JSON string;
 * `parseHitTargets` reads it back, with `parseAction` for the action part. Both halves share the
 * JSON key names, so a change in one needs the same change in the other.
 */
#include "ui/preview/hit_targets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kn::ui {

// A resource wins over a link around the same element. An `a` with no known attribute is still
// reported, as kind none. A task box grows by 5 pixels on each side, so a 13 pixel box measures
// 23.
const QString kMeasureScript = QStringLiteral(R"((() => {
  const targets = [];
  for (const el of document.querySelectorAll('[data-resource], a, input.lw-task')) {
    const resource = el.closest('[data-resource]');
    const link = el.closest('a[data-url]');
    const note = el.closest('a[data-note]');
    const task = el.matches('input.lw-task');
    let action = {kind: 'none'};
    if (resource) action = {kind: 'resource', id: resource.getAttribute('data-resource')};
    else if (link) action = {kind: 'url', url: link.getAttribute('data-url')};
    else if (note) action = {kind: 'note', id: note.getAttribute('data-note')};
    else if (task) action = {kind: 'task', line: Number(el.getAttribute('data-line'))};
    if (action.kind === 'none' && el.tagName !== 'A') continue;
    const box = el.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) continue;
    const pad = task ? 5 : 0;
    targets.push({x: box.left - pad, y: box.top - pad, w: box.width + 2 * pad, h: box.height + 2 * pad, action});
  }
  return JSON.stringify(targets);
})())");

namespace {

PreviewAction parseAction(const QJsonObject& json) {
  const QString kind = json.value(u"kind").toString();
  PreviewAction action;
  if (kind == u"resource") {
    action = {PreviewAction::Kind::Resource, json.value(u"id").toString(), {}, 0};
  } else if (kind == u"url") {
    action = {PreviewAction::Kind::Url, {}, json.value(u"url").toString(), 0};
  } else if (kind == u"note") {
    action = {PreviewAction::Kind::Note, json.value(u"id").toString(), {}, 0};
  } else if (kind == u"task" && json.value(u"line").isDouble()) {
    // Reached only with a numeric line: a missing one would read as 0, which is a real source
    // line. Such a task keeps the default action instead.
    action = {PreviewAction::Kind::Task, {}, {}, json.value(u"line").toInt()};
  }
  return action;
}

}  // namespace

QList<HitTarget> parseHitTargets(const QString& json) {
  QList<HitTarget> targets;
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  for (const QJsonValue& value : document.array()) {
    const QJsonObject target = value.toObject();
    const QRectF rect(target.value(u"x").toDouble(), target.value(u"y").toDouble(), target.value(u"w").toDouble(),
                      target.value(u"h").toDouble());
    // An array entry that is no object reads as an empty one, so its size is 0 by 0 and it is
    // dropped here.
    if (!rect.isValid()) continue;
    const PreviewAction action = parseAction(target.value(u"action").toObject());
    targets.append({rect, action.kind == PreviewAction::Kind::Url ? action.url : QString(), action});
  }
  return targets;
}

}  // namespace kn::ui
