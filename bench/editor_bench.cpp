// Opening a large note in the Markdown editor, offscreen, with the spelling dictionaries:
// the GUI thread's time from the editor's construction to its first paint, the longest
// GUI-thread stall until the whole text is highlighted and spell-checked, the time until
// then, a jump to the end, keystrokes while the rest is still being highlighted and
// afterwards, and a theme change; then opening through the note pane over a real vault,
// and typing a long text into it key by key with every core kept busy, checked against
// the body the store holds afterwards. Bodies are made like the generated vault's (Latin
// and Cyrillic words no dictionary knows, some bold and links) with English words, lists,
// quotes and code mixed in. Prints figures beside goals.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ui/editor/markdown_editor.h"
#include "ui/editor/spell_checker.h"
#include "ui/note/note_pane.h"
#include "ui/note/note_view.h"
#include "ui/shell/shell_test_support.h"
#include "ui/theme/theme_palette.h"
#include "vault_generator.h"

namespace {

using namespace kn;

constexpr int kKeystrokes = 100;
constexpr int kRuns = 3;

// The largest gap between ticks of a 1 ms timer on the GUI thread since `start`.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    clock_.start();
    last_ = 0;
    largest_ = 0;
    timer_.start();
  }
  double stop() {
    tick();
    timer_.stop();
    return largest_;
  }

 private:
  void tick() {
    const double now = clock_.nsecsElapsed() / 1e6;
    largest_ = std::max(largest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double largest_ = 0;
};

QString makeBody(std::size_t bytes, unsigned seed) {
  const std::vector<std::string> words = bench::vocabulary();
  const std::vector<std::string> english = {"the", "quick",   "brown", "fox",     "jumps",  "over",   "lazy",
                                            "dog", "note",    "about", "meeting", "agenda", "review", "release",
                                            "teh", "recieve", "plan",  "draft",   "notes",  "summary"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, 2000), pickEnglish(0, english.size() - 1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::string body = "# " + words[pick(random)] + "\n";
  int inLine = 0;
  while (body.size() < bytes) {
    if (inLine == 0) {
      const double kind = unit(random);
      if (kind < 0.05) body += "## " + words[pick(random)] + " " + words[pick(random)] + "\n";
      if (kind < 0.15)
        body += "- ";
      else if (kind < 0.2)
        body += "> ";
      else if (kind < 0.22)
        body += "```\nconst x = " + words[pick(random)] + ";\n```\n";
    }
    const double style = unit(random);
    const std::string& w = style < 0.4 ? english[pickEnglish(random)] : words[pick(random)];
    if (style > 0.97)
      body += "**" + w + "**";
    else if (style > 0.96)
      body += "[" + w + "](https://example.com/" + w + ")";
    else if (style > 0.95)
      body += "`" + w + "`";
    else
      body += w;
    body += ++inLine % 12 ? " " : "\n";
    if (inLine % 12 == 0) inLine = 0;
  }
  return QString::fromStdString(body);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Types `count` letters at the caret, processing events between them; GUI time per key.
std::vector<double> type(ui::MarkdownEditor& editor, int count) {
  std::vector<double> times;
  for (int k = 0; k < count; ++k) {
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&editor, static_cast<char>('a' + k % 26));
    times.push_back(clock.nsecsElapsed() / 1e6);
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return times;
}

void openNote(const QString& body, QWidget& window) {
  const ui::EditorLook look = ui::editorLook(ui::themePalette(ui::ThemeMode::Light), QStringLiteral("DejaVu Sans"),
                                             QStringLiteral("DejaVu Sans Mono"));
  const ui::EditorLook dark = ui::editorLook(ui::themePalette(ui::ThemeMode::Dark), look.font, look.mono);
  std::vector<double> opens, settles, stalls, ends, keysDuring, keysAfter, restyles, restyleStalls;
  for (int run = 0; run < kRuns; ++run) {
    // A fresh checker: the words of a note not opened before are new to it.
    const std::shared_ptr<ui::SpellChecker> checker = ui::SpellChecker::load();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    // As the note pane opens a note: the editor made with the body, then the checker.
    auto editor = std::make_unique<ui::MarkdownEditor>(body, QString(), true, look, &window);
    editor->setSpellChecker(checker);
    editor->resize(window.size());
    editor->show();
    editor->repaint();
    opens.push_back(clock.nsecsElapsed() / 1e6);
    editor->setFocus();
    while (editor->highlightPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    settles.push_back(clock.nsecsElapsed() / 1e6);
    stalls.push_back(meter.stop());

    QElapsedTimer end;
    end.start();
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    editor->repaint();
    ends.push_back(end.nsecsElapsed() / 1e6);

    // Typing into the middle while the text is highlighted again after a new document.
    editor->setDoc(body);
    QTextCursor middle(editor->document()->findBlockByNumber(editor->document()->blockCount() / 2));
    editor->setTextCursor(middle);
    const std::vector<double> during = type(*editor, 20);
    keysDuring.insert(keysDuring.end(), during.begin(), during.end());
    while (editor->highlightPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::vector<double> after = type(*editor, kKeystrokes);
    keysAfter.insert(keysAfter.end(), after.begin(), after.end());

    // A theme change restyles the open note.
    StallMeter restyleMeter;
    QElapsedTimer restyle;
    restyle.start();
    restyleMeter.start();
    editor->setLook(run % 2 ? look : dark);
    editor->repaint();
    restyles.push_back(restyle.nsecsElapsed() / 1e6);
    while (editor->highlightPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    restyleStalls.push_back(restyleMeter.stop());
  }
  const double stall = *std::max_element(stalls.begin(), stalls.end());
  std::printf(
      "%5.0f KB note (%lld lines): open to first paint median %.1f ms (worst %.1f ms), whole text highlighted after "
      "%.1f ms, longest GUI-thread stall %.1f ms   (goal: none over 50 ms: %s)\n",
      static_cast<double>(body.toUtf8().size()) / 1024, static_cast<long long>(body.count(u'\n') + 1), median(opens),
      *std::max_element(opens.begin(), opens.end()), median(settles), stall, verdict(stall <= 50));
  std::printf("        jump to the end and paint: median %.1f ms\n", median(ends));
  std::printf(
      "        keystroke GUI time while highlighting: median %.3f ms, max %.3f ms; afterwards: median %.3f ms, max "
      "%.3f ms   (goal: <= 2 ms: %s)\n",
      median(keysDuring), *std::max_element(keysDuring.begin(), keysDuring.end()), median(keysAfter),
      *std::max_element(keysAfter.begin(), keysAfter.end()), verdict(median(keysAfter) <= 2));
  const double restyleStall = *std::max_element(restyleStalls.begin(), restyleStalls.end());
  std::printf("        theme change to repaint: median %.1f ms, longest GUI-thread stall until restyled %.1f ms\n",
              median(restyles), restyleStall);
}

// As the app opens a note: through the note pane over a real vault, the dictionaries
// loaded by the application context. From `open` to the note shown and painted, and the
// longest GUI-thread stall until the whole text is highlighted.
void openInPane(const std::vector<std::pair<const char*, QString>>& bodies) {
  ui::testing::BootedShell shell;
  shell.app.setSpellCheckerLoader([] { return ui::SpellChecker::load(); });
  bool dictionaries = false;
  shell.app.withSpellChecker(&shell.root, [&](const std::shared_ptr<ui::SpellChecker>&) { dictionaries = true; });
  ui::NotePane pane(shell.app, nullptr, &shell.root);
  pane.resize(900, 700);
  shell.root.show();
  ui::testing::waitUntil([&] { return dictionaries; }, 60000);
  for (const auto& [name, body] : bodies) {
    const core::Item note = shell.services->repo->createNote({.title = name, .body = body.toStdString()});
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    pane.open(note.id, ui::FocusIntent::Body, false);
    const auto shown = [&]() -> ui::MarkdownEditor* {
      ui::NoteView* view = pane.view();
      return view && view->session() && view->noteId() == note.id ? view->editor() : nullptr;
    };
    ui::testing::waitUntil([&] { return shown() != nullptr; }, 60000);
    shown()->repaint();
    const double open = clock.nsecsElapsed() / 1e6;
    ui::testing::waitUntil([&] { return !shown()->highlightPending(); }, 60000);
    const double stall = meter.stop();
    std::printf(
        "note pane, %s note: open to painted %.1f ms, whole text highlighted after %.1f ms, longest GUI-thread "
        "stall %.1f ms   (goal: none over 50 ms: %s)\n",
        name, open, clock.nsecsElapsed() / 1e6, stall, verdict(stall <= 50));
  }
}

// Keeps every core busy while it lives.
class CpuLoad {
 public:
  CpuLoad() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      spinners_.emplace_back([this] {
        volatile std::uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
    }
  }
  ~CpuLoad() {
    stop_ = true;
    for (std::thread& spinner : spinners_) spinner.join();
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

// Plain lines of Latin and Cyrillic words, nothing the editor continues or pairs.
QString makeTypedText(int chars, unsigned seed) {
  const std::vector<QString> words = {QStringLiteral("note"),    QStringLiteral("plan"),     QStringLiteral("draft"),
                                      QStringLiteral("meeting"), QStringLiteral("заметка"),  QStringLiteral("план"),
                                      QStringLiteral("встреча"), QStringLiteral("черновик"), QStringLiteral("ёлка"),
                                      QStringLiteral("a"),       QStringLiteral("и"),        QStringLiteral("review")};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> lineLength(4, 14);
  QString text;
  int left = lineLength(random);
  while (text.size() < chars) {
    text += words[pick(random)];
    if (--left > 0) {
      text += u' ';
    } else {
      text += u'\n';
      left = lineLength(random);
    }
  }
  return text;
}

// One character as the keyboard sends it: press and release with its text.
void typeCharacter(QWidget* target, QChar ch) {
  const int key = ch == u'\n' ? Qt::Key_Return : ch == u' ' ? Qt::Key_Space : int(ch.toUpper().unicode());
  const QString text = ch == u'\n' ? QStringLiteral("\r") : QString(ch);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Where `typed` and `got` first differ, with a little of both around it.
std::string firstDifference(const QString& typed, const QString& got) {
  qsizetype at = 0;
  while (at < typed.size() && at < got.size() && typed[at] == got[at]) ++at;
  const auto around = [at](const QString& text) {
    const qsizetype from = std::max<qsizetype>(0, at - 12);
    return text.mid(from, 24).replace(u'\n', QStringLiteral("\\n")).toStdString();
  };
  return "at character " + std::to_string(at) + " of " + std::to_string(typed.size()) + " typed, " +
         std::to_string(got.size()) + " held: typed \"" + around(typed) + "\", held \"" + around(got) + "\"";
}

// Types a long text into a note opened through the note pane over a real vault, key by
// key with pauses that let hand-overs, saves and reconciliation run between keys, while
// every core is busy; then compares the stored body with what was typed.
void typeUnderLoad(int rounds) {
  ui::testing::BootedShell shell;
  ui::NotePane pane(shell.app, nullptr, &shell.root);
  pane.resize(900, 700);
  shell.root.show();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(0, 99);
  int matched = 0;
  for (int round = 0; round < rounds; ++round) {
    const core::Item note = shell.services->repo->createNote({.title = "Typed"});
    pane.open(note.id, ui::FocusIntent::Body, false);
    ui::MarkdownEditor* editor = nullptr;
    ui::testing::waitUntil(
        [&] {
          ui::NoteView* view = pane.view();
          editor = view && view->session() && view->noteId() == note.id ? view->editor() : nullptr;
          return editor != nullptr;
        },
        60000);
    const QString typed = makeTypedText(3000, unsigned(round));
    QElapsedTimer clock;
    clock.start();
    {
      const CpuLoad load;
      for (const QChar ch : typed) {
        typeCharacter(editor, ch);
        // Mostly quick typing, now and then a pause about as long as the hand-over delay.
        const int p = pause(random);
        if (p < 3)
          QTest::qWait(ui::MarkdownEditor::kHandOverDelayMs + p * 40);
        else
          QApplication::processEvents();
      }
      editor->handOver();
      const std::shared_ptr<core::EditSession> session = pane.view()->session();
      ui::testing::waitUntil([&] { return !session->dirty(); }, 60000);
      QTest::qWait(500);  // reconciliation after the last save
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QString shown = editor->getDoc();
    const QString stored = QString::fromStdString(shell.services->repo->get(pane.view()->noteId())->body);
    pane.open(std::nullopt, ui::FocusIntent::Auto, false);
    if (stored == typed && shown == typed) {
      ++matched;
      std::printf("typing under load, round %d: %lld characters in %.1f s, stored body matches\n", round + 1,
                  static_cast<long long>(typed.size()), seconds);
    } else {
      std::printf("typing under load, round %d: %lld characters in %.1f s, MISMATCH: editor %s; store %s\n", round + 1,
                  static_cast<long long>(typed.size()), seconds,
                  shown == typed ? "matches" : firstDifference(typed, shown).c_str(),
                  stored == typed ? "matches" : firstDifference(typed, stored).c_str());
    }
  }
  std::printf("typing under load: %d of %d rounds stored exactly what was typed   (goal: all: %s)\n", matched, rounds,
              verdict(matched == rounds));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication application(argc, argv);
  if (!ui::SpellChecker::load()) std::printf("no spelling dictionaries installed: no spell checking timed\n");
  QWidget window;
  window.resize(900, 700);
  window.show();
  for (const std::size_t kb : {20, 200}) openNote(makeBody(kb * 1024, static_cast<unsigned>(kb)), window);
  window.hide();
  openInPane({{"20 KB", makeBody(20 * 1024, 21)}, {"200 KB", makeBody(200 * 1024, 201)}});
  typeUnderLoad(kRuns);
  return 0;
}
