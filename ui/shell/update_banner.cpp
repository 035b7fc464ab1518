/*
 * Runs the version check off the GUI thread, keeps its answer in `offer_` and lets refresh() alone
 * decide whether the card shows, from the offer, the setting and the version put off. Preference
 * changes come back through followPrefs(), so an action only has to save a preference for the card
 * to follow. At most one check runs at a time.
 */
#include "ui/shell/update_banner.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "ui/dialogs/modal.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/build_settings.h"

namespace kn::ui {
namespace {

constexpr int kLeft = 16;
constexpr int kBottom = 58;
constexpr int kMaxWidth = 270;

}  // namespace

UpdateBanner::UpdateBanner(AppContext& app, QWidget* parent)
    : QWidget(parent), app_(app), checkUpdates_(app.prefs().checkUpdates) {
  setProperty("knRole", "menu");
  setAttribute(Qt::WA_StyledBackground);
  setAccessibleDescription(QStringLiteral("status"));
  setMaximumWidth(kMaxWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(10);
  text_ = new QLabel(this);
  text_->setWordWrap(true);
  column->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  download_ = new QPushButton(this);
  setButtonKind(download_, ButtonKind::Primary);
  later_ = new QPushButton(this);
  buttons->addWidget(download_);
  buttons->addWidget(later_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  connect(download_, &QPushButton::clicked, this, &UpdateBanner::openPage);
  connect(later_, &QPushButton::clicked, this, &UpdateBanner::putOff);

  schedule_ = new QTimer(this);
  schedule_->setInterval(static_cast<int>(kUpdateScheduleMs));
  connect(schedule_, &QTimer::timeout, this, &UpdateBanner::check);
  connect(&app_, &AppContext::prefsChanged, this, &UpdateBanner::followPrefs);
  app_.withTexts(this, [this] { refresh(); });
  parent->installEventFilter(this);
  hide();
  // The timer runs from now on, but the first check is left to eventFilter(), on the parent's
  // first paint.
  if (checkUpdates_) {
    schedule_->start();
    firstCheckWaits_ = true;
  }
}

void UpdateBanner::followPrefs(const UiPrefs& prefs) {
  const bool wasOn = checkUpdates_;
  checkUpdates_ = prefs.checkUpdates;
  if (!checkUpdates_) schedule_->stop();
  // Only the step from off to on checks at once. Other preference changes, such as the time a
  // check itself records, would otherwise each ask for another check.
  if (checkUpdates_ && !wasOn) {
    schedule_->start();
    check();
  }
  refresh();
}

void UpdateBanner::check() {
  // A request made while one runs (a tick, the setting turned on) is answered after it.
  if (checking_) {
    checkAgain_ = true;
    return;
  }
  checking_ = true;
  QPointer<UpdateBanner> self(this);
  bridge::HostBridge& platform = app_.platform();
  // Called from the worker, so the write is posted to the widget's thread. The preferences are
  // read again there, which keeps a change made since the check began.
  auto markChecked = [self](double now) {
    // Recorded before the request goes out, so a failing one is not repeated today.
    QMetaObject::invokeMethod(self, [self, now] {
      if (!self) return;
      UiPrefs next = self->app_.prefs();
      next.updateCheckedAt = now;
      self->app_.setPrefs(next);
    });
  };
  // Preferences, version, host and time are captured here on the GUI thread, so the worker does
  // not read the widget for them.
  runOffGui(
      this,
      [&platform, markChecked, prefs = app_.prefs(), current = appVersion(), host = siteHost(),
       now = static_cast<double>(QDateTime::currentMSecsSinceEpoch())] {
        return checkForUpdate(prefs, now,
                              {.current = current,
                               .siteHost = host,
                               .fetchLatest = [&platform] { return platform.checkLatest(); },
                               .markChecked = markChecked});
      },
      [this](std::optional<UpdateOffer> offer) {
        // An empty answer keeps the earlier offer, so a card already up stays up.
        if (offer) offer_ = std::move(offer);
        refresh();
        checkFinished();
      },
      [this](std::exception_ptr) { checkFinished(); });
}

void UpdateBanner::checkFinished() {
  // Cleared first, or check() would only set `checkAgain_` again. However many requests came in
  // meanwhile, one further check answers them.
  checking_ = false;
  if (std::exchange(checkAgain_, false)) check();
}

void UpdateBanner::refresh() {
  const bool shown = offer_ && checkUpdates_ && offerStands(*offer_, appVersion(), app_.prefs().updateDismissed);
  if (offer_) text_->setText(app_.t("update.available", {{"version", offer_->version}}));
  download_->setText(app_.t("update.download"));
  later_->setText(app_.t("update.later"));
  setVisible(shown);
  if (shown) {
    place();
    raise();
  }
}

void UpdateBanner::place() {
  // The wrapped text makes the height depend on the width, so the width is settled first: a hint
  // of 310 is cut to 270. In a parent 700 high, a card 90 high then lands at y = 700 - 90 - 58 =
  // 552.
  const int width = std::min(kMaxWidth, std::max(sizeHint().width(), minimumSizeHint().width()));
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  resize(width, height);
  move(kLeft, parentWidget()->height() - height - kBottom);
}

bool UpdateBanner::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  if (watched == parentWidget() && event->type() == QEvent::Paint && firstCheckWaits_) {
    firstCheckWaits_ = false;
    // After this paint: the request loads libcurl, whose loading holds the dynamic
    // loader's lock for milliseconds that the first paint may need.
    QMetaObject::invokeMethod(this, &UpdateBanner::check, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void UpdateBanner::openPage() {
  if (!offer_) return;
  const auto page = acceptDownloadPage(offer_->page, siteHost());
  try {
    // Thrown inside the try so that a refused page and a failed open end in the same toast.
    if (!page) throw std::runtime_error("download page refused");
    app_.platform().openExternal(*page);
  } catch (const std::exception&) {
    // The address itself, so it can still be opened by hand.
    app_.errorToast(QString::fromStdString(offer_->page));
  }
}

void UpdateBanner::putOff() {
  if (!offer_) return;
  // Nothing is hidden here: the saved version reaches refresh() through followPrefs(). The offer
  // itself stays.
  UiPrefs next = app_.prefs();
  next.updateDismissed = offer_->version;
  app_.setPrefs(next);
}

}  // namespace kn::ui
