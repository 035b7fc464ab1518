/*
 * Builds and reads two conventions of note text: ":/id" links and task-list lines. Links are found
 * by a plain search for the prefix, wherever it stands, fenced code included. Task lines go
 * through one scanner, findTaskLines, which splits the body, tracks fences and matches the prefix.
 * Both taskLines and toggleTaskLine use that scanner, so a line number reported by the first
 * addresses the same line in the second, as long as the body has not changed in between.
 */
#include "core/model/note_body.h"

#include <algorithm>

namespace kn::core {
namespace {

constexpr std::string_view kLinkPrefix = ":/";
constexpr std::size_t kItemIdLength = 36;

// Byte length of the white-space character at `pos` (ECMAScript's \s set), or 0.
std::size_t whiteSpaceAt(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  // Reads past the end yield 0, which equals none of the continuation bytes tested below, so a
  // character cut off at the end of the text counts as no white space.
  const auto byte = [&](std::size_t i) { return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0; };
  switch (byte(0)) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    case 0xC2:  // U+00A0
      return byte(1) == 0xA0 ? 2 : 0;
    case 0xE1:  // U+1680
      return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    case 0xE2: {
      // For example, U+2028 is E2 80 A8 and U+205F is E2 81 9F.
      const unsigned b1 = byte(1), b2 = byte(2);
      // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
    }
    case 0xE3:  // U+3000
      return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    case 0xEF:  // U+FEFF
      return byte(1) == 0xBB && byte(2) == 0xBF ? 3 : 0;
    default:
      return 0;
  }
}

std::size_t skipWhiteSpace(std::string_view s, std::size_t pos) {
  while (std::size_t n = whiteSpaceAt(s, pos)) pos += n;
  return pos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Indentation of any depth is accepted, as is anything after the three marks, such as a language
// name.
bool isFenceLine(std::string_view line) {
  const std::string_view rest = line.substr(skipWhiteSpace(line, 0));
  return rest.starts_with("```") || rest.starts_with("~~~");
}

struct TaskPrefix {
  std::size_t markPos = 0;
  std::size_t end = 0;  // first byte after the prefix
};

// Matches: white space*, a bullet (- * +) or digits followed by . or ), white space+, "[",
// a mark (space, x, X), "]", and at most one white-space character.
std::optional<TaskPrefix> matchTaskPrefix(std::string_view line) {
  // For "- [x] done", the bullet is at 0 and the bracket at 2, so markPos is 3. The prefix ends at
  // 5, then at 6 once the space is taken, which leaves "done".
  std::size_t pos = skipWhiteSpace(line, 0);
  if (pos >= line.size()) return std::nullopt;
  if (line[pos] == '-' || line[pos] == '*' || line[pos] == '+') {
    ++pos;
  } else if (isDigit(line[pos])) {
    while (pos < line.size() && isDigit(line[pos])) ++pos;
    if (pos >= line.size() || (line[pos] != '.' && line[pos] != ')')) return std::nullopt;
    ++pos;
  } else {
    return std::nullopt;
  }
  const std::size_t afterBullet = pos;
  pos = skipWhiteSpace(line, pos);
  // The length test comes before the bracket is read and covers all three characters of "[x]". "-
  // [ ]" just passes, with pos 2 and size 5.
  if (pos == afterBullet || pos + 3 > line.size() || line[pos] != '[') return std::nullopt;
  const char mark = line[pos + 1];
  if ((mark != ' ' && mark != 'x' && mark != 'X') || line[pos + 2] != ']') return std::nullopt;
  TaskPrefix prefix{pos + 1, pos + 3};
  // Adds 0 to 3 bytes, since the one white-space character may be missing or multi-byte. Further
  // spaces stay in the text.
  prefix.end += whiteSpaceAt(line, prefix.end);
  return prefix;
}

// `text` points into the scanned body, so a FoundTask must not outlive it.
struct FoundTask {
  int line = 0;
  std::size_t markOffset = 0;  // in the whole body
  std::string_view text;
};

std::vector<FoundTask> findTaskLines(std::string_view body) {
  std::vector<FoundTask> found;
  bool inFence = false;
  std::size_t start = 0;
  // Runs once more after the last '\n', so a final line without a newline is scanned too. After a
  // trailing '\n', start equals the body size, which substr accepts as an empty line.
  for (int index = 0;; ++index) {
    const std::size_t newline = body.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? body.size() : newline;
    const std::string_view line = body.substr(start, end - start);
    if (isFenceLine(line)) {
      // Opening and closing fences are not told apart, nor are ``` and ~~~. A fence left open
      // hides every task line after it.
      inFence = !inFence;
    } else if (!inFence) {
      if (const auto prefix = matchTaskPrefix(line)) {
        found.push_back({index, start + prefix->markPos, line.substr(prefix->end)});
      }
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return found;
}

}  // namespace

std::string attachmentLink(const Item& resource) {
  std::string label;
  // Both branches give a std::string temporary, which the range-for keeps alive for the whole
  // loop.
  for (char c : resource.filename.empty() ? std::string("file") : resource.filename) {
    if (c == '[' || c == ']' || c == '\\') label.push_back('\\');
    label.push_back(c);
  }
  const bool image = resource.mime.starts_with("image/");
  return (image ? "![" : "[") + label + "](:/" + resource.id + ")";
}

std::vector<ItemId> referencedIds(std::string_view body) {
  std::vector<ItemId> ids;
  for (std::size_t pos = body.find(kLinkPrefix); pos != std::string_view::npos; pos = body.find(kLinkPrefix, pos + 1)) {
    // A match leaves at least the prefix's length in the body, so substr cannot throw. Near the
    // end it merely returns fewer than 36 bytes. What follows the 36th byte is not looked at.
    const std::string_view candidate = body.substr(pos + kLinkPrefix.size(), kItemIdLength);
    if (isItemId(candidate) && std::find(ids.begin(), ids.end(), candidate) == ids.end()) {
      ids.emplace_back(candidate);
    }
  }
  return ids;
}

std::vector<TaskLine> taskLines(std::string_view body) {
  std::vector<TaskLine> lines;
  for (const FoundTask& task : findTaskLines(body)) {
    lines.push_back({task.line, body[task.markOffset] != ' ', std::string(task.text)});
  }
  return lines;
}

std::string toggleTaskLine(std::string_view body, int line, std::optional<bool> value) {
  std::string result(body);
  for (const FoundTask& task : findTaskLines(body)) {
    if (task.line != line) continue;
    // Without a value, 'x' and 'X' both turn into a space. With true, an 'X' is rewritten as 'x'.
    const bool checked = value ? *value : body[task.markOffset] == ' ';
    // One byte replaces one byte, so the offset found in `body` holds in `result` and the rest of
    // the note stays as it was.
    result[task.markOffset] = checked ? 'x' : ' ';
    break;
  }
  return result;
}

}  // namespace kn::core
