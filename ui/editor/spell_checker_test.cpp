/*
 * Checks spelling against the installed Hunspell dictionaries, and the underlines the Markdown
 * editor draws from it. One checker is loaded for the suite and shared with the tests and their
 * editors; where none can be loaded, the fixture's tests are skipped and only the load test on an
 * empty folder runs. Underlines are read back from the format ranges of a block's layout.
 */
#include "ui/editor/spell_checker.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "ui/editor/markdown_editor.h"

namespace kn::ui {
namespace {

class SpellCheckerTest : public ::testing::Test {
 protected:
  // Loading the dictionaries takes a while: once for the suite.
  static void SetUpTestSuite() { loaded = SpellChecker::load(); }
  static void TearDownTestSuite() { loaded.reset(); }
  // The skip returns before checker is set and keeps the test body from running, so the bodies use
  // checker without a null test.
  void SetUp() override {
    if (!loaded) GTEST_SKIP() << "no Hunspell dictionaries (hunspell-en-us, hunspell-ru) installed";
    checker = loaded;
  }

  static inline std::shared_ptr<SpellChecker> loaded;
  std::shared_ptr<SpellChecker> checker;
};

TEST_F(SpellCheckerTest, ChecksEachWordWithTheDictionaryOfItsScript) {
  for (const char* good : {"hello", "Hello", "don't", "don’t", "привет", "Ёлка"}) {
    EXPECT_TRUE(checker->isCorrect(QString::fromUtf8(good))) << good;
  }
  for (const char* bad : {"helo", "првиет", "teh"}) EXPECT_FALSE(checker->isCorrect(QString::fromUtf8(bad))) << bad;
  EXPECT_TRUE(checker->suggestions(QStringLiteral("helo")).contains(QStringLiteral("hello")));
  EXPECT_LE(checker->suggestions(QStringLiteral("teh"), 2).size(), 2);
}

TEST_F(SpellCheckerTest, EditorUnderlinesMisspeltWordsOutsideCodeAndAddresses) {
  MarkdownEditor editor(QString(), QString(), true,
                        editorLook(themePalette(ThemeMode::Light), QStringLiteral("Sans"), QStringLiteral("Mono")));
  editor.setSpellChecker(checker);
  // Unknown words sit in plain text, code, a bare address, a link's text, a link's target and
  // beside digits; only "Ths" and the link text "lnk" may be marked.
  const QString text = QStringLiteral("Ths word `wrng` https://x.org/wrng [lnk](https://y.org/bda) abc123");
  editor.setDoc(text);
  QStringList underlined;
  for (const QTextLayout::FormatRange& range : editor.document()->firstBlock().layout()->formats()) {
    if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
      // Range offsets count from the start of the block; the text is a single line, so they index
      // it directly.
      underlined << text.mid(range.start, range.length);
    }
  }
  EXPECT_EQ(underlined, (QStringList{"Ths", "lnk"}));
}

TEST_F(SpellCheckerTest, LinesFarBelowAreCheckedOnceTheIdleWorkRan) {
  MarkdownEditor editor(QString(), QString(), true,
                        editorLook(themePalette(ThemeMode::Light), QStringLiteral("Sans"), QStringLiteral("Mono")));
  QStringList lines(3000, QStringLiteral("some correct words in a line of the note"));
  lines.front() = lines.back() = QStringLiteral("a wrod here");
  // As the note pane does: the text first, the dictionaries when they are loaded.
  editor.setDoc(lines.join(u'\n'));
  editor.setSpellChecker(checker);
  const auto underlined = [&](const QTextBlock& block) {
    QStringList words;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
      if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
        words << block.text().mid(range.start, range.length);
      }
    }
    return words;
  };
  EXPECT_EQ(underlined(editor.document()->firstBlock()), QStringList{"wrod"});
  // The first line is expected to be marked at once, the last one only when no highlighting is
  // pending, for which the test allows 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.highlightPending(); }, 20000));
  EXPECT_EQ(underlined(editor.document()->lastBlock()), QStringList{"wrod"});
  EXPECT_TRUE(underlined(editor.document()->findBlockByNumber(1500)).isEmpty());
}

TEST(SpellCheckerLoad, NoDictionariesGiveNoChecker) {
  QTemporaryDir empty;
  EXPECT_EQ(SpellChecker::load(empty.path()), nullptr);
}

}  // namespace
}  // namespace kn::ui
