// Small synchronous reads of what the core already holds, and the few settings they change.
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "base/json/value.hpp"
#include "client/core/shared_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/tamsi_config/front_end_config.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core {
namespace {

// Whole seconds since the Unix epoch of the last re-authorisation signal, process-wide.
std::atomic<std::uint64_t> last_reauth_signal{0};
// Minimum gap between two signals, shared by all cores in the process because the time of the last
// one is a global.
constexpr std::uint64_t kReauthSignalSpacingSecs = 30;

// Matches one exact answer: HTTP status 409 with a JSON object whose "error" is the string
// "reauth_required". Unparsable bodies and other 409 answers do not count.
bool is_reauth_required(const mxc::Error& error) {
  if (error.kind != mxc::ErrorKind::Http || error.status != 409) return false;
  auto body = base::json::parse(error.body);
  if (!body || !body->is_object()) return false;
  const auto* text = body->find("error");
  return text && text->as_string() && *text->as_string() == "reauth_required";
}

}  // namespace

// These accessors hand out references into the state behind shared_, which copies of a core have
// in common. A reference is valid as long as that state lives, and a change made through one copy
// is seen by the others.
const std::shared_ptr<EventSink>& MatrixCore::event_sink() const { return shared_->event_sink; }
const std::shared_ptr<store::AccountState>& MatrixCore::read_model() const {
  return shared_->read_model;
}
const std::shared_ptr<SupervisorSlot>& MatrixCore::task_supervisor() const {
  return shared_->task_supervisor;
}
const std::shared_ptr<Locked<account::AccountStore>>& MatrixCore::account_store() const {
  return shared_->account_store;
}
// Returns the mutex without locking it; acquiring and holding it is up to the caller. The method
// can be const and still give a mutable reference because the state sits behind a pointer.
base::AsyncMutex& MatrixCore::direct_chat_rooms_lock() const {
  return shared_->direct_chat_rooms_lock;
}
std::map<std::pair<std::string, std::string>, std::string>& MatrixCore::direct_chat_rooms() const {
  return shared_->direct_chat_rooms;
}
const AvatarMemberRefreshState& MatrixCore::avatar_member_refresh() const {
  return shared_->avatar_member_refresh;
}
const RecoverySignal& MatrixCore::recovery_signal() const { return shared_->recovery_signal; }
base::Clock& MatrixCore::clock() const { return *shared_->clock; }
const asio::any_io_executor& MatrixCore::executor() const { return shared_->executor; }
base::http::Client& MatrixCore::http_client() const { return *shared_->http_client; }
const std::shared_ptr<session::SecretStore>& MatrixCore::secrets() const {
  return shared_->secrets;
}

// Replaces the whole map or nothing: all entries are checked before the lock is taken, so one bad
// entry leaves the previous overrides in force. An empty map removes them all.
CoreResult<void> MatrixCore::set_minutes_backend_overrides(
    std::map<std::string, std::string> overrides) const {
  for (const auto& [platform, origin] : overrides) {
    // An origin must already be in normalised form. One that normalisation would alter is
    // rejected, not silently corrected.
    if ((platform != "wexel" && platform != "tovra") ||
        normalize_minutes_origin(origin) != origin) {
      return std::unexpected(CoreError::invalid_argument("invalid Minutes backend override"));
    }
  }
  std::unique_lock write(shared_->minutes_backend_overrides_lock);
  shared_->minutes_backend_overrides = std::move(overrides);
  return {};
}

// Returns a copy made under the shared lock, so the caller can use it while another thread
// replaces the overrides.
std::map<std::string, std::string> MatrixCore::minutes_backend_overrides() const {
  std::shared_lock read(shared_->minutes_backend_overrides_lock);
  return shared_->minutes_backend_overrides;
}

void MatrixCore::set_schedule_relay_verifier(ScheduleRelayVerifierFactory factory) const {
  shared_->schedule_relay_verifier.with(
      [&](ScheduleRelayVerifierFactory& slot) { slot = std::move(factory); });
}

// An empty verifier means that no factory has been set, so callers must test the result before
// calling it.
ScheduleRelayVerifier MatrixCore::schedule_relay_verifier(
    std::shared_ptr<mxc::Client> client) const {
  // Copies the factory out and calls it after with() has returned. The factory's own code thus
  // does not run inside the access to the slot, and may itself set a new factory.
  auto factory = shared_->schedule_relay_verifier.with(
      [](const ScheduleRelayVerifierFactory& slot) { return slot; });
  if (!factory) return {};
  return factory(std::move(client));
}
base::AsyncMutex& MatrixCore::account_lock() const { return shared_->account_lock; }
base::AsyncMutex& MatrixCore::account_removal_lock() const {
  return shared_->account_removal_lock;
}
base::AsyncMutex& MatrixCore::direct_room_lock() const { return shared_->direct_room_lock; }
base::AsyncMutex& MatrixCore::restore_lock() const { return shared_->restore_lock; }
base::AsyncMutex& MatrixCore::activation_lock() const { return shared_->activation_lock; }
ScheduleRequestRegistry& MatrixCore::schedule_requests() const {
  return *shared_->schedule_requests;
}

// The result has one slot per key in the same order, so callers can match them by index. An empty
// slot belongs to a key for which the store gave no path; an error means the store's root could
// not be determined.
CoreResult<std::vector<std::optional<std::string>>> MatrixCore::cached_message_media_paths(
    const std::vector<MessageMediaKey>& keys) const {
  auto root = active_media_store_root();
  if (!root) return std::unexpected(std::move(root.error()));
  media_store::MediaStore store(*root);
  std::vector<std::optional<std::string>> paths;
  paths.reserve(keys.size());
  for (const auto& key : keys) {
    paths.push_back(store.cached_message_media_path(key.uri, key.format, key.created_at_ms,
                                                    key.mime_type, key.file_name));
  }
  return paths;
}

// Several cases give the same empty result: no id, no account store, an unknown id, and an account
// without an avatar.
std::optional<std::string> MatrixCore::cached_account_avatar_url(
    const std::optional<std::string>& account_id) const {
  if (!account_id || !shared_->account_store) return std::nullopt;
  return shared_->account_store->with(
      [&](const account::AccountStore& store) -> std::optional<std::string> {
        for (const auto& summary : store.accounts()) {
          if (summary.id == *account_id) return summary.avatar_url;
        }
        return std::nullopt;
      });
}

// Without an account store this is an empty list, not an error.
CoreResult<std::vector<account::AccountSummary>> MatrixCore::accounts() const {
  if (!shared_->account_store) return std::vector<account::AccountSummary>{};
  return shared_->account_store->with(
      [](const account::AccountStore& store) { return store.accounts(); });
}

// Falls back to false whenever there is no setting to read: no account store, no active account,
// or an active id that matches no record. The setter, by contrast, reports a missing store as an
// error.
CoreResult<bool> MatrixCore::auto_accept_contact_invites() const {
  if (!shared_->account_store) return false;
  return shared_->account_store->with([](const account::AccountStore& store) {
    const auto& registry = store.registry();
    if (!registry.active_account_id) return false;
    for (const auto& record : registry.accounts) {
      if (record.id == *registry.active_account_id) return record.auto_accept_contact_invites;
    }
    return false;
  });
}

CoreResult<void> MatrixCore::set_auto_accept_contact_invites(bool flag) const {
  if (!shared_->account_store) {
    return std::unexpected(CoreError::invalid_argument("account management is unavailable"));
  }
  return shared_->account_store->with(
      [&](account::AccountStore& store) { return store.set_auto_accept_contact_invites(flag); });
}

// Tells the event sink that the user must sign in again, but at most once per spacing interval,
// since many requests can fail with the same answer at nearly the same time. Other errors are
// ignored.
void MatrixCore::note_upstream_session_rejection(const mxc::Error& error) const {
  if (!is_reauth_required(error)) return;
  auto since_epoch = clock().wall_now().time_since_epoch();
  // The stored time is unsigned, so a clock set before the epoch is taken as 0 instead of wrapping
  // to a huge number.
  std::uint64_t now =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  std::uint64_t last = last_reauth_signal.load();
  // A clock that went backwards counts as no time passed.
  std::uint64_t elapsed = now > last ? now - last : 0;
  // With the last signal at second 1000, a rejection at 1029 is dropped and one at 1030 passes.
  // The initial value 0 lets the first signal through on any ordinary clock.
  if (elapsed < kReauthSignalSpacingSecs) return;
  // Threads that read the same last time race here and one wins; the others find the value changed
  // and return. A separate store would let several of them signal at once.
  if (!last_reauth_signal.compare_exchange_strong(last, now)) return;
  event_sink()->upstream_session_reauth_required();
}

}  // namespace matrix_core
