#pragma once
// The file dialogs of the main window, opened on the GUI thread for whichever thread
// runs the command.

#include <QString>

#include "host/files/file_commands.h"

class QWidget;

namespace kn::host {

// "md, markdown (*.[mM][dD] *.[mM][aA][rR][kK][dD][oO][wW][nN])": the patterns match
// in any case (NOTES.MD too), whatever the dialog's own case rules.
QString qtNameFilter(const FileFilter& filter);

class QtFileDialogs final : public FileDialogs {
 public:
  // `owner` parents every dialog and must outlive the commands that use this.
  explicit QtFileDialogs(QWidget* owner) : owner_(owner) {}

  std::vector<std::filesystem::path> openFiles(const FileFilter* filter, bool multiple) override;
  std::optional<std::filesystem::path> saveFile(const std::string& suggestedName) override;

 private:
  QWidget* owner_;
};

}  // namespace kn::host
