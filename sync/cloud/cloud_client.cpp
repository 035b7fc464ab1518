/*
 * Each operation builds a request and passes it to one shared exchange step, which adds the
 * session token, sends it and turns failure statuses into exceptions. Statuses that carry a
 * meaning for one operation, 404 or 409, are let through and handled by that operation. Answers
 * then go through readers that check their shape before any value reaches the sync engine. No call
 * depends on an earlier one.
 */
#include "sync/cloud/cloud_client.h"

#include "bridge/app_error.h"
#include "core/model/item.h"
#include "sync/cloud/cloud_errors.h"
#include "sync/cloud/cloud_request.h"

namespace kn::sync {
namespace {

using nlohmann::json;

// {rev, blob}, as pulled items and conflicts carry them.
std::optional<RemoteVersion> readVersion(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto rev = integerField(object, "rev");
  auto blob = textField(object, "blob");
  if (!rev || !blob) return std::nullopt;
  return RemoteVersion{*rev, std::move(*blob)};
}

// A single bad entry refuses the whole page. Skipping it would hand the caller a cursor that
// already lies past the lost item.
PullPage readPullPage(const json& answer) {
  const auto fail = [] { return ProtocolError("bad pull response"); };
  if (!answer.is_object()) throw fail();
  const auto items = answer.find("items");
  auto cursor = textField(answer, "cursor");
  if (items == answer.end() || !items->is_array() || !cursor) throw fail();
  PullPage page;
  page.cursor = std::move(*cursor);
  // Optional: when absent, the page keeps its initial value, but a value that is not a boolean is
  // still an error.
  if (const auto hasMore = answer.find("hasMore"); hasMore != answer.end()) {
    if (!hasMore->is_boolean()) throw fail();
    page.hasMore = hasMore->get<bool>();
  }
  page.items.reserve(items->size());
  for (const json& entry : *items) {
    auto version = readVersion(entry);
    auto id = textField(entry, "id");
    if (!version || !id) throw fail();
    page.items.push_back(RemoteItem{std::move(*id), version->rev, std::move(version->blob)});
  }
  return page;
}

std::vector<PushResult> readPushResults(const json& answer) {
  const auto fail = [] { return ProtocolError("bad push response"); };
  if (!answer.is_object()) throw fail();
  const auto results = answer.find("results");
  if (results == answer.end() || !results->is_array()) throw fail();
  std::vector<PushResult> read;
  read.reserve(results->size());
  for (const json& entry : *results) {
    if (!entry.is_object()) throw fail();
    auto id = textField(entry, "id");
    auto status = textField(entry, "status");
    if (!id || !status) throw fail();
    PushResult result;
    result.id = std::move(*id);
    // Any other status text passes through with only the id set and the remaining fields at their
    // initial values, so one unfamiliar entry does not fail the batch.
    if (*status == "accepted") {
      const auto rev = integerField(entry, "rev");
      if (!rev) throw fail();
      result.status = PushStatus::Accepted;
      result.rev = *rev;
    } else if (*status == "conflict") {
      const auto current = entry.find("current");
      if (current == entry.end()) throw fail();
      result.current = readVersion(*current);
      if (!result.current) throw fail();
      result.status = PushStatus::Conflict;
    }
    read.push_back(std::move(result));
  }
  return read;
}

// Returns nullopt instead of throwing because callers differ: a read or a successful write treats
// it as an error, a conflict does not.
std::optional<core::KeyEnvelopeRecord> readEnvelopeRecord(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto envelope = textField(answer, "envelope");
  const auto version = integerField(answer, "version");
  if (!envelope || !version) return std::nullopt;
  return core::KeyEnvelopeRecord{std::move(*envelope), *version};
}

}  // namespace

CloudClient::CloudClient(CloudClientOptions options)
    : base_(apiBase(options.baseUrl)), token_(std::move(options.token)), fetch_(std::move(options.fetch)) {}

bridge::RelayResponse CloudClient::exchange(CloudRequest request, const std::set<int>& tolerated) {
  // Asking for the token on every request picks up a renewed one. Calling an empty source would
  // throw, hence the test first.
  authorize(request, token_ ? token_() : std::string());
  // Must be taken before the request is moved from in the next statement.
  const std::string path = requestPath(request, base_);
  bridge::RelayResponse response = send(fetch_, std::move(request), path);
  // A tolerated status returns normally, so callers that pass one must look at the status
  // themselves.
  checkCloudAnswer(response, tolerated);
  return response;
}

PullPage CloudClient::pull(const PullRequest& request) {
  // A first pull sends the cursor as an explicit null. The limit also sets how large an answer is
  // accepted.
  const json body = {{"cursor", request.cursor ? json(*request.cursor) : json(nullptr)}, {"limit", request.limit}};
  return readPullPage(
      readAnswer(exchange(jsonRequest(base_, "POST", "/v1/pull", body, pullAnswerBytes(request.limit)))));
}

std::vector<PushResult> CloudClient::push(const std::vector<PushChange>& changes) {
  // Starts as an array so that an empty list of changes is sent as [] and not null.
  json list = json::array();
  for (const PushChange& change : changes) {
    list.push_back(
        {{"id", change.id}, {"baseRev", change.baseRev}, {"changeId", change.changeId}, {"blob", change.blob}});
  }
  const json body = {{"changes", std::move(list)}};
  return readPushResults(readAnswer(exchange(jsonRequest(base_, "POST", "/v1/push", body, pushAnswerBytes()))));
}

void CloudClient::putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) {
  const std::string path = blobPath(blobId);
  // The borrowed bytes are copied because the request owns its body. The answer is dropped;
  // returning without an exception is the success.
  exchange(bytesRequest(base_, "PUT", path, host::Bytes(bytes.begin(), bytes.end()), kSmallAnswerBytes));
}

std::optional<core::Bytes> CloudClient::getBlob(const core::BlobId& blobId) {
  const std::string path = blobPath(blobId);
  bridge::RelayResponse response =
      exchange(emptyRequest(base_, "GET", path, static_cast<std::size_t>(core::maxBlobBytes)), {404});
  if (response.status == 404) {
    // A blob refused for traffic also answers 404; only its code tells it from an absent one.
    const std::optional<json> body = readJson(response.body);
    // The object check comes first because value() throws on other types. The JSON default keeps a
    // non-text error from throwing too. So {"error":"traffic_limit"} raises, while another code or
    // an unreadable body means the blob is absent.
    if (body && body->is_object() && body->value("error", json()) == "traffic_limit") throwCloudRefusal(response);
    return std::nullopt;
  }
  return std::move(response.body);
}

void CloudClient::deleteBlob(const core::BlobId& blobId, std::int64_t ifSeq) {
  // For example, -1 becomes "?ifSeq=0" and 12 becomes "?ifSeq=12".
  const std::string path = blobPath(blobId) + "?ifSeq=" + std::to_string(std::max<std::int64_t>(ifSeq, 0));
  exchange(emptyRequest(base_, "DELETE", path, kSmallAnswerBytes), {404});
}

std::optional<core::KeyEnvelopeRecord> CloudClient::getKeyEnvelope() {
  bridge::RelayResponse response = exchange(emptyRequest(base_, "GET", "/v1/keys", kSmallAnswerBytes), {404});
  if (response.status == 404) return std::nullopt;
  auto record = readEnvelopeRecord(readAnswer(response));
  if (!record) throw ProtocolError("bad key envelope response");
  return record;
}

core::KeyEnvelopePut CloudClient::putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) {
  const json body = {{"envelope", envelope}, {"expectedVersion", expectedVersion}};
  bridge::RelayResponse response = exchange(jsonRequest(base_, "PUT", "/v1/keys", body, kSmallAnswerBytes), {409});
  const json answer = readAnswer(response);
  // A conflict is a result, not an exception: a record with version 7 gives {false, 7}, and an
  // answer without a usable record gives {false, 0}.
  if (response.status == 409) {
    const auto current = readEnvelopeRecord(answer);
    return core::KeyEnvelopePut{false, current ? current->version : 0};
  }
  const auto record = readEnvelopeRecord(answer);
  if (!record) throw ProtocolError("bad key envelope response");
  // The version is the server's own, not one computed from expectedVersion.
  return core::KeyEnvelopePut{true, record->version};
}

}  // namespace kn::sync
