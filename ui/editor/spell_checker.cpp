/*
 * Tells whether a word is spelt right and what could replace it, by asking one of two Hunspell
 * dictionaries picked by the word's script. Loading opens the dictionary files and yields a
 * checker if at least one pair was found; verdicts are then remembered per word, suggestions are
 * not. Without KN_HAVE_HUNSPELL, stubs keep the same interface and loading gives null, so callers
 * need the same null test in both builds.
 */
#include "ui/editor/spell_checker.h"

#include <QFileInfo>
#include <algorithm>

#ifdef KN_HAVE_HUNSPELL
#include <hunspell.hxx>
#endif

namespace kn::ui {

#ifdef KN_HAVE_HUNSPELL

namespace {

// One Cyrillic character is enough, so a mixed word goes to the Russian dictionary; digits and
// Latin go to the English one.
bool isCyrillic(const QString& word) {
  return std::any_of(word.begin(), word.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// Dictionaries know the typewriter apostrophe only.
std::string dictionaryForm(const QString& word) { return QString(word).replace(u'’', u'\'').toStdString(); }

}  // namespace

struct SpellChecker::Dictionaries {
  std::unique_ptr<Hunspell> english;
  std::unique_ptr<Hunspell> russian;

  // Null when that script's dictionary was not found; both callers test for it.
  Hunspell* forWord(const QString& word) const { return isCyrillic(word) ? russian.get() : english.get(); }
};

namespace {

std::unique_ptr<Hunspell> openDictionary(const QString& dir, const QString& name) {
  const QString aff = dir + u'/' + name + QStringLiteral(".aff");
  const QString dic = dir + u'/' + name + QStringLiteral(".dic");
  if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic)) return nullptr;
  return std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
}

}  // namespace

std::unique_ptr<SpellChecker> SpellChecker::load(const QString& dictionaryDir) {
  auto dictionaries = std::make_unique<Dictionaries>();
  dictionaries->english = openDictionary(dictionaryDir, QStringLiteral("en_US"));
  dictionaries->russian = openDictionary(dictionaryDir, QStringLiteral("ru_RU"));
  if (!dictionaries->english && !dictionaries->russian) return nullptr;
  return std::unique_ptr<SpellChecker>(new SpellChecker(std::move(dictionaries)));
}

bool SpellChecker::isCorrect(const QString& word) {
  // Keyed by the word as typed, so the two apostrophe forms of "don't" get separate entries.
  if (const auto known = known_.constFind(word); known != known_.cend()) return *known;
  Hunspell* dictionary = dictionaries_->forWord(word);
  const bool correct = !dictionary || dictionary->spell(dictionaryForm(word));
  known_.insert(word, correct);
  return correct;
}

QStringList SpellChecker::suggestions(const QString& word, int limit) {
  QStringList found;
  Hunspell* dictionary = dictionaries_->forWord(word);
  if (!dictionary) return found;
  for (const std::string& suggestion : dictionary->suggest(dictionaryForm(word))) {
    // Tested before adding, so a limit of 0 gives an empty list.
    if (found.size() >= limit) break;
    found << QString::fromStdString(suggestion);
  }
  return found;
}

#else

struct SpellChecker::Dictionaries {};

std::unique_ptr<SpellChecker> SpellChecker::load(const QString&) { return nullptr; }
bool SpellChecker::isCorrect(const QString&) { return true; }
QStringList SpellChecker::suggestions(const QString&, int) { return {}; }

#endif

SpellChecker::SpellChecker(std::unique_ptr<Dictionaries> dictionaries) : dictionaries_(std::move(dictionaries)) {}

// Defined here because unique_ptr can delete Dictionaries only where the type is complete.
SpellChecker::~SpellChecker() = default;

}  // namespace kn::ui
