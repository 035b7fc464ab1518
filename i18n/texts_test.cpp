/*
 * Checks the text tables as data, then the lookup that reads them. The two key lists here are the
 * reference: in both languages the tables must hold those keys and no others, with matching
 * placeholders, fitting plural forms and no Mac wording left after adaptation. The lookup tests
 * compare finished texts for real keys, odd counts, unknown keys and values that must pass through
 * unchanged. The last tests take a Texts object through language changes and watch what its
 * listeners hear.
 */
#include "i18n/texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "i18n/text_table.h"

namespace kn::i18n {
namespace {

using detail::Entry;

// Every key the screens look up, as the product lists them; a trailing "*" marks a plural set.
// clang-format off
constexpr std::string_view kDesktopKeys[] = {
    "app.loading", "app.keyMissing", "app.eraseLocal", "app.eraseConfirmTitle", "app.eraseConfirmBody", "app.erase",
    "app.quit", "list.newNote", "list.untitled", "list.moveToTrash", "list.moveTo", "list.emptyAll",
    "list.emptyAllText", "list.emptyHint", "list.pickNotebook", "list.clearSearch", "list.noResultsText",
    "list.noText", "list.searchIn", "list.searchAll", "list.scopeLabel", "list.scopeHere", "list.scopeAll",
    "list.scopeHereHint", "list.scopeAllHint", "list.noResultsHere", "list.searchEverywhere", "cols.side",
    "cols.list", "cols.hint", "ed.attachments", "ed.save", "ed.saved", "ed.formatBar", "ed.dropHere", "ed.noteOpen",
    "ed.noteOpenText", "ed.notebook", "ed.addTag", "ed.trashBanner", "ed.restore", "ed.attachError", "ed.attached",
    "ed.tooBig", "ed.saveFailed", "ed.movedToTrash", "ed.linkFailed", "quit.title", "quit.body", "quit.anyway", "quit.stay",
    "auth.signedIn", "auth.passwordHint", "auth.repeatMismatch", "auth.working", "auth.sec", "auth.workingHint",
    "conflict.toast", "tag.rename", "tag.renameTitle", "nb.rename", "nb.nested", "nb.moveToTrash", "nb.name",
    "sync.now", "sync.needsAccount", "sync.local", "acct.noAccount", "acct.createSub", "acct.signedInAs", "acct.enc",
    "acct.syncFailedToast", "acct.logoutHelp", "acct.disconnectHelp", "acct.loadFailed", "acct.devicesEmpty",
    "acct.totpSecret", "acct.totpHow", "dropbox.waiting", "dropbox.timeout", "dropbox.portsBusy", "dropbox.retry",
    "dropbox.reconnectTitle", "rk.checkText", "rk.copy", "rk.copied", "rk.footer", "rk.closeTitle", "rk.closeBody",
    "rk.closeConfirm", "side.show", "welcome.title", "welcome.text", "welcome.textSignedIn", "welcome.sync",
    "welcome.syncHint", "welcome.loading", "welcome.loadingText", "settings.theme", "about.version", "about.privacy",
    "about.server", "hist.menu", "hist.pick", "hist.local", "hist.cloud", "hist.remoteFailed", "hist.saveFirst",
    "hist.restored", "hist.loading", "export.title", "export.body", "export.warn", "export.button", "export.working",
    "export.done", "export.failed", "export.saveFirst", "update.available", "update.download", "update.later",
    "update.toggle", "update.note", "f.retry", "import.menu", "import.title", "import.pick", "import.intro",
    "import.privacy", "import.again", "import.tooBig", "import.readFailed", "lock.note", "lock.on", "lock.offState",
    "lock.after", "lock.t15", "lock.setTitle", "lock.setText", "lock.forgetWarn", "lock.changeTitle",
    "lock.disableTitle", "lock.disableText", "lock.digits", "lock.pin", "lock.saveFailed", "lock.changed",
    "lock.disabled", "lock.notSet", "lock.title", "lock.unlock", "lock.checking", "lock.forgotBody",
    // while kestrelnote-cli holds the vault lock
    "app.vaultBusy",
    // files opened with the app before it can import them
    "app.openedTitle", "app.openedText", "app.openedCommand",
    // and the import dialog asking about them, or refusing what was dropped on it
    "import.openedAsk", "import.openedFile", "import.openedImport", "import.dropUnknown",
    // what the importers report about the files they read
    "import.noNotes", "import.tasks", "import.taskDue", "import.taskFlag", "import.taskReminder", "import.taskRepeat",
    "import.damagedEntry", "import.readAsEncoding", "import.unknownEncoding",
    "import.unlinkedAttachment", "import.noteWarning", "import.noteUnreadable", "import.todoDue",
    "import.enexTruncated", "import.resourceNoData",
    "import.resourceBadBase64", "import.missingMedia", "import.tooDeep", "import.attachmentTooLarge",
    "import.attachmentNotSynced", "import.tarBadChecksum", "import.tarBadSize", "import.tarTruncated",
    "import.tarTrailingGarbage", "import.jexResourceMissing", "import.jexUnsupportedType", "import.notebookCycle",
    "import.attachmentNotFound", "import.entryTooLarge", "import.bodyAsAttachment", "import.bodyTooLarge",
};

// These keys are read with tr, the ones above with t. A new text needs its key here, an entry at
// its sorted place in the table of each language, and a higher total in the test that counts the
// list. The order in this list is free, because each key is searched for on its own.
constexpr std::string_view kSharedKeys[] = {
    "unit.b", "unit.kb", "unit.mb", "unit.gb", "common.cancel", "common.done", "common.save", "common.close",
    "common.undo", "common.restore", "common.delete", "common.untitled", "common.note", "common.notebook",
    "common.tags", "common.continue", "tags.remove", "trash.expiresSoon", "trash.expiresDay", "trash.expiresIn*",
    "trash.restored", "trash.restoredNote", "trash.noteWillDelete", "trash.deleteBody", "trash.deleteTitle",
    "trash.deleteForever", "trash.emptyTitle", "trash.emptyBody*", "trash.emptyLabel", "trash.header",
    "trash.emptyState", "trash.emptyStateText", "trash.nbSub*", "trash.nbEmptySub", "pw.min", "pw.weak", "pw.longer",
    "time.sec", "time.min", "err.wrongPassword", "err.badRecoveryKey", "err.network", "err.deviceLimit",
    "err.wrongLogin", "err.totpRequired", "err.totpInvalid", "err.emailTaken", "err.invalidEmail", "err.tooManyRetry",
    "err.tooMany", "err.unauthorized", "err.deviceNotFound", "err.totpEnabled", "err.accountDeleted",
    "err.httpsRequired", "err.quotaAttachments", "err.fileTooLarge", "err.quotaAttachmentsDot", "traffic.line",
    "traffic.limit", "traffic.hardLimit", "sync.pending", "sync.syncing", "sync.syncingPending", "sync.auth",
    "sync.deleted", "sync.errorDefault", "sync.quota", "sync.last", "sync.waiting", "sync.serverError",
    "sync.networkRetry", "sb.nestedTitle", "sb.restoreHint", "sb.trashConfirmTitle", "sb.trashedToast",
    "sb.deleteTag", "sb.deleteTagTitle", "sb.deleteTagBody", "sb.expand", "sb.collapse", "sb.allNotes",
    "sb.notebooks", "sb.newNotebook", "sb.noNotebooks", "sb.noTags", "sb.trash", "sb.sync", "sb.settings",
    "list.sortUpdated", "list.sortCreated", "list.sortTitle", "list.sortReverse", "list.sidebarLabel", "list.sort",
    "list.search", "list.noNotebook", "list.emptyNotebook", "list.emptyTag", "list.unpin", "list.pin",
    "fmt.checklist", "fmt.bold", "fmt.italic", "fmt.strike", "fmt.heading", "fmt.bullet", "fmt.numbered", "fmt.link",
    "fmt.quote", "fmt.code", "note.deletedElsewhere", "note.restoreFailed", "note.notFound", "note.notFoundText",
    "note.edit", "note.preview", "note.titlePlaceholder", "note.addTag", "note.bodyPlaceholder", "note.unsavedError",
    "note.attach", "acct.title", "acct.dropboxFailed", "acct.unsentTitle", "acct.unsentBody*",
    "acct.unsentHintOffline", "acct.discardAndLogout", "acct.logoutFailed", "acct.disconnectDropboxQ", "acct.logoutQ",
    "acct.disconnect", "acct.logout", "acct.deleteQ", "acct.deleteBody", "acct.startFailed", "acct.revokeThis",
    "acct.revokeQ", "acct.revokeBody", "acct.revoke", "acct.revokeFailed", "acct.deletedNotice", "acct.gotIt",
    "acct.signup", "acct.signin", "acct.dropboxOther", "acct.connectDropbox", "acct.dropboxSub",
    "acct.dropboxConnected", "acct.authLostDropbox", "acct.signinAgain", "acct.reconnectDropbox",
    "acct.recoveryNotice", "acct.saveRecovery", "acct.syncNow", "acct.dropboxHistory", "acct.limits",
    "acct.usageDevices", "acct.usageBlobs*", "acct.usageHistory*", "acct.loading", "acct.security",
    "acct.changePassword", "acct.totp", "acct.on", "acct.off", "acct.devices", "acct.thisDevice", "acct.deviceSub",
    "acct.deleteRow", "acct.deleteRowSub", "acct.pwTitle", "acct.pwText", "acct.pwOld", "acct.pwNew", "acct.pwAgain",
    "acct.pwMismatch", "acct.pwChanged", "acct.pwChangedText", "acct.deleteTitle", "acct.deleteText", "acct.password",
    "acct.code", "acct.deleted", "acct.deletedText", "acct.totpTitle", "acct.totpEnable", "acct.totpDisableTitle",
    "acct.totpDisable", "acct.rekeyFailed*", "auth.signup", "auth.signin", "auth.recover", "auth.noteSignup",
    "auth.noteRecover", "auth.noteDropboxNew", "auth.noteDropboxOpen", "auth.email", "auth.recoveryKey",
    "auth.newPassword", "auth.encPassword", "auth.password", "auth.repeat", "auth.totp", "auth.btnRecover",
    "auth.btnSignin", "auth.btnSignup", "auth.btnContinue", "auth.forgot", "rk.saved", "rk.cantShow", "rk.writeDown",
    "rk.explain", "rk.warn", "rk.check", "rk.groupsJoin", "rk.group", "rk.groupShort", "rk.wrong", "rk.iSaved",
    "rk.later", "hist.title", "hist.loadFailed", "hist.restoreQ", "hist.restoreBody", "hist.noteDropbox",
    "hist.empty", "hist.emptyText", "ie.jexSub", "ie.mdzipTitle", "ie.mdzipSub", "ie.mdTitle", "ie.mdSub",
    "ie.enexSub", "ie.importing", "ie.notebookTitle", "ie.warnings", "ie.done", "ie.doneBody", "ie.title",
    "ie.todosImported*",
    "search.placeholder", "search.none", "sec.now", "sec.1m", "sec.5m", "sec.wrongPin", "sec.pinMismatch",
    "sec.pinCurrent", "sec.pinNew", "sec.pinRepeat", "sec.changePin", "sec.enablePin", "sec.lockNow", "sec.disable",
    "sec.title", "sec.pinSet", "settings.title", "settings.appearance", "settings.themeSystem", "settings.themeLight",
    "settings.themeDark", "settings.language", "settings.langSystem", "settings.encryption", "settings.about",
    "lock.enterPin", "lock.tooMany", "lock.wait", "lock.sub", "lock.forgot", "lock.forgotStore", "lock.lost", "attach.notDownloaded",
    "attach.notFound", "app.dbFailed", "app.dbFailedText", "app.dbDetails",
    // the start-up error screen and storage failures
    "app.keyLookedIn", "app.masterKeyMissing", "app.movedAside", "app.storeCollection", "app.storeFile",
    "err.storageDamaged", "err.storageFull", "err.storageIo", "err.storageReadOnly",
    // kestrelnote-cli
    "cli.usage", "cli.appWriting", "cli.accountStep", "cli.keyMissing", "cli.failed", "cli.cannotRead",
    "cli.notAFile", "cli.noNotebook", "cli.exported", "cli.stats", "cli.importing", "cli.exporting",
    "cli.vaultMissing", "cli.masterKeyMissing", "cli.exportNotOnDevice*", "cli.exportUnreadable*",
    // kestrelnote-cli's account and sync commands
    "cli.alreadySignedIn", "cli.alreadyDropbox", "cli.disconnected", "cli.dropboxConnected", "cli.dropboxExisting", "cli.dropboxNew", "cli.dropboxNotSynced",
    "cli.dropboxOpen", "cli.statusDropbox", "cli.deviceLine", "cli.inputEnded", "cli.noAccount", "cli.noTerminal", "cli.recovered",
    "cli.recoveryKey", "cli.recoveryKeyInApp", "cli.recoveryUnconfirmed", "cli.replaceDevice", "cli.signedIn",
    "cli.signedOut", "cli.signedUp", "cli.statusCloud", "cli.statusNone", "cli.synced", "cli.totpNeeded",
    "cli.unsynced*",
    // --help and --version of both programs
    "app.usage", "app.version", "cli.version",
};
// clang-format on

constexpr Language kLanguages[] = {Language::Ru, Language::En};

// The star belongs to this list and not to the table: "trash.expiresIn*" is stored as
// "trash.expiresIn". The result is a view into the same characters, so nothing is copied.
std::string_view bare(std::string_view key) { return key.ends_with('*') ? key.substr(0, key.size() - 1) : key; }

// The set holds views of the table's own keys. It lets two tables be compared, and listed keys be
// crossed off, without regard to order.
std::set<std::string_view> keysOf(std::span<const Entry> table) {
  std::set<std::string_view> keys;
  for (const Entry& entry : table) keys.insert(entry.key);
  return keys;
}

// Takes whatever stands between a brace and the next closing one, which is looser than
// interpolate: "{a b}" counts as a name here. A placeholder broken in one language alone therefore
// shows up as a difference between the two.
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> names;
  // The search goes on right after the opening brace and not after the closing one, so nested
  // braces are seen twice: "{{x}}" gives both "{x" and "x".
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    // A brace that is not closed adds no name.
    if (close != std::string_view::npos) names.emplace(text.substr(open + 1, close - open - 1));
  }
  return names;
}

// Gathers the names of all forms into one set, because the languages fill different forms and
// cannot be compared form by form. A name missing from one form but present in another is
// therefore not noticed. Empty forms add nothing.
std::set<std::string> placeholders(const Entry& entry) {
  if (!entry.isPlural()) return placeholders(entry.text);
  std::set<std::string> names;
  for (const auto form : {entry.forms.one, entry.forms.few, entry.forms.many, entry.forms.other}) {
    // merge moves over the names that are new and leaves those already in the set behind in the
    // temporary.
    names.merge(placeholders(form));
  }
  return names;
}

// Compares a table with its key list in both directions. It starts from the keys in the table and
// crosses off each listed one: a listed key that is not found fails inside the loop, and a key
// left over at the end was not listed.
void expectTableHolds(std::span<const std::string_view> wanted, std::span<const Entry> table, Language language) {
  std::set<std::string_view> keys = keysOf(table);
  for (const std::string_view key : wanted) {
    // The checks below do not name the key themselves, so the trace adds the language and the key
    // to their failure messages.
    SCOPED_TRACE(std::string(languageCode(language)) + " " + std::string(key));
    const Entry* entry = detail::findEntry(table, bare(key));
    // The entry is dereferenced next, so a missing key must stop here. ASSERT_NE returns from this
    // function alone: the rest of this table goes unchecked, and the caller carries on with the
    // next one.
    ASSERT_NE(entry, nullptr);
    keys.erase(entry->key);
    // An entry counts as a plural set when its text is empty, so a plain text left blank by
    // mistake fails here for want of a star.
    EXPECT_EQ(entry->isPlural(), key.ends_with('*'));
    if (!entry->isPlural()) continue;
    // The required forms are those pluralCategory can give for whole counts. Russian must leave
    // other empty, so that a count like 1.5 falls back to many. English has no use for few and
    // many, since its counts are either One or Other.
    if (language == Language::Ru) {
      EXPECT_FALSE(entry->forms.one.empty() || entry->forms.few.empty() || entry->forms.many.empty());
      EXPECT_TRUE(entry->forms.other.empty());
    } else {
      EXPECT_FALSE(entry->forms.one.empty() || entry->forms.other.empty());
      EXPECT_TRUE(entry->forms.few.empty() && entry->forms.many.empty());
    }
  }
  // The message is built just when the check fails, so begin() is not dereferenced on an empty
  // set. It names the first leftover key in sorted order; there may be more.
  EXPECT_TRUE(keys.empty()) << "unlisted key " << *keys.begin();
}

// Both languages are held against the same lists, so a key added to one language alone fails here.
TEST(TextTables, HoldExactlyTheListedKeysInBothLanguages) {
  for (const Language language : kLanguages) {
    expectTableHolds(kDesktopKeys, detail::tablesFor(language).desktop, language);
    expectTableHolds(kSharedKeys, detail::tablesFor(language).shared, language);
  }
  // The totals catch what the comparison cannot: a key listed twice, which is simply found twice,
  // or a key dropped from the list and from the tables together.
  EXPECT_EQ(std::size(kDesktopKeys), 192u);
  EXPECT_EQ(std::size(kSharedKeys), 332u);
}

// Compares the languages with each other and not with the lists: same keys, and same placeholder
// names for each key.
TEST(TextTables, LanguagesAgreeOnKeysAndPlaceholders) {
  const detail::LanguageTables ru = detail::russianTables();
  const detail::LanguageTables en = detail::englishTables();
  // Shared is paired with shared and desktop with desktop, so one loop body serves both kinds of
  // table.
  for (const auto& [ruTable, enTable] : {std::pair{ru.shared, en.shared}, std::pair{ru.desktop, en.desktop}}) {
    // This has to stop the test on a difference, because the loop below dereferences the English
    // entry without checking for null.
    ASSERT_EQ(keysOf(ruTable), keysOf(enTable));
    for (const Entry& ruEntry : ruTable) {
      SCOPED_TRACE(std::string(ruEntry.key));
      const Entry* enEntry = detail::findEntry(enTable, ruEntry.key);
      // Names are compared as sets, so a translation may put them in another order or repeat one.
      EXPECT_EQ(placeholders(ruEntry), placeholders(*enEntry));
      if (ruEntry.isPlural()) {
        // Without this name the number would not appear in the text. The sets were just found
        // equal, so looking at the Russian side covers the English one.
        EXPECT_TRUE(placeholders(ruEntry).contains("count"));
      } else {
        EXPECT_FALSE(ruEntry.text.empty());
      }
    }
  }
  // A key in both tables would make the table a caller picks matter for the text shown.
  for (const std::string_view key : keysOf(ru.desktop)) EXPECT_FALSE(keysOf(ru.shared).contains(key)) << key;
}

// Runs each desktop text through the real lookup with both key stores, because the wording for the
// keyring and for the file comes from different replacements. No values are passed, so what is
// searched is the table's text with its placeholders still in it.
TEST(TextTables, DesktopTextsShowNoMacWording) {
  for (const Language language : kLanguages) {
    for (const KeyStorage storage : {KeyStorage::Keyring, KeyStorage::File}) {
      for (const Entry& entry : detail::tablesFor(language).desktop) {
        const std::string text = t(language, entry.key, {}, storage);
        // These are plain substring searches that heed case. A word such as "Macintosh", which
        // desktopText leaves alone, would fail here, and so would a glyph left in place because no
        // key follows it, as in "⌘.".
        for (const std::string_view mac : {"Mac", "Keychain", "Finder", "⌘", "⌥", "⇧"}) {
          EXPECT_EQ(text.find(mac), std::string::npos) << entry.key << ": " << text;
        }
      }
    }
  }
}

// One row serves both lookups below; which function is called depends on the loop, not on the row.
struct Shown {
  Language language;
  std::string_view key;
  std::string_view text;
};

// Compares whole texts, so a change of wording in a table has to be made here as well. Between
// them the rows cover a shortcut, the name of the computer and the place of the key.
TEST(TextLookup, ShowsTheTextsAsWritten) {
  const Shown rows[] = {
      {Language::En, "list.emptyAllText", "Press Ctrl+N to write the first one."},
      {Language::Ru, "list.emptyAllText", "Нажмите Ctrl+N, чтобы написать первую."},
      {Language::En, "sync.local", "Stored on this computer only"},
      {Language::Ru, "sync.local", "Только на этом компьютере"},
      {Language::En, "acct.enc",
       "Your notes and attachments are stored encrypted on this computer. The key that unlocks them is kept in the "
       "system keyring."},
      {Language::Ru, "acct.enc",
       "Заметки и вложения хранятся на этом компьютере в зашифрованном виде. Ключ, который их открывает, лежит в "
       "системной связке ключей."},
      {Language::En, "acct.logoutHelp",
       "Notes will be removed from this computer. They stay in your Kestrelnote account and download again when you "
       "sign in."},
      {Language::Ru, "acct.logoutHelp",
       "Заметки будут удалены с этого компьютера. Они останутся в аккаунте Kestrelnote и загрузятся снова, когда вы "
       "войдёте."},
      {Language::En, "list.searchIn", "Search in {name}"},
      {Language::Ru, "list.searchIn", "Поиск: {name}"},
  };
  // With no storage argument the keyring wording applies, and with no values "{name}" stays
  // visible.
  for (const Shown& row : rows) EXPECT_EQ(t(row.language, row.key), row.text) << row.key;

  // Shared texts are written without Mac terms and come back through tr, which does not adapt
  // wording.
  const Shown shared[] = {
      {Language::En, "time.sec", "{n} s"},
      {Language::Ru, "time.sec", "{n} с"},
      {Language::En, "time.min", "{n} min"},
      {Language::Ru, "time.min", "{n} мин"},
      {Language::En, "settings.langSystem", "System"},
      {Language::Ru, "settings.langSystem", "Как в системе"},
      {Language::En, "unit.kb", "KB"},
      {Language::Ru, "unit.gb", "ГБ"},
  };
  for (const Shown& row : shared) EXPECT_EQ(tr(row.language, row.key), row.text) << row.key;
}

// With the file store the same key must name the file and not the keyring. The English text is
// compared whole; the Russian check looks for the one phrase inside a longer text, so the rest of
// that text may change without breaking it.
TEST(TextLookup, FileStoreWordingNamesTheFile) {
  EXPECT_EQ(t(Language::En, "acct.enc", {}, KeyStorage::File),
            "Your notes and attachments are stored encrypted on this computer. The key that unlocks them is kept in a "
            "file that only your user account can read.");
  EXPECT_NE(
      t(Language::Ru, "app.keyMissing", {}, KeyStorage::File).find("в файле, доступном только вашей учётной записи"),
      std::string::npos);
}

// Follows a count all the way: Value gives the number, pluralCategory the category, the table the
// form, and interpolate prints the count into it.
TEST(TextLookup, PluralSetsFollowTheCount) {
  struct Row {
    double count;
    std::string_view text;
  };
  // 21 ends in 1 and takes the same form as 1, but 11 and 111 have 11 as their last two digits and
  // take the form of 5. The counts are doubles, yet whole ones print without a decimal part. 1.5
  // keeps its point in Russian too, because interpolate knows nothing of the language.
  const Row russian[] = {
      {0, "Удалится через 0 дней"},     {1, "Удалится через 1 день"},   {2, "Удалится через 2 дня"},
      {5, "Удалится через 5 дней"},     {11, "Удалится через 11 дней"}, {21, "Удалится через 21 день"},
      {22, "Удалится через 22 дня"},    {25, "Удалится через 25 дней"}, {111, "Удалится через 111 дней"},
      {1.5, "Удалится через 1.5 дней"},  // no "other" form in Russian: "many" stands in
  };
  for (const Row& row : russian) {
    EXPECT_EQ(tr(Language::Ru, "trash.expiresIn", {{"count", row.count}}), row.text) << row.count;
  }
  // The form goes by the absolute value while the text shows the count as given, hence "-1 day".
  // Zero takes the other form, "0 days".
  const Row english[] = {
      {0, "Will be deleted in 0 days"}, {1, "Will be deleted in 1 day"},      {-1, "Will be deleted in -1 day"},
      {2, "Will be deleted in 2 days"}, {1.5, "Will be deleted in 1.5 days"},
  };
  for (const Row& row : english) {
    EXPECT_EQ(tr(Language::En, "trash.expiresIn", {{"count", row.count}}), row.text) << row.count;
  }
}

TEST(TextLookup, CountEdgeCases) {
  // A missing count counts as 0, and its placeholder stays visible.
  EXPECT_EQ(tr(Language::Ru, "trash.nbSub"), "Блокнот · ещё {count} элементов");
  // The assumed 0 serves to choose the form and is not put among the values, so "{count}" is not
  // filled.
  EXPECT_EQ(tr(Language::En, "trash.nbSub"), "Notebook · {count} more items");
  // Integer and text counts choose forms like numbers.
  EXPECT_EQ(tr(Language::Ru, "acct.usageHistory", {{"count", 3}}), "История версий: 3 дня");
  // The text "21" is parsed to choose the form, and 21 takes the form of 1; what is printed is the
  // text itself.
  EXPECT_EQ(tr(Language::Ru, "acct.usageHistory", {{"count", "21"}}), "История версий: 21 день");
  EXPECT_EQ(tr(Language::En, "acct.usageHistory", {{"count", std::int64_t{1}}}), "Version history: 1 day");
  // "many" cannot be read as a number, so it takes the other form, and the word is still filled in
  // like any value.
  EXPECT_EQ(tr(Language::En, "acct.usageHistory", {{"count", "many"}}), "Version history: many days");
  // Plural sets interpolate their other values as well.
  EXPECT_EQ(tr(Language::En, "acct.unsentBody", {{"count", 1}, {"hint", "Go online."}}),
            "1 change hasn’t been sent. If you sign out now, it will be lost.\n\nGo online.");
}

TEST(TextLookup, UnknownKeysShowThemselves) {
  EXPECT_EQ(tr(Language::En, "nope.missing"), "nope.missing");
  // The key comes back before any filling takes place, so the values passed with it have no
  // effect.
  EXPECT_EQ(t(Language::Ru, "nope.missing", {{"x", 1}}), "nope.missing");
  // Each function reads its own table only.
  EXPECT_EQ(tr(Language::En, "list.newNote"), "list.newNote");
  // "list.search" is a shared key and "list.newNote" a desktop one, so each call here asks the
  // wrong table and gets the key back.
  EXPECT_EQ(t(Language::En, "list.search"), "list.search");
}

// Guards the order of steps in t: adapt first, fill in afterwards. With the steps swapped, this
// file name would show as "this computer Ctrl+N.txt".
TEST(TextLookup, DesktopValuesAreNotAdapted) {
  // The adaptation applies to the table's text, not to what the user named things.
  EXPECT_EQ(t(Language::En, "ed.attached", {{"name", "this Mac ⌘N.txt"}}), "Attached: this Mac ⌘N.txt");
}

// Takes one object through its whole course: the starting language, a change, repeated settings of
// the same language, and a change after the listener has left.
TEST(Texts, StartsInEnglishAndTellsListenersOnlyOfChanges) {
  Texts texts;
  EXPECT_EQ(texts.language(), Language::En);
  EXPECT_EQ(texts.tr("common.cancel"), "Cancel");

  std::vector<Language> heard;
  const int token = texts.subscribe([&](Language language) { heard.push_back(language); });
  // English is already the starting language, so this call answers false and the listener hears
  // nothing.
  EXPECT_FALSE(texts.setLanguage(Language::En));
  EXPECT_TRUE(texts.setLanguage(Language::Ru));
  EXPECT_FALSE(texts.setLanguage(Language::Ru));
  // Three calls but one entry: just the switch to Russian was a change.
  EXPECT_EQ(heard, std::vector{Language::Ru});
  // The same key now gives the Russian text, because the object reads its current language at each
  // lookup and keeps no text from before.
  EXPECT_EQ(texts.tr("common.cancel"), "Отмена");
  EXPECT_EQ(texts.t("sync.local"), "Только на этом компьютере");

  texts.unsubscribe(token);
  EXPECT_TRUE(texts.setLanguage(Language::En));
  // The switch back to English did happen, as the true above shows, but the listener was gone, so
  // the list has not grown.
  EXPECT_EQ(heard.size(), 1u);
}

// A listener that removes itself changes the list while setLanguage is still telling listeners.
// That works because the loop goes over a copy, which also keeps the running function alive after
// its entry in the list is erased.
TEST(Texts, ListenerMayUnsubscribeWhileBeingTold) {
  Texts texts(KeyStorage::File);
  int calls = 0;
  // Declared before the listener and captured by reference, because the token is known only once
  // subscribe returns, after the listener has been made. By the time a change calls the listener,
  // the variable holds the real token.
  int token = 0;
  token = texts.subscribe([&](Language) {
    ++calls;
    texts.unsubscribe(token);
  });
  texts.setLanguage(Language::Ru);
  // The second change finds no listeners left, so the counter stays at 1.
  texts.setLanguage(Language::En);
  EXPECT_EQ(calls, 1);
  // The key store given to the constructor reaches t without being passed again, so the text names
  // the file.
  EXPECT_NE(texts.t("acct.enc").find("a file that only your user account can read"), std::string::npos);
}

}  // namespace
}  // namespace kn::i18n
