#include "ui/preview/preview_scheme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QUrl>
#include <QWebEngineUrlScheme>

// QtGui's setter for the context all others share with (exported, but in no public
// header). When it is set, neither QGuiApplication nor QtWebEngine makes one of its own
// at start-up.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kn::ui {

namespace {

void deleteSharedGlContext() {
  delete QOpenGLContext::globalShareContext();
  qt_gl_set_global_share_context(nullptr);
}

}  // namespace

void registerPreviewScheme() {
  if (!QOpenGLContext::globalShareContext()) {
    // Making the context costs about 100 ms under X (the driver loads), so it waits for the
    // first web view; an empty one stands in until then.
    qt_gl_set_global_share_context(new QOpenGLContext);
    qAddPostRoutine(deleteSharedGlContext);  // while the platform still exists
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (!QWebEngineUrlScheme::schemeByName(kPreviewScheme).name().isEmpty()) return;
  QWebEngineUrlScheme scheme(kPreviewScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // An opaque origin that reaches nothing else, not even itself.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void createSharedGlContext() {
  QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (!shared || shared->isValid()) return;
  shared->setScreen(QGuiApplication::primaryScreen());
  shared->setFormat(QSurfaceFormat::defaultFormat());
  // A failure leaves Chromium drawing without OpenGL, as it would without a driver.
  shared->create();
}

bool isAllowedPreviewRequest(const QUrl& url) {
  return url.scheme() == u"data" || url.scheme() == QLatin1StringView(kPreviewScheme);
}

}  // namespace kn::ui
