#pragma once
// Serves the preview page under the app's own scheme.

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "ui/preview/preview_scheme.h"

namespace kn::ui {

// Serves one page at a time: the latest `publish`ed one; every other URL fails.
class PreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  // The URL under which `html` is served from now on.
  QUrl publish(QByteArray html);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QUrl url_;
  QByteArray html_;
  quint64 generation_ = 0;
};

}  // namespace kn::ui
