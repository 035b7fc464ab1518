#pragma once
// Files the app was asked to open, from its command line or a later launch. There is no
// import flow to hand them to yet, so a dialog names each file and the kestrelnote-cli
// command that imports it, and nothing is imported. The dialog waits for the main view:
// on the loading or error screen the files are only kept.

#include <QObject>

#include <string>
#include <vector>

namespace kn::ui {

class AppRoot;
class Modal;

struct OpenedFile {
  std::string token;  // in the import registry, for the import flow to read
  std::string name;
  std::string kind;
  std::string importCommand;
};

class OpenedFilesNotice : public QObject {
  Q_OBJECT
 public:
  // A child of `root`.
  explicit OpenedFilesNotice(AppRoot& root);

  // Shows the files now when the main view is up, else once it is.
  void add(std::vector<OpenedFile> files);

 private:
  void showPending();

  AppRoot& root_;
  std::vector<OpenedFile> pending_;
};

}  // namespace kn::ui
