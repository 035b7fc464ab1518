/*
 * Rewrites a button's text with the seconds passed since start(), driven by a repeating timer.
 */
#include "ui/dialogs/working_counter.h"

#include <QPushButton>

#include "i18n/texts.h"

namespace kn::ui {

QString workingLabel(const i18n::Texts& texts, qint64 elapsedMs) {
  QString label = QString::fromStdString(texts.t("auth.working"));
  // Whole seconds, rounded down: 2999 ms shows 2, and below 1000 ms no number appears.
  const qint64 seconds = elapsedMs / 1000;
  if (seconds >= 1) label += QStringLiteral(" %1 %2").arg(seconds).arg(QString::fromStdString(texts.t("auth.sec")));
  return label;
}

WorkingCounter::WorkingCounter(const i18n::Texts& texts, QObject* parent) : QObject(parent), texts_(texts) {
  ticker_.setInterval(500);
  connect(&ticker_, &QTimer::timeout, this, &WorkingCounter::tick);
}

void WorkingCounter::start(QPushButton* button) {
  button_ = button;
  elapsed_.start();
  ticker_.start();
  // Shows the label at once instead of after the first 500 ms.
  tick();
}

void WorkingCounter::stop() { ticker_.stop(); }

void WorkingCounter::tick() {
  if (button_) button_->setText(workingLabel(texts_, elapsed_.elapsed()));
}

}  // namespace kn::ui
