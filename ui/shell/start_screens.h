#pragma once
// The screens shown before the main window: a centred line while the vault opens, and
// the error screen when it could not be opened.

#include <QWidget>

#include "ui/shell/start_failure.h"

class QBoxLayout;
class QPushButton;
class QLabel;

namespace kn::i18n {
class Texts;
}

namespace kn::ui {

class LoadingScreen : public QWidget {
 public:
  // `key`: the line's text key.
  LoadingScreen(const i18n::Texts& texts, QWidget* parent = nullptr, const char* key = "app.loading");
};

// The failure's kind decides the text; a lost key offers to erase the local data and
// start over, every other kind shows the failure's own text under Technical details.
// The focus starts on Quit, so Enter never erases.
class ErrorScreen : public QWidget {
  Q_OBJECT
 public:
  ErrorScreen(const i18n::Texts& texts, const StartFailure& failure, QWidget* parent = nullptr);

  StartFailure::Kind kind() const { return kind_; }
  // Null unless a key is lost.
  QPushButton* eraseButton() const { return erase_; }
  QPushButton* quitButton() const { return quit_; }

 signals:
  void eraseRequested();
  void quitRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // One row while both buttons fit at full width, else one under the other.
  void fitButtons();

  StartFailure::Kind kind_;
  QWidget* column_;
  QBoxLayout* buttons_;
  QPushButton* erase_ = nullptr;
  QPushButton* quit_;
  bool focused_ = false;
};

}  // namespace kn::ui
