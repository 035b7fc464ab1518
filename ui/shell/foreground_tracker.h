#pragma once
// Follows whether a window is seen — shown and not minimised — and reports it at once,
// at every change of its visibility and at every activation. GUI thread only.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kn::ui {

class ForegroundTracker : public QObject {
 public:
  using Report = std::function<void(bool foreground)>;

  ForegroundTracker(QWidget* window, Report report, QObject* parent = nullptr);
  ~ForegroundTracker() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reportNow();

  QPointer<QWidget> window_;
  Report report_;
};

}  // namespace kn::ui
