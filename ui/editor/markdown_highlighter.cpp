#include "ui/editor/markdown_highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFont>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTextDocument>
#include <limits>
#include <vector>

#include "ui/editor/spell_checker.h"

namespace kn::ui {
namespace {

// Block states: outside code, or inside a fence opened by backticks or tildes; and a
// flag on headings of the two largest levels.
enum FenceState { kNoFence = 0, kBacktickFence = 1, kTildeFence = 2 };
constexpr int kFenceBits = 3;
constexpr int kLargeHeading = 4;

constexpr qreal kBodyLineHeight = 1.55;
constexpr qreal kLargeHeadingLineHeight = 1.3;

// The fence state within a block state (-1 before the block was first seen).
int fenceOf(int state) { return state < 0 ? kNoFence : state & kFenceBits; }

// Whether `text`, outside code, is a heading of level 1 or 2.
bool isLargeHeading(const QString& text) {
  qsizetype at = 0;
  while (at < 3 && at < text.size() && text[at] == u' ') ++at;
  qsizetype hashes = 0;
  while (at + hashes < text.size() && text[at + hashes] == u'#') ++hashes;
  return (hashes == 1 || hashes == 2) && (at + hashes == text.size() || text[at + hashes].isSpace());
}

// Formats of one line, merged per character so that marks inside a quote or a heading
// keep both looks.
class LineFormats {
 public:
  explicit LineFormats(qsizetype length) : formats_(static_cast<std::size_t>(length)) {}

  void add(qsizetype start, qsizetype length, const QTextCharFormat& format) {
    const qsizetype end = std::min<qsizetype>(start + length, static_cast<qsizetype>(formats_.size()));
    for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i) formats_[static_cast<std::size_t>(i)].merge(format);
  }

  // The runs of equal formats that change the look, as a layout holds them.
  QList<QTextLayout::FormatRange> ranges() const {
    QList<QTextLayout::FormatRange> ranges;
    forEachRun([&](int start, int length, const QTextCharFormat& format) {
      if (format.isEmpty()) return;
      ranges.append({start, length, format});
    });
    return ranges;
  }

  // Calls set(start, length, format) for every run of equal formats.
  template <class Set>
  void forEachRun(Set set) const {
    const std::size_t size = formats_.size();
    for (std::size_t start = 0; start < size;) {
      std::size_t end = start + 1;
      while (end < size && formats_[end] == formats_[start]) ++end;
      set(static_cast<int>(start), static_cast<int>(end - start), formats_[start]);
      start = end;
    }
  }

 private:
  std::vector<QTextCharFormat> formats_;
};

}  // namespace

struct MarkdownHighlighter::Formats {
  QTextCharFormat mark, heading[4], strong, emphasis, strike, code, codeBlock, link, url, quote, misspelt;
};

namespace {

std::unique_ptr<const MarkdownHighlighter::Formats> makeFormats(const EditorLook& look) {
  auto formats = std::make_unique<MarkdownHighlighter::Formats>();
  MarkdownHighlighter::Formats& f = *formats;
  f.mark.setForeground(look.muted);
  for (int level = 1; level <= 3; ++level) {
    static constexpr double kScale[] = {0, 1.6, 1.4, 1.2};
    f.heading[level].setFontWeight(QFont::Bold);
    f.heading[level].setProperty(QTextFormat::FontPixelSize, qRound(look.pixelSize * kScale[level]));
  }
  f.heading[0].setFontWeight(QFont::Bold);  // levels 4 to 6
  f.strong.setFontWeight(QFont::Bold);
  f.emphasis.setFontItalic(true);
  QColor faded = look.fg;
  faded.setAlphaF(faded.alphaF() * 0.7f);
  f.strike.setFontStrikeOut(true);
  f.strike.setForeground(faded);
  f.code.setFontFamilies({look.mono});
  f.code.setBackground(look.codeBg);
  f.codeBlock.setFontFamilies({look.mono});
  f.link.setForeground(look.link);
  f.url.setForeground(look.link);
  f.url.setFontUnderline(true);
  f.quote.setForeground(look.muted);
  f.quote.setFontItalic(true);
  f.misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  f.misspelt.setUnderlineColor(look.marker);
  return formats;
}

QRegularExpression pattern(const char* text) {
  return QRegularExpression(QString::fromUtf8(text), QRegularExpression::UseUnicodePropertiesOption);
}

// An opening or closing fence: its character, or 0.
QChar fenceChar(const QString& text, qsizetype* runLength) {
  // Most lines are no fence: spare them the expression.
  qsizetype first = 0;
  while (first < 3 && first < text.size() && text[first] == u' ') ++first;
  if (first >= text.size() || (text[first] != u'`' && text[first] != u'~')) return {};
  static const QRegularExpression fence = pattern("^ {0,3}(`{3,}|~{3,})");
  const auto match = fence.match(text);
  if (!match.hasMatch()) return {};
  *runLength = match.capturedLength(1);
  return match.captured(1)[0];
}

// What a line does to the fenced code around it.
struct FenceLine {
  bool inCode = false;  // inside a fenced block or one of its fences
  bool isFence = false;
  int stateAfter = kNoFence;
};

FenceLine fenceLine(int previous, const QString& text) {
  qsizetype run = 0;
  const QChar fence = fenceChar(text, &run);
  if (previous != kNoFence) {
    const QChar open = previous == kBacktickFence ? u'`' : u'~';
    const bool closes = fence == open && text.trimmed().size() == run;
    return {true, closes, closes ? kNoFence : previous};
  }
  if (!fence.isNull() && (fence == u'~' || !text.mid(text.indexOf(fence) + run).contains(u'`'))) {
    return {true, true, fence == u'`' ? kBacktickFence : kTildeFence};
  }
  return {};
}

// A line's user data: the restyle it was last highlighted for.
struct LineMark : QTextBlockUserData {
  explicit LineMark(quint64 markedIn) : generation(markedIn) {}
  quint64 generation;
};

// The formats of one line outside or inside fenced code; `checker` may be null.
void styleLine(const MarkdownHighlighter::Formats& f, SpellChecker* checker, const QString& text,
               const FenceLine& fenced, LineFormats& line) {
  // Fenced code: the fence lines are marks, the lines between them code.
  if (fenced.inCode) {
    line.add(0, text.size(), f.codeBlock);
    if (fenced.isFence) line.add(0, text.size(), f.mark);
    return;
  }

  // Block marks at the start of the line.
  static const QRegularExpression heading = pattern("^ {0,3}(#{1,6})(\\s+|$)");
  static const QRegularExpression quote = pattern("^\\s*(>\\s?)+");
  static const QRegularExpression listMark =
      pattern("^(\\s*(?:>\\s?)*\\s*)([-*+]|\\d{1,9}[.)])(\\s+)(\\[[ xX]\\](?=\\s|$))?");
  static const QRegularExpression rule = pattern("^ {0,3}([-*_])(\\s*\\1){2,}\\s*$");
  if (rule.match(text).hasMatch()) {
    line.add(0, text.size(), f.mark);
    return;
  }
  if (const auto m = heading.match(text); m.hasMatch()) {
    const int level = static_cast<int>(m.capturedLength(1));
    line.add(0, text.size(), f.heading[level <= 3 ? level : 0]);
    line.add(0, m.capturedEnd(0), f.mark);
  }
  if (const auto m = quote.match(text); m.hasMatch()) {
    line.add(0, text.size(), f.quote);
    line.add(0, m.capturedEnd(0), f.mark);
  }
  if (const auto m = listMark.match(text); m.hasMatch()) {
    line.add(m.capturedStart(2), m.capturedLength(2), f.mark);
    if (m.capturedLength(4) > 0) line.add(m.capturedStart(4), m.capturedLength(4), f.mark);
  }

  // Inline code first: nothing inside it is Markdown.
  std::vector<std::pair<qsizetype, qsizetype>> code;
  const auto inCode = [&](qsizetype pos) {
    return std::any_of(code.begin(), code.end(), [&](const auto& r) { return pos >= r.first && pos < r.second; });
  };
  std::vector<std::pair<qsizetype, qsizetype>> addresses;
  static const QRegularExpression codeSpan = pattern("(`+)(?!`)(.+?)(?<!`)\\1(?!`)");
  for (auto it = codeSpan.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    code.emplace_back(m.capturedStart(0), m.capturedEnd(0));
    line.add(m.capturedStart(0), m.capturedLength(0), f.code);
    line.add(m.capturedStart(1), m.capturedLength(1), f.mark);
    line.add(m.capturedEnd(2), m.capturedLength(1), f.mark);
  }

  // Marked spans: the marks muted, the inside in the span's look.
  const auto spans = [&](const QRegularExpression& pattern, const QTextCharFormat& inside) {
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      if (inCode(m.capturedStart(0))) continue;
      line.add(m.capturedStart(0), m.capturedLength(0), inside);
      line.add(m.capturedStart(0), m.capturedLength(1), f.mark);
      line.add(m.capturedEnd(2), m.capturedLength(1), f.mark);
    }
  };
  static const QRegularExpression strong = pattern("(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1");
  static const QRegularExpression emphasisStar = pattern("(?<![*\\\\])(\\*)(?=[^\\s*])(.+?)(?<=[^\\s*])\\*(?!\\*)");
  static const QRegularExpression emphasisUnderscore = pattern("(?<![\\w_])(_)(?=[^\\s_])(.+?)(?<=[^\\s_])_(?![\\w_])");
  static const QRegularExpression strike = pattern("(~~)(?=\\S)(.+?)(?<=\\S)~~");
  spans(strong, f.strong);
  spans(emphasisStar, f.emphasis);
  spans(emphasisUnderscore, f.emphasis);
  spans(strike, f.strike);

  // Links and images: brackets muted, label in the link colour, target underlined.
  static const QRegularExpression link = pattern("(!?\\[)([^\\]]*)(\\]\\()([^)\\s]*)((?:\\s+\"[^\"]*\")?\\))");
  for (auto it = link.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    if (inCode(m.capturedStart(0))) continue;
    line.add(m.capturedStart(1), m.capturedLength(1), f.mark);
    line.add(m.capturedStart(2), m.capturedLength(2), f.link);
    line.add(m.capturedStart(3), m.capturedLength(3), f.mark);
    line.add(m.capturedStart(4), m.capturedLength(4), f.url);
    addresses.emplace_back(m.capturedStart(4), m.capturedEnd(4));
    line.add(m.capturedStart(5), m.capturedLength(5), f.mark);
  }
  static const QRegularExpression bareUrl = pattern("(?<![(\\w])(?:https?://|mailto:|www\\.)[^\\s<>()\\[\\]]+");
  for (auto it = bareUrl.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    if (inCode(m.capturedStart(0))) continue;
    line.add(m.capturedStart(0), m.capturedLength(0), f.url);
    addresses.emplace_back(m.capturedStart(0), m.capturedEnd(0));
  }

  if (checker) {
    const auto inAddress = [&](qsizetype pos) {
      return std::any_of(addresses.begin(), addresses.end(),
                         [&](const auto& r) { return pos >= r.first && pos < r.second; });
    };
    // Words of letters only: no digits or underscores glued to them.
    static const QRegularExpression word =
        pattern("(?<![\\w\\p{M}])\\p{L}[\\p{L}\\p{M}]*(?:['’]\\p{L}+)*(?![\\w\\p{M}])");
    for (auto it = word.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      if (m.capturedLength(0) < 2 || inCode(m.capturedStart(0)) || inAddress(m.capturedStart(0))) continue;
      if (!checker->isCorrect(m.captured(0))) line.add(m.capturedStart(0), m.capturedLength(0), f.misspelt);
    }
  }
}

}  // namespace

MarkdownHighlighter::MarkdownHighlighter(QTextDocument* document, const EditorLook& look)
    : QSyntaxHighlighter(document), formats_(makeFormats(look)) {
  // Keeps the sweep's place on the same text. (A QTextCursor would lay its line out.)
  connect(document, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
    if (from >= sweepAt_) return;
    sweepAt_ = from + removed <= sweepAt_ ? sweepAt_ + added - removed : from;
  });
  sweepTimer_.setSingleShot(true);
  sweepTimer_.setInterval(0);
  connect(&sweepTimer_, &QTimer::timeout, this, [this] { sweep(std::numeric_limits<qsizetype>::max(), kSliceMs); });
}

MarkdownHighlighter::~MarkdownHighlighter() = default;

void MarkdownHighlighter::setSpellChecker(std::shared_ptr<SpellChecker> checker) {
  spellChecker_ = std::move(checker);
  restyle();
}

void MarkdownHighlighter::setLook(const EditorLook& look) {
  formats_ = makeFormats(look);
  restyle();
}

void MarkdownHighlighter::replaceText(const std::function<void()>& replace) {
  {
    const QScopedValueRollback statesOnly(fenceStatesOnly_, true);
    replace();
  }
  restyle();
}

void MarkdownHighlighter::restyle() {
  // Lines keep their old formats until their turn: nothing flickers.
  ++generation_;
  pending_ = true;
  sweepAt_ = 0;
  sweep(kFirstScreenChars, std::numeric_limits<qint64>::max());
}

void MarkdownHighlighter::sweep(qsizetype maxChars, qint64 maxMs) {
  QElapsedTimer clock;
  clock.start();
  qsizetype chars = 0;
  QTextBlock block = document()->findBlock(sweepAt_);
  while (block.isValid() && chars < maxChars && !clock.hasExpired(maxMs)) {
    highlightNow(block);
    chars += block.length();
    block = block.next();
  }
  pending_ = block.isValid();
  if (pending_) {
    sweepAt_ = block.position();
    sweepTimer_.start();
  } else {
    sweepTimer_.stop();
  }
}

bool MarkdownHighlighter::isCurrent(const QTextBlock& block) const {
  const auto* mark = static_cast<const LineMark*>(block.userData());
  return mark && mark->generation == generation_;
}

void MarkdownHighlighter::markCurrent(QTextBlock block) const {
  if (auto* mark = static_cast<LineMark*>(block.userData())) {
    mark->generation = generation_;
  } else {
    block.setUserData(new LineMark(generation_));
  }
}

void MarkdownHighlighter::highlightNow(const QTextBlock& block) {
  if (isCurrent(block)) return;
  markCurrent(block);
  // The fence states are current for every line; only the formats wait.
  const QTextBlock previous = block.previous();
  const QString text = block.text();
  LineFormats line(text.size());
  styleLine(*formats_, spellChecker_.get(), text,
            fenceLine(previous.isValid() ? fenceOf(previous.userState()) : kNoFence, text), line);
  const QList<QTextLayout::FormatRange> ranges = line.ranges();
  QTextLayout* layout = block.layout();
  if (ranges == layout->formats()) return;
  // Set on the layout rather than through rehighlightBlock, which lays the line out twice
  // to compare its height and repaints the view. A line not laid out yet is on no screen:
  // its change needs no repaint.
  const bool laidOut = layout->lineCount() > 0;
  layout->setFormats(ranges);
  const QSignalBlocker quiet(laidOut ? nullptr : document()->documentLayout());
  document()->markContentsDirty(block.position(), block.length());
}

bool MarkdownHighlighter::inFencedCode(const QTextBlock& block) {
  if (fenceOf(block.userState()) != kNoFence) return true;
  const QTextBlock previous = block.previous();
  return previous.isValid() && fenceOf(previous.userState()) != kNoFence;  // the closing fence
}

qreal MarkdownHighlighter::lineHeight(const QTextBlock& block) {
  const int state = block.userState();
  return state >= 0 && (state & kLargeHeading) ? kLargeHeadingLineHeight : kBodyLineHeight;
}

void MarkdownHighlighter::highlightBlock(const QString& text) {
  const FenceLine fenced = fenceLine(fenceOf(previousBlockState()), text);
  setCurrentBlockState(fenced.stateAfter | (!fenced.inCode && isLargeHeading(text) ? kLargeHeading : 0));
  if (fenceStatesOnly_) return;
  markCurrent(currentBlock());
  LineFormats line(text.size());
  styleLine(*formats_, spellChecker_.get(), text, fenced, line);
  line.forEachRun([this](int start, int length, const QTextCharFormat& format) { setFormat(start, length, format); });
}

}  // namespace kn::ui
