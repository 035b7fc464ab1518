/*
 * Imitates Dropbox on loopback with two httplib listeners, one per host, sharing one database, one
 * endpoint table and one fault list. A POST under /2/ goes from serveApi through withFaults, which
 * may delay it, replace its answer or lose it, to callEndpoint, which checks host, token and
 * argument before running the registered handler. The two OAuth routes pass through withFaults
 * too, but call the OAuth object directly. Refusals travel as DropboxRefusal exceptions and become
 * answers in each route's catch block. The constructor registers routes and binds both ports
 * before any thread starts, and stop() joins the threads before the shared state is destroyed.
 */
#include "testing/dropbox_server/dropbox_server.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testing/cloud_server/sqlite_db.h"
#include "testing/dropbox_server/dropbox_args.h"
#include "testing/dropbox_server/dropbox_files.h"
#include "testing/dropbox_server/dropbox_oauth.h"
#include "testing/dropbox_server/dropbox_refusal.h"

namespace kn::testing {
namespace {

constexpr const char* plainText = "text/plain; charset=utf-8";
constexpr const char* jsonType = "application/json";

enum class Host { Api, Content };

// How an endpoint takes its argument and gives its result, as Dropbox's three styles.
enum class Style {
  Rpc,       // JSON body in, JSON body out
  Upload,    // argument in Dropbox-API-Arg, bytes in the body; JSON body out
  Download,  // argument in Dropbox-API-Arg, no body; result in Dropbox-API-Result, bytes out
};

// Built for a single handler run. The two references point at objects owned by the callers up the
// stack, so a handler must not keep the call after it returns.
struct ApiCall {
  const httplib::Request& request;
  const std::string& endpoint;
  nlohmann::json arg;
  Style style;

  // Tells ArgReader where the argument came from, so an RPC refusal can speak of the body and the
  // other two styles of the header. `known` lists the field names the endpoint takes.
  ArgReader reader(std::initializer_list<const char*> known) const {
    return ArgReader(endpoint, style == Style::Rpc ? "request body" : "HTTP header \"Dropbox-API-Arg\"", arg, known);
  }
};

struct ApiReply {
  nlohmann::json result;
  // Presence, not length, marks a download: an empty file is an engaged optional holding an empty
  // string, and serveApi still answers it in download style.
  std::optional<std::string> bytes;  // a download's content
};

using ApiHandler = std::function<ApiReply(const ApiCall&)>;

struct Endpoint {
  Host host;
  Style style;
  ApiHandler handler;
};

// One HTTP server with its own thread. The calls must come as bind, run, stop; a Listener
// destroyed while its thread is still joinable would end the process through std::terminate.
struct Listener {
  httplib::Server http;
  std::thread thread;
  int port = 0;

  void bind(int wanted) {
    if (wanted == 0) {
      port = http.bind_to_any_port("127.0.0.1");
    } else if (http.bind_to_port("127.0.0.1", wanted)) {
      port = wanted;
    }
    // Covers both branches: a wanted port that is taken leaves `port` at 0, and httplib returns -1
    // when it finds no ephemeral port.
    if (port <= 0) throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(wanted));
  }
  void run() {
    // listen_after_bind blocks until http.stop(), so it needs a thread of its own.
    thread = std::thread([this] { http.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread listening.
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    http.stop();
    if (thread.joinable()) thread.join();
  }
};

std::string hostName(Host host) { return host == Host::Api ? "api" : "content"; }

// Dropbox accepts only printable ASCII in Dropbox-API-Arg; characters beyond it come
// as \u escapes, surrogate pairs included, which the JSON parser joins.
nlohmann::json headerArg(const httplib::Request& request, const std::string& endpoint) {
  if (!request.has_header("Dropbox-API-Arg"))
    throw badRequest(endpoint, "Must provide HTTP header \"Dropbox-API-Arg\" or URL parameter \"arg\".");
  const std::string text = request.get_header_value("Dropbox-API-Arg");
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
  });
  // With exceptions turned off, bad JSON comes back as a discarded value, so both faults in the
  // header end in the same refusal.
  nlohmann::json arg = nlohmann::json::parse(text, nullptr, false);
  if (!ascii || arg.is_discarded())
    throw badRequest(endpoint, "HTTP header \"Dropbox-API-Arg\": could not decode input as JSON");
  return arg;
}

void expectContentType(const httplib::Request& request, const std::string& endpoint,
                       std::initializer_list<const char*> allowed) {
  const std::string type = request.get_header_value("Content-Type");
  // Compares the whole header value, parameters included: "application/json; charset=utf-8" is on
  // the RPC list, but the same text without the space is not. A missing header reads as an empty
  // string and is refused as well.
  if (std::any_of(allowed.begin(), allowed.end(), [&](const char* one) { return type == one; })) return;
  std::string expected;
  for (const char* one : allowed) expected += std::string(expected.empty() ? "" : ", ") + "\"" + one + "\"";
  throw badRequest(endpoint, "Bad HTTP \"Content-Type\" header: \"" + type + "\".  Expecting one of " + expected + ".");
}

FormFields fieldsOf(const httplib::Params& params) { return FormFields(params.begin(), params.end()); }

}  // namespace

// Gives the wait twice, as Dropbox does: as a number in the JSON body and as text in the
// Retry-After header. `action` is left at its default, Answer, so the struck request never reaches
// its handler.
DropboxFault DropboxFault::tooManyRequests(std::string endpoint, int retryAfterSeconds, int times) {
  const nlohmann::json body = {
      {"error_summary", errorSummary("too_many_requests")},
      {"error", {{"reason", {{".tag", "too_many_requests"}}}, {"retry_after", retryAfterSeconds}}}};
  return {.endpoint = std::move(endpoint),
          .status = 429,
          .contentType = jsonType,
          .body = body.dump(),
          .headers = {{"Retry-After", std::to_string(retryAfterSeconds)}},
          .times = times};
}

// Relies on the defaults of DropboxFault for the plain-text content type and the Answer action.
DropboxFault DropboxFault::unavailable(std::string endpoint, int times) {
  return {.endpoint = std::move(endpoint), .status = 503, .body = "Service Unavailable", .times = times};
}

// State shared by both listener threads' requests and the public methods. No code path holds
// storageMutex and faultMutex at once, so there is no lock order to keep; a handler that also took
// faultMutex would create one.
struct DropboxServer::Impl {
  // Members are built in declaration order, not in the order written here, so `options` must stay
  // declared above db, oauth and files, which are built from it.
  explicit Impl(DropboxServerOptions given)
      : options(std::move(given)), db(options.dataDir / "dropbox.db"), oauth(db, options), files(db, options.clock) {}

  void registerRoutes();
  void addEndpoint(const std::string& name, Host host, Style style, ApiHandler handler);
  std::optional<DropboxFault> takeFault(Host host, const std::string& path, const std::string& endpoint);
  // Applies a fault, if one strikes, around `serve`, which fills the response.
  void withFaults(Host host, const httplib::Request& request, httplib::Response& response, const std::string& endpoint,
                  const std::function<void(httplib::Response&)>& serve);
  void serveApi(Host host, const httplib::Request& request, httplib::Response& response);
  ApiReply callEndpoint(Host host, const Endpoint& found, const httplib::Request& request, const std::string& name);

  const DropboxServerOptions options;
  Listener api;
  Listener content;
  // Lets stop() be called by hand and again by the destructor; a second caller arriving during the
  // first stop waits for it to finish.
  std::once_flag stopped;
  std::map<std::string, Endpoint> endpoints;  // filled before serving, read-only after

  std::mutex storageMutex;
  SqliteDb db;           // guarded by storageMutex
  DropboxOAuth oauth;    // guarded by storageMutex
  DropboxFiles files;    // guarded by storageMutex
  bool denying = false;  // guarded by storageMutex

  mutable std::mutex faultMutex;
  std::vector<DropboxFault> faults;   // guarded by faultMutex
  std::vector<std::string> received;  // guarded by faultMutex
};

std::optional<DropboxFault> DropboxServer::Impl::takeFault(Host host, const std::string& path,
                                                           const std::string& endpoint) {
  std::lock_guard lock(faultMutex);
  // Logged before any fault is chosen, so requests that get a fault's answer or a refusal appear
  // too, for example as "api /2/files/list_folder".
  received.push_back(hostName(host) + " " + path);
  // The first match in the order of addFault wins, and a fault with an empty endpoint matches any
  // request. At most one fault strikes a request.
  const auto found = std::find_if(faults.begin(), faults.end(), [&](const DropboxFault& fault) {
    return fault.endpoint.empty() || fault.endpoint == endpoint;
  });
  if (found == faults.end()) return std::nullopt;
  // Copied because the erase below would destroy the original, and because the caller uses it
  // after the lock is released.
  DropboxFault fault = *found;
  // With times = 2 the first strike leaves 1, and the second reaches 0 and removes the fault. A
  // count that is not positive is never lowered, so that fault stays until clearFaults().
  if (found->times > 0 && --found->times == 0) faults.erase(found);
  return fault;
}

void DropboxServer::Impl::withFaults(Host host, const httplib::Request& request, httplib::Response& response,
                                     const std::string& endpoint,
                                     const std::function<void(httplib::Response&)>& serve) {
  const std::optional<DropboxFault> fault = takeFault(host, request.path, endpoint);
  // Sleeps with no lock held, so other requests and addFault go on meanwhile.
  if (fault && fault->action == DropboxFaultAction::Delay) std::this_thread::sleep_for(fault->delay);
  if (fault && fault->action == DropboxFaultAction::Answer) {
    response.status = fault->status;
    for (const auto& [name, value] : fault->headers) response.set_header(name, value);
    response.set_content(fault->body, fault->contentType);
    return;
  }
  // Runs for LoseAnswer as well: the request takes full effect and only its answer is spoiled,
  // which is how a client meets a change it cannot know was made.
  serve(response);
  if (fault && fault->action == DropboxFaultAction::LoseAnswer) {
    // The headers promise a body that never comes: the client sees a broken answer.
    const std::string type = response.get_header_value("Content-Type");
    // One byte more than the real body, so the length is positive even for an empty one. A body of
    // {} promises 3 bytes; the provider sends none and returns false, which makes httplib give up
    // the answer.
    const std::size_t promised = response.body.size() + 1;
    response.body.clear();
    // set_content_provider adds its own Content-Type, and httplib's headers allow duplicates, so
    // the old entry has to go first. `type` was copied out before this.
    response.headers.erase("Content-Type");
    response.set_content_provider(promised, type.c_str(),
                                  [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }
}

ApiReply DropboxServer::Impl::callEndpoint(Host host, const Endpoint& found, const httplib::Request& request,
                                           const std::string& name) {
  // Both listeners accept every endpoint name, so a call to the wrong host is told where to go
  // instead of getting a plain 404.
  if (found.host != host) {
    throw badRequest(name, std::string("this function is served by ") +
                               (found.host == Host::Api ? "api.dropboxapi.com" : "content.dropboxapi.com"));
  }
  {
    // Held for the token check only; reading and parsing the argument below needs no shared state.
    std::lock_guard lock(storageMutex);
    oauth.authenticate(name, request.get_header_value("Authorization"));
  }
  nlohmann::json arg;
  switch (found.style) {
    case Style::Rpc:
      // An RPC with neither body nor Content-Type counts as a null argument, the same as a JSON
      // body of null. An empty body that does name a Content-Type goes on to the parser and is
      // refused.
      if (request.body.empty() && !request.has_header("Content-Type")) {
        arg = nullptr;
        break;
      }
      expectContentType(
          request, name,
          {"application/json", "application/json; charset=utf-8", "text/plain; charset=dropbox-cors-hack"});
      arg = nlohmann::json::parse(request.body, nullptr, false);
      if (arg.is_discarded()) throw badRequest(name, "request body: could not decode input as JSON");
      break;
    case Style::Upload:
      expectContentType(request, name, {"application/octet-stream", "text/plain; charset=dropbox-cors-hack"});
      arg = headerArg(request, name);
      break;
    case Style::Download:
      // A download has no body, so a Content-Type means the client sent a form or JSON.
      if (!request.get_header_value("Content-Type").empty())
        throw badRequest(name, "Bad HTTP \"Content-Type\" header: \"" + request.get_header_value("Content-Type") +
                                   "\".  A download takes no body and no Content-Type.");
      if (!request.body.empty()) throw badRequest(name, "a download takes no request body");
      arg = headerArg(request, name);
      break;
  }
  // Handlers run with storageMutex already held, one at a time across both hosts. They must not
  // lock it themselves, since std::mutex is not recursive and the thread would deadlock.
  std::lock_guard lock(storageMutex);
  return db.transaction([&] { return found.handler({request, name, std::move(arg), found.style}); });
}

void DropboxServer::Impl::serveApi(Host host, const httplib::Request& request, httplib::Response& response) {
  // The route's capture group is all that follows /2/, so /2/files/list_folder/continue gives
  // "files/list_folder/continue", the same spelling addFault and addEndpoint use.
  const std::string name = request.matches[1];
  // The catch blocks sit inside this function, so refusals, unknown names and internal errors are
  // finished answers by the time withFaults may lose them.
  withFaults(host, request, response, name, [&](httplib::Response& out) {
    const auto found = endpoints.find(name);
    if (found == endpoints.end()) {
      out.status = 404;
      out.set_content("Unknown API function: \"" + name + "\"", plainText);
      return;
    }
    try {
      const ApiReply reply = callEndpoint(host, found->second, request, name);
      out.status = 200;
      if (reply.bytes) {
        // Like Dropbox: the header carries JSON with every non-ASCII character escaped.
        out.set_header("Dropbox-API-Result", reply.result.dump(-1, ' ', true));
        out.set_content(*reply.bytes, "application/octet-stream");
      } else {
        out.set_content(reply.result.dump(), jsonType);
      }
    } catch (const DropboxRefusal& refusal) {
      out.status = refusal.status();
      out.set_content(refusal.body(), refusal.contentType());
    } catch (const std::exception&) {
      out.status = 500;
      out.set_content("Internal Server Error", plainText);
    }
  });
}

void DropboxServer::Impl::addEndpoint(const std::string& name, Host host, Style style, ApiHandler handler) {
  endpoints.emplace(name, Endpoint{host, style, std::move(handler)});
}

void DropboxServer::Impl::registerRoutes() {
  // Wants a null argument, so even an empty JSON object is refused.
  addEndpoint("users/get_current_account", Host::Api, Style::Rpc, [](const ApiCall& call) -> ApiReply {
    if (!call.arg.is_null()) throw badRequest(call.endpoint, "request body: this function takes no arguments");
    return {{{"account_id", "dbid:AAC-kestrelnote-test-account"},
             {"name", {{"display_name", "Test User"}}},
             {"email", "test@example.com"},
             {"email_verified", true},
             {"disabled", false},
             {"account_type", {{".tag", "basic"}}}},
            std::nullopt};
  });
  addEndpoint("files/upload", Host::Content, Style::Upload, [this](const ApiCall& call) -> ApiReply {
    const ArgReader arg = call.reader({"path", "mode", "autorename", "client_modified", "mute", "property_groups",
                                       "strict_conflict", "content_hash"});
    return {files.upload(arg, call.request.body), std::nullopt};
  });
  addEndpoint("files/download", Host::Content, Style::Download, [this](const ApiCall& call) -> ApiReply {
    // A named, non-const result lets the file's bytes be moved into the reply instead of copied.
    Download found = files.download(call.reader({"path"}));
    return {std::move(found.metadata), std::move(found.bytes)};
  });
  addEndpoint("files/get_metadata", Host::Api, Style::Rpc, [this](const ApiCall& call) -> ApiReply {
    return {files.getMetadata(call.reader({"path", "include_media_info", "include_deleted",
                                           "include_has_explicit_shared_members", "include_property_groups"})),
            std::nullopt};
  });
  addEndpoint("files/list_folder", Host::Api, Style::Rpc, [this](const ApiCall& call) -> ApiReply {
    return {files.listFolder(call.reader({"path", "recursive", "include_media_info", "include_deleted",
                                          "include_has_explicit_shared_members", "include_mounted_folders", "limit",
                                          "shared_link", "include_property_groups", "include_non_downloadable_files"})),
            std::nullopt};
  });
  addEndpoint("files/list_folder/continue", Host::Api, Style::Rpc, [this](const ApiCall& call) -> ApiReply {
    return {files.listFolderContinue(call.reader({"cursor"})), std::nullopt};
  });
  addEndpoint("files/delete_v2", Host::Api, Style::Rpc, [this](const ApiCall& call) -> ApiReply {
    return {files.deleteFile(call.reader({"path", "parent_rev"})), std::nullopt};
  });

  for (Listener* listener : {&api, &content}) {
    // Copied into the route below because the loop variable is gone by the time a request arrives.
    const Host host = listener == &api ? Host::Api : Host::Content;
    listener->http.Post(R"(/2/(.+))", [this, host](const httplib::Request& request, httplib::Response& response) {
      serveApi(host, request, response);
    });
    // httplib calls this for every status from 400 up, including refusals whose body is already
    // written. Without the early return it would replace them; what remains, such as a path no
    // route matches, gets the short text.
    listener->http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      // A lost answer's provider must stay, or a refusal whose answer was lost arrives whole.
      if (!response.body.empty() || response.content_provider_) return;
      response.set_content("Not Found", plainText);
    });
    // 160 shifted left by 20 is 167,772,160 bytes, or 160 MiB; httplib refuses larger bodies
    // before a handler sees them.
    listener->http.set_payload_max_length(std::size_t{160} << 20);
  }

  api.http.Post("/oauth2/token", [this](const httplib::Request& request, httplib::Response& response) {
    withFaults(Host::Api, request, response, "oauth2/token", [&](httplib::Response& out) {
      try {
        // Only the start is compared, so a charset parameter after the type is accepted, unlike
        // the exact match in expectContentType.
        if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
          throw oauthError("invalid_request", "the body must be application/x-www-form-urlencoded");
        std::lock_guard lock(storageMutex);
        out.set_content(db.transaction([&] { return oauth.token(fieldsOf(request.params)); }).dump(), jsonType);
      } catch (const DropboxRefusal& refusal) {
        out.status = refusal.status();
        out.set_content(refusal.body(), refusal.contentType());
      }
    });
  });
  api.http.Get("/oauth2/authorize", [this](const httplib::Request& request, httplib::Response& response) {
    withFaults(Host::Api, request, response, "oauth2/authorize", [&](httplib::Response& out) {
      try {
        std::lock_guard lock(storageMutex);
        // Set by hand: set_redirect would decode the percent escapes of the query.
        out.status = 302;
        out.set_header("Location", oauth.authorize(fieldsOf(request.params), denying));
      } catch (const DropboxRefusal& refusal) {
        out.status = refusal.status();
        out.set_content(refusal.body(), refusal.contentType());
      }
    });
  });
}

DropboxServer::DropboxServer(DropboxServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // sodium_init returns 1 when the library is already set up, so a second server in the same
  // process is fine and only a negative value is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  // Must precede run(): the serving threads read the endpoint map without a lock.
  impl_->registerRoutes();
  impl_->api.bind(impl_->options.apiPort);
  // Both ports are bound before either thread starts. If this threw after api.run(), unwinding
  // would destroy a joinable std::thread and end the process.
  impl_->content.bind(impl_->options.contentPort);
  impl_->api.run();
  impl_->content.run();
}

// Joins the threads while Impl still exists, as their handlers use its database and mutexes.
DropboxServer::~DropboxServer() { stop(); }

// The port really bound, which differs from options.apiPort when that is 0.
int DropboxServer::apiPort() const { return impl_->api.port; }

int DropboxServer::contentPort() const { return impl_->content.port; }

std::string DropboxServer::apiUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->api.port); }

std::string DropboxServer::contentUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->content.port); }

std::string DropboxServer::authorizeUrl() const { return apiUrl() + "/oauth2/authorize"; }

std::string DropboxServer::tokenUrl() const { return apiUrl() + "/oauth2/token"; }

const std::string& DropboxServer::appKey() const { return impl_->options.appKey; }

void DropboxServer::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->api.stop();
    impl_->content.stop();
  });
}

DropboxTokens DropboxServer::issueTokens() {
  std::lock_guard lock(impl_->storageMutex);
  return impl_->db.transaction([&] { return impl_->oauth.issue(); });
}

void DropboxServer::expireAccessTokens() {
  std::lock_guard lock(impl_->storageMutex);
  impl_->oauth.expireAccessTokens();
}

void DropboxServer::revokeRefreshTokens() {
  std::lock_guard lock(impl_->storageMutex);
  impl_->oauth.revokeRefreshTokens();
}

void DropboxServer::denyAuthorizations(bool deny) {
  std::lock_guard lock(impl_->storageMutex);
  // Kept in memory only, so a new server on the same data directory starts with authorizations
  // allowed.
  impl_->denying = deny;
}

void DropboxServer::resetCursors() {
  std::lock_guard lock(impl_->storageMutex);
  impl_->files.resetCursors();
}

// Goes straight to storage: no token is needed, no fault strikes and nothing is added to
// requests().
void DropboxServer::writeFile(const std::string& path, const std::string& bytes) {
  std::lock_guard lock(impl_->storageMutex);
  impl_->db.transaction([&] { impl_->files.put(path, bytes); });
}

void DropboxServer::deleteFile(const std::string& path) {
  std::lock_guard lock(impl_->storageMutex);
  impl_->db.transaction([&] { impl_->files.remove(path); });
}

std::optional<std::string> DropboxServer::fileContent(const std::string& path) const {
  // Locking works in a const method because unique_ptr does not pass its constness on to the Impl
  // it points to.
  std::lock_guard lock(impl_->storageMutex);
  return impl_->files.content(path);
}

void DropboxServer::addFault(DropboxFault fault) {
  std::lock_guard lock(impl_->faultMutex);
  // Appended, so faults for the same endpoint are used up in the order they were added: a 429 and
  // then a 503 strike two successive uploads in that order.
  impl_->faults.push_back(std::move(fault));
}

void DropboxServer::clearFaults() {
  std::lock_guard lock(impl_->faultMutex);
  // A request that has already taken its copy of a fault still carries it out.
  impl_->faults.clear();
}

std::vector<std::string> DropboxServer::requests() const {
  std::lock_guard lock(impl_->faultMutex);
  // Returns a copy made under the lock, so the caller can walk it while requests keep arriving.
  return impl_->received;
}

}  // namespace kn::testing
