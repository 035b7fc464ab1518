#include "ui/preview/preview_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>
#include <utility>

#include "ui/preview/preview_scheme.h"
#include "ui/preview/preview_scheme_handler.h"
#include "ui/preview/request_guard.h"

namespace kn::ui {
namespace {

// Accepts only the load of the page it was told about; opens no windows.
class LockedPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

  void allow(const QUrl& url) { allowed_ = url; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return isMainFrame && url == allowed_;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  QUrl allowed_;
};

void lockDown(QWebEngineSettings* settings) {
  using S = QWebEngineSettings;
  for (const S::WebAttribute off : {S::JavascriptEnabled,
                                    S::JavascriptCanOpenWindows,
                                    S::JavascriptCanAccessClipboard,
                                    S::JavascriptCanPaste,
                                    S::PluginsEnabled,
                                    S::LocalContentCanAccessRemoteUrls,
                                    S::LocalContentCanAccessFileUrls,
                                    S::LocalStorageEnabled,
                                    S::XSSAuditingEnabled,
                                    S::ErrorPageEnabled,
                                    S::FullScreenSupportEnabled,
                                    S::ScreenCaptureEnabled,
                                    S::WebGLEnabled,
                                    S::Accelerated2dCanvasEnabled,
                                    S::AutoLoadIconsForPage,
                                    S::AllowRunningInsecureContent,
                                    S::AllowGeolocationOnInsecureOrigins,
                                    S::DnsPrefetchEnabled,
                                    S::PdfViewerEnabled,
                                    S::NavigateOnDropEnabled,
                                    S::FocusOnNavigationEnabled,
                                    S::HyperlinkAuditingEnabled}) {
    settings->setAttribute(off, false);
  }
  settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
  settings->setAttribute(S::AutoLoadImages, true);  // data: images only, by the guard
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

// A transparent button over one active element of the page.
class HitTargetButton : public QAbstractButton {
 public:
  HitTargetButton(const HitTarget& target, const QString& label, QWidget* wheelTarget, QWidget* parent)
      : QAbstractButton(parent), wheelTarget_(wheelTarget) {
    const bool link = target.action.kind == PreviewAction::Kind::Url;
    setToolTip(target.tooltip);
    setAccessibleName(link ? target.action.url : label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
  // The page below scrolls, not the button.
  void wheelEvent(QWheelEvent* event) override {
    if (wheelTarget_) QCoreApplication::sendEvent(wheelTarget_, event);
  }

 private:
  QPointer<QWidget> wheelTarget_;
};

}  // namespace

PreviewView::PreviewView(const QString& label, const PreviewTheme& theme, const QString& language, QWidget* parent)
    : QWidget(parent), label_(label), theme_(theme), language_(language) {
  setAccessibleName(label);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

PreviewView::~PreviewView() {
  // A page answers its pending scripts while it is deleted: they must find it gone.
  QWebEngineView* view = std::exchange(view_, nullptr);
  QWebEnginePage* page = std::exchange(page_, nullptr);
  delete view;
  delete page;
  delete profile_;  // pages go before their profile
}

void PreviewView::setBodyHtml(const std::string& bodyHtml) {
  if (bodyHtml == bodyHtml_) return;
  bodyHtml_ = bodyHtml;
  reload();
}

void PreviewView::setTheme(const PreviewTheme& theme) {
  if (theme == theme_) return;
  theme_ = theme;
  reload();
}

void PreviewView::setLanguage(const QString& language) {
  if (language == language_) return;
  language_ = language;
  reload();
}

void PreviewView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!view_) createWebView();
}

void PreviewView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scheduleMeasure();
}

void PreviewView::createWebView() {
  // The first web view in a window switches it to OpenGL composition, for which Qt
  // replaces its native window; the new one is not active until asked to be, and keys,
  // menu shortcuts included, reach nothing.
  QWidget* top = window();
  if (top->isActiveWindow() && top->windowHandle() && top->windowHandle()->surfaceType() != QSurface::OpenGLSurface) {
    top->installEventFilter(this);
  }
  createSharedGlContext();
  handler_ = new PreviewSchemeHandler(this);
  guard_ = new RequestGuard(this);
  profile_ = new QWebEngineProfile();  // no storage name: off the record
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->setSpellCheckEnabled(false);
  profile_->setUrlRequestInterceptor(guard_);
  profile_->installUrlSchemeHandler(kPreviewScheme, handler_);

  auto* page = new LockedPage(profile_);
  page_ = page;
  lockDown(page_->settings());
  page_->setBackgroundColor(Qt::transparent);

  view_ = new QWebEngineView(this);
  view_->setPage(page_);
  view_->setAcceptDrops(false);  // files dropped here go to the note pane
  view_->setAccessibleName(label_);
  // Chromium's menu offers reloading, saving and viewing the source, in its own words.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  layout()->addWidget(view_);
  setFocusProxy(view_);

  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // Refused navigations end in loadFinished(false) too.
    if (!ok) return;
    // A new page comes with a new widget inside the view, and the focus that was in the
    // old one goes nowhere; keys would reach neither the page nor the buttons over it.
    // The old widget may still be there, hidden and focused, until it is deleted.
    QWidget* focus = QApplication::focusWidget();
    const bool focusLeftWithOldPage = !focus || (view_->isAncestorOf(focus) && focus != view_->focusProxy());
    if (std::exchange(refocus_, false) && focusLeftWithOldPage && window()->isActiveWindow()) {
      view_->setFocus(Qt::OtherFocusReason);
    }
    if (!restoreScroll_.isNull()) {
      page_->runJavaScript(QStringLiteral("window.scrollTo(%1, %2)").arg(restoreScroll_.x()).arg(restoreScroll_.y()),
                           QWebEngineScript::ApplicationWorld);
    }
    scheduleMeasure();
  });
  connect(page_, &QWebEnginePage::scrollPositionChanged, this, &PreviewView::scheduleMeasure);
  connect(page_, &QWebEnginePage::contentsSizeChanged, this, &PreviewView::scheduleMeasure);
  reload();
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event) {
  // The old native window goes first (no handle), then the new one comes.
  if (event->type() == QEvent::WinIdChange && watched == window() && window()->windowHandle()) {
    watched->removeEventFilter(this);
    window()->activateWindow();
  }
  return QWidget::eventFilter(watched, event);
}

void PreviewView::reload() {
  if (!page_) return;
  restoreScroll_ = page_->scrollPosition();
  refocus_ = refocus_ || isAncestorOf(QApplication::focusWidget());
  repaintOnMeasure_ = true;
  applyTargets({});
  pageUrl_ = handler_->publish(QByteArray::fromStdString(previewPage(bodyHtml_, language_.toStdString(), theme_)));
  static_cast<LockedPage*>(page_)->allow(pageUrl_);
  page_->load(pageUrl_);
}

void PreviewView::scheduleMeasure() {
  if (!page_ || measurePending_) return;
  measurePending_ = true;
  QTimer::singleShot(0, this, &PreviewView::measure);
}

void PreviewView::measure() {
  measurePending_ = false;
  if (!page_ || page_->url() != pageUrl_) return;
  const QPointer<PreviewView> self(this);
  const QUrl measured = pageUrl_;
  page_->runJavaScript(kMeasureScript, QWebEngineScript::ApplicationWorld, [self, measured](const QVariant& answer) {
    // An answer for a page that was replaced meanwhile is dropped.
    if (!self || !self->page_ || self->pageUrl_ != measured) return;
    self->applyTargets(parseHitTargets(answer.toString()));
    // The page is drawn by a widget that a new page brings along; what this window had
    // painted over its place before hides it until that place is painted again.
    if (std::exchange(self->repaintOnMeasure_, false)) self->view_->update();
  });
}

void PreviewView::applyTargets(const QList<HitTarget>& targets) {
  if (targets == targets_) return;
  targets_ = targets;
  qDeleteAll(buttons_);
  buttons_.clear();
  const QPoint origin = view_ ? view_->geometry().topLeft() : QPoint();
  QWidget* wheelTarget = view_ ? view_->focusProxy() : nullptr;
  for (const HitTarget& target : targets_) {
    auto* button = new HitTargetButton(target, label_, wheelTarget ? wheelTarget : view_, this);
    button->setGeometry(target.rect.translated(origin).toAlignedRect());
    const PreviewAction action = target.action;
    connect(button, &QAbstractButton::clicked, this, [this, action] { emit actionPressed(action); });
    button->show();
    button->raise();
    buttons_.append(button);
  }
  emit hitTargetsChanged();
}

}  // namespace kn::ui
