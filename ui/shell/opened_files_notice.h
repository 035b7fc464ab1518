#pragma once
// Files the app was asked to open, from its command line or a later launch, go to the
// import dialog, which asks before importing them. One import runs at a time, so the
// files it cannot take now (a second archive, or everything while an import runs) are
// named in a notice with the kestrelnote-cli command that imports each. Both wait for
// the main view, unlocked: on the loading, error or lock screen the files are only kept.

#include <QObject>

#include <cstdint>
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
  std::uint64_t size = 0;  // bytes when registered
};

class OpenedFilesNotice : public QObject {
  Q_OBJECT
 public:
  // A child of `root`.
  explicit OpenedFilesNotice(AppRoot& root);

  // Shows the files now when the main view is up and unlocked, else once it is.
  void add(std::vector<OpenedFile> files);

 private:
  void showPending();
  void showNotice(const std::vector<OpenedFile>& files);

  AppRoot& root_;
  std::vector<OpenedFile> pending_;
};

}  // namespace kn::ui
