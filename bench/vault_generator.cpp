/*
 * Fills a vault with synthetic notebooks, tags and notes, or reuses the one a former run left in
 * the same directory. ensureBenchVault picks the size and directory, then compares the marker file
 * with the wanted size. On a match it just makes sure the master key is there; otherwise it clears
 * the directory, stores a key, boots the host and lets generate write through the item store.
 * Content comes from one random engine started at a fixed seed, so the order of draws is part of
 * the result.
 */
#include "vault_generator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "bridge/host_bridge.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/master_key_store.h"
#include "core/store/item_store.h"
#include "host/secrets/secret_store.h"

namespace kn::bench {
namespace {

namespace fs = std::filesystem;
// Shared by generate and vocabulary(), which is why both see the same words. The marker records
// just the note count, so a vault already kept is reused even after the seed changes.
constexpr unsigned kSeed = 20240601;

// Database and file secrets both lie under `dir`, so removing that one directory removes the key
// together with the data it belongs to.
host::HostConfig benchConfig(const fs::path& dir) {
  host::HostConfig cfg;
  cfg.dataDir = dir / "data";
  cfg.service = "kn-store-bench";
  cfg.secretBackend = host::SecretBackendChoice::File;
  cfg.secretFileDir = dir / "config" / host::escapeServiceDirName(cfg.service);
  cfg.apiUrl = "http://127.0.0.1:9";
  cfg.preferredLanguages = {"en_US"};
  return cfg;
}

// Words made of Latin or Cyrillic syllables; even ranks Latin, odd ranks Cyrillic.
std::vector<std::string> makeVocabulary(std::mt19937& random) {
  const std::vector<std::string> latin = {"ka", "lo", "mi", "ne", "ro",  "sa",  "te", "vi", "pla", "stre",
                                          "on", "ar", "el", "ub", "gra", "mon", "ti", "de", "qu",  "ba"};
  const std::vector<std::string> cyrillic = {"по", "ра", "ко", "лё", "ни",  "ст", "ва", "ме", "ёж", "при",
                                             "до", "за", "ры", "чу", "гро", "ми", "те", "ла", "съ", "бо"};
  std::vector<std::string> words;
  // The upper bound 19 is the last index of both 20-entry syllable lists; a list that changes
  // length needs this changed too. The loop below adds 1 to the syllable count, so words have 2 to
  // 5 syllables.
  std::uniform_int_distribution<int> syllables(1, 4), pick(0, 19);
  while (static_cast<int>(words.size()) < kVocabulary) {
    const auto& parts = words.size() % 2 ? cyrillic : latin;
    std::string w;
    for (int s = syllables(random) + 1; s > 0; --s) w += parts[static_cast<std::size_t>(pick(random))];
    words.push_back(w);
  }
  return words;
}

// Rank r weighs 1/(r+1)^s and the distribution normalises the sum. With s = 1 the first three
// ranks weigh 1, 0.5 and 0.33, so rank 0 is drawn twice as often as rank 1.
std::discrete_distribution<int> zipf(int n, double s) {
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) w[static_cast<std::size_t>(r)] = 1.0 / std::pow(r + 1, s);
  return std::discrete_distribution<int>(w.begin(), w.end());
}

// The vocabulary must be the first thing drawn from the fresh engine, or it would differ from what
// vocabulary() returns. Adding, dropping or moving any later draw changes the content of what
// follows it.
void generate(core::ItemStore& store, long notes) {
  std::mt19937 random(kSeed);
  const auto words = makeVocabulary(random);
  auto word = zipf(kVocabulary, 1.0);
  auto notebook = zipf(kNotebooks, 1.0);
  auto tag = zipf(kTags, 1.0);
  // The median is 1500 bytes, since exp(log(1500)) = 1500; the 0.9 spreads it into a long tail
  // that is clamped below.
  std::lognormal_distribution<double> bodySize(std::log(1500.0), 0.9);
  std::uniform_real_distribution<double> unit(0, 1);

  store.transact([&](core::StoreTransaction& tx) {
    for (int b = 0; b < kNotebooks; ++b) {
      core::Item book =
          core::newNotebook({.title = "Notebook " + std::to_string(b)}, {.id = itemId("b", b), .now = kT0});
      tx.put(book.id, {book, std::nullopt, core::PendingChange{}});
    }
    for (int t = 0; t < kTags; ++t) {
      core::Item item = core::newTag({.name = "tag" + std::to_string(t)}, {.id = itemId("t", t), .now = kT0});
      tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
    }
  });

  constexpr long kBatch = 2000;
  for (long first = 0; first < notes; first += kBatch) {
    store.transact([&](core::StoreTransaction& tx) {
      for (long i = first; i < std::min(notes, first + kBatch); ++i) {
        // The target counts UTF-8 bytes, so Cyrillic bodies hold about half as many letters. The
        // last word may carry the body slightly past it.
        const std::size_t target = static_cast<std::size_t>(std::clamp(bodySize(random), 200.0, 20000.0));
        std::string body = unit(random) < 0.3 ? "# " + words[static_cast<std::size_t>(word(random))] + "\n" : "";
        int inLine = 0;
        while (body.size() < target) {
          const std::string& w = words[static_cast<std::size_t>(word(random))];
          // One draw decides the style: 2% bold, 1% links, the rest plain.
          double style = unit(random);
          if (style < 0.02)
            body += "**" + w + "**";
          else if (style < 0.03)
            body += "[" + w + "](https://example.com/" + w + ")";
          else
            body += w;
          body += ++inLine % 12 ? " " : "\n";
        }
        // With 10000 notes the step is 2001, so notes 7, 2008, 4009, 6010 and 8011 get the rare
        // word. Below 35 notes the step is at most 7, the remainder never reaches 7 and no note
        // gets it.
        if (i % (notes / 5 + 1) == 7) body += std::string(" ") + kRareWord;
        std::string title;
        // Truncating a value below 4 gives 0 to 3, so titles have 2 to 5 words and notes 0 to 3
        // tag draws.
        for (int k = static_cast<int>(unit(random) * 4) + 2; k > 0; --k)
          title += (title.empty() ? "" : " ") + words[static_cast<std::size_t>(word(random))];
        std::vector<core::ItemId> tags;
        for (int k = static_cast<int>(unit(random) * 4); k > 0; --k) tags.push_back(itemId("t", tag(random)));

        const std::int64_t created = kT0 + i * 60000;
        core::NoteFields fields{.notebookId = unit(random) < 0.1
                                                  ? std::nullopt
                                                  : std::optional<core::ItemId>(itemId("b", notebook(random))),
                                .title = title,
                                .body = body,
                                .tagIds = tags};
        // A single draw serves both tests, so a note is pinned (5%) or trashed (2%) but never
        // both.
        const double flag = unit(random);
        if (flag < 0.05) fields.pinnedAt = created + 1;
        if (flag > 0.98) {
          fields.trashedAt = created + 2;
          fields.trashId = itemId("n", static_cast<int>(i));
        }
        core::Item item = core::newNote(fields, {.id = itemId("n", static_cast<int>(i)), .now = created});
        tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
      }
    });
    if ((first / kBatch) % 10 == 0) std::fprintf(stderr, "generated %ld notes\n", first + kBatch);
  }
}

// The app refuses a vault that holds items without its master key; one made before the
// key was kept gets it now.
void keepMasterKey(const host::HostConfig& config) {
  core::initCrypto();
  host::Host h(config);
  bridge::HostBridge bridge(h.commands());
  core::MasterKeyStore(bridge.secrets()).getMasterKey();
}

}  // namespace

// Unset and empty both give the fallback. Text without a leading number gives 0, not the fallback,
// because strtol reports no digits that way.
long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Just the first letter of `kind` counts, as its hex code: ("b", 7) gives
// 00000062-0000-4000-8000-000000000007. That is 36 characters, which fit the buffer with the
// terminator.
std::string itemId(const char* kind, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", static_cast<unsigned>(kind[0]), n);
  return buf;
}

std::vector<std::string> vocabulary() {
  std::mt19937 random(kSeed);
  return makeVocabulary(random);
}

BenchVault ensureBenchVault(std::string_view defaultName, long defaultNotes) {
  BenchVault vault;
  vault.notes = envNumber("KN_BENCH_NOTES", defaultNotes);
  const char* dirEnv = std::getenv("KN_BENCH_DIR");
  vault.dir = dirEnv && *dirEnv
                  ? fs::path(dirEnv)
                  : fs::temp_directory_path() / (std::string(defaultName) + "-" + std::to_string(vault.notes));
  vault.config = benchConfig(vault.dir);

  // The marker, written last, holds the vault's size: a run cut short or another size
  // generates again.
  const fs::path marker = vault.dir / "generated";
  long kept = -1;
  if (std::ifstream in(marker); in >> kept && kept == vault.notes) {
    keepMasterKey(vault.config);
    return vault;
  }
  // The marker goes away with the old data, so a failure from here on leaves a directory that the
  // next run generates afresh.
  fs::remove_all(vault.dir);
  // This opens and closes its own host before the one below starts on the same configuration, and
  // the key exists before the first item is written.
  keepMasterKey(vault.config);
  host::Host h(vault.config);
  bridge::HostBridge bridge(h.commands());
  bridge.boot();
  auto store = core::ItemStore::open(bridge.driver());
  const auto start = std::chrono::steady_clock::now();
  generate(*store, vault.notes);
  // Moves the write-ahead log into the database file and empties it, so a benchmark does not start
  // with the generator's log still to be read or merged.
  bridge.driver().execute("PRAGMA wal_checkpoint(TRUNCATE)");
  std::ofstream(marker) << vault.notes << "\n";
  std::printf("generated %ld notes in %.1f s\n", vault.notes,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return vault;
}

}  // namespace kn::bench
