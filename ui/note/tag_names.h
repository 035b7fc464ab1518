#pragma once
// Tag names typed into the note pane: how a typed name is cleaned up and which names
// the input suggests. Pure functions; names compare without case.

#include <QString>
#include <QStringList>

namespace kn::ui {

// Trimmed, leading "#" removed, runs of white space as one blank.
QString normaliseTagName(const QString& input);

// Names the note does not have yet: with an empty input the first `limit` in order;
// otherwise those starting with the input, then those containing it elsewhere.
QStringList tagSuggestions(const QStringList& all, const QStringList& noteNames, const QString& input, int limit = 8);

// Whether `names` holds `name`, without case.
bool hasTagName(const QStringList& names, const QString& name);

}  // namespace kn::ui
