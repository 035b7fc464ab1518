#pragma once
// Desktop texts are written once in macOS terms ("⌘N", "this Mac", "the macOS Keychain");
// here they are shown in Linux terms.

#include <string>
#include <string_view>

namespace kn::i18n {

// Where the secret store keeps the database key; texts that name the place follow it.
enum class KeyStorage { Keyring, File };

// "⌘N" → "Ctrl+N", "⇧⌘N" → "Ctrl+Shift+N", "⌘," → "Ctrl+,": the modifier glyphs ⌘ ⌥ ⇧
// become Ctrl, Alt, Shift in that order, the other characters follow, joined by "+".
std::string shortcutText(std::string_view shortcut);

// Replaces every shortcut written with modifier glyphs (a run of glyphs followed by one
// character that is not white space or one of . , ; ), and the pair "⌘,") by its
// shortcutText, then the macOS wording by the Linux wording for `storage`.
std::string desktopText(std::string_view text, KeyStorage storage);

}  // namespace kn::i18n
