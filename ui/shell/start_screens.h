#pragma once
// The screens shown before the main window: a centred line while the vault opens, and
// the error screen when it could not be opened.

#include <QWidget>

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

// The failure's text decides: one that contains "key_missing" means the database key is
// gone, and the screen offers to erase the local data instead of showing details.
class ErrorScreen : public QWidget {
  Q_OBJECT
 public:
  ErrorScreen(const i18n::Texts& texts, const QString& message, QWidget* parent = nullptr);

  bool keyMissing() const { return keyMissing_; }
  // Null unless the key is missing.
  QPushButton* eraseButton() const { return erase_; }
  QPushButton* quitButton() const { return quit_; }

 signals:
  void eraseRequested();
  void quitRequested();

 private:
  bool keyMissing_;
  QPushButton* erase_ = nullptr;
  QPushButton* quit_;
};

}  // namespace kn::ui
