#include "ui/theme/assets.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initKestrelnoteResources() { Q_INIT_RESOURCE(kestrelnote); }

namespace kn::ui {

void loadAssets() {
  static const bool loaded = (initKestrelnoteResources(), true);
  (void)loaded;
}

}  // namespace kn::ui
