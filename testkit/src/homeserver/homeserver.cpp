#include "testkit/homeserver/homeserver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core.hpp"
#include "front.hpp"
#include "oauth_server.hpp"
#include "routes.hpp"
#include "session_service.hpp"
#include "testkit/homeserver/agent_service.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"
#include "testkit/homeserver/schedule_service.hpp"
#include "testkit/homeserver/search_service.hpp"
#include "testkit/pattern.hpp"

namespace testkit {

using hs::Caller;
using hs::Core;
using hs::Front;
using hs::MatrixError;
using hs::Value;

std::vector<std::string> default_matrix_versions() {
  return {"r0.6.1", "v1.1", "v1.2", "v1.3", "v1.4",  "v1.5",
          "v1.6",   "v1.7", "v1.8", "v1.9", "v1.10", "v1.11"};
}

std::vector<std::string> matrix_versions_through(std::string_view last) {
  std::vector<std::string> out;
  for (auto& v : default_matrix_versions()) {
    out.push_back(std::move(v));
    if (out.back() == last) break;
  }
  return out;
}

struct Homeserver::Impl {
  explicit Impl(HomeserverOptions options) : core(std::move(options)) {}
  Core core;
  Front front;
  hs::SessionService session_service;
  ScheduleService schedule_service;
  SearchService search_service;
  AgentService agent_service;
  BridgeService bridge_service;
  WorkspaceHostService workspace_host_service;
  std::mutex lifecycle;

  // While stopped, the server's port stays bound (without listening, so that connections are
  // refused as by a server that is down): another process asking for any free port cannot take
  // it before the restart.
  int held_port = -1;

  void hold_port(std::uint16_t port) {
    release_port();
    if (port == 0) return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return;
    }
    held_port = fd;
  }

  void release_port() {
    if (held_port >= 0) ::close(held_port);
    held_port = -1;
  }

  std::expected<void, std::string> listen(std::uint16_t port) {
    release_port();
    std::expected<void, std::string> r;
    // The port of a stopped server is normally free at once; another process may hold it a
    // moment longer.
    for (int attempt = 0; attempt < 50; ++attempt) {
      r = front.listen(port, core.options().tls, core.options().threads);
      if (r || port == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!r) return r;
    core.set_base_url(std::string(front.tls() ? "https" : "http") +
                      "://127.0.0.1:" + std::to_string(front.port()));
    core.set_serving(true);
    return {};
  }

  // The caller acting for a user in the C++ controls: the user's first device.
  std::expected<Caller, std::string> caller_locked(std::string_view user_id) {
    auto id = core.user_id_of(user_id);
    auto it = id ? core.state().users.find(*id) : core.state().users.end();
    if (it == core.state().users.end())
      return std::unexpected("unknown user " + std::string(user_id));
    std::string device = it->second.devices.empty() ? "" : it->second.devices.begin()->first;
    return Caller{it->first, device};
  }
};

namespace {

std::string describe(const MatrixError& e) {
  return e.errcode + ": " + e.error;
}

void add_fallbacks(Front& front) {
  front.set_fallback([](httplib::Response& res, bool known_path) {
    hs::reply_error(res, hs::err(known_path ? 405 : 404, "M_UNRECOGNIZED", "Unrecognized request"));
  });
  // Browsers ask before cross-origin requests; the API answers every such question yes.
  front.route("OPTIONS", ".*",
              [](const httplib::Request&, httplib::Response& res, const hs::Args&) {
                res.status = 204;
                res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
                res.set_header("Access-Control-Allow-Headers",
                               "X-Requested-With, Content-Type, Authorization");
              });
}

}  // namespace

std::expected<std::unique_ptr<Homeserver>, std::string> Homeserver::start(
    HomeserverOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (auto loaded = impl->core.load(); !loaded) return std::unexpected(loaded.error());
  add_fallbacks(impl->front);
  hs::add_auth_routes(impl->front, impl->core);
  hs::add_sso_routes(impl->front, impl->core);
  hs::add_uia_sso_fallback_routes(impl->front, impl->core);
  hs::add_room_routes(impl->front, impl->core);
  hs::add_sync_routes(impl->front, impl->core);
  hs::add_user_routes(impl->front, impl->core);
  hs::add_media_routes(impl->front, impl->core);
  hs::add_event_routes(impl->front, impl->core);
  if (auto r = hs::add_oauth_routes(impl->front, impl->core); !r) return std::unexpected(r.error());
  hs::add_keys_routes(impl->front, impl->core);
  hs::add_room_keys_routes(impl->front, impl->core);
  hs::add_platform_routes(impl->front, impl->core);
  hs::add_session_routes(impl->front, impl->core, impl->session_service);
  hs::add_schedule_routes(impl->front, impl->core, impl->schedule_service);
  hs::add_search_routes(impl->front, impl->core, impl->search_service);
  hs::add_agent_routes(impl->front, impl->core, impl->agent_service);
  hs::add_bridge_detail_routes(impl->front, impl->core, impl->agent_service);
  hs::add_bridge_routes(impl->front, impl->core, impl->bridge_service);
  hs::add_workspace_host_routes(impl->front, impl->core, impl->workspace_host_service);
  if (auto r = impl->listen(impl->core.options().port); !r) return std::unexpected(r.error());
  return std::unique_ptr<Homeserver>(new Homeserver(std::move(impl)));
}

Homeserver::Homeserver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Homeserver::~Homeserver() {
  stop();
  impl_->release_port();
}

ScheduleService& Homeserver::schedule_service() {
  return impl_->schedule_service;
}

SearchService& Homeserver::search_service() {
  return impl_->search_service;
}

AgentService& Homeserver::agent_service() {
  return impl_->agent_service;
}

BridgeService& Homeserver::bridge_service() {
  return impl_->bridge_service;
}

WorkspaceHostService& Homeserver::workspace_host_service() {
  return impl_->workspace_host_service;
}

void Homeserver::lapse_upstream_session(std::string_view user_id) {
  std::lock_guard lock(impl_->core.mutex());
  if (auto id = impl_->core.user_id_of(user_id)) impl_->session_service.lapsed.insert(*id);
}

std::string Homeserver::base_url() const {
  return impl_->core.base_url();
}
std::uint16_t Homeserver::port() const {
  return impl_->front.port();
}
const std::string& Homeserver::server_name() const {
  return impl_->core.server_name();
}

std::expected<HomeserverUser, std::string> Homeserver::register_user(
    std::string_view localpart, std::string_view password, std::optional<std::string> displayname) {
  HomeserverUser out;
  {
    std::lock_guard lock(impl_->core.mutex());
    auto id = impl_->core.register_user_locked(localpart, password, std::move(displayname));
    if (!id) return std::unexpected(describe(id.error()));
    auto s = impl_->core.new_session_locked(*id, std::nullopt, "test device", false);
    if (!s) return std::unexpected(describe(s.error()));
    out = HomeserverUser{*id, std::string(password), s->device_id, s->access_token};
  }
  (void)impl_->core.save_if_dirty();
  return out;
}

std::expected<HomeserverUser, std::string> Homeserver::login(std::string_view user_id,
                                                             std::string device_name) {
  HomeserverUser out;
  {
    std::lock_guard lock(impl_->core.mutex());
    auto id = impl_->core.user_id_of(user_id);
    if (!id || !impl_->core.state().users.contains(*id)) {
      return std::unexpected("unknown user " + std::string(user_id));
    }
    auto s = impl_->core.new_session_locked(*id, std::nullopt, std::move(device_name), false);
    if (!s) return std::unexpected(describe(s.error()));
    out = HomeserverUser{*id, {}, s->device_id, s->access_token};
  }
  (void)impl_->core.save_if_dirty();
  return out;
}

std::size_t Homeserver::expire_access_tokens(std::string_view user_id) {
  auto id = impl_->core.user_id_of(user_id);
  std::size_t n = id ? impl_->core.expire_tokens_of(*id) : 0;
  (void)impl_->core.save_if_dirty();
  return n;
}

bool Homeserver::expire_access_token(std::string_view access_token) {
  bool known = impl_->core.expire_token(access_token);
  (void)impl_->core.save_if_dirty();
  return known;
}

void Homeserver::set_sso_user(std::string user_id) {
  impl_->core.set_sso_user(std::move(user_id));
}

std::expected<std::string, std::string> Homeserver::create_room(std::string_view user_id,
                                                                const base::json::Value& body) {
  std::expected<std::string, std::string> out;
  {
    std::lock_guard lock(impl_->core.mutex());
    auto caller = impl_->caller_locked(user_id);
    if (!caller) return std::unexpected(caller.error());
    auto id = impl_->core.create_room_locked(*caller, body);
    if (!id) return std::unexpected(describe(id.error()));
    out = *id;
  }
  (void)impl_->core.save_if_dirty();
  return out;
}

std::expected<std::string, std::string> Homeserver::send_event(std::string_view user_id,
                                                               std::string_view room_id,
                                                               std::string_view type,
                                                               const base::json::Value& content) {
  std::expected<std::string, std::string> out;
  {
    std::lock_guard lock(impl_->core.mutex());
    auto caller = impl_->caller_locked(user_id);
    if (!caller) return std::unexpected(caller.error());
    auto id = impl_->core.send_locked(*caller, std::string(room_id), std::string(type), content,
                                      "testkit-" + hs::random_token(16));
    if (!id) return std::unexpected(describe(id.error()));
    out = *id;
  }
  (void)impl_->core.save_if_dirty();
  return out;
}

std::expected<std::string, std::string> Homeserver::send_text(std::string_view user_id,
                                                              std::string_view room_id,
                                                              std::string_view body) {
  return send_event(user_id, room_id, "m.room.message",
                    Value::object({{"msgtype", "m.text"}, {"body", body}}));
}

std::string Homeserver::put_media(std::string_view uploader, std::string bytes,
                                  std::string_view content_type, std::string_view filename) {
  std::lock_guard lock(impl_->core.mutex());
  const std::string id = hs::random_token(24);
  impl_->core.state().media[id] = hs::Media{.content_type = std::string(content_type),
                                            .filename = std::string(filename),
                                            .uploader = std::string(uploader),
                                            .bytes = std::move(bytes)};
  impl_->core.touch_locked();
  return "mxc://" + impl_->core.server_name() + "/" + id;
}

std::vector<std::string> Homeserver::typing_users(std::string_view room_id) {
  std::lock_guard lock(impl_->core.mutex());
  impl_->core.expire_typing_locked();
  std::vector<std::string> out;
  auto it = impl_->core.state().rooms.find(std::string(room_id));
  if (it == impl_->core.state().rooms.end()) return out;
  for (const auto& [user, until] : it->second.typing) out.push_back(user);
  return out;
}

std::expected<void, std::string> Homeserver::join_room(std::string_view user_id,
                                                       std::string_view room_id) {
  {
    std::lock_guard lock(impl_->core.mutex());
    auto caller = impl_->caller_locked(user_id);
    if (!caller) return std::unexpected(caller.error());
    auto r =
        impl_->core.membership_locked(*caller, std::string(room_id), caller->user_id, "join", {});
    if (!r) return std::unexpected(describe(r.error()));
  }
  (void)impl_->core.save_if_dirty();
  return {};
}

std::expected<void, std::string> Homeserver::invite(std::string_view user_id,
                                                    std::string_view room_id,
                                                    std::string_view invitee) {
  {
    std::lock_guard lock(impl_->core.mutex());
    auto caller = impl_->caller_locked(user_id);
    if (!caller) return std::unexpected(caller.error());
    auto target = impl_->core.user_id_of(invitee);
    auto r = impl_->core.membership_locked(*caller, std::string(room_id),
                                           target.value_or(std::string(invitee)), "invite", {});
    if (!r) return std::unexpected(describe(r.error()));
  }
  (void)impl_->core.save_if_dirty();
  return {};
}

void Homeserver::fail(std::string method, std::string path_pattern, Fault fault,
                      std::size_t count) {
  impl_->front.faults().fail_route(std::move(method), path_pattern, std::move(fault), count);
}

void Homeserver::fail_with_error(std::string method, std::string path_pattern, int status,
                                 std::string errcode, std::string error, std::size_t count,
                                 const base::json::Value& extra) {
  MatrixError e{status, std::move(errcode), std::move(error), extra};
  fail(std::move(method), std::move(path_pattern), Fault::respond(status, e.body().to_string()),
       count);
}

void Homeserver::rate_limit(std::string method, std::string path_pattern,
                            std::chrono::milliseconds retry_after, std::size_t count) {
  MatrixError e{429, "M_LIMIT_EXCEEDED", "Too Many Requests",
                Value::object({{"retry_after_ms", std::int64_t(retry_after.count())}})};
  Fault f = Fault::respond(429, e.body().to_string());
  // The header (whole seconds, rounded up) that replaces the deprecated retry_after_ms.
  f.headers.emplace_back("Retry-After", std::to_string((retry_after.count() + 999) / 1000));
  fail(std::move(method), std::move(path_pattern), std::move(f), count);
}

void Homeserver::delay(std::string method, std::string path_pattern, std::chrono::milliseconds hold,
                       std::size_t count) {
  fail(std::move(method), std::move(path_pattern), Fault::delay(hold), count);
}

void Homeserver::drop(std::string method, std::string path_pattern, std::size_t count) {
  fail(std::move(method), std::move(path_pattern), Fault::drop(), count);
}

void Homeserver::fail_next(Fault fault, std::size_t count) {
  impl_->front.faults().fail_next(std::move(fault), count);
}

void Homeserver::clear_faults() {
  impl_->front.faults().clear();
}

void Homeserver::set_versions(std::vector<std::string> versions) {
  impl_->core.set_versions(std::move(versions));
}

std::vector<RecordedRequest> Homeserver::requests() const {
  return impl_->front.log().all();
}

std::vector<RecordedRequest> Homeserver::requests_to(std::string_view method,
                                                     const std::string& path_pattern) const {
  Pattern pattern(path_pattern);
  std::vector<RecordedRequest> out;
  for (auto& r : impl_->front.log().all()) {
    if (r.method == method && pattern.matches(r.path)) out.push_back(std::move(r));
  }
  return out;
}

void Homeserver::clear_requests() {
  impl_->front.log().clear();
}

bool Homeserver::wait_for_requests(std::string_view method, const std::string& path_pattern,
                                   std::size_t count, std::chrono::milliseconds timeout) const {
  Pattern pattern(path_pattern);
  return impl_->front.log().wait_for(
      [&](const std::vector<RecordedRequest>& all) {
        std::size_t n = 0;
        for (const auto& r : all) {
          if (r.method == method && pattern.matches(r.path)) ++n;
        }
        return n >= count;
      },
      timeout);
}

std::uint64_t Homeserver::stream_position() const {
  std::lock_guard lock(impl_->core.mutex());
  return impl_->core.state().pos;
}

bool Homeserver::wait_for_stream_position(std::uint64_t position,
                                          std::chrono::milliseconds timeout) const {
  return impl_->core.wait_for_position(position, timeout);
}

void Homeserver::stop() {
  std::lock_guard lock(impl_->lifecycle);
  if (!impl_->front.started()) return;
  // Cut first, so that long polls woken below cannot answer before their connection is gone.
  impl_->front.cut_connections();
  impl_->core.set_serving(false);
  impl_->schedule_service.release_held();
  const std::uint16_t port = impl_->front.port();
  impl_->front.stop();
  impl_->hold_port(port);
  (void)impl_->core.save_if_dirty();
}

std::expected<void, std::string> Homeserver::restart() {
  stop();
  std::lock_guard lock(impl_->lifecycle);
  return impl_->listen(impl_->front.port());
}

bool Homeserver::running() const {
  return impl_->front.running();
}

std::expected<void, std::string> Homeserver::save() {
  return impl_->core.save_if_dirty();
}

}  // namespace testkit
