#pragma once
// Spelling of English and Russian words with the system's Hunspell dictionaries; a word
// is checked by the dictionary of its script. Loading takes a while (do it once, off
// the GUI thread if need be); checking is for one thread at a time.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace kn::ui {

class SpellChecker {
 public:
  // Nothing when neither dictionary is in `dictionaryDir` or Hunspell is not built in.
  static std::unique_ptr<SpellChecker> load(const QString& dictionaryDir = QStringLiteral("/usr/share/hunspell"));
  ~SpellChecker();

  // Words of a script without a dictionary count as correct.
  bool isCorrect(const QString& word);
  // At most `limit` replacements, best first.
  QStringList suggestions(const QString& word, int limit = 5);

 private:
  struct Dictionaries;
  explicit SpellChecker(std::unique_ptr<Dictionaries> dictionaries);

  std::unique_ptr<Dictionaries> dictionaries_;
  QHash<QString, bool> known_;
};

}  // namespace kn::ui
