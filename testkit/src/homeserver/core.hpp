#pragma once
// The homeserver's logic over its state: what each client-server API request does, as calls that
// return a value or a Matrix error. The HTTP routes parse requests and call these; the test
// controls call them directly. Every public member takes the one lock itself; the `_locked` ones
// expect it held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace testkit::hs {

// A Matrix error answer: status, errcode, error and any extra members (soft_logout, flows...).
struct MatrixError {
  int status = 500;
  std::string errcode;
  std::string error;
  Value extra;  // an object or null

  Value body() const;
  // Lets a function returning a Result answer `return forbidden(...)`.
  template <class T>
  operator std::expected<T, MatrixError>() const {
    return std::unexpected(*this);
  }
};

MatrixError err(int status, std::string errcode, std::string error);
MatrixError forbidden(std::string error);
MatrixError not_found(std::string error);
MatrixError bad_json(std::string error);

template <class T>
using Result = std::expected<T, MatrixError>;

// The longest a typing notice lasts, whatever its timeout asks.
inline constexpr std::chrono::milliseconds kMaxTypingTimeout{120'000};

// The relation an event's content holds: its rel_type and the parent's event id.
struct RelationRef {
  std::string rel_type;
  std::string parent;
};
std::optional<RelationRef> relation_of(const Event& e);
// What of an event's content a redaction keeps in a room of `room_version`.
Value redacted_content(const std::string& type, const Value& content,
                       const std::string& room_version);

// What /sync follows of a filter (filters.hpp).
struct SyncFilter;

// Who is calling, once the access token is checked.
struct Caller {
  std::string user_id;
  std::string device_id;
};

struct Session {
  std::string user_id;
  std::string device_id;
  std::string access_token;
  std::string refresh_token;  // "" when none
  std::optional<std::int64_t> expires_in_ms;
};

std::int64_t now_ms();
// The content of an m.presence event and of the /presence answer.
Value presence_content(const Presence& p);
std::string random_token(std::size_t length);      // letters and digits
std::string hash_secret(std::string_view secret);  // SHA-256 hex, for token lookups

class Core {
 public:
  explicit Core(HomeserverOptions options);

  const HomeserverOptions& options() const { return options_; }
  const std::string& server_name() const { return options_.server_name; }
  std::mutex& mutex() { return mutex_; }
  State& state() { return state_; }

  std::string base_url() {
    std::lock_guard lock(mutex_);
    return base_url_;
  }
  void set_base_url(std::string url) {
    std::lock_guard lock(mutex_);
    base_url_ = std::move(url);
  }
  std::string base_url_locked() const { return base_url_; }
  // The SSO redirect signs in this user.
  std::string sso_user_locked() const { return options_.sso_user; }
  void set_sso_user(std::string user_id) {
    std::lock_guard lock(mutex_);
    options_.sso_user = std::move(user_id);
  }

  // Versions are changed by tests while the server runs.
  std::vector<std::string> versions();
  void set_versions(std::vector<std::string> versions);
  bool supports(std::string_view version);
  bool supports_locked(std::string_view version) const;
  // The version, or the unstable feature that came before it, is announced (and on).
  bool supports_locked(std::string_view version, std::string_view unstable_feature) const;
  const std::map<std::string, bool>& unstable_features() const {
    return options_.unstable_features;
  }

  // Users and sessions.
  Result<std::string> register_user_locked(std::string_view localpart, std::string_view password,
                                           std::optional<std::string> displayname);
  bool check_password_locked(const std::string& user_id, std::string_view password);
  std::optional<std::string> user_id_of(std::string_view user_or_localpart) const;
  Result<Session> new_session_locked(const std::string& user_id,
                                     std::optional<std::string> device_id, std::string device_name,
                                     bool want_refresh);
  Result<Caller> authenticate_locked(std::string_view access_token);
  Result<Session> refresh_locked(std::string_view refresh_token);
  void delete_device_locked(const std::string& user_id, const std::string& device_id);
  std::size_t expire_tokens_of(std::string_view user_id);
  bool expire_token(std::string_view access_token);

  // Rooms. `device_id` and `txn_id` may be empty.
  Result<std::string> create_room_locked(const Caller& caller, const Value& body);
  Result<std::string> append_event_locked(Room& room, const std::string& sender,
                                          const std::string& type, Value content,
                                          std::optional<std::string> state_key,
                                          const std::string& device_id = {},
                                          const std::string& txn_id = {},
                                          std::optional<std::string> redacts = {});
  Result<std::string> send_locked(const Caller& caller, const std::string& room_id,
                                  const std::string& type, const Value& content,
                                  const std::string& txn_id);
  Result<std::string> set_state_locked(const Caller& caller, const std::string& room_id,
                                       const std::string& type, const std::string& state_key,
                                       const Value& content);
  Result<std::string> redact_locked(const Caller& caller, const std::string& room_id,
                                    const std::string& event_id, const std::string& reason,
                                    const std::string& txn_id);
  // membership: "invite", "join", "leave", "ban"; `target` is the caller for join and leave.
  Result<std::string> membership_locked(const Caller& caller, const std::string& room_id,
                                        const std::string& target, const std::string& membership,
                                        const std::string& reason);
  Result<Room*> room_locked(const std::string& room_id);
  std::int64_t power_level_locked(const Room& room, const std::string& user_id) const;
  std::int64_t required_level_locked(const Room& room, std::string_view key,
                                     std::int64_t fallback) const;
  Result<void> receipt_locked(const Caller& caller, const std::string& room_id,
                              const std::string& type, const std::string& event_id,
                              std::string thread_id);
  // PUT /typing: `target` must be the caller, a joined member; a start lasts `timeout`, which is
  // bounded by kMaxTypingTimeout.
  Result<void> typing_locked(const Caller& caller, const std::string& room_id,
                             const std::string& target, bool typing,
                             std::chrono::milliseconds timeout);
  // Ends the typing that has run out, as a change syncs see; the earliest end still to come.
  void expire_typing_locked();
  std::optional<std::chrono::steady_clock::time_point> next_typing_expiry_locked() const;
  void set_account_data_locked(User& user, const std::string& room_id, const std::string& type,
                               Value content);
  Result<void> update_profile_locked(const std::string& user_id);
  // Presence (core_presence.cpp). Whose presence `user_id` sees: their own and that of everyone
  // in a room they are joined to.
  std::set<std::string> presence_audience_locked(const std::string& user_id) const;
  // `state` is "online", "unavailable" or "offline".
  Result<void> set_presence_locked(const std::string& user_id, std::string state,
                                   std::optional<std::string> status_msg);
  // The client form of an event, as `user` (on `device`) sees it; with a `viewer`, also the
  // aggregations of its child events as that user may see them (core_relations.cpp).
  Value client_event_locked(const Event& e, const std::string& device_id, bool with_room_id,
                            const std::string& viewer = {}) const;
  // The last stream position a user may read in a room: everything while joined, up to the
  // leaving for a former member; none for a stranger.
  std::optional<std::uint64_t> readable_upto_locked(const Room& room,
                                                    const std::string& user_id) const;
  // Slots of the events whose m.relates_to names `parent` (redacted ones included: check the
  // relation again before use).
  const std::vector<std::size_t>& children_locked(const Room& room,
                                                  const std::string& parent) const;
  void add_aggregations_locked(const Room& room, const Event& e, const std::string& viewer,
                               bool with_room_id, Value& unsigned_data) const;
  // A thread cannot start from an event that itself relates to another.
  Result<void> check_thread_locked(const Room& room, const Value& content) const;

  // The push rules of a user with their enabled flags, in the /pushrules answer's form.
  Value push_rules_locked(const User& user) const;
  // Whether an event notifies `user`, and whether it highlights.
  struct Actions {
    bool notify = false;
    bool highlight = false;
  };
  Actions evaluate_push_locked(const User& user, const Room& room, const Event& e) const;
  // The same with the user's push rules built once for many events (push_rules_locked).
  Actions evaluate_push_locked(const User& user, const Value& rules, const Room& room,
                               const Event& e) const;

  // Sync: builds the answer for `caller`; `has_news` tells whether it holds anything new.
  struct SyncRequest {
    std::optional<std::uint64_t> since;
    bool full_state = false;
  };
  Value sync_locked(const Caller& caller, const SyncRequest& request, const SyncFilter& filter,
                    bool& has_news);

  // Wakes long polls; call after a change, with the lock released or held.
  void bump_locked() {
    ++state_.pos;
    changed_.notify_all();
    dirty_ = true;
  }
  void touch_locked() { dirty_ = true; }
  // Waits for a change after `pos` until `deadline`, or until the server stops serving.
  void wait_locked(std::unique_lock<std::mutex>& lock, std::uint64_t pos,
                   std::chrono::steady_clock::time_point deadline);
  bool wait_for_position(std::uint64_t pos, std::chrono::milliseconds timeout);
  void set_serving(bool serving);
  bool serving_locked() const { return serving_; }

  // Persistence to options().data_dir; a no-op without one.
  std::expected<void, std::string> load();
  std::expected<void, std::string> save_if_dirty();

 private:
  HomeserverOptions options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool serving_ = true;
  bool dirty_ = false;
  std::mutex save_mutex_;
  State state_;
  std::vector<std::string> versions_;
  std::string base_url_;
};

}  // namespace testkit::hs
