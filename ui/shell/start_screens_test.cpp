/*
 * Turns exceptions into failures with classifyStartFailure, builds an ErrorScreen from each and
 * reads back its labels, buttons and focus. One parameterised test runs a table with a row per
 * failure; the others cover the naming of the secret store, the lost master key and the width of
 * the buttons. Expected texts are written out in full, so a change of wording in the app's texts
 * has to be repeated here. Only the tests that depend on focus or layout show the screen.
 */
#include "ui/shell/start_screens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <functional>

#include "bridge/app_error.h"
#include "i18n/texts.h"
#include "testing/row_name.h"

namespace kn::ui {
namespace {

using i18n::Language;

// The search covers all descendants, hidden ones too, so the failure's own text is found while the
// details are still folded away.
QStringList labelTexts(const QWidget& screen) {
  QStringList texts;
  for (const QLabel* label : screen.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Looks for the English caption, so its answer means something only for a screen in English.
bool hasDetails(const QWidget& screen) {
  for (const QToolButton* button : screen.findChildren<QToolButton*>())
    if (button->text() == "Technical details") return true;
  return false;
}

// The missing label is what makes secretStorePhrase speak of a file; the keyring place below has
// one and is described as a collection.
const SecretStorePlace kFilePlace{.collectionLabel = {}, .path = "/home/u/.config/kn/secrets.json"};
const SecretStorePlace kKeyringPlace{.collectionLabel = "Login", .path = "/org/freedesktop/secrets/collection/login"};

// `make` is a function, so the exception is created while the test runs and can be made again for
// the second classification.
struct ScreenRow {
  const char* name;
  std::function<std::exception_ptr()> make;
  StartFailure::Kind kind;
  const char* text;  // the explanation under the heading
  bool erase;        // offers erasing; else shows Technical details
};

class ErrorScreenKinds : public ::testing::TestWithParam<ScreenRow> {};

// Checks that erasing and Technical details exclude each other: a row with `erase` true must have
// the button and no toggle, and the reverse for the rest.
TEST_P(ErrorScreenKinds, ExplainTheFailureAndStartOnQuit) {
  const ScreenRow& row = GetParam();
  i18n::Texts texts;
  // No secret store is filled in here, so the keyMissing row gets a screen without the line that
  // says where the key was looked for.
  ErrorScreen screen(texts, classifyStartFailure(row.make()));
  screen.resize(900, 600);
  screen.show();
  // Qt reports a focus widget only within the active window, so the focus check at the end depends
  // on this call.
  QApplication::setActiveWindow(&screen);

  EXPECT_EQ(screen.kind(), row.kind);
  EXPECT_TRUE(labelTexts(screen).contains(QString::fromUtf8(row.text))) << labelTexts(screen).join("\n").toStdString();
  EXPECT_EQ(screen.eraseButton() != nullptr, row.erase);
  EXPECT_EQ(hasDetails(screen), !row.erase);
  if (!row.erase) {
    // Classifies a fresh exception from the same row to learn the text expected among the labels.
    EXPECT_TRUE(labelTexts(screen).contains(QString::fromStdString(classifyStartFailure(row.make()).message)))
        << "the failure's own text is under Technical details";
  }
  EXPECT_EQ(QApplication::focusWidget(), screen.quitButton());
}

// Two rows carry "key_missing" in a plain AppError and expect Other, which shows that the class
// decides and not the text. The storage row throws a StorageFullError and expects Storage, so the
// more specific class must still reach the StorageError clause.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorScreenKinds,
    ::testing::Values(
        ScreenRow{"keyMissing", [] { return std::make_exception_ptr(DatabaseKeyMissingError("key_missing")); },
                  StartFailure::Kind::KeyMissing,
                  "The key that unlocks your notes was not found in the system keyring, so they cannot be opened. "
                  "Nothing has been deleted. If you removed the key on purpose, you can erase the local data and "
                  "start over. Notes already synced to Kestrelnote Cloud will download again after you sign in.",
                  true},
        ScreenRow{"keyMissingIsTheWholeText",
                  [] { return std::make_exception_ptr(AppError("open: key_missing in the log")); },
                  StartFailure::Kind::Other,
                  "Your notes haven’t been deleted, but the app couldn’t open the encrypted database. Close the app "
                  "completely and open it again.",
                  false},
        ScreenRow{"keyMissingIsTheKindNotTheText", [] { return std::make_exception_ptr(AppError("key_missing")); },
                  StartFailure::Kind::Other,
                  "Your notes haven’t been deleted, but the app couldn’t open the encrypted database. Close the app "
                  "completely and open it again.",
                  false},
        ScreenRow{"storage", [] { return std::make_exception_ptr(StorageFullError("database or disk is full", "/d")); },
                  StartFailure::Kind::Storage,
                  "The disk that holds Kestrelnote’s data folder /d is full. Free up some space, then open the app "
                  "again.",
                  false},
        ScreenRow{"movedAside",
                  [] {
                    // The first argument is the message for the details, the second the new path.
                    // The expected "Database:" line is not given anywhere in the exception; the
                    // screen has to derive it from the second.
                    return std::make_exception_ptr(DatabaseMovedAsideError(
                        "database_moved_aside: /d/kestrelnote-damaged-1.db", "/d/kestrelnote-damaged-1.db"));
                  },
                  StartFailure::Kind::MovedAside,
                  "Your notes database was empty or cut short, so it was moved aside. Nothing has been deleted.\n\n"
                  "Database: /d/kestrelnote.db\nMoved to: /d/kestrelnote-damaged-1.db\n\n"
                  "When you open Kestrelnote again, it starts with a new, empty database, and notes synced to "
                  "Kestrelnote Cloud download again after you sign in. To use a backup instead, put it in place of the "
                  "database before you open the app.",
                  false},
        ScreenRow{"other", [] { return std::make_exception_ptr(std::runtime_error("boom")); },
                  StartFailure::Kind::Other,
                  "Your notes haven’t been deleted, but the app couldn’t open the encrypted database. Close the app "
                  "completely and open it again.",
                  false}),
    kn::testing::RowName());

// Crosses both kinds of store with English and Russian. The storage given to Texts and the place
// given to the failure are set separately, so each case has to keep them in step.
TEST(ErrorScreen, ALostKeyNamesTheSecretStoreThatWasAsked) {
  struct Case {
    i18n::KeyStorage storage;
    SecretStorePlace place;
    Language language;
    const char* line;
  };
  const Case cases[] = {
      {i18n::KeyStorage::File, kFilePlace, Language::En,
       "Kestrelnote looked for the key in the file /home/u/.config/kn/secrets.json."},
      {i18n::KeyStorage::Keyring, kKeyringPlace, Language::En,
       "Kestrelnote looked for the key in the keyring collection “Login” (/org/freedesktop/secrets/collection/login)."},
      {i18n::KeyStorage::File, kFilePlace, Language::Ru,
       "Kestrelnote искал ключ в файле /home/u/.config/kn/secrets.json."},
      {i18n::KeyStorage::Keyring, kKeyringPlace, Language::Ru,
       "Kestrelnote искал ключ в коллекции «Login» системной связки ключей "
       "(/org/freedesktop/secrets/collection/login)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    i18n::Texts texts(c.storage);
    texts.setLanguage(c.language);
    StartFailure failure = classifyStartFailure(std::make_exception_ptr(DatabaseKeyMissingError("key_missing")));
    // Classifying knows only the exception, so the place is added by hand before the screen is
    // built; the constructor reads it once and a later change would not appear.
    failure.secretStore = c.place;
    ErrorScreen screen(texts, failure);
    const QStringList shown = labelTexts(screen);
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.line))) << shown.join("\n").toStdString();
    // Goes through every label, not just the line under test, so a text meant for another platform
    // fails the case wherever it stands on the screen.
    for (const QString& text : shown) EXPECT_FALSE(text.contains("macOS")) << text.toStdString();
  }
}

// Here the store is named inside the explanation itself, so one whole label is compared, rather
// than a separate line as for a lost database key.
TEST(ErrorScreen, ALostMasterKeyNamesTheStoreAndOffersErasing) {
  i18n::Texts texts(i18n::KeyStorage::Keyring);
  StartFailure failure = classifyStartFailure(std::make_exception_ptr(MasterKeyMissingError()));
  failure.secretStore = kKeyringPlace;
  ErrorScreen screen(texts, failure);
  EXPECT_EQ(screen.kind(), StartFailure::Kind::MasterKeyMissing);
  EXPECT_TRUE(labelTexts(screen).contains(
      "Your notes database opened, but the key that unlocks your attachments was not found in the keyring collection "
      "“Login” (/org/freedesktop/secrets/collection/login), and without it they cannot be opened. Nothing has been "
      "deleted. If you removed the key on purpose, you can erase the local data and start over. Notes already synced "
      "to Kestrelnote Cloud will download again after you sign in."))
      << labelTexts(screen).join("\n").toStdString();
  // Stops the test on null, since the next line reads the button's text through the pointer.
  ASSERT_NE(screen.eraseButton(), nullptr);
  EXPECT_EQ(screen.eraseButton()->text(), "Erase local data and start over");
  EXPECT_FALSE(hasDetails(screen));
}

// The Russian erase label is long: where both buttons do not fit side by side they stack,
// and neither is squeezed below its label's width.
TEST(ErrorScreen, ButtonsKeepTheirWholeLabelsAtAnyWidth) {
  i18n::Texts texts;
  texts.setLanguage(Language::Ru);
  // The column stops growing at 520, so 1000 and 700 try it at its full width, while 520 and 400
  // make the screen itself the limit.
  for (int width : {1000, 700, 520, 400}) {
    SCOPED_TRACE(width);
    // A new screen for each width starts with the buttons in one row, so no case inherits the
    // direction chosen by the one before. The lost key ensures that both buttons exist.
    ErrorScreen screen(texts, classifyStartFailure(std::make_exception_ptr(DatabaseKeyMissingError("key_missing"))));
    screen.resize(width, 700);
    screen.show();
    // Lets pending layout requests run, so the sizes read below are those after the column's
    // resize and any change of direction.
    QApplication::processEvents();
    for (QPushButton* button : {screen.eraseButton(), screen.quitButton()}) {
      // Guards against a squeezed button, whose label would be cut.
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
      // Maps the button's right edge into the screen's coordinates. A button could keep its full
      // width and still run out of view: one starting at 150 and 300 wide ends at 450, which fails
      // at width 400.
      EXPECT_LE(button->mapTo(&screen, QPoint(button->width(), 0)).x(), width) << button->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace kn::ui
