#include "ui/lock/lock_screen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/texts.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/modal.h"
#include "ui/lock/lock_controller.h"
#include "ui/shell/async.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr int kCardWidth = 340;
constexpr int kSideMargin = 24;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The home directory written as "~", as people type it.
std::string homeRelative(const std::string& path) {
  const std::string home = QDir::homePath().toStdString();
  if (!home.empty() && home != "/" && path.starts_with(home + "/")) return "~" + path.substr(home.size());
  return path;
}

}  // namespace

QString digitsOnly(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  return digits;
}

LockScreen::LockScreen(LockController& lock, const i18n::Texts& texts, const Theme& theme, ForgotPlaces places,
                       QWidget* parent)
    : QWidget(parent), lock_(lock), texts_(texts), theme_(theme), places_(std::move(places)) {
  setProperty("knRole", "root");
  setAttribute(Qt::WA_StyledBackground);
  setAccessibleName(qs(texts_.t("lock.title")));

  card_ = new QWidget(this);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  icon_ = new Icon("lock", 36, card_);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  title_ = new QLabel(card_);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  QFont titleFont = title_->font();
  titleFont.setPixelSize(20);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  column->addWidget(title_);
  sub_ = new QLabel(card_);
  sub_->setProperty("knText", "muted");
  sub_->setAlignment(Qt::AlignCenter);
  sub_->setWordWrap(true);
  column->addWidget(sub_);
  column->addSpacing(12);

  pinLabel_ = new QLabel(card_);
  column->addWidget(pinLabel_);
  pin_ = new QLineEdit(card_);
  pin_->setEchoMode(QLineEdit::Password);
  pin_->setMaxLength(8);
  pin_->setAlignment(Qt::AlignCenter);
  pin_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  QFont pinFont = pin_->font();
  pinFont.setPixelSize(18);
  pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  pin_->setFont(pinFont);
  pinLabel_->setBuddy(pin_);
  column->addWidget(pin_);
  connect(pin_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    const QString digits = digitsOnly(typed);
    if (digits != typed) {
      const int cursor = pin_->cursorPosition() - static_cast<int>(typed.size() - digits.size());
      pin_->setText(digits);
      pin_->setCursorPosition(std::max(0, cursor));
    }
    refresh();
  });
  connect(pin_, &QLineEdit::returnPressed, this, &LockScreen::submit);

  status_ = new QLabel(card_);
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  status_->setAccessibleDescription(QStringLiteral("status"));
  column->addWidget(status_);

  unlock_ = new QPushButton(card_);
  setButtonKind(unlock_, ButtonKind::Primary);
  connect(unlock_, &QPushButton::clicked, this, &LockScreen::submit);
  column->addWidget(unlock_);

  forgot_ = new QPushButton(card_);
  setButtonKind(forgot_, ButtonKind::Link);
  forgot_->setCheckable(true);
  column->addWidget(forgot_, 0, Qt::AlignHCenter);
  forgotText_ = new QLabel(card_);
  forgotText_->setWordWrap(true);
  forgotText_->setProperty("knText", "muted");
  forgotText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  forgotText_->hide();
  column->addWidget(forgotText_);
  connect(forgot_, &QPushButton::toggled, this, [this](bool expanded) {
    forgotText_->setVisible(expanded);
    forgot_->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    resizeEvent(nullptr);
  });

  ticker_ = new QTimer(this);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, &LockScreen::refresh);
  connect(&theme_, &Theme::changed, this, &LockScreen::applyTheme);
  applyTheme();
  setTexts();
  refresh();
}

void LockScreen::applyTheme() {
  icon_->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(theme_.palette().accent)));
}

void LockScreen::setTexts() {
  title_->setText(qs(texts_.t("lock.title")));
  sub_->setText(qs(texts_.tr("lock.sub")));
  pinLabel_->setText(qs(texts_.t("lock.pin")));
  unlock_->setText(qs(texts_.t("lock.unlock")));
  forgot_->setText(qs(texts_.tr("lock.forgot")));
  QString forgot = qs(texts_.t("lock.forgotBody", {{"folder", homeRelative(places_.dataFolder)}}));
  if (!places_.secretStore.path.empty())
    forgot += QStringLiteral("\n\n") +
              qs(texts_.tr("lock.forgotStore", {{"store", secretStorePhrase(texts_, places_.secretStore)}}));
  forgotText_->setText(forgot);
}

void LockScreen::open() {
  lock_.limiter().arm();
  outcome_ = Outcome::None;
  pin_->clear();
  forgot_->setChecked(false);
  setTexts();
  refresh();
  pin_->setFocus(Qt::OtherFocusReason);
}

bool LockScreen::waitDue() const { return lock_.limiter().remainingMs().value_or(1) > 0; }

void LockScreen::refresh() {
  const bool waiting = waitDue();
  const char* style = "error";
  if (checking_) {
    status_->setText(qs(texts_.t("lock.checking")));
  } else if (waiting) {
    status_->setText(qs(texts_.tr("lock.wait", {{"n", std::to_string(lock_.limiter().waitSec())}})));
  } else if (outcome_ == Outcome::Wrong) {
    status_->setText(qs(texts_.tr("sec.wrongPin")));
  } else if (outcome_ == Outcome::TooMany) {
    status_->setText(qs(texts_.tr("lock.tooMany")));
  } else {
    status_->setText(qs(texts_.tr("lock.enterPin")));
    style = "small";
  }
  if (status_->property("knText").toString() != QLatin1String(style)) {
    status_->setProperty("knText", style);
    status_->style()->unpolish(status_);
    status_->style()->polish(status_);
  }
  if (waiting && !ticker_->isActive()) ticker_->start();
  if (!waiting) ticker_->stop();
  const bool blocked = checking_ || waiting;
  const bool hadFocus = pin_->hasFocus();
  pin_->setEnabled(!blocked);
  unlock_->setEnabled(!blocked && !pin_->text().isEmpty());
  if (!blocked && isVisible() && !hadFocus) pin_->setFocus(Qt::OtherFocusReason);
}

void LockScreen::submit() {
  if (checking_ || waitDue() || pin_->text().isEmpty()) return;
  checking_ = true;
  refresh();
  whenSettled(
      lock_.verifyPin(pin_->text()), this,
      [this](PinVerdict verdict) {
        checking_ = false;
        if (verdict == PinVerdict::Ok) {
          pin_->clear();
          outcome_ = Outcome::None;
          lock_.unlock();
          refresh();
          return;
        }
        pin_->clear();
        outcome_ = waitDue() ? Outcome::TooMany : Outcome::Wrong;
        refresh();
      },
      [this](std::exception_ptr) {
        checking_ = false;
        pin_->clear();
        outcome_ = Outcome::Wrong;
        refresh();
      });
}

void LockScreen::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  const int width = std::min(kCardWidth, std::max(0, this->width() - 2 * kSideMargin));
  card_->setFixedWidth(width);
  card_->adjustSize();
  const int height = card_->sizeHint().height();
  card_->move((this->width() - width) / 2, std::max(kSideMargin, (this->height() - height) / 2));
}

}  // namespace kn::ui
