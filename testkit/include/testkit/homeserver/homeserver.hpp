#pragma once
// A stateful Matrix homeserver on loopback for tests: users, devices and tokens, rooms with state,
// membership and a timeline, real `since` tokens and long-polling /sync, receipts and unread
// counts, account data, to-device queues, profiles, aliases, push rules and media, spoken over
// real HTTP(S) the way the client-server API defines it. On top of the state a test injects
// faults and delays per endpoint, expires tokens, restarts the server keeping its state, and reads
// what was requested. The stand-alone `testkit-homeserver` program serves the same thing.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/request_log.hpp"

namespace testkit {

class TestCa;
class ScheduleService;
class SearchService;
class AgentService;
class BridgeService;
class WorkspaceHostService;

// The client-server API versions announced by default.
std::vector<std::string> default_matrix_versions();
// Those up to `last` (e.g. "v1.2"), as a server that predates the later ones announces them.
std::vector<std::string> matrix_versions_through(std::string_view last);

// An OAuth 2.0 authorisation server beside the API (same port): announced through
// /_matrix/client/v1/auth_metadata (On), or only through the older auth_issuer discovery.
enum class OAuthMode { Off, On, OlderDiscovery };

struct HomeserverOptions {
  std::string server_name = "localhost";
  // What /versions announces. Without "v1.3" /refresh is unknown; without "v1.4" /threads is,
  // receipts are for the whole room (a `thread_id` is ignored) and a filter's thread counts are
  // not given; without "v1.11" the authenticated /_matrix/client/v1/media endpoints are unknown:
  // as on servers that predate them.
  std::vector<std::string> versions = default_matrix_versions();
  // The unstable features /versions announces (on or off). "org.matrix.msc3771" on gives
  // threaded receipts, "org.matrix.msc3773" thread counts, before "v1.4".
  std::map<std::string, bool> unstable_features;
  // Keeps the state in this folder (created 0700) across restarts of the process.
  std::optional<std::filesystem::path> data_dir;
  // 0 picks a free port.
  std::uint16_t port = 0;
  // Serves HTTPS with the CA's server certificate when set.
  const TestCa* tls = nullptr;
  // Lifetime of access tokens issued to clients that ask for a refresh token. Clients that do
  // not ask get tokens that never expire, as the API requires.
  std::optional<std::chrono::milliseconds> access_token_lifetime;
  // A user already signed in at the single sign-on identity provider (a user id or localpart):
  // the redirect goes straight back with a login token for them. Empty: the redirect answers the
  // provider's login form, which signs in whoever gives a valid password.
  std::string sso_user;
  // Its access tokens are the homeserver's and expire after `access_token_lifetime`.
  OAuthMode oauth = OAuthMode::Off;
  std::size_t max_upload_size = 50 * 1024 * 1024;
  // Where the upstream platform's re-authorisation pages are said to be (authorize URL and
  // allowed origin of a ticket); the pages themselves are served by this server too.
  std::string upstream_origin = "https://upstream.localhost";
  std::size_t threads = 64;
  // The messenger's application configuration served at /.well-known/tamsi-messenger/config
  // (JSON text, sent as it is). None: that address is not found, as on a plain homeserver.
  std::optional<std::string> app_config;
  // The login service's platform token exchange at POST /kelvane/v1/platform-user-token, for an
  // authenticated caller: given the user id, the request body and its content type, it answers
  // the status and the JSON body (testkit::PlatformService::exchange). None: not found.
  std::function<std::pair<int, std::string>(std::string_view user_id, std::string_view body,
                                            std::string_view content_type)>
      platform_token_exchange;
  // Where the caller's avatar lives upstream, at GET /orvanet/v1/me/avatar-source, for an
  // authenticated caller: given the user id, it answers the status and the JSON body
  // (testkit::PlatformService::avatar_source). None: not found, as on a server without it.
  std::function<std::pair<int, std::string>(std::string_view user_id)> avatar_source;
  // The meeting service's single sign-on tickets at POST /orvanet/v1/meeting/sso-ticket, for an
  // authenticated caller: given the user id and the request body, it answers the status and the
  // JSON body (testkit::MeetingService::issue_ticket). None: not found.
  std::function<std::pair<int, std::string>(std::string_view user_id, std::string_view body)>
      meeting_ticket;
  // The minutes service's native tickets at POST /orvanet/v1/minutes/ticket, for an
  // authenticated caller: given the user id and the request body, it answers the status and the
  // JSON body (testkit::MinutesService::issue_ticket). None: not found.
  std::function<std::pair<int, std::string>(std::string_view user_id, std::string_view body)>
      minutes_ticket;
};

// A user registered by a test, with a logged-in device.
struct HomeserverUser {
  std::string user_id;
  std::string password;
  std::string device_id;
  std::string access_token;
};

class Homeserver {
 public:
  static std::expected<std::unique_ptr<Homeserver>, std::string> start(
      HomeserverOptions options = {});
  Homeserver(const Homeserver&) = delete;
  Homeserver& operator=(const Homeserver&) = delete;
  ~Homeserver();

  std::string base_url() const;
  std::uint16_t port() const;
  const std::string& server_name() const;

  // Users. `localpart` may also be a full user id on this server.
  std::expected<HomeserverUser, std::string> register_user(
      std::string_view localpart, std::string_view password,
      std::optional<std::string> displayname = std::nullopt);
  // A new device and access token for an existing user.
  std::expected<HomeserverUser, std::string> login(std::string_view user_id,
                                                   std::string device_name = "test device");
  // Every current access token of the user expires: its next request gets 401 M_UNKNOWN_TOKEN
  // with soft_logout true, and its refresh tokens stay usable. Returns how many expired.
  std::size_t expire_access_tokens(std::string_view user_id);
  // One token; false when it is not known.
  bool expire_access_token(std::string_view access_token);
  void set_sso_user(std::string user_id);
  // The user's upstream platform session lapses: the session service answers 409
  // "reauth_required" until a re-authorisation ticket completes.
  void lapse_upstream_session(std::string_view user_id);
  // The room schedule service beside the API (testkit/homeserver/schedule_service.hpp).
  ScheduleService& schedule_service();
  // The message search service beside the API (testkit/homeserver/search_service.hpp).
  SearchService& search_service();
  // The agent service of the bridge providers (testkit/homeserver/agent_service.hpp).
  AgentService& agent_service();
  // A bridge's workspace file service beside the API (testkit/homeserver/bridge_service.hpp).
  BridgeService& bridge_service();
  // The bridge service's owned workspaces and client agents
  // (testkit/homeserver/workspace_host_service.hpp).
  WorkspaceHostService& workspace_host_service();

  // Rooms, acting as a user (as the user's first device). Unlike the client-server API,
  // send_event takes content of any size, as a federated server may relay an event past the
  // limit.
  std::expected<std::string, std::string> create_room(std::string_view user_id,
                                                      const base::json::Value& body);
  std::expected<std::string, std::string> send_event(std::string_view user_id,
                                                     std::string_view room_id,
                                                     std::string_view type,
                                                     const base::json::Value& content);
  std::expected<std::string, std::string> send_text(std::string_view user_id,
                                                    std::string_view room_id,
                                                    std::string_view body);
  // Media uploaded by a user, as through the media API; its "mxc://" URI.
  std::string put_media(std::string_view uploader, std::string bytes, std::string_view content_type,
                        std::string_view filename);
  std::expected<void, std::string> join_room(std::string_view user_id, std::string_view room_id);
  std::expected<void, std::string> invite(std::string_view user_id, std::string_view room_id,
                                          std::string_view invitee);
  // Who types in the room now, in user-id order (the typing that ran out is gone).
  std::vector<std::string> typing_users(std::string_view room_id);

  // Faults. `path_pattern` is an ECMAScript regex matched against the whole (decoded) path, e.g.
  // "/_matrix/client/v3/sync" or "/_matrix/client/v3/rooms/.*/send/.*". A fault applies to the
  // next `count` matching requests; the latest added fault that matches wins.
  void fail(std::string method, std::string path_pattern, Fault fault, std::size_t count = 1);
  // A Matrix error answer: {"errcode", "error"} plus the members of `extra` (an object).
  void fail_with_error(std::string method, std::string path_pattern, int status,
                       std::string errcode, std::string error, std::size_t count = 1,
                       const base::json::Value& extra = {});
  // 429 M_LIMIT_EXCEEDED with retry_after_ms and the Retry-After header.
  void rate_limit(std::string method, std::string path_pattern,
                  std::chrono::milliseconds retry_after, std::size_t count = 1);
  // Holds matching requests for `hold` (longer than the client's time-out to make it time out),
  // then answers them normally; a stop or restart cuts the hold short.
  void delay(std::string method, std::string path_pattern, std::chrono::milliseconds hold,
             std::size_t count = 1);
  // Closes matching requests' connections without an answer.
  void drop(std::string method, std::string path_pattern, std::size_t count = 1);
  // The next `count` requests, whatever they are, meet `fault`.
  void fail_next(Fault fault, std::size_t count = 1);
  void clear_faults();

  void set_versions(std::vector<std::string> versions);

  // What was requested, oldest first.
  std::vector<RecordedRequest> requests() const;
  // Requests for `method` and paths matching `path_pattern`.
  std::vector<RecordedRequest> requests_to(std::string_view method,
                                           const std::string& path_pattern) const;
  void clear_requests();
  // Blocks until `count` requests for `method` and `path_pattern` were received (counted since
  // the last clear_requests); false when `timeout` passed first.
  bool wait_for_requests(std::string_view method, const std::string& path_pattern,
                         std::size_t count, std::chrono::milliseconds timeout) const;

  // The stream position: it grows with everything a sync can show (events, state, membership,
  // account data, receipts, to-device messages).
  std::uint64_t stream_position() const;
  // Blocks until the stream position passes `position`; false when `timeout` passed first.
  bool wait_for_stream_position(std::uint64_t position, std::chrono::milliseconds timeout) const;

  // Stops serving: open connections and long polls in flight are cut. The state is kept.
  void stop();
  // Stops (when running) and serves again on the same port with the same state.
  std::expected<void, std::string> restart();
  bool running() const;
  // Writes the state to the data folder now (it is also written after changes and at stop).
  std::expected<void, std::string> save();

  struct Impl;

 private:
  explicit Homeserver(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace testkit
