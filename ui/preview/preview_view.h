#pragma once
// The read-only preview of a note: the page in a locked-down web view (no page script,
// no plugins, no network, no navigation) with transparent buttons laid over its links,
// attachments and task boxes. The web view is made when the preview is first shown.
// GUI thread only.

#include <QList>
#include <QUrl>
#include <QWidget>
#include <string>

#include "ui/preview/hit_targets.h"
#include "ui/preview/preview_page.h"

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace kn::ui {

class PreviewSchemeHandler;
class RequestGuard;

class PreviewView : public QWidget {
  Q_OBJECT
 public:
  // `label` names the region for assistive technology ("Preview").
  PreviewView(const QString& label, const PreviewTheme& theme, const QString& language, QWidget* parent = nullptr);
  ~PreviewView() override;

  // Each rebuilds the page when the value changed.
  void setBodyHtml(const std::string& bodyHtml);
  void setTheme(const PreviewTheme& theme);
  void setLanguage(const QString& language);

  const QList<HitTarget>& hitTargets() const { return targets_; }
  // Null until the preview was first shown.
  QWebEngineView* webView() const { return view_; }
  RequestGuard* requestGuard() const { return guard_; }

 signals:
  void actionPressed(const kn::ui::PreviewAction& action);
  // The buttons over the page were replaced.
  void hitTargetsChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createWebView();
  void reload();
  void scheduleMeasure();
  void measure();
  void applyTargets(const QList<HitTarget>& targets);

  QString label_;
  std::string bodyHtml_;
  PreviewTheme theme_;
  QString language_;

  PreviewSchemeHandler* handler_ = nullptr;
  RequestGuard* guard_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QUrl pageUrl_;
  QPointF restoreScroll_;
  bool measurePending_ = false;
  bool refocus_ = false;  // the focus was inside when the page was replaced
  bool repaintOnMeasure_ = false;
  QList<HitTarget> targets_;
  QList<QWidget*> buttons_;
};

}  // namespace kn::ui
