/*
 * Runs the file endpoints of a live server over HTTP and checks statuses, error bodies, revisions
 * and listings. Each test starts with a fresh access token, and the helpers turn a path and a mode
 * into a request and give back its answer. Two values tie the requests together: the revision from
 * one upload goes into the next update or delete, and the cursor from one page goes into the next
 * call, so the order of calls within a test matters. Calls made on the server object itself change
 * or read files without a request, as a second client would.
 */
#include <string>
#include <vector>

#include "testing/dropbox_server/dropbox_test_client.h"

namespace kn::testing {
namespace {

using nlohmann::json;

// Adds a token and short request builders to the server fixture. The builders send valid requests;
// tests that need a malformed or unusual one call upload, rpc or post themselves.
class DropboxFilesTest : public DropboxServerTest {
 protected:
  // The base set-up has to run first, because the token is issued by the server object it leaves
  // ready.
  void SetUp() override {
    DropboxServerTest::SetUp();
    token = server->issueTokens().accessToken;
  }

  static json addMode() { return {{".tag", "add"}}; }
  // The revision names the content the writer believes is current. Upload compares it with the
  // stored one, so a test passes an older revision here to act as a client that has fallen behind.
  static json updateMode(const std::string& rev) { return {{".tag", "update"}, {"update", rev}}; }

  // The upload the sync target sends: no autorename, muted, strict_conflict unless asked.
  DropboxAnswer put(const std::string& path, const std::string& bytes, const json& mode, bool strict = false) {
    const json arg = {
        {"path", path}, {"mode", mode}, {"autorename", false}, {"mute", true}, {"strict_conflict", strict}};
    // dump() leaves letters above U+007F as raw UTF-8, which the server refuses in this argument
    // with a 400, so paths given to put must be ASCII. The get helper escapes them instead.
    return upload(arg.dump(), bytes, token);
  }
  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. After a
  // refusal with a JSON body the test therefore goes on with an empty revision, and the failure
  // printed here is the one to read first.
  std::string revOf(const DropboxAnswer& answer) {
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body.value("rev", "");
  }
  // Written as the target writes it: every character above U+007F as a \u escape.
  DropboxAnswer get(const std::string& path) { return download(json{{"path", path}}.dump(-1, ' ', true), token); }
  // The limit also governs later pages, since the cursor carries it along; a test that wants small
  // pages sets it here and not in more().
  DropboxAnswer list(const std::string& path, int limit = 200) {
    return rpc("files/list_folder",
               {{"path", path}, {"recursive", false}, {"include_deleted", false}, {"limit", limit}}, token);
  }
  DropboxAnswer more(const std::string& cursor) {
    return rpc("files/list_folder/continue", {{"cursor", cursor}}, token);
  }

  // The names of every page from `cursor` on, until the listing has no more.
  std::vector<std::string> allChanges(std::string cursor) {
    std::vector<std::string> names;
    // Ten pages is far above what these tests produce. The bound makes a server that keeps
    // answering has_more end in a failed comparison and not in an endless loop.
    for (int page = 0; page < 10; ++page) {
      const DropboxAnswer answer = more(cursor);
      EXPECT_EQ(answer.status, 200) << answer.raw;
      for (const std::string& name : namesIn(answer)) names.push_back(name);
      // Each page brings its own cursor. Asking again with the old one would repeat the same
      // entries.
      cursor = answer.body.value("cursor", "");
      if (!answer.body.value("has_more", false)) break;
    }
    return names;
  }

  // Gives an empty string when a JSON object has no summary, so a prefix check on a successful
  // answer fails plainly. A plain-text answer leaves the body null, and value() throws on that.
  static std::string summaryOf(const DropboxAnswer& answer) { return answer.body.value("error_summary", ""); }
  // Searching backwards from position 0 can match only at the start, so the text is not scanned
  // further. The tests compare prefixes because the server may add more after the last slash or
  // dot.
  static bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

  // Joins tag and name, as in "file a" or "deleted a", and keeps the server's order, so one
  // comparison checks kind, name and sequence. The answer must be a successful listing, as a
  // constant json has no defined result for a missing key.
  static std::vector<std::string> namesIn(const DropboxAnswer& answer) {
    std::vector<std::string> names;
    for (const json& entry : answer.body["entries"])
      names.push_back(entry[".tag"].get<std::string>() + " " + entry["name"].get<std::string>());
    return names;
  }

  // Stays in use after startServer() replaces the server, so tests that restart it rely on tokens
  // outliving the restart.
  std::string token;
};

TEST_F(DropboxFilesTest, UploadModesFollowRevisions) {
  const std::string first = revOf(put("/items/a", "one", addMode()));
  // Other tests use 0123456789ab as an unknown revision; it has this same length, so it is looked
  // up and not turned away for its form.
  EXPECT_EQ(first.size(), 12u);

  const std::string second = revOf(put("/items/a", "two", updateMode(first)));
  EXPECT_NE(second, first);

  struct Case {
    const char* name;
    std::string bytes;
    json mode;
    bool strict;
    int status;
    std::string rev;  // for 200
  };
  // Every case starts from content "two" at the second revision and has to leave it so: a conflict
  // writes nothing, and an unchanged upload answers the existing revision. Take bytes "two" sent
  // with the first revision: the revision is stale, but the content already matches, so the answer
  // is 200 with the second revision. With strict_conflict the same request gets 409.
  const std::vector<Case> cases = {
      {"add over another content", "three", addMode(), false, 409, ""},
      {"add of the same content", "two", addMode(), false, 200, second},
      {"update with a stale rev", "three", updateMode(first), false, 409, ""},
      {"stale rev, same content", "two", updateMode(first), false, 200, second},
      {"stale rev, same content, strict", "two", updateMode(first), true, 409, ""},
      {"current rev, same content", "two", updateMode(second), false, 200, second},
  };
  for (const Case& c : cases) {
    const DropboxAnswer answer = put("/items/a", c.bytes, c.mode, c.strict);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.raw;
    if (c.status == 200) {
      EXPECT_EQ(answer.body.value("rev", ""), c.rev) << c.name;
    }
    if (c.status == 409) {
      // The summary and the structured error must tell the same story, since a client may read
      // either one.
      EXPECT_TRUE(startsWith(summaryOf(answer), "path/conflict/file/.")) << c.name << ": " << answer.raw;
      EXPECT_EQ(answer.body["error"]["reason"]["conflict"][".tag"], "file") << c.name;
      EXPECT_EQ(answer.header("Content-Type"), "application/json") << c.name;
    }
  }
  // Shows that none of the refused uploads stored "three".
  EXPECT_EQ(server->fileContent("/items/a"), "two");
}

TEST_F(DropboxFilesTest, DownloadCarriesItsRevisionInTheResultHeader) {
  const std::string first = revOf(put("/items/a", "one", addMode()));
  // The explicit length keeps the zero byte. Built from the literal alone, the string would end
  // after "t", and the size of 3 expected below would not test binary content.
  const std::string second = revOf(put("/items/a", std::string("t\0o", 3), updateMode(first)));

  const DropboxAnswer current = get("/items/a");
  EXPECT_EQ(current.status, 200);
  EXPECT_EQ(current.raw, std::string("t\0o", 3));
  EXPECT_EQ(current.result()["rev"], second);
  EXPECT_EQ(current.result()["size"], 3);
  EXPECT_EQ(current.result()["path_lower"], "/items/a");

  // An overwritten revision stays readable by its identifier, with its own bytes and metadata, not
  // those of the current file.
  const DropboxAnswer old = get("rev:" + first);
  EXPECT_EQ(old.raw, "one");
  EXPECT_EQ(old.result()["rev"], first);

  const DropboxAnswer missing = get("/items/b");
  EXPECT_EQ(missing.status, 409);
  EXPECT_TRUE(startsWith(summaryOf(missing), "path/not_found/.")) << missing.raw;
  EXPECT_EQ(missing.body["error"], (json{{".tag", "path"}, {"path", {{".tag", "not_found"}}}}));
  EXPECT_TRUE(startsWith(summaryOf(get("rev:0123456789ab")), "path/not_found/"));
  // The folder exists because a file was uploaded below it, so the answer is not_file and not
  // not_found.
  EXPECT_TRUE(startsWith(summaryOf(get("/items")), "path/not_file/"));
}

TEST_F(DropboxFilesTest, NonAsciiNamesKeepTheirLettersAndFoldTheirCase) {
  // "/Items/Привет-😀" with every character above U+007F as \u escapes, the emoji as a
  // surrogate pair.
  const std::string arg = R"({"path":"/Items/\u041f\u0440\u0438\u0432\u0435\u0442-\ud83d\ude00","mode":"add"})";
  // Sent through upload directly because put would not escape the letters. The mode is the plain
  // string "add" here, a short form the server takes as well as the tagged object.
  const DropboxAnswer stored = upload(arg, "x", token);
  ASSERT_EQ(stored.status, 200) << stored.raw;
  EXPECT_EQ(stored.body["path_display"], "/Items/Привет-😀");
  // Case folding must reach beyond ASCII: the Cyrillic capital becomes small, while the emoji,
  // which has no case, stays as it is.
  EXPECT_EQ(stored.body["path_lower"], "/items/привет-😀");

  // The path is written in capitals throughout, so it finds the file only if lookups use the
  // folded form.
  const DropboxAnswer fetched = get("/ITEMS/ПРИВЕТ-😀");
  EXPECT_EQ(fetched.raw, "x");
  const std::string header = fetched.header("Dropbox-API-Result");
  // The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative there,
  // count as below 0x80 and let raw text pass.
  EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << header;
  EXPECT_EQ(fetched.result()["name"], "Привет-😀");
}

TEST_F(DropboxFilesTest, DeletedFileIsRememberedAndANonStrictUpdateWritesItAgain) {
  const std::string first = revOf(put("/items/a", "one", addMode()));
  server->deleteFile("/items/a");
  EXPECT_TRUE(startsWith(summaryOf(get("/items/a")), "path/not_found/"));

  const DropboxAnswer metadata = rpc("files/get_metadata", {{"path", "/items/a"}, {"include_deleted", true}}, token);
  EXPECT_EQ(metadata.body[".tag"], "deleted") << metadata.raw;
  EXPECT_TRUE(startsWith(summaryOf(rpc("files/get_metadata", {{"path", "/items/a"}}, token)), "path/not_found/"));

  // The strict attempt comes first, while the file is still deleted. After the non-strict update
  // below, the path would hold a live file and the case would no longer be tested.
  EXPECT_EQ(put("/items/a", "two", updateMode(first), true).status, 409);
  const std::string again = revOf(put("/items/a", "two", updateMode(first)));
  EXPECT_NE(again, first);
  EXPECT_EQ(get("/items/a").raw, "two");
  // The revision is a real one but belongs to another path. A path that never held a file has no
  // deletion to build on, so even a non-strict update conflicts.
  EXPECT_EQ(put("/items/never", "x", updateMode(first)).status, 409);
}

TEST_F(DropboxFilesTest, MetadataOfFilesAndFolders) {
  const std::string rev = revOf(put("/items/a", "one", addMode()));
  const DropboxAnswer file = rpc("files/get_metadata", {{"path", "/items/a"}}, token);
  EXPECT_EQ(file.body[".tag"], "file");
  EXPECT_EQ(file.body["rev"], rev);
  // An exact time can be expected because the server reads the time from a clock handed to it.
  EXPECT_EQ(file.body["server_modified"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(rpc("files/get_metadata", {{"path", "/items"}}, token).body[".tag"], "folder");
  EXPECT_EQ(rpc("files/get_metadata", {{"path", "rev:" + rev}}, token).body["rev"], rev);
  // The path field also takes a revision or a file id, and all three forms must lead to the same
  // file.
  EXPECT_EQ(rpc("files/get_metadata", {{"path", file.body["id"]}}, token).body["rev"], rev);
}

TEST_F(DropboxFilesTest, ListingPagesAndThenReportsChangesAndDeletions) {
  // Nothing has been uploaded yet, and folders appear only with their first file, so the folder is
  // missing and not merely empty.
  const DropboxAnswer absent = list("/items");
  EXPECT_EQ(absent.status, 409);
  EXPECT_TRUE(startsWith(summaryOf(absent), "path/not_found/"));

  for (const char* name : {"a", "b", "c"}) put(std::string("/items/") + name, name, addMode());
  // A file in another folder, there to show that its changes stay out of the listing of /items.
  put("/blobs/x", "x", addMode());
  const DropboxAnswer page1 = list("/items", 2);
  EXPECT_EQ(namesIn(page1), (std::vector<std::string>{"file a", "file b"}));
  EXPECT_TRUE(page1.body["has_more"].get<bool>());
  const DropboxAnswer page2 = more(page1.body["cursor"]);
  EXPECT_EQ(namesIn(page2), (std::vector<std::string>{"file c"}));
  EXPECT_FALSE(page2.body["has_more"].get<bool>());
  // A cursor that has seen everything answers an empty page and no error, so a client can keep
  // polling with it.
  EXPECT_TRUE(namesIn(more(page2.body["cursor"])).empty());

  server->deleteFile("/items/a");
  put("/items/b", "b2", updateMode(get("/items/b").result()["rev"]));
  put("/items/d", "d", addMode());
  put("/blobs/y", "y", addMode());
  const DropboxAnswer changes = more(page2.body["cursor"]);
  // Four changes were made, but y lies in another folder and the limit of 2 holds d back for the
  // next page. The deletion is reported although the listing was opened with include_deleted
  // false.
  EXPECT_EQ(namesIn(changes), (std::vector<std::string>{"deleted a", "file b"}));
  EXPECT_EQ(changes.body["entries"][1]["size"], 2);
  EXPECT_TRUE(changes.body["has_more"].get<bool>()) << "a cursor keeps the limit of its listing";
  EXPECT_EQ(allChanges(changes.body["cursor"]), (std::vector<std::string>{"file d"}));

  // The listing is not recursive, so only the two folders show, and items comes before blobs
  // because the order is not by name.
  EXPECT_EQ(namesIn(list("")), (std::vector<std::string>{"folder items", "folder blobs"}));
}

TEST_F(DropboxFilesTest, FreshListingLeavesOutDeletedFilesUnlessAsked) {
  put("/items/a", "a", addMode());
  put("/items/b", "b", addMode());
  server->deleteFile("/items/a");
  EXPECT_EQ(namesIn(list("/items")), (std::vector<std::string>{"file b"}));
  const DropboxAnswer withDeleted = rpc("files/list_folder", {{"path", "/items"}, {"include_deleted", true}}, token);
  // The deletion took a later sequence number than the upload of b, so a now comes last although
  // it was written first.
  EXPECT_EQ(namesIn(withDeleted), (std::vector<std::string>{"file b", "deleted a"}));
}

TEST_F(DropboxFilesTest, DeletionDuringAPagedListingIsReported) {
  put("/items/a", "a", addMode());
  put("/items/b", "b", addMode());
  const DropboxAnswer page1 = list("/items", 1);
  server->deleteFile("/items/a");
  // The first page already told the client about a, so dropping it silently would leave a stale
  // entry there. The deletion follows b because it happened later.
  EXPECT_EQ(allChanges(page1.body["cursor"]), (std::vector<std::string>{"file b", "deleted a"}));
}

TEST_F(DropboxFilesTest, CursorsSurviveARestartAndAResetEndsThem) {
  put("/items/a", "a", addMode());
  const std::string cursor = list("/items").body["cursor"];
  // Replaces the running server while the database stays, so the old cursor must still mean the
  // same place in the sequence.
  startServer();
  put("/items/b", "b", addMode());
  EXPECT_EQ(namesIn(more(cursor)), (std::vector<std::string>{"file b"}));

  server->resetCursors();
  const DropboxAnswer reset = more(cursor);
  EXPECT_EQ(reset.status, 409);
  EXPECT_TRUE(startsWith(summaryOf(reset), "reset/.")) << reset.raw;
  EXPECT_EQ(reset.body["error"][".tag"], "reset");
  // A reset ends only the cursors issued before it; a new listing gives one that works and is
  // already up to date.
  EXPECT_EQ(namesIn(more(list("/items").body["cursor"])).size(), 0u);
}

TEST_F(DropboxFilesTest, AutorenameWritesBesideTheConflict) {
  put("/items/note.txt", "one", addMode());
  // Built by hand because put always sends autorename as false.
  const json arg = {{"path", "/items/note.txt"}, {"mode", "add"}, {"autorename", true}};
  const DropboxAnswer renamed = upload(arg.dump(), "two", token);
  // The number goes before the extension: note.txt becomes note (1).txt, and the upload succeeds
  // where it would otherwise conflict.
  EXPECT_EQ(renamed.body["path_display"], "/items/note (1).txt") << renamed.raw;
  EXPECT_EQ(server->fileContent("/items/note.txt"), "one");
}

TEST_F(DropboxFilesTest, DeleteEndpointAndParentRev) {
  const std::string rev = revOf(put("/items/a", "a", addMode()));
  const DropboxAnswer stale = rpc("files/delete_v2", {{"path", "/items/a"}, {"parent_rev", "0123456789ab"}}, token);
  EXPECT_TRUE(startsWith(summaryOf(stale), "path_write/conflict/file/")) << stale.raw;
  // This also shows that the refused delete above left the file in place, since the same file is
  // still there to be deleted at its revision.
  const DropboxAnswer deleted = rpc("files/delete_v2", {{"path", "/items/a"}, {"parent_rev", rev}}, token);
  EXPECT_EQ(deleted.body["metadata"]["rev"], rev) << deleted.raw;
  // A missing file is reported under path_lookup, while the revision mismatch came under
  // path_write. A second delete is thus an error and not a silent success.
  EXPECT_TRUE(startsWith(summaryOf(rpc("files/delete_v2", {{"path", "/items/a"}}, token)), "path_lookup/not_found/"));
  EXPECT_EQ(server->fileContent("/items/a"), std::nullopt);
}

// Requests Dropbox refuses as malformed, each answered with a plain-text 400 or the
// endpoint's 409, and nothing stored.
TEST_F(DropboxFilesTest, RefusalsTable) {
  put("/items/a", "a", addMode());
  // A genuine cursor, so that the case which puts a prefix before it can fail only because of the
  // prefix.
  const std::string cursor = list("/items").body["cursor"];
  const int api = server->apiPort();
  const int content = server->contentPort();
  const auto auth = "Bearer " + token;
  struct Case {
    const char* name;
    int port;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
    const char* summary;  // prefix of a 409's error_summary
  };
  const std::string goodArg = R"({"path":"/items/a"})";
  // A path fails in two ways. One that does not start with a slash, such as items/a, breaks the
  // argument's form and gets a plain 400; /items//a has the right start but an empty part, and
  // gets the endpoint's own 409. No case stores anything, so their order does not matter. The
  // uploads aim at /items/n or below /items/a, which the checks after the loop rely on.
  const std::vector<Case> cases = {
      {"download with a form type",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", goodArg}, {"Content-Type", "application/x-www-form-urlencoded"}},
       "",
       400,
       ""},
      {"download with a bytes type",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", goodArg}, {"Content-Type", "application/octet-stream"}},
       "",
       400,
       ""},
      {"download without an argument", content, "/2/files/download", {{"Authorization", auth}}, "", 400, ""},
      {"raw UTF-8 in the argument",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", R"({"path":"/items/Привет"})"}},
       "",
       400,
       ""},
      {"argument not JSON",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", "{path:/items/a}"}},
       "",
       400,
       ""},
      {"unknown field",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", R"({"path":"/items/a","extra":1})"}},
       "",
       400,
       ""},
      {"path of the wrong type",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", R"({"path":7})"}},
       "",
       400,
       ""},
      {"relative path",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", R"({"path":"items/a"})"}},
       "",
       400,
       ""},
      {"malformed path",
       content,
       "/2/files/download",
       {{"Authorization", auth}, {"Dropbox-API-Arg", R"({"path":"/items//a"})"}},
       "",
       409,
       "path/malformed_path/"},
      {"upload as JSON",
       content,
       "/2/files/upload",
       {{"Authorization", auth}, {"Dropbox-API-Arg", R"({"path":"/items/n"})"}, {"Content-Type", "application/json"}},
       "x",
       400,
       ""},
      {"upload with a bad update rev",
       content,
       "/2/files/upload",
       {{"Authorization", auth},
        {"Dropbox-API-Arg", R"({"path":"/items/n","mode":{".tag":"update","update":"xyz"}})"},
        {"Content-Type", "application/octet-stream"}},
       "x",
       400,
       ""},
      {"upload with a string update mode",
       content,
       "/2/files/upload",
       {{"Authorization", auth},
        {"Dropbox-API-Arg", R"({"path":"/items/n","mode":"update"})"},
        {"Content-Type", "application/octet-stream"}},
       "x",
       400,
       ""},
      {"upload to a folder path with a trailing slash",
       content,
       "/2/files/upload",
       {{"Authorization", auth},
        {"Dropbox-API-Arg", R"({"path":"/items/n/"})"},
        {"Content-Type", "application/octet-stream"}},
       "x",
       409,
       "path/malformed_path/"},
      {"upload below a file",
       content,
       "/2/files/upload",
       {{"Authorization", auth},
        {"Dropbox-API-Arg", R"({"path":"/items/a/n"})"},
        {"Content-Type", "application/octet-stream"}},
       "x",
       409,
       "path/conflict/file_ancestor/"},
      {"upload sent to the API host",
       api,
       "/2/files/upload",
       {{"Authorization", auth},
        {"Dropbox-API-Arg", R"({"path":"/items/n"})"},
        {"Content-Type", "application/octet-stream"}},
       "x",
       400,
       ""},
      {"rpc sent to the content host",
       content,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"path":"/items"})",
       400,
       ""},
      {"rpc as a form",
       api,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/x-www-form-urlencoded"}},
       R"({"path":"/items"})",
       400,
       ""},
      {"rpc body not JSON",
       api,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       "{",
       400,
       ""},
      {"root written as a slash",
       api,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"path":"/"})",
       400,
       ""},
      {"limit of zero",
       api,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"path":"/items","limit":0})",
       400,
       ""},
      {"limit above 2000",
       api,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"path":"/items","limit":2001})",
       400,
       ""},
      {"listing a file",
       api,
       "/2/files/list_folder",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"path":"/items/a"})",
       409,
       "path/not_folder/"},
      {"cursor still in the client's wrapping",
       api,
       "/2/files/list_folder/continue",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       json{{"cursor", "dbx1:" + cursor}}.dump(),
       400,
       ""},
      {"cursor made up",
       api,
       "/2/files/list_folder/continue",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"cursor":"AAKbm9wZQ"})",
       400,
       ""},
      {"get_metadata of the root",
       api,
       "/2/files/get_metadata",
       {{"Authorization", auth}, {"Content-Type", "application/json"}},
       R"({"path":""})",
       400,
       ""},
  };
  for (const Case& c : cases) {
    const DropboxAnswer answer = post(c.port, c.path, c.headers, c.body);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.raw;
    if (c.status == 400) {
      // The parsed body is null when the answer was not JSON, which tells a 400 apart from the
      // structured 409.
      EXPECT_TRUE(answer.body.is_null()) << c.name << " must be plain text: " << answer.raw;
      // Compares only the start, as a charset may follow the type.
      EXPECT_TRUE(startsWith(answer.header("Content-Type"), "text/plain")) << c.name;
    } else {
      EXPECT_TRUE(startsWith(summaryOf(answer), c.summary)) << c.name << ": " << answer.raw;
    }
  }
  // Looks at the stored files as well as the answers: a server that refused an upload but had
  // already written it would pass the loop and fail here.
  EXPECT_EQ(server->fileContent("/items/n"), std::nullopt);
  EXPECT_EQ(server->fileContent("/items/a"), "a");
  // Kept out of the table because the loop treats every status except 400 as a JSON error with a
  // summary.
  EXPECT_EQ(post(api, "/2/files/no_such_thing", {{"Authorization", auth}}, "").status, 404);
}

// The table above shows that a form or octet-stream type on a download is refused. Leaving the
// header out is allowed, and calling post directly lets the test choose exactly which headers it
// passes.
TEST_F(DropboxFilesTest, DownloadWithoutAContentTypeIsServed) {
  put("/items/a", "a", addMode());
  const DropboxAnswer answer =
      post(server->contentPort(), "/2/files/download",
           {{"Authorization", "Bearer " + token}, {"Dropbox-API-Arg", R"({"path":"/items/a"})"}}, "");
  EXPECT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(answer.raw, "a");
}

}  // namespace
}  // namespace kn::testing
