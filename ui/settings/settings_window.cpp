/*
 * Builds the settings window as one column of sections and keeps it in step with the application.
 * The constructor creates the widgets mostly without text, and setTexts fills them in at the end
 * and again on each language change. Choices of theme, language and update checks are written at
 * once by copying the current preferences, changing one field and setting the copy. Account
 * signals open further dialogs, and a change of account adds or removes the cloud details.
 */
#include "ui/settings/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include "ui/account/account_section.h"
#include "ui/account/cloud_details.h"
#include "ui/account/dropbox_dialog.h"
#include "ui/account/recovery_key_dialog.h"
#include "ui/account/sign_in_dialog.h"
#include "ui/account/sign_out.h"
#include "ui/dialogs/plain_label.h"
#include "ui/settings/pin_section.h"
#include "ui/shell/app_context.h"
#include "ui/shell/build_settings.h"
#include "ui/shell/work_pool.h"
#include "ui/transfer/export_panel.h"

namespace kn::ui {

SettingsWindow* SettingsWindow::open(AppContext& app, ModalStack& modals, LockController& lock,
                                     std::function<void()> openImport) {
  auto* window = new SettingsWindow(app, modals, lock, std::move(openImport));
  window->showModal();
  // The account section shows how many changes wait to be sent.
  workPool()->start([sync = app.services().sync] { sync->refreshPending(); });
  return window;
}

SettingsWindow::SettingsWindow(AppContext& app, ModalStack& modals, LockController& lock,
                               std::function<void()> openImport)
    : Modal(modals, app.text("settings.title"), {.wide = true}), app_(app), openImport_(std::move(openImport)) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  body()->addWidget(page);

  // Each heading is stored with its text key, and setTexts writes the label from that pair. A
  // heading left out of the list would stay empty.
  headings_.push_back({heading(column), "acct.title"});
  account_ = new AccountSection(app_, page);
  column->addWidget(account_);
  // A dialog opened from the settings takes the window's place.
  connect(account_, &AccountSection::signInRequested, this, [this, &modals](SignInMode mode) {
    // The window closes before the next dialog opens, yet app_ is still read through this
    // afterwards, so closeLayer must not destroy the window before it returns.
    closeLayer();
    SignInDialog::open(app_, modals, mode);
  });
  connect(account_, &AccountSection::recoveryKeyRequested, this, [this, &modals](const QString& key) {
    closeLayer();
    RecoveryKeyDialog::open(app_, modals, key);
  });
  connect(account_, &AccountSection::dropboxRequested, this, [this, &modals] {
    closeLayer();
    // The window is gone by the time the key comes.
    DropboxDialog::open(app_, modals,
                        [&app = app_, &modals](const QString& key) { RecoveryKeyDialog::open(app, modals, key); });
  });
  // The questions of a sign-out stack above the window, which closes once the vault was wiped.
  connect(account_, &AccountSection::signOutRequested, this, [this, &modals] {
    // The sign-out can outlast the window, so both callbacks go through a QPointer and do nothing
    // once it is gone.
    const QPointer<SettingsWindow> self(this);
    askSignOut(
        app_, modals,
        [self] {
          if (self) self->closeLayer();
        },
        [self](bool running) {
          if (self) self->account_->setSigningOut(running);
        });
  });
  // The signal covers later changes only, so the direct call after it places the details for the
  // account in use when the window opens.
  connect(&app_, &AppContext::accountChanged, this, [this, &modals] { placeCloudDetails(modals); });
  placeCloudDetails(modals);
  addRule(column);

  headings_.push_back({heading(column), "settings.appearance"});
  auto* choices = new QGridLayout;
  choices->setHorizontalSpacing(12);
  choices->setVerticalSpacing(8);
  themeLabel_ = new QLabel(page);
  theme_ = new QComboBox(page);
  // The labels change with the language while the window is open; the box follows them.
  theme_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The items start without text, and setTexts later names them by position. The order here must
  // therefore stay System, Light, Dark, while the item data carries the value that is saved.
  theme_->addItem(QString(), static_cast<int>(ThemePref::System));
  theme_->addItem(QString(), static_cast<int>(ThemePref::Light));
  theme_->addItem(QString(), static_cast<int>(ThemePref::Dark));
  themeLabel_->setBuddy(theme_);
  languageLabel_ = new QLabel(page);
  language_ = new QComboBox(page);
  language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Only this first item is translated by setTexts, which expects it at index 0.
  language_->addItem(QString(), static_cast<int>(LanguagePref::System));
  // Each language names itself in its own words.
  language_->addItem(QStringLiteral("Русский"), static_cast<int>(LanguagePref::Ru));
  language_->addItem(QStringLiteral("English"), static_cast<int>(LanguagePref::En));
  languageLabel_->setBuddy(language_);
  choices->addWidget(themeLabel_, 0, 0);
  choices->addWidget(theme_, 0, 1, Qt::AlignLeft);
  choices->addWidget(languageLabel_, 1, 0);
  choices->addWidget(language_, 1, 1, Qt::AlignLeft);
  choices->setColumnStretch(1, 1);
  column->addLayout(choices);
  // The saved preferences are shown by looking up the item data. This writes nothing back, because
  // the handlers below listen to activated, which a change made in code does not emit.
  theme_->setCurrentIndex(theme_->findData(static_cast<int>(app_.prefs().theme)));
  language_->setCurrentIndex(language_->findData(static_cast<int>(app_.prefs().language)));
  connect(theme_, &QComboBox::activated, this, [this](int index) {
    // Starting from a fresh copy keeps the other preferences, including any changed since the
    // window was opened.
    UiPrefs next = app_.prefs();
    next.theme = static_cast<ThemePref>(theme_->itemData(index).toInt());
    app_.setPrefs(next);
  });
  connect(language_, &QComboBox::activated, this, [this](int index) {
    UiPrefs next = app_.prefs();
    next.language = static_cast<LanguagePref>(language_->itemData(index).toInt());
    app_.setPrefs(next);
  });
  addRule(column);

  headings_.push_back({heading(column), "settings.encryption"});
  encryption_ = plainLabel({}, "muted");
  column->addWidget(encryption_);
  addRule(column);

  headings_.push_back({heading(column), "sec.title"});
  pin_ = new PinSection(app_, modals, lock, page);
  column->addWidget(pin_);
  addRule(column);

  headings_.push_back({heading(column), "ie.title"});
  import_ = new QPushButton(page);
  connect(import_, &QPushButton::clicked, this, [this] {
    // The callback may be empty, and calling an empty std::function would throw.
    if (openImport_) openImport_();
  });
  column->addWidget(import_, 0, Qt::AlignLeft);
  column->addSpacing(6);
  headings_.push_back({heading(column), "export.title"});
  export_ = new ExportPanel(app_, page);
  column->addWidget(export_);
  addRule(column);

  headings_.push_back({heading(column), "settings.about"});
  version_ = plainLabel({}, "muted");
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(version_);
  updates_ = new QCheckBox(page);
  // Unlike activated, toggled also fires for changes made in code, so the box is set before the
  // connection is made. Otherwise opening the window could already write the preferences.
  updates_->setChecked(app_.prefs().checkUpdates);
  connect(updates_, &QCheckBox::toggled, this, [this](bool on) {
    UiPrefs next = app_.prefs();
    next.checkUpdates = on;
    app_.setPrefs(next);
  });
  column->addWidget(updates_);
  updateNote_ = plainLabel({}, "small");
  column->addWidget(updateNote_);
  // The server line exists only when the address in use differs from the built-in one, which is
  // why setTexts tests server_ before writing to it.
  if (app_.services().info.apiUrl != builtInApiUrl()) {
    server_ = plainLabel({}, "muted");
    server_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(server_);
  }
  privacy_ = new QPushButton(page);
  setButtonKind(privacy_, ButtonKind::Link);
  connect(privacy_, &QPushButton::clicked, this, &SettingsWindow::openPrivacy);
  column->addWidget(privacy_, 0, Qt::AlignLeft);

  // This comes last because setTexts writes to nearly all the widgets created above, without
  // testing them except for server_.
  connect(&app_, &AppContext::languageChanged, this, &SettingsWindow::setTexts);
  setTexts();
}

QLabel* SettingsWindow::heading(QVBoxLayout* column) {
  // The label needs no parent here, since adding it to the page's layout gives it one. Its text
  // stays empty until setTexts runs.
  auto* label = new QLabel;
  label->setProperty("knText", "section");
  column->addWidget(label);
  return label;
}

void SettingsWindow::addRule(QVBoxLayout* column) {
  auto* rule = new QFrame;
  rule->setProperty("knRole", "rule");
  rule->setFrameShape(QFrame::HLine);
  column->addSpacing(4);
  column->addWidget(rule);
  column->addSpacing(4);
}

CloudDetails* SettingsWindow::cloudDetails() const { return cloudDetails_; }

void SettingsWindow::placeCloudDetails(ModalStack& modals) {
  const bool cloud = app_.account().kind == sync::AccountKind::Cloud;
  // Nothing happens when the details already match the account: a cloud account that has them, or
  // another kind that has none. An account change within the cloud kind thus keeps the existing
  // widget.
  if (cloud == (cloudDetails_ != nullptr)) return;
  cloudDetails_ = cloud ? new CloudDetails(app_, modals) : nullptr;
  // The account section is told in both cases; null means that there are no details to show.
  account_->setCloudDetails(cloudDetails_);
}

void SettingsWindow::setTexts() {
  setTitle(app_.text("settings.title"));
  for (const auto& [label, key] : headings_) {
    // The key is wrapped in a string_view so that its characters are compared, not its address.
    // The export heading is the one looked up with t instead of text.
    const bool desktop = std::string_view(key) == "export.title";
    label->setText((desktop ? app_.t(key) : app_.text(key)).toUpper());
  }
  themeLabel_->setText(app_.t("settings.theme"));
  // The positions follow the order in which the constructor added the themes.
  theme_->setItemText(0, app_.text("settings.themeSystem"));
  theme_->setItemText(1, app_.text("settings.themeLight"));
  theme_->setItemText(2, app_.text("settings.themeDark"));
  languageLabel_->setText(app_.text("settings.language"));
  language_->setItemText(0, app_.text("settings.langSystem"));
  encryption_->setText(app_.t("acct.enc"));
  import_->setText(app_.t("import.menu"));
  version_->setText(app_.t("about.version", {{"version", appVersion()}}) + QStringLiteral(" · SQLCipher ") +
                    QString::fromStdString(app_.services().info.cipherVersion));
  updates_->setText(app_.t("update.toggle"));
  updateNote_->setText(app_.t("update.note", {{"host", siteHost()}}));
  if (server_) server_->setText(app_.t("about.server", {{"url", app_.services().info.apiUrl}}));
  privacy_->setText(app_.t("about.privacy"));
}

void SettingsWindow::openPrivacy() {
  // The English pages when English is chosen, or followed from the system.
  const LanguagePref pref = app_.prefs().language;
  // With System, only "en" leads to the English page and any other language to the Russian one. An
  // explicit choice of Russian gives "ru" even if the application's language is reported as "en".
  const bool english = pref == LanguagePref::En || (pref == LanguagePref::System && app_.services().info.lang == "en");
  try {
    app_.platform().openHelp("privacy", english ? "en" : "ru");
  } catch (...) {
    // A failure to open the page becomes a toast here, because an exception must not leave a slot
    // and pass through Qt's event loop.
    app_.errorToast(app_.messageOf(std::current_exception()));
  }
}

}  // namespace kn::ui
