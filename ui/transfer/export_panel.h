#pragma once
// Exporting every note as a ZIP of Markdown files: the description, the warning that the
// file is not encrypted, and the button that saves pending edits, builds the archive off
// the GUI thread and hands it to the host's save dialog. Used by the export dialog and
// the settings window.

#include <QDate>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kn::ui {

class AppContext;
class Icon;

// "Kestrelnote-2026-03-07.zip" for that local day.
QString exportFileName(const QDate& day);

class ExportPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ExportPanel(AppContext& app, QWidget* parent = nullptr);

  void start();
  bool running() const { return running_; }
  QPushButton* button() const { return button_; }
  // Empty while no failure is shown.
  QString alertText() const;

 signals:
  // The user saved the archive (after the toast).
  void saved();

 private:
  void setRunning(bool running);
  void fail(const QString& message);

  AppContext& app_;
  QPushButton* button_;
  Icon* spinner_;
  QLabel* working_;
  QLabel* alert_;
  bool running_ = false;
};

}  // namespace kn::ui
