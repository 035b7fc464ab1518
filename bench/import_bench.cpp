// Imports of generated Evernote, Markdown-ZIP and Joplin exports into an empty vault,
// end to end (read the file, parse, seal the attachments, one transaction), and the
// Markdown ZIP export of each result. Every import and every export runs in a process of
// its own, so its peak resident memory is its own. Goals: an import of 10,000 notes in at
// most 10 s with a peak of at most 3× the input's unpacked size above what the process
// held before it; the export in at most 5 s. Two small archives that unpack to hundreds
// of megabytes measure the same peak, and one note just within the body bound what the
// longest note an import keeps costs.
// Environment: KN_BENCH_NOTES (default 10000; images, folders and tags scale with it),
// KN_BENCH_CACHE_KIB (overrides the store's page cache, to see how much of the peak is
// the cache holding the import's one transaction), KN_BENCH_CASE (the file name of the
// one case to run, for a profiler).

#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/master_key_store.h"
#include "core/crypto/vault_keys.h"
#include "core/export/markdown_export.h"
#include "core/import/import_pipeline.h"
#include "core/import/import_test_support.h"
#include "core/import/md5.h"
#include "core/import/zip_archive.h"
#include "core/repo/repository.h"
#include "core/store/item_store.h"
#include "core/store/search_query.h"
#include "host/lib/durable_file.h"
#include "host/lib/host.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace {

namespace fs = std::filesystem;
using namespace kn;
using Clock = std::chrono::steady_clock;

constexpr double kImportGoalSeconds = 10;
constexpr double kExportGoalSeconds = 5;
constexpr double kMemoryGoalFactor = 3;

struct Shape {
  int notes;
  int images;   // distinct PNGs, each embedded by two notes
  int folders;  // Markdown folders (top folders with sub-folders) and JEX notebooks
  int tags;
};

Shape shapeFor(int notes) {
  return {notes, std::max(1, notes / 10), std::max(2, notes / 50), std::max(1, notes / 200)};
}

// Note n embeds image (n / 5) % images when n is a multiple of 5: each image twice.
bool embedsImage(int n) { return n % 5 == 0; }
int imageOf(const Shape& s, int n) { return (n / 5) % s.images; }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string mib(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576.0);
  return buf;
}

// ---- generated content ----

class Words {
 public:
  explicit Words(unsigned seed) : random_(seed) {}
  std::string sentence(int words) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ro", "sa", "te", "vi", "pla", "stre",
                                            "по", "ра", "ко", "лё", "ни", "ст", "ва", "ме", "при", "до"};
    std::uniform_int_distribution<int> count(1, 3), pick(0, 19);
    std::string out;
    for (int w = 0; w < words; ++w) {
      if (w) out += ' ';
      for (int k = count(random_) + 1; k > 0; --k) out += syllables[pick(random_)];
    }
    return out;
  }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  std::mt19937 random_;
};

void appendChunk(core::Bytes& out, const char* type, const core::Bytes& data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// A well-formed PNG of 2–6 KB of incompressible data, different for every index.
core::Bytes pngImage(int index) {
  std::mt19937 random(static_cast<unsigned>(index) * 2654435761u);
  core::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  appendChunk(png, "IHDR", {0, 0, 0, 32, 0, 0, 0, 32, 8, 2, 0, 0, 0});
  core::Bytes pixels(2048 + random() % 4096);
  for (auto& b : pixels) b = static_cast<std::uint8_t>(random());
  appendChunk(png, "IDAT", pixels);
  appendChunk(png, "IEND", {});
  return png;
}

std::string base64(const core::Bytes& data) {
  static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t v = data[i] << 16;
    if (i + 1 < data.size()) v |= data[i + 1] << 8;
    if (i + 2 < data.size()) v |= data[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    if (i % 57 == 54) out += '\n';
  }
  return out;
}

core::Bytes bytesOf(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

std::string hex32(const char* kind, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%0*d", kind, 32 - static_cast<int>(std::strlen(kind)), n);
  return buf;
}

core::Bytes makeEnex(const Shape& s) {
  Words words(1);
  std::vector<std::string> hashes;
  std::vector<std::string> resourceXml;
  for (int i = 0; i < s.images; ++i) {
    const core::Bytes png = pngImage(i);
    hashes.push_back(core::md5Hex(png));
    resourceXml.push_back("<resource><data encoding=\"base64\">\n" + base64(png) +
                          "</data><mime>image/png</mime><resource-attributes><file-name>img" + std::to_string(i) +
                          ".png</file-name></resource-attributes></resource>\n");
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE en-export SYSTEM "
      "\"http://xml.evernote.com/pub/evernote-export4.dtd\">\n<en-export export-date=\"20240301T120000Z\">\n";
  for (int n = 0; n < s.notes; ++n) {
    std::string enml = "<en-note><div><b>" + words.sentence(3) + "</b> " + words.sentence(12) + "</div>";
    enml += "<ul><li>" + words.sentence(4) + "</li><li>" + words.sentence(5) + "<ul><li>" + words.sentence(3) +
            "</li></ul></li></ul><ol><li>" + words.sentence(4) + "</li><li>" + words.sentence(4) + "</li></ol>";
    enml +=
        "<div><en-todo checked=\"true\"/>" + words.sentence(3) + "</div><div><en-todo/>" + words.sentence(3) + "</div>";
    enml += "<table><tr><th>" + words.sentence(1) + "</th><th>" + words.sentence(1) + "</th></tr><tr><td>" +
            words.sentence(2) + "</td><td><i>" + words.sentence(2) + "</i></td></tr></table>";
    enml += "<div>" + words.sentence(6) + " <a href=\"https://example.com/page/" + std::to_string(n) + "\">" +
            words.sentence(2) + "</a> " + words.sentence(8) + "<br/>" + words.sentence(10) + "</div>";
    if (embedsImage(n))
      enml +=
          "<div><en-media type=\"image/png\" hash=\"" + hashes[static_cast<std::size_t>(imageOf(s, n))] + "\"/></div>";
    enml += "</en-note>";
    out += "<note><title>" + words.sentence(3) +
           "</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">" + enml + "]]></content>";
    out += "<created>20240101T0" + std::to_string(n % 10) + "0000Z</created><updated>20240201T120000Z</updated>";
    for (int t = 0; t < n % 3; ++t) out += "<tag>tag" + std::to_string((n + t * 7) % s.tags) + "</tag>";
    if (embedsImage(n)) out += resourceXml[static_cast<std::size_t>(imageOf(s, n))];
    out += "</note>\n";
  }
  out += "</en-export>\n";
  return bytesOf(out);
}

std::string markdownBody(Words& words, int n) {
  std::string body = "# " + words.sentence(3) + "\n\n" + words.sentence(14) + " **" + words.sentence(2) + "** and *" +
                     words.sentence(2) + "*.\n\n";
  body += "- " + words.sentence(4) + "\n- " + words.sentence(5) + "\n  - " + words.sentence(3) + "\n- [x] " +
          words.sentence(3) + "\n\n1. " + words.sentence(4) + "\n2. " + words.sentence(4) + "\n\n";
  body += "| " + words.sentence(1) + " | " + words.sentence(1) + " |\n| --- | --- |\n| " + words.sentence(2) + " | " +
          words.sentence(2) + " |\n\n";
  body += words.sentence(6) + " [" + words.sentence(2) + "](https://example.com/page/" + std::to_string(n) + ") " +
          words.sentence(8) + " `code " + std::to_string(n) + "` #topic" + std::to_string(n % 40) + "\n";
  return body;
}

core::Bytes makeMarkdownZip(const Shape& s) {
  Words words(2);
  std::vector<core::ZipFile> files;
  for (int i = 0; i < s.images; ++i) files.push_back({"vault/img/p" + std::to_string(i) + ".png", pngImage(i)});
  // Top folders of 9 sub-folders each: s.folders folders in all.
  const int tops = std::max(1, s.folders / 10);
  auto folderOf = [&](int f) {
    const int top = f % tops;
    const int sub = f / tops;  // 0: the top folder itself
    return "vault/area" + std::to_string(top) + (sub ? "/part" + std::to_string(sub) : "");
  };
  for (int n = 0; n < s.notes; ++n) {
    const std::string folder = folderOf(n % s.folders);
    std::string text = "---\ntitle: \"" + words.sentence(3) + "\"\ntags: [tag" + std::to_string(n % s.tags) + ", tag" +
                       std::to_string((n + 7) % s.tags) + "]\ncreated: 2024-01-0" + std::to_string(1 + n % 9) +
                       "T10:00:00Z\n---\n" + markdownBody(words, n);
    if (embedsImage(n)) {
      const std::string image = "p" + std::to_string(imageOf(s, n)) + ".png";
      const bool nested = folder.find("/part") != std::string::npos;
      text +=
          n % 2 ? "\n![[" + image + "]]\n" : "\n![](" + std::string(nested ? "../../" : "../") + "img/" + image + ")\n";
    }
    files.push_back({folder + "/note " + std::to_string(n) + ".md", bytesOf(text)});
  }
  return core::writeZip(files);
}

// Small archives that unpack to hundreds of megabytes: one note of 190 MB of text, and a
// note with eight attachments of 40 MB of zeros.
core::Bytes makeHugeNoteZip(const Shape&) {
  std::string text = "# Log\n";
  while (text.size() < 190'000'000) text += "the same line of a log that repeats without end\n";
  return core::writeZip({{"vault/Log.md", bytesOf(text)}});
}

// The same note length in Windows-1251, so decoded from a legacy encoding on the way.
core::Bytes makeHugeLegacyNoteZip(const Shape&) {
  std::string line;
  for (const char16_t c : std::u16string_view(u"Маршрут проходит через перевал, ночёвка у озера. Взять палатку.\n"))
    line += c >= u'А' && c <= u'я' ? static_cast<char>(0xC0 + (c - u'А')) : c == u'ё' ? '\xB8' : static_cast<char>(c);
  std::string text;
  while (text.size() < 190'000'000) text += line;
  return core::writeZip({{"vault/Journal.md", bytesOf(text)}});
}

// One note just within maxImportNoteBodyBytes, so parsed and stored as a note: what the
// longest note an import keeps costs.
core::Bytes makeLongestNoteZip(const Shape&) {
  Words words(4);
  std::string text = "# Longest\n";
  for (int n = 0; text.size() < static_cast<std::size_t>(core::maxImportNoteBodyBytes) - 200; ++n)
    text +=
        words.sentence(12) + (n % 10 == 0 ? " [web](https://example.com/" + std::to_string(n) + ") #tag\n\n" : "\n");
  return core::writeZip({{"vault/Longest.md", bytesOf(text)}});
}

core::Bytes makeHugeAttachmentsZip(const Shape&) {
  std::vector<core::ZipFile> files;
  std::string text = "# Zeros\n";
  for (int i = 0; i < 8; ++i) {
    const std::string name = "z" + std::to_string(i) + ".bin";
    files.push_back({"vault/" + name, core::Bytes(40'000'000, 0)});
    text += "[" + name + "](" + name + ")\n";
  }
  files.push_back({"vault/Zeros.md", bytesOf(text)});
  return core::writeZip(files);
}

// The bytes an input holds once unpacked: the entries of a ZIP, else the file itself.
double unpackedSize(const char* kind, const core::Bytes& input) {
  if (std::string_view(kind) != "mdzip") return static_cast<double>(input.size());
  double total = 0;
  core::readZip(input, [&](const core::ZipEntryInfo& entry) {
    total += static_cast<double>(entry.originalSize);
    return false;
  });
  return total;
}

core::Bytes makeJex(const Shape& s) {
  using core::import_test::jexItem;
  Words words(3);
  std::vector<std::pair<std::string, core::Bytes>> entries;
  auto item = [&](const std::string& id, const std::string& title, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> metadata) {
    metadata.insert(metadata.begin(), {"id", id});
    entries.emplace_back(id + ".md", bytesOf(jexItem(title, body, metadata)));
  };
  for (int f = 0; f < s.folders; ++f)
    item(hex32("f", f), words.sentence(2), "",
         {{"parent_id", f < 10 ? "" : hex32("f", f % 10)},
          {"created_time", "2024-01-01T10:00:00.000Z"},
          {"type_", "2"}});
  for (int t = 0; t < s.tags; ++t) item(hex32("a", t), "tag" + std::to_string(t), "", {{"type_", "5"}});
  for (int i = 0; i < s.images; ++i) {
    item(hex32("e", i), "photo " + std::to_string(i), "",
         {{"mime", "image/png"}, {"filename", ""}, {"file_extension", "png"}, {"type_", "4"}});
    entries.emplace_back("resources/" + hex32("e", i) + ".png", pngImage(i));
  }
  for (int n = 0; n < s.notes; ++n) {
    std::string body = words.sentence(14) + "\n\n- " + words.sentence(4) + "\n- " + words.sentence(4) +
                       "\n\n| a | b |\n|---|---|\n| " + words.sentence(2) + " | " + words.sentence(2) + " |\n\n[" +
                       words.sentence(2) + "](:/" + hex32("c", (n + 1) % s.notes) + ") and [web](https://example.com/" +
                       std::to_string(n) + ")";
    if (embedsImage(n)) body += "\n\n![](:/" + hex32("e", imageOf(s, n)) + ")";
    item(hex32("c", n), words.sentence(3), body,
         {{"parent_id", hex32("f", n % s.folders)},
          {"created_time", "2024-01-01T10:00:00.000Z"},
          {"updated_time", "2024-02-01T10:00:00.000Z"},
          {"is_todo", n % 50 == 0 ? "1" : "0"},
          {"todo_completed", "0"},
          {"deleted_time", "0"},
          {"type_", "1"}});
    for (int t = 0; t < n % 3; ++t)
      item(hex32("d", n * 3 + t), "", "",
           {{"note_id", hex32("c", n)}, {"tag_id", hex32("a", (n + t * 7) % s.tags)}, {"type_", "6"}});
  }
  return core::import_test::tarOf(entries);
}

// ---- one process per measurement ----

// The vault's keys as the app keeps them: the master key in the host's secret store, so
// the export's process opens the vault the import's process filled.
struct Vault {
  explicit Vault(const host::HostConfig& config) : host(config) {
    bridge.boot();
    store = core::ItemStore::open(bridge.driver());
    core::initCrypto();
    const core::StoredMasterKey master = core::MasterKeyStore(bridge.secrets()).getMasterKey();
    repo = std::make_unique<core::Repository>(*store, bridge.blobs(), core::deriveVaultKeys(master.mk.span()));
    if (const char* kib = std::getenv("KN_BENCH_CACHE_KIB"); kib && *kib)
      bridge.driver().execute(std::string("PRAGMA cache_size = -") + kib);
  }
  host::Host host;
  bridge::HostBridge bridge{host.commands()};
  std::unique_ptr<core::ItemStore> store;
  std::unique_ptr<core::Repository> repo;
};

// The resident memory now, in bytes.
double rssNow() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The database and its companions.
double vaultBytes(const fs::path& dataDir) {
  double bytes = 0;
  for (const auto& entry : fs::directory_iterator(dataDir))
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("kestrelnote.db"))
      bytes += static_cast<double>(entry.file_size());
  return bytes;
}

// User and system CPU time of this process so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long maxRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `work` in a child process; answers the child's peak resident memory in bytes, or
// -1 when it failed. The child prints its own figures.
long inChild(const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    try {
      work();
    } catch (const std::exception& e) {
      std::printf("  failed: %s\n", e.what());
      status = 1;
    }
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss * 1024;
}

const char* verdict(bool met) { return met ? "ok" : "MISSED"; }

struct Case {
  const char* kind;
  const char* fileName;
  std::function<core::Bytes(const Shape&)> make;
  bool ftsFloor = false;  // a ZIP of one note: also measure the floor of indexing it
};

// The floor of storing one long note: its title and body, folded as the store folds them,
// in one transaction into a bare FTS5 table with the store's tokenizer, in an encrypted
// database of its own with the import's page cache. What an import's peak holds beyond
// this floor is the application's own; the floor itself is SQLite's indexing of one row.
// Answers the peak over what the process held before, or -1.
double ftsFloorPeak(const fs::path& dir, const core::Bytes& zip) {
  const fs::path baselineFile = dir / "floor.baseline";
  const long peak = inChild([&] {
    const std::vector<core::ZipFile> files = core::readZip(zip);
    const std::string body(files.at(0).data.begin(), files.at(0).data.end());
    const std::string title = fs::path(files.at(0).name).stem().string();
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "floor.db").c_str(), &db) != SQLITE_OK) throw std::runtime_error("floor: cannot open");
    auto exec = [&](const std::string& sql) {
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("floor: " + std::string(sqlite3_errmsg(db)));
    };
    exec("PRAGMA key = \"x'" + std::string(64, 'a') + "'\"");
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA cache_size = -8192");
    exec("CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2')");
    const std::string foldedTitle = core::foldSearchText(title);
    const std::string foldedBody = core::foldSearchText(body);
    const long before = maxRssKib() * 1024;
    host::writeFileDurably(baselineFile, bytesOf(std::to_string(before)), ".floor.baseline.part");
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO notes_fts (rowid, title, body) VALUES (1, ?, ?)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, foldedTitle.data(), static_cast<int>(foldedTitle.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, foldedBody.data(), static_cast<int>(foldedBody.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(insert);
    sqlite3_finalize(insert);
    if (rc != SQLITE_DONE) throw std::runtime_error("floor: " + std::string(sqlite3_errmsg(db)));
    exec("COMMIT");
    sqlite3_close(db);
  });
  if (peak < 0) return -1;
  const core::Bytes baselineText = *host::readWholeFile(baselineFile);
  return static_cast<double>(peak) - std::stod(std::string(baselineText.begin(), baselineText.end()));
}

bool runCase(const Case& c, const Shape& shape, const fs::path& root) {
  const fs::path input = root / c.fileName;
  // Generated in a child too, so the parent stays small for the children that measure;
  // the child leaves the unpacked size beside the input.
  const fs::path unpackedFile = input.string() + ".unpacked";
  if (inChild([&] {
        const core::Bytes bytes = c.make(shape);
        host::writeFileDurably(input, bytes, std::string(".") + c.fileName + ".part");
        const std::string unpacked = std::to_string(unpackedSize(c.kind, bytes));
        host::writeFileDurably(unpackedFile, bytesOf(unpacked), std::string(".") + c.fileName + ".unpacked.part");
      }) < 0)
    return false;
  const double inputBytes = static_cast<double>(fs::file_size(input));
  const core::Bytes unpackedText = *host::readWholeFile(unpackedFile);
  const double unpackedBytes = std::stod(std::string(unpackedText.begin(), unpackedText.end()));
  const host::HostConfig config = testing::testHostConfig(root / (std::string(c.fileName) + ".vault"));
  std::printf("%s (%s): %s, unpacked %s\n", c.kind, c.fileName, mib(inputBytes).c_str(), mib(unpackedBytes).c_str());

  const fs::path baselineFile = input.string() + ".baseline";
  const long importPeak = inChild([&] {
    Vault vault(config);
    const long before = maxRssKib() * 1024;
    host::writeFileDurably(baselineFile, bytesOf(std::to_string(before)),
                           std::string(".") + c.fileName + ".baseline.part");
    const double cpuBefore = cpuSeconds();
    Clock::time_point at = Clock::now();
    const Clock::time_point start = at;
    std::vector<double> phases;  // read, parse, store
    std::vector<double> resident;
    const core::ImportOutcome outcome =
        core::runImport({.kind = c.kind,
                         .picked = {{"t", c.fileName, static_cast<std::uint64_t>(inputBytes)}},
                         .read = [&](const std::string&) { return *host::readWholeFile(input); },
                         .repo = vault.repo.get(),
                         .language = i18n::Language::En,
                         .now = {},
                         .yieldToUi = [] {},
                         .progress =
                             [&](std::int64_t done, std::int64_t) {
                               if (done == 0) return;
                               phases.push_back(secondsSince(at));
                               resident.push_back(rssNow());
                               at = Clock::now();
                             }});
    const double seconds = secondsSince(start);
    const double cpu = cpuSeconds() - cpuBefore;
    const core::ImportResult& r = outcome.result;
    std::printf(
        "  import  %6.2f s [%s] (read %.2f, parse %.2f, store %.2f; CPU %.2f); %lld notes, %lld notebooks, "
        "%lld attachments, %lld tags, %zu warnings; memory before %s\n",
        seconds, verdict(seconds <= kImportGoalSeconds), phases.at(0), phases.at(1), phases.at(2), cpu,
        static_cast<long long>(r.notes), static_cast<long long>(r.notebooks), static_cast<long long>(r.resources),
        static_cast<long long>(r.tags), r.warnings.size(), mib(static_cast<double>(before)).c_str());
    std::printf("  resident after read %s, parse %s, store %s; vault %s\n", mib(resident.at(0)).c_str(),
                mib(resident.at(1)).c_str(), mib(resident.at(2)).c_str(), mib(vaultBytes(config.dataDir)).c_str());
    if (!r.warnings.empty()) std::printf("  first warning: %s\n", r.warnings.front().c_str());
  });
  if (importPeak < 0) return false;
  const core::Bytes baselineText = *host::readWholeFile(baselineFile);
  const double importBaseline = std::stod(std::string(baselineText.begin(), baselineText.end()));
  const double factor = static_cast<double>(importPeak) / inputBytes;
  const double unpackedFactor = static_cast<double>(importPeak) / unpackedBytes;
  std::printf("  process peak %s = %.2f x input, %.2f x unpacked\n", mib(static_cast<double>(importPeak)).c_str(),
              factor, unpackedFactor);
  // The process holds its libraries and the open vault before the import starts; that
  // part does not grow with the input, so the goal is on what the import adds.
  const double ownPeak = static_cast<double>(importPeak) - importBaseline;
  const double ownFactor = ownPeak / unpackedBytes;
  std::printf("  import  peak %s over the process's %s = %.2f x unpacked\n", mib(ownPeak).c_str(),
              mib(importBaseline).c_str(), ownFactor);
  // The floor is the unpacked size, unless indexing the one row alone costs more: that
  // part is SQLite's, and no import can go below it.
  double floor = unpackedBytes;
  if (c.ftsFloor) {
    const double indexing = ftsFloorPeak(root, *host::readWholeFile(input));
    if (indexing < 0) return false;
    std::printf("  FTS5 floor: the one row alone into a bare full-text table peaks at %s = %.2f x unpacked\n",
                mib(indexing).c_str(), indexing / unpackedBytes);
    floor = std::max(floor, indexing);
  }
  std::printf("  import  peak against its floor (%s): %.2f x (goal <= %.0f) [%s]\n", mib(floor).c_str(),
              ownPeak / floor, kMemoryGoalFactor, verdict(ownPeak / floor <= kMemoryGoalFactor));

  const long exportPeak = inChild([&] {
    Vault vault(config);
    const Clock::time_point start = Clock::now();
    const core::Bytes zip = core::exportMarkdownZip(*vault.store, *vault.repo).zip;
    const double seconds = secondsSince(start);
    std::printf("  export  %6.2f s [%s]; ZIP %s\n", seconds, verdict(seconds <= kExportGoalSeconds),
                mib(static_cast<double>(zip.size())).c_str());
  });
  if (exportPeak < 0) return false;
  std::printf("  export  peak %s\n", mib(static_cast<double>(exportPeak)).c_str());
  return true;
}

}  // namespace

int main() {
  const char* env = std::getenv("KN_BENCH_NOTES");
  const int notes = env && *env ? std::max(10, std::atoi(env)) : 10000;
  const Shape shape = shapeFor(notes);
  testing::TempDir root;
  const std::vector<Case> cases = {
      {"enex", "bench.enex", makeEnex},
      {"mdzip", "bench-markdown.zip", makeMarkdownZip},
      {"jex", "bench.jex", makeJex},
      {"mdzip", "huge-note.zip", makeHugeNoteZip},
      {"mdzip", "huge-legacy-note.zip", makeHugeLegacyNoteZip},
      {"mdzip", "longest-note.zip", makeLongestNoteZip, true},
      {"mdzip", "huge-attachments.zip", makeHugeAttachmentsZip},
  };
  const char* only = std::getenv("KN_BENCH_CASE");
  bool ok = true;
  for (const Case& c : cases)
    if (!only || !*only || std::string_view(only) == c.fileName) ok = runCase(c, shape, root.path()) && ok;
  return ok ? 0 : 1;
}
