#pragma once
// Test rows write a selection into their text: « and » around a selection (anchor at «),
// or ‸ for a caret.

#include <QString>
#include <algorithm>

namespace kn::ui {

struct MarkedText {
  QString text;
  qsizetype anchor = 0;
  qsizetype head = 0;
};

inline MarkedText parseMarked(const char* marked) {
  QString text = QString::fromUtf8(marked);
  const qsizetype caret = text.indexOf(u'‸');
  if (caret >= 0) return {text.remove(caret, 1), caret, caret};
  const qsizetype open = text.indexOf(u'«');
  text.remove(open, 1);
  const qsizetype close = text.indexOf(u'»');
  text.remove(close, 1);
  return {text, open, close};
}

// `text` with the selection written in; a selection is always written «…» in text order.
inline std::string writeMarked(QString text, qsizetype anchor, qsizetype head) {
  if (anchor == head) return text.insert(anchor, u'‸').toStdString();
  return text.insert(std::max(anchor, head), u'»').insert(std::min(anchor, head), u'«').toStdString();
}

}  // namespace kn::ui
