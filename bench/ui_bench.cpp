// The real main view, offscreen, over a vault generated through the repository: how long
// the list takes to show a notebook, all notes and a search, how long the GUI thread
// spends per keystroke in the editor, and the longest GUI-thread stall meanwhile.
// Environment: KN_BENCH_NOTES (default 20000). Prints figures beside their goals.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ui/editor/markdown_editor.h"
#include "ui/list/note_list.h"
#include "ui/list/note_list_model.h"
#include "ui/note/note_pane.h"
#include "ui/note/note_view.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"
#include "ui/sidebar/sidebar.h"

namespace {

using namespace kn;
using ui::testing::waitUntil;

constexpr int kNotebooks = 100;
constexpr int kTags = 200;
constexpr int kVocabulary = 5000;
constexpr int kKeystrokes = 200;
constexpr int kSelectRuns = 5;
constexpr int kWaitLimitMs = 600000;

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// The largest gap between ticks of a 1 ms timer on the GUI thread.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = clock_.nsecsElapsed() / 1e6;
      largest_ = std::max(largest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    largest_ = 0;
    timer_.start();
  }
  double largestMs() const { return largest_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double largest_ = 0;
};

struct Vault {
  std::vector<std::string> words;
  std::vector<core::Item> notebooks;
  std::map<std::string, int> notesPerNotebook;
  std::vector<std::string> noteIds;
  std::vector<std::size_t> bodySizes;
};

// Lowercase Latin words of two to five syllables, so most have four letters or more.
std::vector<std::string> makeVocabulary(std::mt19937& random) {
  const std::vector<std::string> syllables = {"ka", "lo", "mi", "ne", "ro",  "sa",  "te", "vi", "pla", "stre",
                                              "on", "ar", "el", "ub", "gra", "mon", "ti", "de", "qu",  "ba"};
  std::uniform_int_distribution<int> count(2, 5), pick(0, static_cast<int>(syllables.size()) - 1);
  std::vector<std::string> words;
  while (static_cast<int>(words.size()) < kVocabulary) {
    std::string w;
    for (int s = count(random); s > 0; --s) w += syllables[static_cast<std::size_t>(pick(random))];
    words.push_back(w);
  }
  return words;
}

std::discrete_distribution<int> zipf(int n, double s) {
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) w[static_cast<std::size_t>(r)] = 1.0 / std::pow(r + 1, s);
  return std::discrete_distribution<int>(w.begin(), w.end());
}

Vault generate(core::Repository& repo, long notes) {
  Vault vault;
  std::mt19937 random(20240601);
  vault.words = makeVocabulary(random);
  for (int b = 0; b < kNotebooks; ++b) vault.notebooks.push_back(repo.createNotebook("Notebook " + std::to_string(b)));
  std::vector<core::ItemId> tags;
  for (int t = 0; t < kTags; ++t) tags.push_back(repo.ensureTag("tag" + std::to_string(t)).id);

  auto word = zipf(kVocabulary, 1.0);
  auto notebook = zipf(kNotebooks, 0.8);
  auto tag = zipf(kTags, 1.0);
  std::lognormal_distribution<double> bodySize(std::log(1500.0), 0.9);
  std::uniform_real_distribution<double> unit(0, 1);
  for (long i = 0; i < notes; ++i) {
    const auto target = static_cast<std::size_t>(std::clamp(bodySize(random), 200.0, 20000.0));
    std::string body;
    for (int inLine = 1; body.size() < target; ++inLine)
      body += vault.words[static_cast<std::size_t>(word(random))] + (inLine % 12 ? " " : "\n");
    std::string title;
    for (int k = static_cast<int>(unit(random) * 4) + 2; k > 0; --k)
      title += (title.empty() ? "" : " ") + vault.words[static_cast<std::size_t>(word(random))];
    std::vector<core::ItemId> noteTags;
    for (int k = static_cast<int>(unit(random) * 4); k > 0; --k)
      noteTags.push_back(tags[static_cast<std::size_t>(tag(random))]);
    std::optional<core::ItemId> notebookId;
    if (unit(random) >= 0.1) {
      notebookId = vault.notebooks[static_cast<std::size_t>(notebook(random))].id;
      ++vault.notesPerNotebook[*notebookId];
    }
    vault.bodySizes.push_back(body.size());
    vault.noteIds.push_back(
        repo.createNote({.notebookId = notebookId, .title = title, .body = body, .tagIds = noteTags}).id);
    if ((i + 1) % 10000 == 0) std::fprintf(stderr, "generated %ld notes\n", i + 1);
  }
  return vault;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

class Bench {
 public:
  explicit Bench(long notes) : notes_(notes) {}

  void run() {
    QElapsedTimer clock;
    clock.start();
    vault_ = generate(*shell_.services->repo, notes_);
    std::printf("generated %ld notes, %d notebooks, %d tags through the repository in %.1f s\n", notes_, kNotebooks,
                kTags, clock.elapsed() / 1000.0);
    shell_.app.bump();

    view_ = std::make_unique<ui::MainView>(shell_.app, shell_.modals, &shell_.root);
    view_->resize(shell_.root.size());
    clock.restart();
    shell_.root.show();
    QApplication::setActiveWindow(&shell_.root);
    waitUntil([&] { return list()->answers() > 0 && list()->model()->rowCount() > 0; }, kWaitLimitMs);
    std::printf("start: all notes listed %.1f ms after show (%d rows)\n", static_cast<double>(clock.elapsed()),
                list()->model()->rowCount());
    heartbeat_.start();

    timeNotebooks();
    timeAllNotes();
    timeSearch();
    timeKeystrokes();

    const double stall = heartbeat_.largestMs();
    std::printf("longest GUI-thread stall over all of the above: %.1f ms   (goal: none over 50 ms: %s)\n", stall,
                verdict(stall <= 50));
    view_.reset();
  }

 private:
  ui::NoteList* list() const { return view_->noteList(); }

  // Clicks the sidebar row `key` and answers the time until the list has shown an
  // answer with `rows` rows (any rows when `rows` is 0).
  double clickAndWait(const std::string& key, int rows) {
    ui::SideRow* row = view_->sidebar()->row(key);
    if (!row) {
      std::fprintf(stderr, "no sidebar row %s\n", key.c_str());
      std::exit(1);
    }
    const int before = list()->answers();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(row, Qt::LeftButton);
    waitUntil(
        [&] {
          const int shown = list()->model()->rowCount();
          return list()->answers() > before && (rows ? shown == rows : shown > 0);
        },
        kWaitLimitMs);
    return clock.nsecsElapsed() / 1e6;
  }

  void timeNotebooks() {
    std::vector<std::pair<int, std::string>> sizes;
    for (const auto& [id, count] : vault_.notesPerNotebook) sizes.emplace_back(count, id);
    std::sort(sizes.begin(), sizes.end());
    const auto& [medianCount, medianId] = sizes[sizes.size() / 2];
    const auto& [largestCount, largestId] = sizes.back();
    const auto& [smallCount, smallId] = sizes.front();

    std::vector<double> median, largest, store;
    for (int run = 0; run < kSelectRuns; ++run) {
      median.push_back(clickAndWait("notebook:" + medianId, medianCount));
      store.push_back(list()->lastStoreMs() + list()->lastDeriveMs());
      largest.push_back(clickAndWait("notebook:" + largestId, largestCount));
      clickAndWait("notebook:" + smallId, smallCount);
    }
    std::printf(
        "median notebook (%d notes), click to rows: median %.1f ms, first %.1f ms, worst %.1f ms   (goal: "
        "<= 100 ms: %s)\n",
        medianCount, medianOf(median), median.front(), *std::max_element(median.begin(), median.end()),
        verdict(medianOf(median) <= 100));
    std::printf("largest notebook (%d notes), click to rows: median %.1f ms\n", largestCount, medianOf(largest));
  }

  void timeAllNotes() {
    std::vector<double> times, store, derive;
    for (int run = 0; run < kSelectRuns; ++run) {
      times.push_back(clickAndWait("all", 0));
      store.push_back(list()->lastStoreMs());
      derive.push_back(list()->lastDeriveMs());
      clickAndWait("notebook:" + vault_.notebooks.back().id, vault_.notesPerNotebook[vault_.notebooks.back().id]);
    }
    std::printf(
        "all notes (%zu), click to first rows: median %.1f ms, first %.1f ms (of which off the GUI thread: "
        "repository %.1f ms, rows %.1f ms)\n",
        vault_.noteIds.size(), medianOf(times), times.front(), medianOf(store), medianOf(derive));
  }

  void timeSearch() {
    clickAndWait("all", static_cast<int>(vault_.noteIds.size()));
    // Words of middling frequency and at least four letters, typed one key at a time.
    std::vector<std::string> words;
    for (std::size_t rank : {10u, 100u, 1000u}) {
      std::size_t r = rank;
      while (vault_.words[r].size() < 4) ++r;
      words.push_back(vault_.words[r]);
    }
    QLineEdit* field = list()->searchField();
    for (const std::string& word : words) {
      field->setFocus();
      field->clear();
      waitUntil([&] { return list()->model()->rowCount() == static_cast<int>(vault_.noteIds.size()); }, kWaitLimitMs);
      const QString typed = QString::fromStdString(word);
      QTest::keyClicks(field, typed.left(typed.size() - 1));
      const int before = list()->answers();
      QElapsedTimer clock;
      clock.start();
      QTest::keyClick(field, typed.back().toLatin1());
      waitUntil(
          [&] {
            return list()->answers() > before && list()->model()->rowCount() > 0 &&
                   list()->model()->rows().front().kind == ui::ListRow::Kind::Hit;
          },
          kWaitLimitMs);
      std::printf(
          "search \"%s\", last keystroke to results: %.1f ms (%d rows; repository %.1f ms, rows %.1f ms; "
          "includes the list's 120 ms pause after typing)\n",
          word.c_str(), clock.nsecsElapsed() / 1e6, list()->model()->rowCount(), list()->lastStoreMs(),
          list()->lastDeriveMs());
    }
    field->clear();
  }

  // Types into the open note of the median body size, then into the largest one.
  void timeKeystrokes() {
    std::vector<std::size_t> order(vault_.noteIds.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return vault_.bodySizes[a] < vault_.bodySizes[b]; });
    timeKeystrokesIn(order[order.size() / 2], "median-size note");
    timeKeystrokesIn(order.back(), "largest note");
  }

  void timeKeystrokesIn(std::size_t index, const char* what) {
    const std::string& id = vault_.noteIds[index];
    view_->openNote(id, ui::FocusIntent::Body);
    auto open = [&]() -> ui::NoteView* {
      ui::NoteView* note = view_->notePane()->view();
      return note && note->session() && note->noteId() == id ? note : nullptr;
    };
    waitUntil([&] { return open() != nullptr; }, kWaitLimitMs);
    ui::NoteView* note = open();
    if (!note) {
      std::fprintf(stderr, "the note did not open\n");
      std::exit(1);
    }
    ui::MarkdownEditor* editor = note->editor();
    editor->setFocus();
    waitUntil([&] { return editor->hasFocus(); });
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);

    const auto lengthBefore = editor->document()->characterCount();
    const std::string text = "the quick brown fox jumps over the lazy dog ";
    std::vector<double> times;
    for (int k = 0; k < kKeystrokes; ++k) {
      const char c = text[static_cast<std::size_t>(k) % text.size()];
      QElapsedTimer clock;
      clock.start();
      QTest::keyClick(editor, c);
      times.push_back(clock.nsecsElapsed() / 1e6);
      // What runs between real keystrokes: the event loop, with its timers.
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    shell_.app.waitForWrites();
    if (editor->document()->characterCount() != lengthBefore + kKeystrokes) {
      std::fprintf(stderr, "the keystrokes did not all reach the editor\n");
      std::exit(1);
    }
    const double median = medianOf(times);
    std::printf(
        "editor keystroke (%d into the %s, %zu bytes), GUI thread inside the call: median %.3f ms, p95 "
        "%.3f ms, max %.3f ms   (goal: <= 2 ms: %s)\n",
        kKeystrokes, what, vault_.bodySizes[index], median, percentile(times, 0.95),
        *std::max_element(times.begin(), times.end()), verdict(median <= 2));
  }

  long notes_;
  ui::testing::BootedShell shell_;
  Vault vault_;
  std::unique_ptr<ui::MainView> view_;
  Heartbeat heartbeat_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const long notes = envNumber("KN_BENCH_NOTES", 20000);
  Bench bench(notes);
  bench.run();
  return 0;
}
