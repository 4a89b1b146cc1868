// MatrixCore: the core object of the application, created once at start-up and handed to every
// command and background task. It is a cheap handle: copies share one state, which lives as long
// as the last handle (only the device display name and the store key choice are copied). It owns
// the account bookkeeping of the application data folder, the active account's folder, the read
// model, the event sink, the client state behind the asynchronous client lock, and the locks and
// queues the facades share.
#pragma once

#include <array>
#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/locked.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/schedule_relay/relay_verification.hpp"
#include "matrix_core/session/client_session.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"

namespace base::http {
class Client;
}  // namespace base::http

namespace mxc {
class Client;
struct Error;
}  // namespace mxc

namespace matrix_core {

class EventSink;
class RecoverySignal;
class ScheduleRequestRegistry;

namespace session {
class SecretStore;
}  // namespace session

namespace trust {
class SharedSenderTrustPolicy;
}  // namespace trust

struct ContactCandidate;
struct ContactDirectoryCache;

namespace store {
struct ReadModel;
class AccountState;
}  // namespace store

namespace platform_auth {
class PlatformSessionStore;
}  // namespace platform_auth

namespace platform_api {
struct PlatformAccess;
struct PlatformApiFailure;
struct PlatformRawResponse;
}  // namespace platform_api

namespace ui_services {
struct UiServices;
}  // namespace ui_services

// How the client library's stores of an account are unlocked.
struct SessionPassphrase {};
struct RawKey {
  std::shared_ptr<const std::array<std::uint8_t, 32>> key;
};
struct DesktopDerived {};
using StoreKey = std::variant<SessionPassphrase, RawKey, DesktopDerived>;

// Removes the folder of a login that never committed, unless the registry names it by then.
// Its members are defined with the core's, so that the files that only name one compile none.
class PendingAccountCleanup {
 public:
  PendingAccountCleanup() = default;
  PendingAccountCleanup(std::optional<std::pair<std::string, std::filesystem::path>> pending,
                        std::shared_ptr<Locked<account::AccountStore>> account_store);
  PendingAccountCleanup(PendingAccountCleanup&& other) noexcept;
  PendingAccountCleanup& operator=(PendingAccountCleanup&& other) noexcept;
  PendingAccountCleanup(const PendingAccountCleanup&) = delete;
  PendingAccountCleanup& operator=(const PendingAccountCleanup&) = delete;
  ~PendingAccountCleanup();

  const std::optional<std::pair<std::string, std::filesystem::path>>& pending() const {
    return pending_;
  }
  // The committed login takes the pair; the guard then does nothing.
  std::optional<std::pair<std::string, std::filesystem::path>> disarm();

 private:
  void discard();
  std::optional<std::pair<std::string, std::filesystem::path>> pending_;
  std::shared_ptr<Locked<account::AccountStore>> account_store_;
};

struct PendingSsoLogin {
  std::shared_ptr<mxc::Client> client;
  PendingAccountCleanup cleanup;
  // What a single sign-on login keeps between its start and its callback.
  std::filesystem::path account_dir;
  // The registry the login's account lives in, kept alive until the login ends.
  std::shared_ptr<Locked<account::AccountStore>> account_store;
  std::string homeserver;
  session::ClientSession client_session;
  std::string state;
  std::string redirect_url;
  // Set when the login goes into an existing store: its user and device must stay the same.
  std::optional<std::string> expected_user_id;
  std::optional<std::string> previous_device_id;
};

// The client state behind the core's client lock.
struct Inner {
  std::shared_ptr<mxc::Client> client;
  std::optional<PendingSsoLogin> pending_login;
  // The signed-in account's UI streams and their shared state.
  std::shared_ptr<ui_services::UiServices> ui_services;
  std::optional<base::JoinHandle<void>> sync_task;
  std::optional<base::JoinHandle<void>> session_task;
  // The number of the sync loop that may run; a loop that finds another value stops.
  std::uint64_t sync_generation = 0;
};

struct PreparedLoginAccount {
  std::optional<std::pair<std::string, std::filesystem::path>> pending;
  std::filesystem::path data_dir;
};

// The signed-in account's client and its folder.
struct ActiveClient {
  std::shared_ptr<mxc::Client> client;
  std::filesystem::path data_dir;
  std::optional<std::string> account_id;
  // The core's sync generation when the handle was taken; any later account change raises it.
  std::uint64_t generation = 0;
  media_store::MediaStore media_store() const;
};

// How an activated account's timelines ask the schedule service about relay messages, made for
// each activated client.
using ScheduleRelayVerifierFactory =
    std::function<ScheduleRelayVerifier(std::shared_ptr<mxc::Client> client)>;

// What the process gives the core besides the Parts' arguments: the runtime to spawn on, the clock
// for back-offs and the secret service for store passphrases.
struct CoreEnvironment {
  asio::any_io_executor executor;
  base::Clock* clock = &base::SystemClock::instance();
  std::shared_ptr<session::SecretStore> secrets;
};

// A message attachment as the media store indexes it.
struct MessageMediaKey {
  std::string uri;
  media_store::MediaFormat format;
  std::int64_t created_at_ms = 0;
  std::optional<std::string> mime_type;
  std::optional<std::string> file_name;
};

// The account's task supervisor slot: none while no account's services run.
using SupervisorSlot = Locked<std::optional<AccountTaskSupervisor>>;

class MatrixCore {
 public:
  // Holds the client lock for as long as it lives.
  class InnerGuard {
   public:
    InnerGuard(base::AsyncMutex::Guard guard, Inner* inner)
        : guard_(std::move(guard)), inner_(inner) {}
    Inner* operator->() const { return inner_; }
    Inner& operator*() const { return *inner_; }

   private:
    base::AsyncMutex::Guard guard_;
    Inner* inner_;
  };

  // Out of line: the store key's variant is copied and destroyed in the core's own source only.
  MatrixCore(const MatrixCore&);
  MatrixCore(MatrixCore&&) noexcept;
  MatrixCore& operator=(const MatrixCore&);
  MatrixCore& operator=(MatrixCore&&) noexcept;
  ~MatrixCore();

  static CoreResult<MatrixCore> new_managed_for_desktop(std::filesystem::path data,
                                                        std::shared_ptr<EventSink> event_sink,
                                                        std::string device_display_name,
                                                        CoreEnvironment environment);

  // Folders.
  CoreResult<std::filesystem::path> data_dir() const;
  CoreResult<void> set_data_dir(std::filesystem::path path) const;
  CoreResult<std::filesystem::path> active_media_store_root() const;
  CoreResult<PreparedLoginAccount> prepare_login_account(bool client_signed_in,
                                                         bool new_account) const;
  // A guard for the pending pair of prepare_login_account, sharing the core's registry.
  PendingAccountCleanup pending_account_cleanup(
      std::optional<std::pair<std::string, std::filesystem::path>> pending) const;

  // The client lock.
  base::Task<InnerGuard> lock_inner() const;
  // The signed-in client; NotLoggedIn when none.
  base::Task<CoreResult<ActiveClient>> active_client() const;

  // Session-change persistence.
  base::JoinHandle<void> spawn_session_change_persistence(
      std::shared_ptr<mxc::Client> client, session::ClientSession client_session) const;
  CoreResult<void> install_session_callbacks(const std::shared_ptr<mxc::Client>& client,
                                             session::ClientSession client_session,
                                             std::filesystem::path account_folder) const;
  CoreResult<std::optional<std::string>> sso_logout_url() const;

  // The sync loop of a client; see sync_facade. It classifies senders with `trust_policy`, the
  // policy of the account's UI services; without one, with its own built for the client's server.
  base::JoinHandle<void> spawn_sync(
      std::shared_ptr<mxc::Client> client, AccountTaskSupervisor supervisor,
      std::uint64_t generation,
      std::shared_ptr<trust::SharedSenderTrustPolicy> trust_policy = nullptr) const;
  // Ends the account's session after the homeserver stopped accepting it: aborts the account's
  // tasks, closes the stores of the client and of a pending login, and raises sync_generation.
  base::Task<void> end_invalid_session() const;

  // Accessors.
  bool first_sync_done() const;
  // Forgets that a first sync was seen and that the room list was complete, for a client whose
  // loop starts anew.
  void clear_readiness() const;
  std::pair<bool, bool> readiness() const;
  CoreResult<std::vector<std::optional<std::string>>> cached_message_media_paths(
      const std::vector<MessageMediaKey>& keys) const;
  std::optional<std::string> cached_account_avatar_url(
      const std::optional<std::string>& account_id) const;
  CoreResult<std::vector<account::AccountSummary>> accounts() const;
  CoreResult<bool> auto_accept_contact_invites() const;
  CoreResult<void> set_auto_accept_contact_invites(bool flag) const;
  // Signals at most once per 30 seconds in the whole process that the platform session must be
  // authorised again, for a 409 {"error":"reauth_required"} answer.
  void note_upstream_session_rejection(const mxc::Error& error) const;

  // The contact list cache: a store keeps a copy of the list (with no version), a reset empties
  // it (organisation switch, account changes); both raise the generation.
  void store_contact_candidates(std::span<const ContactCandidate> contacts) const;
  void reset_contact_directory_cache() const;
  Locked<ContactDirectoryCache>& contact_directory() const;
  // The platform sessions, origins, user ids and workspace accesses of the signed-in account;
  // cleared on sign-out, account switch and organisation switch.
  const std::shared_ptr<platform_auth::PlatformSessionStore>& platform_sessions() const;
  void clear_platform_sessions() const;

  // The platform API's GETs on the core's shared HTTP client: the body read as T, the body with
  // its content type and file version under a time and an optional byte limit, or success alone
  // (platform_api/core_platform_get.hpp defines the first, platform_client.hpp tells the rules).
  template <class T>
  base::Task<std::expected<T, platform_api::PlatformApiFailure>> platform_get_json(
      platform_api::PlatformAccess access, std::string path,
      std::vector<std::pair<std::string, std::string>> query) const;
  base::Task<std::expected<platform_api::PlatformRawResponse, platform_api::PlatformApiFailure>>
  platform_get_response(platform_api::PlatformAccess access, std::string path,
                        std::vector<std::pair<std::string, std::string>> query,
                        std::chrono::nanoseconds time_limit,
                        std::optional<std::uint64_t> byte_limit) const;
  base::Task<std::expected<void, platform_api::PlatformApiFailure>> platform_get_no_content(
      platform_api::PlatformAccess access, std::string path,
      std::vector<std::pair<std::string, std::string>> query) const;

  // Shared state, for the sync loop and the facades.
  const std::shared_ptr<EventSink>& event_sink() const;
  const std::shared_ptr<store::AccountState>& read_model() const;
  const std::shared_ptr<SupervisorSlot>& task_supervisor() const;
  const std::shared_ptr<Locked<account::AccountStore>>& account_store() const;
  // Which senders the mappers and the notification handling trust; nobody until the account's
  // configuration has been applied.
  base::AsyncMutex& direct_chat_rooms_lock() const;
  // Known direct chats: (own user, counterpart) -> room; only under direct_chat_rooms_lock.
  std::map<std::pair<std::string, std::string>, std::string>& direct_chat_rooms() const;
  const AvatarMemberRefreshState& avatar_member_refresh() const;
  const RecoverySignal& recovery_signal() const;
  base::Clock& clock() const;
  const asio::any_io_executor& executor() const;
  base::http::Client& http_client() const;
  const std::string& device_display_name() const { return device_display_name_; }
  const StoreKey& store_key() const { return store_key_; }
  const std::shared_ptr<session::SecretStore>& secrets() const;
  // The relay verifier of the accounts activated from now on, given by the process at start-up;
  // without one, relay messages get no display.
  void set_schedule_relay_verifier(ScheduleRelayVerifierFactory factory) const;
  // The relay verifier for an activated client; empty when the process gave the core none.
  ScheduleRelayVerifier schedule_relay_verifier(std::shared_ptr<mxc::Client> client) const;
  // The user's custom Minutes servers, platform name ("wexel", "tovra") to Minutes origin in its
  // normal form: every application configuration the core hands out carries them in place of the
  // homeserver's own. Any other key or origin refuses the whole map, and nothing is stored.
  CoreResult<void> set_minutes_backend_overrides(
      std::map<std::string, std::string> overrides) const;
  std::map<std::string, std::string> minutes_backend_overrides() const;
  base::AsyncMutex& account_lock() const;
  base::AsyncMutex& account_removal_lock() const;
  base::AsyncMutex& direct_room_lock() const;
  base::AsyncMutex& restore_lock() const;
  // Serialises client activations.
  base::AsyncMutex& activation_lock() const;
  // The running room schedule requests of every account, by request id.
  ScheduleRequestRegistry& schedule_requests() const;

 private:
  // The state every handle shares; defined in the core's own sources.
  struct Shared;

  // A new, empty read model; and replacing the model with an empty one.
  static std::shared_ptr<store::AccountState> make_read_model();
  void clear_read_model() const;

  MatrixCore(std::shared_ptr<Shared> shared, std::string device_display_name, StoreKey store_key);

  std::shared_ptr<Shared> shared_;
  std::string device_display_name_;
  StoreKey store_key_;
};

// Writes the client's current session into the account's session.json.
CoreResult<void> save_client_session(const std::filesystem::path& account_folder,
                                     const mxc::Client& client,
                                     const session::ClientSession& client_session,
                                     session::SecretStore* secrets);

// Whether a logout failure is harmless because the token is already dead.
bool is_ignorable_logout_error(const mxc::Error& error);

}  // namespace matrix_core
