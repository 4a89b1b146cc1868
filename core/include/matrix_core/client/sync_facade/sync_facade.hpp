// The account's sync loop and the handling of each of its results. MatrixCore::spawn_sync starts
// the loop with its recovery monitor; the library hands every /sync result to
// handle_sync_response, which checks that its loop is still the current one, applies a response to
// the core's state and tells the event sink what changed, or, for a failed request, reports the
// status, ends an invalid session or waits with a growing back-off that the recovery signal cuts
// short. Unknown or malformed content costs only the event that carries it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/sync_facade/meeting_invitations.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"

namespace mxc {
class Client;
struct Error;
struct SyncResponse;
struct SyncResult;
struct SyncSettings;
enum class LoopControl;
}  // namespace mxc

namespace matrix_core {
inline constexpr std::chrono::seconds kSyncLongPoll{30};
inline constexpr std::uint32_t kMaxBackoffSecs = 60;

// What one sync loop shares between its handler calls, the notification handler and the monitor.
struct SyncLoopState {
  std::atomic<bool> stop_requested{false};
  std::atomic<std::uint32_t> consecutive_failures{0};
  std::atomic<bool> synced_once{false};
  std::shared_ptr<std::atomic<bool>> sync_failing = std::make_shared<std::atomic<bool>>(false);
  // Wall-clock second at which the current failure run began; 0 outside a run.
  std::atomic<std::uint64_t> failing_since{0};
  Locked<std::set<std::string>> notified_invite_rooms;
  std::shared_ptr<Locked<MeetingInvitationSenders>> meeting_senders =
      std::make_shared<Locked<MeetingInvitationSenders>>();
  // The account's sender trust policy, shared with its UI services.
  std::shared_ptr<trust::SharedSenderTrustPolicy> trust_policy;
};

struct SyncResponseContext {
  MatrixCore core;
  std::filesystem::path account_dir;
  std::optional<std::string> account_id;
  std::shared_ptr<SyncLoopState> loop;
  std::shared_ptr<mxc::Client> client;
  AccountTaskSupervisor task_supervisor;
  // The generation given to spawn_sync, and the one the loop task read when it started.
  std::uint64_t sync_generation = 0;
  std::uint64_t started_generation = 0;
  std::optional<std::string> own_user_id;
  bool meeting_invitations_enabled = true;
  // Whether the room invitations of the account are accepted automatically beside the sync.
  bool auto_accept_invites = true;
};

// The room filter of every /sync request of the loop.
base::json::Value sync_filter();
mxc::SyncSettings sync_settings();

// Never fails; answers continue or stop.
base::Task<mxc::LoopControl> handle_sync_response(
    SyncResponseContext ctx, const std::expected<mxc::SyncResult, mxc::Error>& result);
base::Task<mxc::LoopControl> handle_sync_failure(const mxc::Error& error, SyncResponseContext ctx);
void report_sync_recovery(const mxc::SyncResponse& response, const SyncResponseContext& ctx);

// min(2^min(failures-1, 6), 60): 1, 2, 4, ... 32, then 60 seconds.
std::uint32_t backoff_delay_secs(std::uint32_t failures);
// Whole seconds since the Unix epoch on the clock's wall time; 0 before the epoch.
std::uint64_t unix_now_secs(const base::Clock& clock);

// The joined rooms whose update carries an event of this type (state first, then timeline), each
// once, in room-identifier order.
std::vector<std::string> rooms_with_event_type(const mxc::SyncResponse& response,
                                               std::string_view type);

}  // namespace matrix_core
