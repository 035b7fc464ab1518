/*
 * Shows modal open and save dialogs and returns the chosen paths. Both methods run their whole
 * dialog inside onGuiThread with owner_ as parent, and pass the result back to the calling thread.
 * Open filters go through qtNameFilter, and chosen names through localPath.
 */
#include "host/shell/qt_file_dialogs.h"

#include <QFile>
#include <QFileDialog>

#include "host/shell/gui_thread.h"

namespace kn::host {

namespace {

QString anyCasePattern(const std::string& extension) {
  QString pattern = QStringLiteral("*.");
  for (const QChar c : QString::fromStdString(extension)) {
    // Digits and letters without two cases are copied as they are: "mp3" becomes "*.[mM][pP]3".
    if (c.isLetter() && c.toLower() != c.toUpper())
      pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    else
      pattern += c;
  }
  return pattern;
}

// encodeName gives the bytes the file system uses for the name.
std::filesystem::path localPath(const QString& file) { return QFile::encodeName(file).toStdString(); }

}  // namespace

QString qtNameFilter(const FileFilter& filter) {
  QStringList patterns;
  for (const auto& e : filter.extensions) patterns << anyCasePattern(e);
  return QString::fromStdString(filter.displayName) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
         QLatin1Char(')');
}

std::vector<std::filesystem::path> QtFileDialogs::openFiles(const FileFilter* filter, bool multiple) {
  // The lambda borrows the arguments by reference, which holds because its result is returned from
  // this same call.
  return onGuiThread(owner_, [&] {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (filter) {
      dialog.setNameFilter(qtNameFilter(*filter));
      dialog.setOption(QFileDialog::HideNameFilterDetails);
    }
    // Stays empty when the dialog is cancelled.
    std::vector<std::filesystem::path> paths;
    if (dialog.exec() == QDialog::Accepted)
      for (const QString& file : dialog.selectedFiles()) paths.push_back(localPath(file));
    return paths;
  });
}

std::optional<std::filesystem::path> QtFileDialogs::saveFile(const std::string& suggestedName) {
  return onGuiThread(owner_, [&]() -> std::optional<std::filesystem::path> {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QString::fromStdString(suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return localPath(dialog.selectedFiles().first());
  });
}

}  // namespace kn::host
