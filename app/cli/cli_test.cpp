// Runs the built kestrelnote-cli as a subprocess over a temporary data directory.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/cli/cli_test_support.h"
#include "host/lib/vault_lock.h"

namespace kn {
namespace {

using cli::test::Cli;
using cli::test::CliRun;
using cli::test::readFile;

// Takes one note with two images through import, list, search, stats and export in turn. Each run
// is a new process, so a later step sees only what the earlier ones left on disk.
TEST_F(Cli, ImportListSearchStatsAndExport) {
  const CliRun imported = run({"--json", "import", "mdzip", writeMdzip().string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const auto result = nlohmann::json::parse(imported.out);
  EXPECT_EQ(result["notes"], 1);
  EXPECT_EQ(result["resources"], 2);
  // Only the prefix is compared, so the rest of the notebook title may vary from run to run.
  EXPECT_TRUE(result["title"].get<std::string>().starts_with("Import from Markdown "));
  EXPECT_EQ(imported.err, "");  // no progress without a terminal

  const CliRun listed = run({"list", "--notebook", "Trips"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The title comes from the front matter, not from the file name Lisbon.md. The match starts
  // after the root notebook, whose title isn't fixed.
  EXPECT_NE(listed.out.find("/ vault / Trips / Lisbon plan\n"), std::string::npos) << listed.out;
  const CliRun missing = run({"list", "--notebook", "Nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "No notebook is named “Nowhere”.\n");

  // The lower-case query finds "Tram 28" in the note's body, so the match ignores case.
  const auto hits = nlohmann::json::parse(run({"--json", "search", "tram"}).out);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["title"], "Lisbon plan");
  const auto stats = nlohmann::json::parse(run({"--json", "stats"}).out);
  EXPECT_EQ(stats["notes"], 1);
  EXPECT_EQ(stats["tags"], 1);
  // The archive's img folder holds no note and adds no notebook to the count.
  EXPECT_EQ(stats["notebooks"], 3);  // the import's root, vault, Trips

  const auto target = dir_.path() / "out.zip";
  const CliRun exported = run({"export", target.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  const std::string zipText = readFile(target);
  // ByteView points into zipText, which must stay alive while the archive is read.
  const auto files =
      core::readZip(core::ByteView(reinterpret_cast<const std::uint8_t*>(zipText.data()), zipText.size()));
  std::map<std::string, std::string> byName;
  for (const auto& f : files) byName.emplace(f.name, std::string(f.data.begin(), f.data.end()));
  // The same bytes that writeMdzip packed as vault/img/map.png come back, so the image survives
  // being stored as a blob and exported again.
  EXPECT_EQ(byName.at("_resources/map.png"), "\x89PNG map");
  bool found = false;
  for (const auto& [name, text] : byName)
    if (name.ends_with("/vault/Trips/Lisbon plan.md")) {
      found = true;
      // The ![[map.png]] embeds have become ordinary Markdown links. The note sits three folders
      // deep (import root, vault, Trips), so three "../" lead back to the top of the archive,
      // where _resources is.
      EXPECT_TRUE(text.ends_with("Tram 28 ![](../../../_resources/map.png) ![](../../../_resources/route.png)"))
          << text;
    }
  EXPECT_TRUE(found);
}

TEST_F(Cli, RefusesToWriteWhileTheVaultIsLockedOrAnAccountStepIsOpen) {
  // Without a vault the stats runs below would fail for that reason, whatever the lock or the
  // marker did.
  bootEmptyVault();
  {
    // The test process itself plays the other program here. The lock goes at the end of this
    // block, so the second refusal can come only from the marker.
    auto lock = host::VaultLock::tryAcquire(config().dataDir);
    ASSERT_TRUE(lock);
    const CliRun refused = run({"import", "mdzip", writeMdzip().string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "The vault is in use by Kestrelnote or another kestrelnote-cli; close it and try again.\n");
    EXPECT_EQ(run({"stats"}).status, 0);  // reading goes on
  }
  {
    // Sets one of the markers that takeWriteLock looks for. The subprocess sees it because both
    // sides use the file secret store that env_ describes, and the block closes this host before
    // the tool starts.
    host::Host host(config());
    host.secrets().set("lw.wipePending.v1", "1");
  }
  env_["LANGUAGE"] = "ru";
  const CliRun refused = run({"import", "mdzip", writeMdzip().string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Изменение учётной записи не завершено; откройте Kestrelnote, чтобы завершить его, и повторите.\n");
  // The count is still 0 after both refusals, so neither import wrote a note before it was
  // stopped.
  EXPECT_EQ(nlohmann::json::parse(run({"--json", "stats"}).out)["notes"], 0);
}

TEST_F(Cli, UsageAndFailuresExitNonZeroWithOneLine) {
  // Status 2 means the command line was not understood, while 1 means that a valid command failed.
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"import", "docx", "a"}).status, 2);
  const CliRun absent = run({"import", "jex", (dir_.path() / "absent.jex").string()});
  EXPECT_EQ(absent.status, 1);
  // Counts line ends instead of comparing the text, so the wording may change but must stay on a
  // single line.
  EXPECT_EQ(std::count(absent.err.begin(), absent.err.end(), '\n'), 1) << absent.err;
  // An existing file of the wrong format must be recognised by its content and answered with
  // advice that names the right import.
  const CliRun wrongKind = run({"import", "jex", writeMdzip().string()});
  EXPECT_EQ(wrongKind.status, 1);
  EXPECT_EQ(wrongKind.err,
            "kestrelnote-cli: “vault.zip”: this is a ZIP archive, but a Joplin export (.jex) is needed. If it contains "
            "Markdown files, use “Markdown (.zip)”.\n");
}

// Holds of blobs not yet committed live in the memory of the process that took them: an
// import killed midway leaves its blobs, which only a process with the write lock collects.
TEST_F(Cli, BlobsOfAKilledImportAreCollectedByTheNextWritingCommand) {
  // A fixed seed gives the same images on each run. Random bytes make the images differ from each
  // other, so 400 images mean 400 separate blobs, and their 12.5 MiB in total gives the test time
  // to catch the import halfway.
  std::mt19937 random(7);
  std::vector<core::ZipFile> files;
  std::string body = "# Photos\n";
  for (int i = 0; i < 400; ++i) {
    core::Bytes data(32 * 1024);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    files.push_back({"vault/img/p" + std::to_string(i) + ".png", std::move(data)});
    // The single note embeds each image, so a completed import would need all 400 blobs.
    body += "![](img/p" + std::to_string(i) + ".png)\n";
  }
  files.push_back({"vault/Photos.md", core::Bytes(body.begin(), body.end())});
  const auto zip = dir_.path() / "photos.zip";
  const core::Bytes bytes = core::writeZip(files);
  // The temporary stream is closed at the end of this statement, so the archive is complete on
  // disk before the importer opens it.
  std::ofstream(zip, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  // Uses start() and not run(), because the test has to act while the tool is still working.
  const pid_t importer = start({"import", "mdzip", zip.string()});
  ASSERT_GT(importer, 0);
  // Polls until at least 20 blobs are on disk. With WNOHANG, waitpid returns 0 while the child
  // still runs; another value means it has ended, and the test then fails instead of looping
  // forever.
  while (blobFiles().size() < 20) {
    ASSERT_EQ(waitpid(importer, nullptr, WNOHANG), 0) << "the import ended before it could be killed";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(importer, SIGKILL);
  // Waits for the killed process to be gone, so the listing that follows can no longer change. Its
  // status is -1 because a signal ended it, and is not checked.
  finish(importer);
  const std::set<std::string> left = blobFiles();
  ASSERT_GE(left.size(), 20u);
  // With all 400 blobs present the import might already have committed, and the blobs would then
  // not be leftovers.
  ASSERT_LT(left.size(), 400u) << "killed after its commit";

  // Readers see no note and leave the blobs alone.
  const CliRun stats = run({"--json", "stats"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(nlohmann::json::parse(stats.out)["notes"], 0);
  EXPECT_EQ(blobFiles(), left);

  // While the app holds the write lock (and maybe blobs of its own), a writer is refused
  // before it collects anything.
  {
    // CliVault takes the lock inside openVault and collects leftovers only afterwards, so a
    // refused writer must leave the set exactly as it was.
    auto appLock = host::VaultLock::tryAcquire(config().dataDir);
    ASSERT_TRUE(appLock);
    EXPECT_EQ(run({"import", "mdzip", writeMdzip().string()}).status, 1);
    EXPECT_EQ(blobFiles(), left);
  }

  // The next writer collects them and keeps the blobs its own import references.
  const CliRun imported = run({"import", "mdzip", writeMdzip().string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const std::set<std::string> after = blobFiles();
  // The two are map.png and route.png. A larger number would mean leftovers survived, a smaller
  // one that the collection also took blobs of the new import.
  EXPECT_EQ(after.size(), 2u);
  for (const std::string& name : after) EXPECT_FALSE(left.count(name)) << name;
}

// A sparse file far over the limit costs no disk; reading it whole would cost a gigabyte.
TEST_F(Cli, AFileOverTheImportLimitIsRefusedWithoutReadingIt) {
  const auto huge = dir_.path() / "huge.md";
  std::ofstream(huge) << "# huge\n";
  std::filesystem::resize_file(huge, 1'073'741'824);
  const CliRun refused = run({"import", "md", huge.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "kestrelnote-cli: “huge.md” is larger than 200 MB. Split the export into smaller parts and import them "
            "one at a time.\n");
  // ru_maxrss is in KiB on Linux, so the bound is 204800 KiB, the import limit itself. Reading the
  // file even up to that limit before refusing would push the peak over it.
  EXPECT_LT(refused.peakKib, 200 * 1024) << "peak memory in KiB";
}

TEST_F(Cli, AnImportThatFindsNoNotesFailsAndCreatesNothing) {
  // The file is well-formed ENEX with an empty root element, so the failure comes from finding no
  // notes and not from a parse error.
  const auto empty = dir_.path() / "empty.enex";
  std::ofstream(empty) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export></en-export>\n";
  const CliRun refused = run({"import", "enex", empty.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kestrelnote-cli: no notes found in empty.enex\n");
  // Stats succeeds, so the failed import did leave a vault behind, but without the notebook that
  // an import normally adds.
  const CliRun stats = run({"--json", "stats"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(nlohmann::json::parse(stats.out)["notebooks"], 0);
}

TEST_F(Cli, RussianImportOutputIsAllRussian) {
  env_["LANGUAGE"] = "ru";
  const auto file = dir_.path() / "notes.enex";
  // The input carries three defects, one for each warning expected below: a resource with no data,
  // an en-media whose hash matches no resource, and a second note cut off before its end. The
  // first note is still imported, so the command exits with 0.
  std::ofstream(file) << "<en-export><note><title>a</title><content><![CDATA[<en-note><div>x<en-media "
                         "hash=\"00\"/></div></en-note>]]></content><resource><mime>image/png</mime></resource>"
                         "</note><note><title>cut</title>";
  const CliRun imported = run({"import", "enex", file.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("• заметка №1: вложение без данных пропущено\n"
                              "• заметка №1: en-media ссылается на отсутствующее вложение\n"
                              "• файл ENEX обрезан: последняя заметка пропущена"),
            std::string::npos)
      << imported.out;
}

// Both answer on stdout in the system language, even when the environment would stop a
// command, and touch no data directory.
TEST_F(Cli, HelpAndVersionAnswerBeforeTheEnvironmentIsChecked) {
  // A secret store value that makes an ordinary command fail; the stats run at the end of the test
  // proves that it does.
  env_["KESTRELNOTE_SECRET_STORE"] = "nowhere";
  struct Case {
    std::string language;
    std::string arg;
    std::string firstLine;
  };
  const Case cases[] = {
      {"en", "--help", "Usage: kestrelnote-cli [--json] COMMAND"},
      {"ru", "--help", "Использование: kestrelnote-cli [--json] КОМАНДА"},
      {"en", "--version", std::string("kestrelnote-cli ") + KN_VERSION},
  };
  for (const Case& c : cases) {
    env_["LANGUAGE"] = c.language;
    const CliRun r = run({c.arg});
    EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
    // Compares the text up to the first line end. If there is none, find returns npos and substr
    // yields the whole output.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine) << c.arg;
    EXPECT_EQ(r.err, "") << c.arg;
  }
  // The spaces on both sides match the option's own row in the help and not a mention inside a
  // sentence.
  EXPECT_NE(run({"--help"}).out.find("  --version "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data"));
  EXPECT_EQ(run({"stats"}).status, 1);
}

// A reader makes no vault, key or secret, not even on a first run.
TEST_F(Cli, ReadersOfAnEmptyDataDirectoryCreateNothing) {
  // The directory exists but is empty, so the refusal must rest on the vault being absent, not on
  // the directory.
  std::filesystem::create_directories(config().dataDir);
  const auto target = dir_.path() / "out.zip";
  const std::vector<std::vector<std::string>> readers = {
      {"stats"}, {"--json", "list"}, {"search", "tram"}, {"export", target.string()}};
  const std::string missing =
      "There is no vault in " + config().dataDir.string() + " yet; open Kestrelnote or import notes first.\n";
  for (const auto& args : readers) {
    SCOPED_TRACE(args.back());
    const CliRun refused = run(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, missing);
    // madeFiles also looks for the secret store's file, which lies outside the data directory, so
    // a stray key would show up here too.
    EXPECT_EQ(madeFiles(), std::vector<std::string>{});
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  env_["LANGUAGE"] = "ru";
  EXPECT_EQ(run({"stats"}).err, "В " + config().dataDir.string() +
                                    " ещё нет хранилища; сначала откройте Kestrelnote или импортируйте "
                                    "заметки.\n");
}

TEST_F(Cli, ReadersOfAnEmptyVaultWithoutMasterKeyStoreNone) {
  // Leaves a database and its key but no master key, a state in which readers work and must not
  // complete the setup.
  bootEmptyVault();
  const auto target = dir_.path() / "out.zip";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats"}, {"list"}, {"search", "tram"}, {"export", target.string()}}) {
    SCOPED_TRACE(args.front());
    const CliRun read = run(args);
    EXPECT_EQ(read.status, 0) << read.err;
    // The check opens its own host with createVault off, so that looking for the key doesn't
    // create anything either.
    EXPECT_FALSE(storedMasterKey());
  }
  const std::string secretsFile = readFile(config().secretFileDir / "secrets.json");
  // Reads the raw file, so the result doesn't depend on the host's own lookup. Finding the
  // database key shows that this is the right file and that the missing name really is missing.
  EXPECT_NE(secretsFile.find("lw.dbKey.v1"), std::string::npos);
  EXPECT_EQ(secretsFile.find("lw.masterKey.v1"), std::string::npos);
  // An empty vault still exports to an archive, unlike a missing vault, where no target file
  // appears.
  EXPECT_TRUE(std::filesystem::exists(target));

  // A writer on the same empty vault makes the key, as a first import always did.
  ASSERT_EQ(run({"import", "mdzip", writeMdzip().string()}).status, 0);
  EXPECT_TRUE(storedMasterKey());
}

// A new key would leave every attachment unreadable, so nothing opens and nothing is made.
TEST_F(Cli, AVaultWithItemsButNoMasterKeyIsRefused) {
  // The import gives the vault items and a master key. Removing only the key then sets this case
  // apart from the empty vault, where a writer may make a new one.
  ASSERT_EQ(run({"import", "mdzip", writeMdzip().string()}).status, 0);
  {
    host::Host host(config());
    host.secrets().remove("lw.masterKey.v1");
  }
  const auto target = dir_.path() / "out.zip";
  // The import is in the list because a writer would otherwise create a key on its way.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats"}, {"export", target.string()}, {"import", "mdzip", writeMdzip().string()}}) {
    SCOPED_TRACE(args.front());
    const CliRun refused = run(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "The vault holds notes, but the key that unlocks its attachments is not in the secret store, and "
              "without it they cannot be opened. Nothing has been changed.\n");
    EXPECT_FALSE(storedMasterKey());
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  env_["LANGUAGE"] = "ru";
  EXPECT_EQ(run({"stats"}).err,
            "В хранилище есть заметки, но ключа, который открывает его вложения, нет в хранилище секретов, а без "
            "него их нельзя открыть. Ничего не изменено.\n");
}

// Readers and writers alike, in the language of the system; the vault stays as it was.
TEST_F(Cli, AVaultWhoseDatabaseKeyIsGoneIsRefusedWithoutChange) {
  ASSERT_EQ(run({"import", "mdzip", writeMdzip().string()}).status, 0);
  {
    host::Host host(config());
    host.secrets().remove(host::kDbKeySecretName);
  }
  // Taken after the host is closed and before the first refused run, so any byte that those runs
  // write to the database file shows up in the last comparison.
  const std::string database = readFile(config().dataDir / "kestrelnote.db");
  struct Row {
    const char* language;
    std::vector<std::string> args;
    const char* err;
  };
  const Row rows[] = {
      {"en", {"stats"}, "The vault’s key is missing from the secret store, so the vault cannot be opened.\n"},
      {"en",
       {"import", "mdzip", writeMdzip().string()},
       "The vault’s key is missing from the secret store, so the vault cannot be opened.\n"},
      {"ru", {"stats"}, "Ключ хранилища не найден в хранилище секретов, открыть хранилище нельзя.\n"},
  };
  // The import row shows that a writer doesn't replace the lost key or start a new database.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    env_["LANGUAGE"] = row.language;
    const CliRun refused = run(row.args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, row.err);
  }
  EXPECT_EQ(readFile(config().dataDir / "kestrelnote.db"), database);
}

// A blob not downloaded yet is normal with sync; one that is here but does not open is a failure.
TEST_F(Cli, ExportTellsAttachmentsNotOnThisDeviceFromOnesThatDoNotOpen) {
  ASSERT_EQ(run({"import", "mdzip", writeMdzip().string()}).status, 0);
  std::vector<std::string> blobs;
  {
    host::Host host(config());
    blobs = host.blobs().list();
    ASSERT_EQ(blobs.size(), 2u);
    // Deletes the blob but not the item that refers to it, which is how an attachment looks before
    // sync has fetched it.
    host.blobs().remove(blobs[0]);
  }
  const auto target = dir_.path() / "out.zip";
  const CliRun partial = run({"export", target.string()});
  // An attachment that is merely absent is reported on stderr, yet the export counts as a success.
  EXPECT_EQ(partial.status, 0);
  EXPECT_EQ(partial.err, "1 attachment is not on this device yet (sync has not downloaded it) and was left out.\n");
  EXPECT_TRUE(std::filesystem::exists(target));

  {
    host::Host host(config());
    auto sealed = *host.blobs().get(blobs[1]);
    // Inverts the last byte and keeps the length, so the blob is present and complete in size but
    // no longer opens.
    sealed.back() ^= 0xFF;
    host.blobs().remove(blobs[1]);  // put keeps an existing blob
    host.blobs().put(blobs[1], sealed);
  }
  // Without this the archive of the first export could be mistaken for the output of the second.
  std::filesystem::remove(target);
  // With --json the counts go to stdout while the sentences for the user stay on stderr, so stdout
  // can be parsed as it is.
  const CliRun damaged = run({"--json", "export", target.string()});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err,
            "1 attachment is not on this device yet (sync has not downloaded it) and was left out.\n"
            "1 attachment is on this device but could not be opened, and was left out.\n");
  const auto answer = nlohmann::json::parse(damaged.out);
  EXPECT_EQ(answer["attachmentsNotOnDevice"], 1);
  EXPECT_EQ(answer["attachmentsUnreadable"], 1);
  EXPECT_EQ(answer["notes"], 1);
  const std::string zipText = readFile(target);  // still written, with the note
  const auto files =
      core::readZip(core::ByteView(reinterpret_cast<const std::uint8_t*>(zipText.data()), zipText.size()));
  // Both attachments are left out, one absent and one damaged, so the note is the only entry.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].name.ends_with("Lisbon plan.md"));

  env_["LANGUAGE"] = "ru";
  EXPECT_EQ(run({"export", target.string()}).err,
            "1 вложение ещё не загружено на это устройство синхронизацией и не вошло в архив.\n"
            "1 вложение есть на этом устройстве, но не открылось и не вошло в архив.\n");
}

}  // namespace
}  // namespace kn
