#pragma once
// What a press on the preview means, and the places over the page that answer a press.
// The page runs no script of its own; `kMeasureScript` runs in the application's
// isolated world and answers the targets as JSON text for `parseHitTargets`.

#include <QList>
#include <QRectF>
#include <QString>

namespace kn::ui {

struct PreviewAction {
  enum class Kind { None, Resource, Url, Note, Task };
  Kind kind = Kind::None;
  QString id{};   // resource or note id
  QString url{};  // web or mail address
  int line = 0;   // 0-based source line of a task box

  friend bool operator==(const PreviewAction&, const PreviewAction&) = default;
};

struct HitTarget {
  QRectF rect;  // over the page's viewport, in CSS pixels
  QString tooltip;
  PreviewAction action;

  friend bool operator==(const HitTarget&, const HitTarget&) = default;
};

extern const QString kMeasureScript;

// The targets of the script's answer, in document order; an answer that is not the
// script's JSON gives none.
QList<HitTarget> parseHitTargets(const QString& json);

}  // namespace kn::ui
