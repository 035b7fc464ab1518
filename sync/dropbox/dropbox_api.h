#pragma once
// The Dropbox API v2 calls the target makes, through the relay: rpc calls with a JSON
// body, downloads and uploads with the argument in the Dropbox-API-Arg header, and the
// download and upload rules built on them. Thread-safe: it keeps only its options.
//
// Errors: NetworkError "network error: dropbox {endpoint}" (no answer), "dropbox busy
// {status}" (429, 503), "dropbox server error {status}" (500 and above, 408); ApiError
// (status, code = the error_summary up to its first "/", message = the summary) for every
// other refusal. An expired access token is refreshed once per call. Error texts never
// carry the access token.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/app_error.h"
#include "sync/cloud/cloud_fetch.h"
#include "sync/dropbox/dropbox_endpoints.h"

namespace kn::sync {

// Yields an access token; `force` asks for a freshly refreshed one.
using DropboxToken = std::function<std::string(bool force)>;

enum class DropboxCallKind { Rpc, Download, Upload };

struct DropboxAnswer {
  int status = 0;  // 200 or 409
  host::Bytes body;
  bridge::RelayHeaders headers;
};

struct DownloadedFile {
  host::Bytes bytes;
  std::string dbxRev;
};

// Conditional writes: add creates only; update replaces exactly the revision named.
struct UploadMode {
  std::optional<std::string> updateRev;  // none: add

  static UploadMode add() { return {}; }
  static UploadMode update(std::string dbxRev) { return {std::move(dbxRev)}; }
};

struct UploadOutcome {
  bool ok = false;     // false: refused (the file changed, exists, or vanished)
  std::string dbxRev;  // when ok
};

// The ApiError of a 409 whose summary the caller does not expect.
ApiError dropboxConflictError(const std::string& summary);

class DropboxApi {
 public:
  DropboxApi(DropboxToken token, Fetch fetch, DropboxEndpoints endpoints = {});

  // POST /2/{endpoint}; answers 200 and 409, raises for everything else.
  DropboxAnswer call(const std::string& endpoint, DropboxCallKind kind, const nlohmann::json& arg,
                     host::Bytes body = {}, std::size_t maxBytes = kDefaultAnswerBytes) const;

  // The file with the revision its bytes belong to; nullopt when there is none.
  std::optional<DownloadedFile> download(const std::string& path, std::size_t maxBytes) const;
  UploadOutcome upload(const std::string& path, host::Bytes bytes, const UploadMode& mode) const;

  // The summary of a 409 answer: its error_summary, or "unknown".
  static std::string conflictSummary(const DropboxAnswer& answer);

  static constexpr std::size_t kDefaultAnswerBytes = 16 << 20;

 private:
  DropboxToken token_;
  Fetch fetch_;
  DropboxEndpoints endpoints_;
};

}  // namespace kn::sync
