/*
 * Builds the PIN form and keeps it in step with the limiter and the running check. The state is
 * checking_, outcome_ and the limiter's wait, and refresh() works out the status line, the enabled
 * controls and the countdown timer from them. A PIN goes from the field through submit() to
 * LockController::verifyPin(), and the verdict comes back later in a callback that ends the check.
 * The limiter must be armed, as open() does, before an attempt can start, because an unarmed one
 * counts as a wait.
 */
#include "ui/lock/lock_screen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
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
  // The slash in the comparison keeps sibling folders out: with home /home/u, /home/u/notes
  // becomes ~/notes, but /home/u2/notes stays whole.
  if (!home.empty() && home != "/" && path.starts_with(home + "/")) return "~" + path.substr(home.size());
  return path;
}

}  // namespace

QString digitsOnly(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    // QChar::isDigit() would also accept digits of other scripts, which isValidPin() refuses.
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

  // A centred column that scrolls when the window is too small for it.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(kSideMargin, kSideMargin, kSideMargin, kSideMargin);
  auto* centre = new QHBoxLayout;
  card_ = new QWidget(page);
  card_->setMaximumWidth(kCardWidth);
  centre->addStretch(1);
  // The large stretch gives the card nearly all the width up to its maximum; beyond that the two
  // outer stretches share the rest and centre it.
  centre->addWidget(card_, 100);
  centre->addStretch(1);
  rows->addStretch(1);
  rows->addLayout(centre);
  rows->addStretch(1);
  scroll->setWidget(page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  icon_ = new Icon("lock", 36, card_);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  title_ = new QLabel(card_);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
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
  pin_->setStyleSheet(QStringLiteral("font-size: 18px;"));
  QFont spaced = pin_->font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  pin_->setFont(spaced);
  pinLabel_->setBuddy(pin_);
  column->addWidget(pin_);
  connect(pin_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    const QString digits = digitsOnly(typed);
    if (digits != typed) {
      // Read before setText(), which moves the cursor to the end. Typing "a" after the 2 of "124"
      // gives "12a4" with the cursor at 3; one character goes, so it returns to 2. The nested
      // textChanged from setText() finds only digits and stops there.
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
  });

  ticker_ = new QTimer(this);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, &LockScreen::refresh);
  connect(&theme_, &Theme::changed, this, &LockScreen::applyTheme);
  applyTheme();
  setTexts();
  // With an unarmed limiter this shows a one-second wait and leaves the field disabled until
  // open() arms it.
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
  if (!secretStore_.path.empty())
    forgot += QStringLiteral("\n\n") +
              qs(texts_.tr("lock.forgotStore", {{"store", secretStorePhrase(texts_, secretStore_)}}));
  forgotText_->setText(forgot);
}

void LockScreen::open() {
  // An empty path means no answer yet, so a failed or empty lookup is tried again at the next
  // open. A failure only leaves the store's paragraph out of the text.
  if (secretStore_.path.empty() && places_.describeStore) {
    runOffGui(
        this, places_.describeStore,
        [this](const SecretStorePlace& place) {
          secretStore_ = place;
          setTexts();
        },
        [](std::exception_ptr) {});
  }
  // Must come before refresh(), which reads the wait to choose the status and enable the field.
  lock_.limiter().arm();
  outcome_ = Outcome::None;
  pin_->clear();
  forgot_->setChecked(false);
  setTexts();
  refresh();
  pin_->setFocus(Qt::OtherFocusReason);
}

// No value means the limiter is not armed; counting that as 1 ms left blocks attempts until it is.
bool LockScreen::waitDue() const { return lock_.limiter().remainingMs().value_or(1) > 0; }

void LockScreen::refresh() {
  const bool waiting = waitDue();
  const char* style = "error";
  // A running check hides the wait, and the wait hides the last outcome. After TooMany the
  // countdown therefore shows first, and the tooMany text once it has run out.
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
  // Qt does not restyle a widget when a dynamic property changes, so it is polished again, but
  // only on a real change, as this runs on each tick and edit.
  if (status_->property("knText").toString() != QLatin1String(style)) {
    status_->setProperty("knText", style);
    status_->style()->unpolish(status_);
    status_->style()->polish(status_);
  }
  // Starting a running QTimer restarts its interval, so frequent refreshes would hold back the
  // next tick.
  if (waiting && !ticker_->isActive()) ticker_->start();
  if (!waiting) ticker_->stop();
  const bool blocked = checking_ || waiting;
  // Taken before setEnabled(), since disabling the field drops its focus. The first unblocked
  // refresh then gives the focus back, unless the screen is hidden.
  const bool hadFocus = pin_->hasFocus();
  pin_->setEnabled(!blocked);
  unlock_->setEnabled(!blocked && !pin_->text().isEmpty());
  if (!blocked && isVisible() && !hadFocus) pin_->setFocus(Qt::OtherFocusReason);
}

void LockScreen::submit() {
  // Return in the field does not pass through the button, so its disabled state is no guard and
  // the conditions are tested here.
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
        // The limiter has already set the new wait by now, so a failure that starts one is told
        // apart from a plain wrong PIN.
        outcome_ = waitDue() ? Outcome::TooMany : Outcome::Wrong;
        refresh();
      },
      [this](std::exception_ptr) {
        // A check that ends in an error must clear checking_ too, or the form would stay blocked.
        checking_ = false;
        pin_->clear();
        outcome_ = Outcome::Wrong;
        refresh();
      });
}

}  // namespace kn::ui
