/*
 * Rewrites interface text worded for a Mac so that it fits other desktops. Shortcut glyphs become
 * key names first, then fixed phrases about the Keychain and "this Mac" are replaced in English
 * and Russian. Which phrases are put in depends on where the keys are stored. Text that matches
 * neither passes through unchanged.
 */
#include "i18n/desktop_text.h"

#include <array>
#include <utility>

namespace kn::i18n {
namespace {

// These glyphs take three bytes each in UTF-8, so they are compared as strings, not as single
// characters.
constexpr std::string_view kCommand = "⌘";
constexpr std::string_view kOption = "⌥";
constexpr std::string_view kShift = "⇧";

// The length of the modifier glyph at the start of `text`, or 0.
std::size_t glyphAt(std::string_view text) {
  for (const auto glyph : {kCommand, kOption, kShift}) {
    if (text.starts_with(glyph)) return glyph.size();
  }
  return 0;
}

// The length in bytes of the UTF-8 character that starts with `lead`.
std::size_t charLength(unsigned char lead) {
  // Tests the highest range first; a continuation byte falls through to 1, so the caller still
  // moves forward.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool endsShortcut(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '.' || c == ',' ||
         c == ';' || c == ')';
}

// Applied in order; the longer phrases come before "this Mac", which they contain.
using Wording = std::array<std::pair<std::string_view, std::string_view>, 5>;

constexpr Wording kKeyringWording = {{
    {"in the macOS Keychain", "in the system keyring"},
    {"в связке ключей macOS", "в системной связке ключей"},
    {"на этом Mac", "на этом компьютере"},
    {"с этого Mac", "с этого компьютера"},
    {"this Mac", "this computer"},
}};

// Differs from the keyring table only in its first two rows.
constexpr Wording kFileWording = {{
    {"in the macOS Keychain", "in a file that only your user account can read"},
    {"в связке ключей macOS", "в файле, доступном только вашей учётной записи"},
    {"на этом Mac", "на этом компьютере"},
    {"с этого Mac", "с этого компьютера"},
    {"this Mac", "this computer"},
}};

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // Goes on after the inserted text, so a replacement that contained `from` would not be replaced
  // again.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string adaptShortcuts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (const std::size_t glyph = glyphAt(text.substr(end))) end += glyph;
    if (end == pos) {
      out += text[pos++];
      continue;
    }
    const std::string_view run = text.substr(pos, end - pos);
    // Glyphs directly followed by a key form a shortcut: "⇧⌘K" becomes "Ctrl+Shift+K". Only one
    // character is taken as the key, but in "⌘F5" the "5" is then copied as text, giving
    // "Ctrl+F5".
    if (end < text.size() && !endsShortcut(text[end])) {
      // Takes the whole UTF-8 character, so a Cyrillic key is not split; the minimum keeps a
      // cut-off last character within the text.
      const std::size_t keyEnd = std::min(text.size(), end + charLength(static_cast<unsigned char>(text[end])));
      out += shortcutText(text.substr(pos, keyEnd - pos));
      pos = keyEnd;
    } else if (run == kCommand && end < text.size() && text[end] == ',') {
      // A comma normally ends a shortcut, but right after a lone "⌘" it is the key itself, giving
      // "Ctrl+,".
      out += shortcutText("⌘,");
      pos = end + 1;
    } else {
      // Glyphs with no key after them, as in "press ⌘ twice", stay as they are.
      out += run;
      pos = end;
    }
  }
  return out;
}

}  // namespace

std::string shortcutText(std::string_view shortcut) {
  // Flags fix the output order as Ctrl, Alt, Shift, whatever the order of the glyphs, and a
  // repeated glyph counts once.
  bool ctrl = false, alt = false, shift = false;
  std::string keys;
  for (std::size_t pos = 0; pos < shortcut.size();) {
    const std::string_view rest = shortcut.substr(pos);
    if (rest.starts_with(kCommand)) {
      ctrl = true;
      pos += kCommand.size();
    } else if (rest.starts_with(kOption)) {
      alt = true;
      pos += kOption.size();
    } else if (rest.starts_with(kShift)) {
      shift = true;
      pos += kShift.size();
    } else {
      // Copies byte by byte, which keeps longer UTF-8 characters whole because their bytes stay in
      // order.
      keys += shortcut[pos++];
    }
  }
  std::string out;
  for (const auto& [on, name] : {std::pair{ctrl, "Ctrl"}, std::pair{alt, "Alt"}, std::pair{shift, "Shift"}}) {
    if (!on) continue;
    if (!out.empty()) out += '+';
    out += name;
  }
  if (!keys.empty()) {
    if (!out.empty()) out += '+';
    out += keys;
  }
  return out;
}

std::string desktopText(std::string_view text, KeyStorage storage) {
  std::string out = adaptShortcuts(text);
  for (const auto& [from, to] : storage == KeyStorage::File ? kFileWording : kKeyringWording) {
    out = replaceAll(std::move(out), from, to);
  }
  return out;
}

}  // namespace kn::i18n
