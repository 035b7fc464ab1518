/*
 * Guesses a file's format from its leading bytes and, when the guess does not suit the chosen
 * import, builds the sentence that says so. Signatures come first (ZIP, gzip, the tar marker),
 * then XML openers, and last a scan for control bytes that splits text from binary. The message
 * builder finds the import in one table and the sniffed kind in another, so the strings sniffKind
 * returns double as keys.
 */
#include "core/import/file_kind.h"

#include <algorithm>

#include "core/import/ascii.h"

namespace kn::core {

namespace {

// Bounds the XML and control-byte checks whatever the file's size; a tag that starts past the
// window, or is cut by its end, is not found.
constexpr std::size_t kSniffWindow = 4096;

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (startsWithIgnoringCase(text.substr(i), needle)) return true;
  }
  return false;
}

struct KindText {
  std::string_view kind;
  std::string_view en;
  std::string_view ru;
  std::string_view enHint;
  std::string_view ruHint;
};

// Needs a row for each string sniffKind can return, because the lookup is dereferenced without a
// test for the end. A hint brings its own leading space, as it is appended straight after the full
// stop.
constexpr KindText kDetected[] = {
    {"tar", "a JEX archive (Joplin)", "архив JEX (Joplin)", " Use “Joplin (.jex)”.", " Используйте «Joplin (.jex)»."},
    {"zip", "a ZIP archive", "ZIP-архив", " If it contains Markdown files, use “Markdown (.zip)”.",
     " Если внутри Markdown-файлы, используйте «Markdown (.zip)»."},
    {"gzip", "a compressed gzip file", "сжатый gzip-файл", "", ""},
    {"enex", "an Evernote export (.enex)", "экспорт Evernote (.enex)", " Use “Evernote (.enex)”.",
     " Используйте «Evernote (.enex)»."},
    {"xml", "an XML file", "XML-файл", "", ""},
    {"text", "a text file", "текстовый файл", "", ""},
    {"unknown", "a binary file of unknown format", "двоичный файл неизвестного формата", "", ""},
};

struct WantedText {
  std::string_view importKind;
  std::string_view fits;  // the sniffed kind that fits
  std::string_view en;
  std::string_view ru;
};

// The Russian phrases must be masculine to agree with the fixed "нужен" in the sentence.
constexpr WantedText kWanted[] = {
    {"jex", "tar", "a Joplin export (.jex)", "экспорт Joplin (.jex)"},
    {"mdzip", "zip", "a ZIP archive with Markdown", "ZIP-архив с Markdown"},
    {"enex", "enex", "an Evernote export (.enex)", "экспорт Evernote (.enex)"},
};

}  // namespace

std::string sniffKind(ByteView bytes) {
  // 03 marks a local file header and 05 the end record that an empty archive starts with; "PK is a
  // name" has a space there and goes on to the text checks.
  if (bytes.size() >= 4 && bytes[0] == 0x50 && bytes[1] == 0x4B && (bytes[2] == 0x03 || bytes[2] == 0x05)) {
    return "zip";
  }
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return "gzip";
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The marker fills bytes 257 to 261, hence the minimum of 262, which also keeps substr from
  // throwing on a short file.
  if (bytes.size() >= 262 && all.substr(257, 5) == "ustar") return "tar";
  const std::string_view window = all.substr(0, kSniffWindow);
  std::string_view head = window;
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  // One character per byte, so the no-break space is the single byte A0.
  while (!head.empty() &&
         (isXmlSpace(head.front()) || head.front() == '\f' || head.front() == '\v' || head.front() == '\xA0')) {
    head.remove_prefix(1);
  }
  if (startsWithIgnoringCase(head, "<?xml") || startsWithIgnoringCase(head, "<!DOCTYPE") ||
      startsWithIgnoringCase(head, "<en-export")) {
    // The whole window is searched because a declaration and a DOCTYPE may precede the root
    // element. "<!DOCTYPE en-export" alone does not match, having no "<" right before the name.
    return containsIgnoringCase(window, "<en-export") ? "enex" : "xml";
  }
  // Codes 9 to 13 are tab, line breaks and form feeds, and bytes from 128 up pass as letters of
  // some encoding. An empty file has no offending byte and so counts as text.
  const bool binary = std::any_of(window.begin(), window.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 9 || (c >= 14 && c <= 31);
  });
  return binary ? "unknown" : "text";
}

std::optional<std::string> kindMismatchMessage(std::string_view importKind, ByteView bytes, std::string_view fileName,
                                               std::string_view language) {
  const auto wanted = std::find_if(std::begin(kWanted), std::end(kWanted),
                                   [&](const WantedText& w) { return w.importKind == importKind; });
  if (wanted == std::end(kWanted)) return std::nullopt;  // "md": loose files are not checked
  const std::string kind = sniffKind(bytes);
  if (kind == wanted->fits) return std::nullopt;
  const auto detected =
      std::find_if(std::begin(kDetected), std::end(kDetected), [&](const KindText& k) { return k.kind == kind; });
  const bool english = language == "en";
  std::string message;
  if (english) {
    message = fileName.empty() ? "The file" : "“" + std::string(fileName) + "”";
    message += ": this is " + std::string(detected->en) + ", but " + std::string(wanted->en) + " is needed.";
    message += detected->enHint;
  } else {
    message = fileName.empty() ? "Файл" : "«" + std::string(fileName) + "»";
    message += ": это " + std::string(detected->ru) + ", а нужен " + std::string(wanted->ru) + ".";
    message += detected->ruHint;
  }
  return message;
}

}  // namespace kn::core
