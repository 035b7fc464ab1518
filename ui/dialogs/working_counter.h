#pragma once
// "Working…", then "Working… N s", on a dialog's button while its request runs, counted
// up every half second. GUI thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QPushButton;

namespace kn::i18n {
class Texts;
}

namespace kn::ui {

// "Working…", then "Working… N s" from the first whole second on.
QString workingLabel(const i18n::Texts& texts, qint64 elapsedMs);

class WorkingCounter : public QObject {
 public:
  WorkingCounter(const i18n::Texts& texts, QObject* parent);

  // Counts on `button` until stop(); the caller puts the button's own label back.
  void start(QPushButton* button);
  void stop();

 private:
  void tick();

  const i18n::Texts& texts_;
  QPointer<QPushButton> button_;
  QTimer ticker_;
  QElapsedTimer elapsed_;
};

}  // namespace kn::ui
