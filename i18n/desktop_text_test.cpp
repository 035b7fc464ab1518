/*
 * Checks that shortcuts and wording written for the Mac come out in Linux terms. Each test walks a
 * table of inputs and expected texts, so a new case is one more row. Bare shortcuts go to
 * shortcutText; whole sentences go to desktopText, which must also find where a shortcut ends and
 * which wording fits the key store.
 */
#include "i18n/desktop_text.h"

#include <gtest/gtest.h>

namespace kn::i18n {
namespace {

struct Case {
  std::string_view text;
  std::string_view shown;
};

TEST(ShortcutText, ModifiersInCtrlAltShiftOrder) {
  const Case cases[] = {
      {"⌘N", "Ctrl+N"},       {"⇧⌘N", "Ctrl+Shift+N"}, {"⌘,", "Ctrl+,"}, {"⌥⇧⌘P", "Ctrl+Alt+Shift+P"},
      {"⇧⌥F", "Alt+Shift+F"}, {"⌘F", "Ctrl+F"},        {"Esc", "Esc"},   {"⌘", "Ctrl"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcutText(c.text), c.shown) << c.text;
}

TEST(DesktopText, ShortcutsInText) {
  // In "⌘N," the N is the key and the comma stays. A full stop, a semicolon, a closing bracket, a
  // space or the end of the text cannot be a key, so the glyph before it is left alone; "⌘," is
  // the one exception.
  const Case cases[] = {
      {"Press ⌘N to write the first one.", "Press Ctrl+N to write the first one."},
      {"Нажмите ⌘N, чтобы написать первую.", "Нажмите Ctrl+N, чтобы написать первую."},
      {"Open with ⌘,", "Open with Ctrl+,"},
      {"Stop at ⌘.", "Stop at ⌘."},
      {"Press ⌘N.", "Press Ctrl+N."},
      {"⇧⌘N and ⌘F", "Ctrl+Shift+N and Ctrl+F"},
      {"(⌘) ⌘ ⌘;", "(⌘) ⌘ ⌘;"},
      {"⌘Ж", "Ctrl+Ж"},
      {"trailing ⌘", "trailing ⌘"},
      {"no glyphs at all", "no glyphs at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopText(c.text, KeyStorage::Keyring), c.shown) << c.text;
}

TEST(DesktopText, LinuxWordingForEachKeyStore) {
  struct Row {
    std::string_view text;
    std::string_view keyring;
    std::string_view file;
  };
  // The two results differ just where the text says where the key is kept. "Macintosh" guards
  // against replacing a phrase inside a longer word.
  const Row rows[] = {
      {"kept in the macOS Keychain.", "kept in the system keyring.",
       "kept in a file that only your user account can read."},
      {"лежит в связке ключей macOS.", "лежит в системной связке ключей.",
       "лежит в файле, доступном только вашей учётной записи."},
      {"Stored on this Mac only", "Stored on this computer only", "Stored on this computer only"},
      {"Только на этом Mac", "Только на этом компьютере", "Только на этом компьютере"},
      {"удалены с этого Mac.", "удалены с этого компьютера.", "удалены с этого компьютера."},
      {"this Mac and this Mac", "this computer and this computer", "this computer and this computer"},
      {"a Macintosh", "a Macintosh", "a Macintosh"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(desktopText(row.text, KeyStorage::Keyring), row.keyring) << row.text;
    EXPECT_EQ(desktopText(row.text, KeyStorage::File), row.file) << row.text;
  }
}

}  // namespace
}  // namespace kn::i18n
