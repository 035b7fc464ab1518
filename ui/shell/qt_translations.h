#pragma once
// Qt's own texts (the standard context menus, the file dialog's buttons) in the interface
// language, from the translations installed with Qt (Debian's qt6-translations-l10n).

#include <QTranslator>

#include "i18n/language.h"

namespace kn::ui {

class QtTranslations {
 public:
  QtTranslations() = default;
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Installs Qt's texts for `language` in place of the last ones. English is Qt's own, and
  // a missing translation leaves the English texts.
  void use(i18n::Language language);

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace kn::ui
