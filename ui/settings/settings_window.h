#pragma once
// The settings window: the account and sync, appearance, the note on encryption,
// the app lock, import and export, and about. Changes of the preferences apply at once;
// the window relabels itself when the language changes.

#include <QPointer>

#include <functional>

#include "ui/dialogs/modal.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace kn::ui {

class AccountSection;
class AppContext;
class CloudDetails;
class ExportPanel;
class LockController;
class PinSection;

class SettingsWindow : public Modal {
  Q_OBJECT
 public:
  // `openImport` opens the import dialog above this window.
  static SettingsWindow* open(AppContext& app, ModalStack& modals, LockController& lock,
                              std::function<void()> openImport);

  QComboBox* themeChoice() const { return theme_; }
  QComboBox* languageChoice() const { return language_; }
  AccountSection* accountSection() const { return account_; }
  // Null unless the vault syncs to a cloud account.
  CloudDetails* cloudDetails() const;
  QCheckBox* updateToggle() const { return updates_; }
  // Null when the server in use is the built-in one.
  QLabel* serverLine() const { return server_; }
  QLabel* versionLine() const { return version_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* privacyButton() const { return privacy_; }
  PinSection* pinSection() const { return pin_; }
  ExportPanel* exportPanel() const { return export_; }

 private:
  SettingsWindow(AppContext& app, ModalStack& modals, LockController& lock, std::function<void()> openImport);
  QLabel* heading(QVBoxLayout* column);
  void addRule(QVBoxLayout* column);
  // The cloud details exist only while the account is a cloud one: they load it when built.
  void placeCloudDetails(ModalStack& modals);
  void setTexts();
  void openPrivacy();

  AppContext& app_;
  std::function<void()> openImport_;
  std::vector<std::pair<QLabel*, const char*>> headings_;
  AccountSection* account_;
  QPointer<CloudDetails> cloudDetails_;
  QLabel* themeLabel_;
  QComboBox* theme_;
  QLabel* languageLabel_;
  QComboBox* language_;
  QLabel* encryption_;
  PinSection* pin_;
  QPushButton* import_;
  ExportPanel* export_;
  QLabel* version_;
  QCheckBox* updates_;
  QLabel* updateNote_;
  QLabel* server_ = nullptr;
  QPushButton* privacy_;
};

}  // namespace kn::ui
