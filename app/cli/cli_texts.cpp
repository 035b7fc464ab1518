/*
 * Keeps short messages in English and Russian side by side and returns one of them with its
 * placeholders filled in. text() finds the row by key, picks the column by language and hands it
 * to i18n::interpolate. The table is constant once built, so lookups share no changing state.
 */
#include "app/cli/cli_texts.h"

#include <map>

namespace kn::cli {
namespace {

// Both columns must be set, since there is no fallback from one language to the other. Placeholder
// names have to agree between them, because the same values fill either.
struct Pair {
  const char* en;
  const char* ru;
};

// Built on the first call and kept until the program ends. Keys and texts are views of string
// literals, so nothing is copied. A key entered twice would silently keep just one of its rows.
const std::map<std::string_view, Pair>& table() {
  static const std::map<std::string_view, Pair> texts = {
      {"usage",
       {"Usage: kestrelnote-cli [--json] COMMAND\n"
        "  import enex|jex|mdzip FILE   import an export into a new notebook\n"
        "  import md FILE...            import Markdown files\n"
        "  export FILE.zip              write every note as a ZIP of Markdown (not encrypted)\n"
        "  list [--notebook NAME]       list notes\n"
        "  search QUERY                 search notes\n"
        "  stats                        count notes, notebooks, tags and attachments\n",
        "Использование: kestrelnote-cli [--json] КОМАНДА\n"
        "  import enex|jex|mdzip ФАЙЛ   импорт экспорта в новый блокнот\n"
        "  import md ФАЙЛ...            импорт Markdown-файлов\n"
        "  export ФАЙЛ.zip              все заметки в ZIP с Markdown (без шифрования)\n"
        "  list [--notebook ИМЯ]        список заметок\n"
        "  search ЗАПРОС                поиск по заметкам\n"
        "  stats                        число заметок, блокнотов, меток и вложений\n"}},
      {"appWriting",
       {"The vault is in use by Kestrelnote or another kestrelnote-cli; close it and try again.",
        "Хранилище занято Kestrelnote или другим kestrelnote-cli; закройте его и повторите."}},
      {"accountStep",
       {"An account change is unfinished; open Kestrelnote once to complete it, then try again.",
        "Изменение учётной записи не завершено; откройте Kestrelnote, чтобы завершить его, и повторите."}},
      {"keyMissing",
       {"The vault's key is missing from the secret store, so the vault cannot be opened.",
        "Ключ хранилища не найден в хранилище секретов, открыть хранилище нельзя."}},
      {"failed", {"kestrelnote-cli: {message}", "kestrelnote-cli: {message}"}},
      {"cannotRead", {"cannot read {name}: {message}", "не удалось прочитать {name}: {message}"}},
      {"noNotebook", {"No notebook is named “{name}”.", "Нет блокнота с именем «{name}»."}},
      {"exported",
       {"Exported {notes} notes to {path} ({size}). The file is not encrypted.",
        "Экспортировано заметок: {notes}, файл {path} ({size}). Файл не зашифрован."}},
      {"stats",
       {"Notes: {notes}\nNotebooks: {notebooks}\nTags: {tags}\nAttachments: {resources}\nIn trash: {trash}",
        "Заметки: {notes}\nБлокноты: {notebooks}\nМетки: {tags}\nВложения: {resources}\nВ корзине: {trash}"}},
      {"importing", {"Importing", "Импорт"}},
      {"exporting", {"Exporting", "Экспорт"}},
  };
  return texts;
}

}  // namespace

// For example, "noNotebook" in English with name set to Trips gives: No notebook is named “Trips”.
std::string text(i18n::Language language, std::string_view key, const i18n::Values& values) {
  auto it = table().find(key);
  // An unknown key comes back unchanged and the values are ignored, so a missing row shows in the
  // output instead of raising an error.
  if (it == table().end()) return std::string(key);
  // Any language other than Ru gets the English column.
  return i18n::interpolate(language == i18n::Language::Ru ? it->second.ru : it->second.en, values);
}

}  // namespace kn::cli
