#pragma once
// The minutes service's bearer sessions ("Minutes Native sessions"): one per workspace platform
// ("wexel", "tovra"), obtained by spending a one-time ticket that the signed-in account's
// homeserver issues, kept in memory only, handed out as copies and renewed when a command needs
// one that expires within 30 seconds.
//
// Every session remembers the generation of the slots when its establishment began; clearing the
// slots (sign-out, account switch, another minutes backend) moves the generation on, so that a
// session made across a clear is refused when it is stored and an old copy is refused when it is
// validated ("Minutes backend changed; reopen the workspace").
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "minutes/records/minutes_sessions.hpp"
#include "minutes/service/minutes_errors.hpp"
#include <asio/any_io_executor.hpp>

#include "base/http/error.hpp"
#include "base/http/request.hpp"
#include "base/http/response.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/error/core_error.hpp"

namespace minutes {

// The identity a session is bound to, as the service states it.
using MinutesNativeIdentity = records::MinutesNativeIdentity;

// Read from a JSON value; nothing when it is not an identity.
std::optional<MinutesNativeIdentity> read_identity(const base::json::Value& value);
// The object the front end receives: the keys in the order above, email and name null when
// absent.
std::string identity_json(const MinutesNativeIdentity& identity);

struct MinutesNativeSession {
  std::string access_token;
  MinutesNativeIdentity identity;
  std::map<std::string, bool> feature_flags;
  std::uint64_t expires_in = 0;
  // The minutes backend's base URL (ending in "/") that issued it.
  std::string backend_url;
  std::string workspace_platform;
  std::string matrix_account_id;
  base::Clock::MonotonicTime expires_at{};
  std::uint64_t generation = 0;
};

struct MinutesSessionSlots {
  std::map<std::string, MinutesNativeSession> sessions;
  std::optional<std::string> active_platform;
  std::uint64_t generation = 0;
};

// Shared by copy: every copy holds the same slots.
class MinutesSessionState {
 public:
  MinutesSessionState();

  std::uint64_t generation() const;
  std::optional<MinutesNativeSession> session_for(std::string_view platform) const;
  std::optional<MinutesNativeSession> active_session() const;
  // Stores the session under its platform and makes that platform active, unless its generation
  // is not the slots' ("Minutes backend changed; reopen the workspace").
  matrix_core::CoreResult<void> store(MinutesNativeSession session);
  // Drops every session and the active platform, and moves the generation on.
  void clear();
  // Held for their whole run by the commands that must not overlap (starting a recording,
  // selecting and reading upload files, the recorder sync); independent of the slots, so that
  // holding it never blocks a session read.
  base::AsyncMutex& operation_lock() const { return shared_->operation_lock; }

 private:
  struct Shared {
    mutable std::mutex mutex;
    MinutesSessionSlots slots;
    mutable base::AsyncMutex operation_lock;
  };
  std::shared_ptr<Shared> shared_;
};

// What the sessions need of the rest of the application, so that they can be driven by tests.
struct MinutesSessionContext {
  base::Clock* clock = nullptr;
  MinutesSessionState sessions;
  // The user id of the account marked active, or nothing.
  std::function<base::Task<std::optional<std::string>>()> active_matrix_account_id;
  // The minutes backend's base URL for a platform word, or the core's error.
  std::function<base::Task<matrix_core::CoreResult<std::string>>(std::string platform)>
      minutes_backend_for_platform;
  // Sends a request to the active account's homeserver with its access token: NotLoggedIn
  // without a signed-in account, Matrix "create Minutes Native ticket: {}" without an answer.
  std::function<base::Task<matrix_core::CoreResult<matrix_core::AuthedResponse>>(
      matrix_core::AuthedCustomRequest)>
      send_homeserver_request;
  // Sends a request to the minutes service on a fresh client without a request time-out.
  std::function<base::Task<std::expected<base::http::Response, base::http::HttpError>>(
      base::http::Request)>
      send_minutes_request;
};

using SessionResult = std::expected<MinutesNativeSession, MinutesCommandError>;

// The base URL with an API path resolved against it: "Minutes backend URL: {}" when either does
// not make a URL.
matrix_core::CoreResult<std::string> minutes_url(std::string_view base, std::string_view path);
// Whether an id can stand as one path segment of a minutes API path as it is: 1 to 128 characters
// of letters, digits, "-", "_" and ".", and not "." or "..".
bool is_minutes_path_segment(std::string_view id);
// "wexel" or "tovra", byte for byte; else InvalidArgument "不支持的 workspace 平台：{}".
matrix_core::CoreResult<std::string> minutes_platform(std::string_view word);

// Up to three exchanges, each with a new client state and ticket; 300 and 1000 ms pauses on the
// context's clock after a failure that may pass (no connection, time-out, retryable 502/503/504).
base::Task<SessionResult> establish_minutes_native_session_with_retries(
    MinutesSessionContext context, std::string workspace_id, std::string platform);
// The same within 12 seconds: "INTERNAL_ERROR", retryable, once they have passed.
base::Task<SessionResult> establish_minutes_native_session(MinutesSessionContext context,
                                                           std::string workspace_id,
                                                           std::string platform);
// The session unchanged while it belongs to the current generation and account and lives more
// than 30 seconds more; a renewed and stored one when it would expire sooner.
base::Task<SessionResult> validate_minutes_session(MinutesSessionContext context,
                                                   MinutesNativeSession session);
// The active session, validated; never a first session.
base::Task<SessionResult> ensure_minutes_session(MinutesSessionContext context);
base::Task<SessionResult> minutes_session_for_platform(MinutesSessionContext context,
                                                       std::string platform);

// Sends on a client of its own with default settings and no request time-out (the callers'
// budgets bound the wait); the client goes when the answer is in.
base::Task<std::expected<base::http::Response, base::http::HttpError>> send_on_fresh_client(
    asio::any_io_executor executor, base::http::Request request);

// GET native/v1/session with the session's token: the identity the service confirms.
base::Task<std::expected<MinutesNativeIdentity, MinutesCommandError>> verify_minutes_session(
    MinutesSessionContext context, MinutesNativeSession session);

}  // namespace minutes
