#pragma once
// The row of formatting buttons above the open note's text. A press keeps the focus in
// the editor; the note view applies the command. GUI thread only.

#include <QWidget>

#include "ui/editor/format_text.h"

namespace kn::ui {

class AppContext;

class FormatBar : public QWidget {
  Q_OBJECT
 public:
  FormatBar(AppContext& app, QWidget* parent = nullptr);

 signals:
  void formatRequested(kn::ui::FormatCommand command);
};

}  // namespace kn::ui
