#pragma once
// The card in the bottom-left corner that offers a newer version: it checks once the main
// view has first painted and every three hours after (the daily gate keeps it to one request
// a day), opens the download page, or puts the version off.

#include <QPointer>
#include <QWidget>

#include <optional>

#include "ui/update/update_offer.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kn::ui {

class AppContext;

class UpdateBanner : public QWidget {
  Q_OBJECT
 public:
  // Placed over `parent`, which it follows when resized.
  UpdateBanner(AppContext& app, QWidget* parent);

  // Runs the check now (when checking is on and the daily gate allows it).
  void check();
  const std::optional<UpdateOffer>& offer() const { return offer_; }
  QLabel* textLine() const { return text_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* laterButton() const { return later_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void checkFinished();
  void refresh();
  void place();
  void openPage();
  void putOff();
  void followPrefs(const UiPrefs& prefs);

  AppContext& app_;
  QLabel* text_;
  QPushButton* download_;
  QPushButton* later_;
  QTimer* schedule_;
  std::optional<UpdateOffer> offer_;
  bool checking_ = false;
  bool checkAgain_ = false;  // asked for while a check ran
  bool checkUpdates_;
  bool firstCheckWaits_ = false;  // for the parent's first paint
};

}  // namespace kn::ui
