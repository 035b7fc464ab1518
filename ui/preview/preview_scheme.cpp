#include "ui/preview/preview_scheme.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEngineUrlScheme>

namespace kn::ui {

void registerPreviewScheme() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (!QWebEngineUrlScheme::schemeByName(kPreviewScheme).name().isEmpty()) return;
  QWebEngineUrlScheme scheme(kPreviewScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // An opaque origin that reaches nothing else, not even itself.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool isAllowedPreviewRequest(const QUrl& url) {
  return url.scheme() == u"data" || url.scheme() == QLatin1StringView(kPreviewScheme);
}

}  // namespace kn::ui
