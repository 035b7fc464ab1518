/*
 * Swaps one QTranslator in and out of the application, with `installed_` recording whether it was
 * installed, so that both a change of language and the destructor remove it just when needed.
 */
#include "ui/shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kn::ui {

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

void QtTranslations::use(i18n::Language language) {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
  installed_ = false;
  if (language == i18n::Language::En) return;
  // The code is a view, so its length is passed on instead of relying on a closing zero.
  const std::string_view code = i18n::languageCode(language);
  const QString name = QStringLiteral("qt_") + QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
  if (translator_.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installed_ = QCoreApplication::installTranslator(&translator_);
  }
}

}  // namespace kn::ui
