// The real main view, offscreen, over the generated vault of the store benchmark: how
// long the list takes to show a notebook, a tag, all notes and a search, how long the
// GUI thread spends per keystroke in the editor, and the longest GUI-thread stall.
// Environment: KN_BENCH_NOTES (default 100000) and KN_BENCH_DIR (default
// <temp>/kn-ui-bench-<notes>; the services purge the vault's expired trash when they
// open it, so it is not the store benchmark's directory). Prints figures beside goals.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/texts.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/markdown_editor.h"
#include "ui/list/note_list.h"
#include "ui/list/note_list_model.h"
#include "ui/note/note_pane.h"
#include "ui/note/note_view.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/theme/theme.h"
#include "vault_generator.h"

namespace {

using namespace kn;
using ui::testing::waitUntil;

constexpr int kKeystrokes = 200;
constexpr int kSelectRuns = 5;
constexpr int kWaitLimitMs = 600000;
constexpr double kDebounceMs = 120;  // the list's pause after typing

// The largest gap between ticks of a 1 ms timer on the GUI thread, overall and since the
// last `phase()`.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = clock_.nsecsElapsed() / 1e6;
      phaseLargest_ = std::max(phaseLargest_, now - last_);
      largest_ = std::max(largest_, phaseLargest_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  // The largest gap of the phase that ends now.
  double phase() {
    const double gap = phaseLargest_;
    phaseLargest_ = 0;
    return gap;
  }
  double largestMs() const { return largest_; }
  // After the bench's own lookups on the GUI thread, which are not the app's stalls.
  void restart() { last_ = clock_.nsecsElapsed() / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double phaseLargest_ = 0;
  double largest_ = 0;
};

// The services over the generated vault, with the window pieces the main view needs.
struct VaultShell {
  explicit VaultShell(const bench::BenchVault& vault) : host(vault.config) {
    theme.setPreference(ui::ThemePref::Light);
    root.resize(1200, 800);
  }
  ~VaultShell() {
    ui::workPool()->waitForDone();
    app.waitForWrites();
  }

  host::Host host;
  bridge::HostBridge bridge{host.commands()};
  std::unique_ptr<ui::AppServices> services = ui::bootServices(bridge);
  i18n::Texts texts;
  ui::Theme theme;
  QWidget root;
  ui::ModalStack modals{&root, theme, texts};
  ui::AppContext app{*services, texts, theme, ui::UiPrefs{}};
};

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Once the work the last list left behind (freeing the list it replaced, handing its
// pages back) has run: what the window holds when idle, not a moment mid-way.
double residentMiB() {
  ui::workPool()->waitForDone();
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (f) std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// One selection's timings: click to the first rows painted (a first page of a long list,
// or all its rows) and to all rows painted, with the repository's part of each.
struct Shown {
  double first = 0;
  int firstRows = 0;
  double firstStore = 0;
  double total = 0;
  double store = 0;  // of every answer painted since the click
};

class Bench {
 public:
  explicit Bench(const bench::BenchVault& vault) : vault_(vault), shell_(vault) {}

  void run() {
    auto counts = shell_.services->repo->counts();
    notes_ = counts.total;
    view_ = std::make_unique<ui::MainView>(shell_.app, shell_.modals, &shell_.root);
    view_->resize(shell_.root.size());
    // Each answer is painted at once, so "shown" includes the first paint of its rows.
    QObject::connect(list(), &ui::NoteList::rowsShown, list(), [this] {
      list()->view()->viewport()->repaint();
      paintedAt_ = clock_.nsecsElapsed() / 1e6;
      if (painted_++ == firstPaint_) {
        firstPaintedAt_ = paintedAt_;
        firstRows_ = list()->model()->rowCount();
        firstStore_ = list()->lastStoreMs();
      }
      paintedStore_ += list()->lastStoreMs();
    });
    clock_.start();
    shell_.root.show();
    QApplication::setActiveWindow(&shell_.root);
    waitUntil([&] { return list()->answers() > 0 && list()->model()->rowCount() > 0; }, kWaitLimitMs);
    std::printf("vault: %lld untrashed notes, %zu notebooks and %zu tags with notes\n", static_cast<long long>(notes_),
                counts.byNotebook.size(), counts.byTag.size());
    std::printf("start: first rows of all notes painted %.1f ms after show (%d rows)\n", firstPaintedAt_, firstRows_);
    std::printf("start: all notes listed %.1f ms after show (%d rows; repository %.1f ms)\n", paintedAt_,
                list()->model()->rowCount(), list()->lastStoreMs());
    waitUntil([&] { return view_->sidebar()->answers() > 0; }, kWaitLimitMs);
    std::printf("start: the sidebar's rows built %.1f ms after show\n", clock_.nsecsElapsed() / 1e6);
    heartbeat_.start();

    measureMemory(counts.byNotebook);
    timeSelections("notebook", counts.byNotebook);
    timeSelections("tag", counts.byTag);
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

  // Clicks the sidebar row `key` and waits until the list painted an answer with `rows`
  // rows (any rows when `rows` is 0).
  Shown clickAndWait(const std::string& key, std::int64_t rows) {
    const QRect row = view_->sidebar()->revealRow(key);
    if (row.isEmpty()) {
      std::fprintf(stderr, "no sidebar row %s\n", key.c_str());
      std::exit(1);
    }
    const int before = painted_;
    firstPaint_ = painted_;
    paintedStore_ = 0;
    const double start = clock_.nsecsElapsed() / 1e6;
    QTest::mouseClick(view_->sidebar()->view()->viewport(), Qt::LeftButton, {}, row.center());
    const bool shown = waitUntil(
        [&] {
          const int count = list()->model()->rowCount();
          return painted_ > before && (rows ? count == rows : count > 0);
        },
        kWaitLimitMs);
    if (!shown) {
      std::fprintf(stderr, "%s never showed %lld rows\n", key.c_str(), static_cast<long long>(rows));
      std::exit(1);
    }
    return {firstPaintedAt_ - start, firstRows_, firstStore_, paintedAt_ - start, paintedStore_};
  }

  // The median-size, largest and smallest notebook or tag by their untrashed notes.
  void timeSelections(const char* kind, const std::map<std::string, std::int64_t>& counts) {
    const std::string prefix = std::string(kind) + ":";
    // Of the rows the sidebar shows (a nested notebook may be folded away).
    std::vector<std::pair<std::int64_t, std::string>> sizes;
    for (const auto& [id, count] : counts)
      if (!view_->sidebar()->revealRow(prefix + id).isEmpty()) sizes.emplace_back(count, id);
    heartbeat_.restart();
    if (sizes.empty()) return;
    std::sort(sizes.begin(), sizes.end());
    const auto& median = sizes[sizes.size() / 2];
    const auto& largest = sizes.back();
    const auto& smallest = sizes.front();

    std::vector<double> medianTimes, medianStore, largestFirst, largestTimes, largestStore;
    int largestFirstRows = 0;
    for (int run = 0; run < kSelectRuns; ++run) {
      const Shown m = clickAndWait(prefix + median.second, median.first);
      medianTimes.push_back(m.total);
      medianStore.push_back(m.store);
      const Shown l = clickAndWait(prefix + largest.second, largest.first);
      largestFirst.push_back(l.first);
      largestFirstRows = l.firstRows;
      largestTimes.push_back(l.total);
      largestStore.push_back(l.store);
      clickAndWait(prefix + smallest.second, smallest.first);
    }
    std::printf(
        "median %s (%lld notes), click to rows painted: median %.1f ms, first %.1f ms, worst %.1f ms; repository "
        "%.1f ms   (goal: <= 100 ms: %s)\n",
        kind, static_cast<long long>(median.first), medianOf(medianTimes), medianTimes.front(),
        *std::max_element(medianTimes.begin(), medianTimes.end()), medianOf(medianStore),
        verdict(medianOf(medianTimes) <= 100));
    std::printf(
        "largest %s (%lld notes), click to first rows painted (%d rows): median %.1f ms; to all rows painted: median "
        "%.1f ms; repository %.1f ms\n",
        kind, static_cast<long long>(largest.first), largestFirstRows, medianOf(largestFirst), medianOf(largestTimes),
        medianOf(largestStore));
    std::printf("  longest GUI-thread stall meanwhile: %.1f ms\n", heartbeat_.phase());
  }

  // Resident memory after start and after one and 20 re-openings of the largest lists
  // (all notes, then the largest notebook): what a list held must come back once it goes.
  void measureMemory(const std::map<core::ItemId, std::int64_t>& byNotebook) {
    // The largest notebook the sidebar shows a row for (a nested one may be folded away).
    std::vector<std::pair<std::int64_t, std::string>> sizes;
    for (const auto& [id, count] : byNotebook) sizes.emplace_back(count, id);
    std::sort(sizes.rbegin(), sizes.rend());
    const auto largest = std::find_if(sizes.begin(), sizes.end(), [&](const auto& size) {
      return !view_->sidebar()->revealRow("notebook:" + size.second).isEmpty();
    });
    if (largest == sizes.end()) return;
    auto reopen = [&] {
      clickAndWait("notebook:" + largest->second, largest->first);
      clickAndWait("all", notes_);
    };
    // Waiting for the pool to go idle holds the GUI thread: the bench's wait, not a stall.
    auto resident = [&] {
      const double mib = residentMiB();
      heartbeat_.restart();
      return mib;
    };
    const double atStart = resident();
    reopen();
    const double afterOne = resident();
    for (int run = 1; run < 20; ++run) reopen();
    const double afterTwenty = resident();
    std::printf(
        "resident memory: %.0f MiB after start, %.0f MiB after one re-opening of the largest lists, %.0f MiB after 20 "
        "(%.2fx of one)   (goal: <= 1.2x: %s)\n",
        atStart, afterOne, afterTwenty, afterTwenty / afterOne, verdict(afterTwenty <= 1.2 * afterOne));
    heartbeat_.phase();  // the reopenings are timed below, not here
  }

  void timeAllNotes() {
    const auto counts = shell_.services->repo->counts();
    heartbeat_.restart();
    const auto smallest = std::min_element(counts.byNotebook.begin(), counts.byNotebook.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<double> firsts, firstStore, times, store, overhead;
    int firstRows = 0;
    for (int run = 0; run < kSelectRuns; ++run) {
      const Shown all = clickAndWait("all", notes_);
      firsts.push_back(all.first);
      firstStore.push_back(all.firstStore);
      firstRows = all.firstRows;
      times.push_back(all.total);
      store.push_back(all.store);
      overhead.push_back(all.total - all.store);
      clickAndWait("notebook:" + smallest->first, smallest->second);
    }
    const double own = medianOf(overhead);
    std::printf(
        "all notes (%lld), click to first rows painted (%d rows): median %.1f ms, first %.1f ms; repository %.1f ms   "
        "(goal: <= 100 ms: %s)\n",
        static_cast<long long>(notes_), firstRows, medianOf(firsts), firsts.front(), medianOf(firstStore),
        verdict(medianOf(firsts) <= 100));
    std::printf(
        "all notes (%lld), click to all rows painted: median %.1f ms, first %.1f ms; repository %.1f ms; the "
        "list's own part %.1f ms (worst %.1f ms)   (goal: <= 50 ms above the repository: %s)\n",
        static_cast<long long>(notes_), medianOf(times), times.front(), medianOf(store), own,
        *std::max_element(overhead.begin(), overhead.end()), verdict(own <= 50));
    std::printf("  longest GUI-thread stall meanwhile: %.1f ms\n", heartbeat_.phase());
  }

  void timeSearch() {
    clickAndWait("all", notes_);
    // Latin words of four letters or more at three frequencies, typed one key at a time.
    const std::vector<std::string> vocabulary = bench::vocabulary();
    std::vector<std::string> words;
    for (std::size_t rank : {10u, 100u, 1000u}) {
      std::size_t r = rank;
      while (r % 2 || vocabulary[r].size() < 4) ++r;
      words.push_back(vocabulary[r]);
    }
    QLineEdit* field = list()->searchField();
    std::vector<double> overheads;
    for (const std::string& word : words) {
      field->setFocus();
      field->clear();
      waitUntil([&] { return list()->model()->rowCount() == notes_; }, kWaitLimitMs);
      const QString typed = QString::fromStdString(word);
      QTest::keyClicks(field, typed.left(typed.size() - 1));
      const int before = painted_;
      const double start = clock_.nsecsElapsed() / 1e6;
      QTest::keyClick(field, typed.back().toLatin1());
      waitUntil(
          [&] {
            return painted_ > before && list()->model()->rowCount() > 0 &&
                   list()->model()->rowAt(0)->kind == ui::ListRow::Kind::Hit;
          },
          kWaitLimitMs);
      const double total = paintedAt_ - start;
      const double own = total - kDebounceMs - list()->lastStoreMs();
      overheads.push_back(own);
      std::printf(
          "search \"%s\", last keystroke to results painted: %.1f ms = the list's %.0f ms pause + repository "
          "%.1f ms + the list's own part %.1f ms (%d rows)\n",
          word.c_str(), total, kDebounceMs, list()->lastStoreMs(), own, list()->model()->rowCount());
    }
    const double worst = *std::max_element(overheads.begin(), overheads.end());
    std::printf("search, the list's own part at worst: %.1f ms   (goal: <= 50 ms above the repository: %s)\n", worst,
                verdict(worst <= 50));
    field->clear();
    std::printf("  longest GUI-thread stall meanwhile: %.1f ms\n", heartbeat_.phase());
  }

  // A live note whose body size lies in [low, high].
  std::string noteOfSize(std::size_t low, std::size_t high) {
    for (int n = 0; n < vault_.notes; ++n) {
      auto note = shell_.services->repo->get(bench::itemId("n", n));
      if (note && !note->trashedAt && note->body.size() >= low && note->body.size() <= high) return note->id;
    }
    std::fprintf(stderr, "no note of %zu to %zu bytes\n", low, high);
    std::exit(1);
  }

  // Types into a note of the median body size, then into one of the largest.
  void timeKeystrokes() {
    const std::string median = noteOfSize(1400, 1700);
    const std::string largest = noteOfSize(19500, 30000);
    heartbeat_.restart();
    timeKeystrokesIn(median, "median-size note");
    timeKeystrokesIn(largest, "largest-size note");
    std::printf("  longest GUI-thread stall meanwhile: %.1f ms\n", heartbeat_.phase());
  }

  void timeKeystrokesIn(const std::string& id, const char* what) {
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
    // A paragraph of its own: the typed text stays in the vault, and appending it to the
    // last line run after run would time an ever longer line instead of this note.
    QTest::keyClick(editor, Qt::Key_Return);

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
        "editor keystroke (%d into a %s, %lld characters), GUI thread inside the call: median %.3f ms, p95 "
        "%.3f ms, max %.3f ms   (goal: <= 2 ms: %s)\n",
        kKeystrokes, what, static_cast<long long>(lengthBefore), median, percentile(times, 0.95),
        *std::max_element(times.begin(), times.end()), verdict(median <= 2));
  }

  const bench::BenchVault& vault_;
  VaultShell shell_;
  std::int64_t notes_ = 0;
  std::unique_ptr<ui::MainView> view_;
  Heartbeat heartbeat_;
  QElapsedTimer clock_;
  double paintedAt_ = 0;
  int painted_ = 0;
  // The first answer painted after a click.
  int firstPaint_ = 0;
  double firstPaintedAt_ = 0;
  int firstRows_ = 0;
  double firstStore_ = 0;
  double paintedStore_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication application(argc, argv);
  const bench::BenchVault vault = bench::ensureBenchVault("kn-ui-bench", 100000);
  Bench bench(vault);
  bench.run();
  return 0;
}
