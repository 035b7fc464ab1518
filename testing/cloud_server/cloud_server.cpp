#include "testing/cloud_server/cloud_server.h"

#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "testing/cloud_server/account_service.h"
#include "testing/cloud_server/cloud_refusal.h"
#include "testing/cloud_server/cloud_storage.h"
#include "testing/cloud_server/data_service.h"

namespace kn::testing {
namespace {

constexpr const char* jsonType = "application/json";
constexpr const char* bytesType = "application/octet-stream";

// Tells serve() what to check before the handler runs: Json is parsed and must be an object, Bytes
// has its content type checked and stays in the request, None is not looked at.
enum class Body { None, Json, Bytes };

// When bytes is set it becomes the content and json is ignored.
struct Reply {
  int status = 200;
  nlohmann::json json = nlohmann::json::object();
  std::optional<std::vector<std::uint8_t>> bytes;
};

// Borrows the request, so it must not outlive the handler call.
struct Call {
  const httplib::Request& request;
  nlohmann::json body;
  std::optional<CloudCaller> caller;
  // Must be called from routes registered with session = true; for the others caller is empty and
  // dereferencing it is undefined.
  const CloudCaller& session() const { return *caller; }
  // The first capture group of the route's pattern, so it has a value just for patterns with a
  // group.
  std::string pathId() const { return request.matches[1]; }
};

using Handler = std::function<Reply(const Call&)>;

void checkContentType(const httplib::Request& request, const char* expected) {
  const std::string type = request.get_header_value("Content-Type");
  // A prefix match, so parameters may follow: "application/json; charset=utf-8" passes.
  if (type.rfind(expected, 0) != 0)
    throw CloudRefusal(415, "unsupported_media_type", std::string("expected ") + expected);
}

std::string bearerToken(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (header.rfind(prefix, 0) != 0) throw CloudRefusal(401, "unauthorized", "a session token is needed");
  return header.substr(prefix.size());
}

}  // namespace

// Members are initialized in declaration order: options comes first because the others are built
// from it, and storage precedes the two services that are given it.
struct CloudServer::Impl {
  explicit Impl(CloudServerOptions given)
      : options(std::move(given)),
        storage(options.dataDir),
        accounts(storage, options.limits, options.clock),
        data(storage, options.limits, options.clock) {}

  void route(const char* method, const char* pattern, bool session, Body body, Handler handler);
  void registerRoutes();
  std::optional<ServerFault> takeFault(const httplib::Request& request);
  Reply serve(const httplib::Request& request, bool session, Body body, const Handler& handler);

  const CloudServerOptions options;
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::once_flag stopped;

  // Held for the whole handler, so requests reach the storage one at a time.
  std::mutex storageMutex;
  CloudStorage storage;     // guarded by storageMutex
  AccountService accounts;  // guarded by storageMutex
  DataService data;         // guarded by storageMutex

  // Separate from storageMutex, so a test can add faults or read the log while a request is being
  // handled.
  mutable std::mutex faultMutex;
  std::vector<ServerFault> faults;    // guarded by faultMutex
  std::vector<std::string> received;  // guarded by faultMutex
};

// Logs the request, then picks the fault added earliest among those that match. An empty path
// matches any request, being a prefix of every string.
std::optional<ServerFault> CloudServer::Impl::takeFault(const httplib::Request& request) {
  std::lock_guard lock(faultMutex);
  received.push_back(request.method + " " + request.path);
  const auto found = std::find_if(faults.begin(), faults.end(), [&](const ServerFault& fault) {
    return (fault.method.empty() || fault.method == request.method) && request.path.rfind(fault.path, 0) == 0;
  });
  if (found == faults.end()) return std::nullopt;
  // Copied before the erase below, which would leave found dangling. A count of 2 drops to 1 on
  // the first strike and to 0 on the second, which removes the fault; a negative count is never
  // touched.
  ServerFault fault = *found;
  if (found->times > 0 && --found->times == 0) faults.erase(found);
  return fault;
}

// The order of checks decides which error wins: a malformed body without a token is answered 400,
// not 401. Parsing is done before the lock is taken, so a large body does not hold up other
// requests.
Reply CloudServer::Impl::serve(const httplib::Request& request, bool session, Body body, const Handler& handler) {
  if (options.requireHttps) throw CloudRefusal(403, "https_required", "the connection must use HTTPS");
  if (request.get_header_value("X-Lanternwood-Protocol") != "1") {
    throw CloudRefusal(400, "unsupported_protocol", "the protocol header must be 1");
  }
  Call call{request, nullptr, std::nullopt};
  if (body == Body::Json) {
    checkContentType(request, jsonType);
    // With exceptions turned off, a syntax error yields a discarded value, which is not an object,
    // so broken JSON and a JSON array or number get the same refusal.
    call.body = nlohmann::json::parse(request.body, nullptr, false);
    if (!call.body.is_object()) throw badRequest("the body must be a JSON object");
  } else if (body == Body::Bytes) {
    checkContentType(request, bytesType);
  }
  // Covers both the token check and the handler, so no other request can revoke the session in
  // between.
  std::lock_guard lock(storageMutex);
  if (session) call.caller = accounts.authenticate(bearerToken(request));
  return handler(call);
}

void CloudServer::Impl::route(const char* method, const char* pattern, bool session, Body body, Handler handler) {
  // The stored callback keeps its own copy of the handler and a pointer to this Impl, which must
  // therefore stay alive until the server has stopped.
  auto serveHttp = [this, session, body, handler = std::move(handler)](const httplib::Request& request,
                                                                       httplib::Response& response) {
    const std::optional<ServerFault> fault = takeFault(request);
    // Sleeps with no mutex held, so other requests are served meanwhile.
    if (fault && fault->action == FaultAction::Delay) std::this_thread::sleep_for(fault->delay);
    // Returns before serve(), which is why this fault has no effect on stored data.
    if (fault && fault->action == FaultAction::Answer) {
      response.status = fault->status;
      response.set_content(fault->body.dump(), jsonType);
      return;
    }
    Reply reply;
    try {
      reply = serve(request, session, body, handler);
    } catch (const CloudRefusal& refusal) {
      reply = {refusal.status(), refusal.body(), std::nullopt};
    } catch (const std::exception&) {
      reply = {500, {{"error", "internal"}, {"message", "internal server error"}}, std::nullopt};
    }
    response.status = reply.status;
    const std::string content = reply.bytes ? std::string(reply.bytes->begin(), reply.bytes->end()) : reply.json.dump();
    const char* type = reply.bytes ? bytesType : jsonType;
    // Tested after serve() has returned, so the request's changes stay in place although the
    // client gets no usable answer.
    if (fault && fault->action == FaultAction::LoseAnswer) {
      // The headers promise a body that never comes: the client sees a broken answer.
      response.set_content_provider(content.size(), type,
                                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    response.set_content(content, type);
  };
  const std::string verb = method;
  if (verb == "GET") http.Get(pattern, serveHttp);
  if (verb == "POST") http.Post(pattern, serveHttp);
  if (verb == "PUT") http.Put(pattern, serveHttp);
  if (verb == "DELETE") http.Delete(pattern, serveHttp);
}

// The handlers capture the local json helper by value because they outlive this function. Patterns
// are regular expressions, and ([^/]+) captures one path segment for pathId().
void CloudServer::Impl::registerRoutes() {
  auto json = [](nlohmann::json value) { return Reply{200, std::move(value), std::nullopt}; };
  route("POST", "/v1/auth/prelogin", false, Body::Json,
        [=, this](const Call& c) { return json(accounts.prelogin(c.body)); });
  route("POST", "/v1/auth/signup", false, Body::Json,
        [=, this](const Call& c) { return json(accounts.signup(c.body)); });
  route("POST", "/v1/auth/login", false, Body::Json, [=, this](const Call& c) { return json(accounts.login(c.body)); });
  route("GET", "/v1/keys", true, Body::None, [=, this](const Call& c) { return json(accounts.getKeys(c.session())); });
  route("PUT", "/v1/keys", true, Body::Json, [=, this](const Call& c) {
    try {
      return json(accounts.putKeys(c.session(), c.body));
    } catch (const CloudRefusal& refusal) {
      // A stale version is answered with the stored record itself.
      if (refusal.status() != 409) throw;
      // Removing the two fields that body() adds leaves the details, here the stored record; with
      // no details the answer is null.
      nlohmann::json record = refusal.body();
      record.erase("error");
      record.erase("message");
      return Reply{409, record.empty() ? nlohmann::json(nullptr) : record, std::nullopt};
    }
  });
  route("POST", "/v1/auth/password", true, Body::Json,
        [=, this](const Call& c) { return json(accounts.changePassword(c.session(), c.body)); });
  route("GET", "/v1/account", true, Body::None, [=, this](const Call& c) {
    nlohmann::json account = accounts.account(c.session());
    // Merges the data service's usage fields into those the account service reported; both are
    // read under the same lock, so they describe the same moment.
    account["usage"].update(data.usage(c.session().accountId));
    return json(account);
  });
  route("DELETE", "/v1/account", true, Body::Json,
        [=, this](const Call& c) { return json(accounts.deleteAccount(c.session(), c.body)); });
  route("POST", "/v1/auth/totp/setup", true, Body::Json,
        [=, this](const Call& c) { return json(accounts.totpSetup(c.session())); });
  route("POST", "/v1/auth/totp/confirm", true, Body::Json,
        [=, this](const Call& c) { return json(accounts.totpConfirm(c.session(), c.body)); });
  route("POST", "/v1/auth/totp/disable", true, Body::Json,
        [=, this](const Call& c) { return json(accounts.totpDisable(c.session(), c.body)); });
  route("GET", "/v1/devices", true, Body::None,
        [=, this](const Call& c) { return json(accounts.devices(c.session())); });
  route("DELETE", R"(/v1/devices/([^/]+))", true, Body::None,
        [=, this](const Call& c) { return json(accounts.revokeDevice(c.session(), c.pathId())); });
  route("POST", "/v1/auth/logout", true, Body::Json,
        [=, this](const Call& c) { return json(accounts.logout(c.session())); });
  route("GET", R"(/v1/history/([^/]+))", true, Body::None,
        [=, this](const Call& c) { return json(data.history(c.session().accountId, c.pathId())); });
  route("POST", "/v1/pull", true, Body::Json,
        [=, this](const Call& c) { return json(data.pull(c.session().accountId, c.body)); });
  route("POST", "/v1/push", true, Body::Json,
        [=, this](const Call& c) { return json(data.push(c.session().accountId, c.body)); });
  route("PUT", R"(/v1/blobs/([^/]+))", true, Body::Bytes, [=, this](const Call& c) {
    // Points into the request's own body without copying it; the request outlives the handler
    // call.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.request.body.data());
    data.putBlob(c.session().accountId, c.pathId(), {bytes, c.request.body.size()});
    return json(nlohmann::json::object());
  });
  route("GET", R"(/v1/blobs/([^/]+))", true, Body::None, [=, this](const Call& c) {
    return Reply{200, nullptr, data.getBlob(c.session().accountId, c.pathId())};
  });
  route("DELETE", R"(/v1/blobs/([^/]+))", true, Body::None, [=, this](const Call& c) {
    // A missing ifSeq parameter arrives as an empty string.
    data.deleteBlob(c.session().accountId, c.pathId(), c.request.get_param_value("ifSeq"));
    return json(nlohmann::json::object());
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // httplib also calls this for refusals and injected errors, whose bodies must be kept. An
    // unknown path arrives with an empty body and gets the not_found answer.
    if (!response.body.empty()) return;
    response.set_content(nlohmann::json{{"error", "not_found"}, {"message", "no such endpoint"}}.dump(), jsonType);
  });
}

// Binds on the calling thread, so a port in use is thrown to the caller and port() is known on
// return.
CloudServer::CloudServer(CloudServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->registerRoutes();
  // 256 << 20 is 268,435,456 bytes (256 MiB); httplib itself turns away larger bodies.
  impl_->http.set_payload_max_length(std::size_t{256} << 20);
  if (impl_->options.port == 0) {
    impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  } else if (impl_->http.bind_to_port("127.0.0.1", impl_->options.port)) {
    impl_->port = impl_->options.port;
  }
  // Covers both branches: a failed bind_to_any_port returns a negative number, and a failed
  // bind_to_port leaves the initial 0.
  if (impl_->port <= 0) throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(impl_->options.port));
  impl_->thread = std::thread([this] { impl_->http.listen_after_bind(); });
  // stop() before the loop runs would be lost and leave the thread listening.
  while (!impl_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Without the join in stop(), destroying a running std::thread would terminate the process.
CloudServer::~CloudServer() { stop(); }

int CloudServer::port() const { return impl_->port; }

std::string CloudServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void CloudServer::stop() {
  // A second caller does nothing, and one arriving during the first call waits until the thread
  // has been joined.
  std::call_once(impl_->stopped, [this] {
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
  });
}

void CloudServer::addFault(ServerFault fault) {
  std::lock_guard lock(impl_->faultMutex);
  // Appended last, so older faults that match the same request strike first.
  impl_->faults.push_back(std::move(fault));
}

void CloudServer::clearFaults() {
  std::lock_guard lock(impl_->faultMutex);
  // Leaves the request log as it is; a request that already took its fault keeps its copy.
  impl_->faults.clear();
}

std::vector<std::string> CloudServer::requests() const {
  std::lock_guard lock(impl_->faultMutex);
  // Returns a copy made under the lock, so requests arriving later do not change the caller's
  // list.
  return impl_->received;
}

}  // namespace kn::testing
