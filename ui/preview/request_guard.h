#pragma once
// Refuses every request of the preview that isAllowedPreviewRequest refuses, so a note
// can never make the page reach the network or the disk.

#include <QWebEngineUrlRequestInterceptor>

namespace kn::ui {

class RequestGuard : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 signals:
  // Every request the page made, allowed or not (called on the GUI thread).
  void requestSeen(const QUrl& url, bool allowed);
};

}  // namespace kn::ui
