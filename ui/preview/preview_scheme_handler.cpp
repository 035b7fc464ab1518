/*
 * Hands the preview document to the web engine from memory: `publish` stores it, and
 * `requestStarted` answers a GET for its URL.
 */
#include "ui/preview/preview_scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace kn::ui {

QUrl PreviewSchemeHandler::publish(QByteArray html) {
  html_ = std::move(html);
  // The rising number makes each URL new, so a late request for an earlier page fails.
  url_ = QUrl(QStringLiteral("%1:/page/%2").arg(QLatin1StringView(kPreviewScheme)).arg(++generation_));
  return url_;
}

void PreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestUrl() != url_ || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);  // lives as long as the job reads it
  body->setData(html_);
  job->reply("text/html;charset=utf-8", body);
}

}  // namespace kn::ui
