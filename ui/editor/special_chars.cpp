#include "ui/editor/special_chars.h"

#include <QList>

namespace kn::ui {

bool isSpecialChar(char16_t c) {
  if (c == u'\t' || c == u'\n') return false;
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  switch (c) {
    case 0x00ad:  // soft hyphen
    case 0x061c:  // Arabic letter mark
    case 0x200b:  // zero-width space
    case 0x200c:  // zero-width non-joiner
    case 0x200d:  // zero-width joiner
    case 0x200e:  // left-to-right mark
    case 0x200f:  // right-to-left mark
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202a:
    case 0x202b:
    case 0x202c:
    case 0x202d:
    case 0x202e:  // direction embeddings and overrides
    case 0x2060:  // word joiner
    case 0x2066:
    case 0x2067:
    case 0x2068:
    case 0x2069:  // direction isolates
    case 0xfeff:  // byte order mark
    case 0xfff9:
    case 0xfffa:
    case 0xfffb:
    case 0xfffc:  // interlinear annotation, object replacement
      return true;
    default:
      return false;
  }
}

QList<qsizetype> specialCharPositions(const QString& text) {
  QList<qsizetype> positions;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (isSpecialChar(text[i].unicode())) positions << i;
  }
  return positions;
}

}  // namespace kn::ui
