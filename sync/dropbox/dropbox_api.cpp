/*
 * Sends Dropbox calls over HTTP and turns the answers into results or typed errors. Downloads and
 * uploads both go through one call routine, which fetches the token, retries once when it has
 * expired, and hands back just the statuses 200 and 409. The callers then read the 409 summary and
 * decide whether it means a missing file, a lost race or an error. Refusal messages have the token
 * removed before they are put into an exception.
 */
#include "sync/dropbox/dropbox_api.h"

#include <exception>

#include "bridge/app_error.h"
#include "host/api/utf8.h"
#include "sync/cloud/cloud_request.h"
#include "sync/dropbox/dropbox_api_arg.h"

namespace kn::sync {
namespace {

using nlohmann::json;

// Counted in UTF-16 units, as the truncation below does.
constexpr std::size_t kSummaryChars = 200;
// A download's metadata or an upload's answer: a file's metadata and nothing more.
constexpr std::size_t kMetadataAnswerBytes = 1 << 20;

// Empty when the body is not JSON or carries no such text, which is how callers recognise a
// plain-text answer.
std::optional<std::string> errorSummary(const host::Bytes& body) {
  const std::optional<json> parsed = readJson(body);
  if (!parsed) return std::nullopt;
  return textField(*parsed, "error_summary");
}

// Dropbox quotes a malformed Authorization header back in its plain-text 400 answers.
std::string withoutToken(std::string text, const std::string& token) {
  // An empty token would be found at every position, and the loop below would insert asterisks
  // without end.
  if (token.empty()) return text;
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), "***");
  }
  return text;
}

// The start of a plain-text answer. The token goes before the cut, which could leave a
// part of it behind.
std::string plainTextSummary(const host::Bytes& body, const std::string& token) {
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  return utf8::truncateUtf16(withoutToken(utf8::lossy(bytes), token), kSummaryChars);
}

// The message is the JSON summary if there is one, otherwise the start of the plain text.
[[noreturn]] void throwRefusal(const bridge::RelayResponse& response, const std::string& token) {
  const std::optional<std::string> summary = errorSummary(response.body);
  const std::string message = summary ? withoutToken(*summary, token) : plainTextSummary(response.body, token);
  // Plain-text answers (400s) name no error code.
  std::string code = summary ? summary->substr(0, summary->find('/')) : std::string();
  // The code is the part before the first slash, such as "path" from "path/conflict/file". A
  // plain-text answer gives an empty code, which becomes "error".
  throw ApiError(message, response.status, code.empty() ? "error" : std::move(code));
}

// Tests the prefix, since Dropbox may append more to the tag.
bool isNotFound(const std::string& summary) { return summary.starts_with("path/not_found"); }

std::optional<std::string> revOf(const json& metadata) { return textField(metadata, "rev"); }

}  // namespace

DropboxApi::DropboxApi(DropboxToken token, Fetch fetch, DropboxEndpoints endpoints)
    : token_(std::move(token)), fetch_(std::move(fetch)), endpoints_(std::move(endpoints)) {}

// Returns for 200 and 409 alone, because a 409 carries an error that the endpoint's caller has to
// interpret. Every other status throws, apart from one retry with a new token.
DropboxAnswer DropboxApi::call(const std::string& endpoint, DropboxCallKind kind, const json& arg, host::Bytes body,
                               std::size_t maxBytes) const {
  const bool rpc = kind == DropboxCallKind::Rpc;
  const std::string url = (rpc ? endpoints_.api : endpoints_.content) + "/2/" + endpoint;
  bridge::FetchInit init;
  init.method = "POST";
  init.maxBytes = maxBytes;
  if (rpc) {
    init.headers["Content-Type"] = "application/json";
    // The replace handler swaps invalid UTF-8 for a substitute character, where the default would
    // throw.
    const std::string text = arg.dump(-1, ' ', false, json::error_handler_t::replace);
    init.body.assign(text.begin(), text.end());
  } else {
    // For content calls the body is reserved for the file's bytes, so the arguments travel in a
    // header.
    init.headers["Dropbox-API-Arg"] = dropboxApiArg(arg);
    // Dropbox refuses a download that names a type for its empty body.
    if (kind == DropboxCallKind::Upload) {
      init.headers["Content-Type"] = "application/octet-stream";
      init.body = std::move(body);
    }
  }
  // Runs at most twice. The second round asks for a forced token, and a further 401 then falls
  // through to the refusal.
  for (bool force = false;; force = true) {
    const std::string token = token_(force);
    // Works on a copy, because the fetch consumes its request and a retry needs the headers and
    // body again.
    bridge::FetchInit attempt = init;
    attempt.headers["Authorization"] = "Bearer " + token;
    bridge::RelayResponse response;
    try {
      response = fetch_(url, std::move(attempt));
    } catch (const std::exception&) {
      // Keeps the original exception nested inside, so the cause is not lost.
      std::throw_with_nested(NetworkError("network error: dropbox " + endpoint));
    }
    const int status = response.status;
    if (status == 200 || status == 409) return {status, std::move(response.body), std::move(response.headers)};
    // Busy answers and server errors become network errors, which sets them apart from a refusal
    // of the request itself.
    if (status == 429 || status == 503) throw NetworkError("dropbox busy " + std::to_string(status), status);
    if (status >= 500 || status == 408) throw NetworkError("dropbox server error " + std::to_string(status), status);
    if (status == 401 && !force) {
      const std::optional<std::string> summary = errorSummary(response.body);
      // An expired token is the one refusal worth repeating; other 401s go straight to the error
      // below.
      if (summary && summary->starts_with("expired_access_token")) continue;
    }
    throwRefusal(response, token);
  }
}

// Without a slash, find gives npos and the whole summary becomes the code.
ApiError dropboxConflictError(const std::string& summary) {
  return ApiError(summary, 409, summary.substr(0, summary.find('/')));
}

// The fallback "unknown" matches none of the prefixes the callers test, so an unreadable 409 ends
// as an error and not as a missing file.
std::string DropboxApi::conflictSummary(const DropboxAnswer& answer) {
  return errorSummary(answer.body).value_or("unknown");
}

// Returns nothing when the file does not exist, at whichever of the up to three requests this
// shows. Other conflicts throw.
std::optional<DownloadedFile> DropboxApi::download(const std::string& path, std::size_t maxBytes) const {
  const auto fetchFile = [&](const std::string& at) -> std::optional<DropboxAnswer> {
    DropboxAnswer answer = call("files/download", DropboxCallKind::Download, {{"path", at}}, {}, maxBytes);
    if (answer.status == 200) return answer;
    const std::string summary = conflictSummary(answer);
    if (isNotFound(summary)) return std::nullopt;
    throw dropboxConflictError(summary);
  };
  std::optional<DropboxAnswer> answer = fetchFile(path);
  if (!answer) return std::nullopt;
  if (const auto result = answer->headers.get("dropbox-api-result")) {
    // With exceptions switched off, a malformed header does not throw here.
    const json metadata = json::parse(*result, nullptr, false);
    if (auto rev = revOf(metadata)) return DownloadedFile{std::move(answer->body), std::move(*rev)};
  }
  // Without a revision beside the bytes, ask for it and fetch exactly that revision, so
  // that bytes and revision belong together.
  DropboxAnswer metadata = call("files/get_metadata", DropboxCallKind::Rpc, {{"path", path}}, {}, kMetadataAnswerBytes);
  if (metadata.status == 409) {
    const std::string summary = conflictSummary(metadata);
    if (isNotFound(summary)) return std::nullopt;
    throw dropboxConflictError(summary);
  }
  const std::optional<json> parsed = readJson(metadata.body);
  std::optional<std::string> rev = parsed ? revOf(*parsed) : std::nullopt;
  if (!rev) throw ProtocolError("dropbox: no rev for " + path);
  // If the metadata names revision "a1", this fetches "rev:a1", so a write to the path in between
  // cannot pair new bytes with the old revision.
  answer = fetchFile("rev:" + *rev);
  if (!answer) return std::nullopt;
  return DownloadedFile{std::move(answer->body), std::move(*rev)};
}

// With a revision the upload replaces exactly that version; without one it adds a new file. Losing
// to another writer gives an empty outcome and not an exception, so callers must check it.
UploadOutcome DropboxApi::upload(const std::string& path, host::Bytes bytes, const UploadMode& mode) const {
  const json modeArg = mode.updateRev ? json{{".tag", "update"}, {"update", *mode.updateRev}} : json{{".tag", "add"}};
  // Autorename is off so that a clash is reported instead of the file being stored under another
  // name.
  const json arg = {
      {"path", path}, {"mode", modeArg}, {"autorename", false}, {"mute", true}, {"strict_conflict", false}};
  DropboxAnswer answer = call("files/upload", DropboxCallKind::Upload, arg, std::move(bytes), kMetadataAnswerBytes);
  if (answer.status == 409) {
    const std::string summary = conflictSummary(answer);
    // A missing path counts as a lost race only for an update, where the expected file is gone.
    // When adding, it is thrown as an error.
    if (summary.starts_with("path/conflict") || (mode.updateRev && isNotFound(summary))) return {};
    throw dropboxConflictError(summary);
  }
  const std::optional<json> parsed = readJson(answer.body);
  std::optional<std::string> rev = parsed ? revOf(*parsed) : std::nullopt;
  // Without the new revision the caller could not make its next conditional update, so a 200
  // lacking it is treated as a protocol error.
  if (!rev) throw ProtocolError("dropbox: bad upload response");
  return {true, std::move(*rev)};
}

}  // namespace kn::sync
