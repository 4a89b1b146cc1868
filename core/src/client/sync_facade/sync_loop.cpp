// MatrixCore::spawn_sync and the loop task: the recovery monitor as a supervised task of the
// account, then /sync requests one after another, each result handed to handle_sync_response.
#include "base/log/log.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/client/sync_recovery/sync_recovery.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";

constexpr std::string_view kStateTypes[] = {
    "m.room.name",
    "m.room.encryption",
    "m.room.member",
    "m.room.topic",
    "m.room.avatar",
    "m.room.canonical_alias",
    "m.room.power_levels",
    "m.room.join_rules",
    "m.room.tombstone",
    "m.room.create",
    "m.room.history_visibility",
    "io.element.functional_members",
    "m.space.parent",
    "m.space.child",
    "org.matrix.msc3672.beacon_info",
    "m.room.pinned_events",
    "tamsi.workspaces",
    "tamsi.service_notification",
};

// The result lives while the library awaits this.
base::Task<mxc::LoopControl> respond(SyncResponseContext ctx,
                                     const std::expected<mxc::SyncResult, mxc::Error>& result) {
  auto handled = handle_sync_response(std::move(ctx), result);
  co_return co_await std::move(handled);
}

base::Task<void> run_sync_loop(SyncResponseContext ctx, bool notifications) {
  {
    auto inner = co_await ctx.core.lock_inner();
    ctx.started_generation = inner->sync_generation;
  }
  auto loop = ctx.loop;
  auto client = ctx.client;
  // The client keeps the handler; it reaches the loop's context only while this task lives, so
  // that the client does not keep the core alive and a finished loop notifies nothing.
  auto shared_ctx = std::make_shared<SyncResponseContext>(ctx);
  if (notifications) {
    std::weak_ptr<SyncResponseContext> weak = shared_ctx;
    client->set_notification_handler([weak](mxc::Notification n) -> base::Task<void> {
      auto ctx = weak.lock();
      // The first response of a loop shows nothing: its (often thousands of) notifications are
      // passed over before anything is copied for them.
      if (!ctx || !ctx->loop->synced_once.load()) return []() -> base::Task<void> { co_return; }();
      return desktop_notification_handler(std::move(n), *ctx);
    });
  }
  auto callback = [ctx](const std::expected<mxc::SyncResult, mxc::Error>& result)
      -> base::Task<mxc::LoopControl> { return respond(ctx, result); };
  auto running = client->sync(sync_settings(), std::move(callback));
  co_await std::move(running);
  // The library's loop ends only when the handler answers stop.
  if (!loop->stop_requested.load()) base::log::warn(kLog, "Matrix sync loop ended unexpectedly");
}

}  // namespace

base::json::Value sync_filter() {
  base::json::Value types = base::json::Value::array({});
  for (auto type : kStateTypes) types.push_back(base::json::Value(type));
  auto state =
      base::json::Value::object({{"types", std::move(types)}, {"lazy_load_members", false}});
  auto timeline = base::json::Value::object(
      {{"unread_thread_notifications", true}, {"lazy_load_members", false}});
  auto room = base::json::Value::object(
      {{"state", std::move(state)}, {"timeline", std::move(timeline)}, {"include_leave", false}});
  return base::json::Value::object({{"room", std::move(room)}});
}

mxc::SyncSettings sync_settings() {
  mxc::SyncSettings settings;
  settings.filter = sync_filter();
  settings.timeout = kSyncLongPoll;
  return settings;
}

base::JoinHandle<void> MatrixCore::spawn_sync(
    std::shared_ptr<mxc::Client> client, AccountTaskSupervisor supervisor, std::uint64_t generation,
    std::shared_ptr<trust::SharedSenderTrustPolicy> trust_policy) const {
  std::optional<std::string> account_id;
  if (account_store()) {
    account_id = account_store()->with(
        [](const account::AccountStore& store) { return store.registry().active_account_id; });
  }
  // data_dir cannot fail: its lock never poisons.
  auto account_dir = *data_dir();
  auto loop = std::make_shared<SyncLoopState>();
  if (!trust_policy) {
    std::optional<std::string> server_name;
    if (auto user = client->user_id()) {
      if (auto id = mxc::UserId::parse(*user)) server_name = std::string(id->server_name());
    }
    trust_policy = std::make_shared<trust::SharedSenderTrustPolicy>(
        trust::SenderTrustPolicy::from_config(server_name, RawTamsiConfig{}));
  }
  loop->trust_policy = std::move(trust_policy);
  std::string homeserver = client->homeserver_url();

  supervisor.spawn(monitor_with_interval(clock(), homeserver, loop->sync_failing, recovery_signal(),
                                         kRecoveryProbeInterval, kRecoveryRehintInterval));
  // Either answer registers the notification handler: meeting invitations reach the user through
  // it too.
  bool notifications = event_sink()->notification_handler_enabled();
  bool meetings = event_sink()->meeting_invitations_enabled();
  const bool accept_second = event_sink()->auto_accept_option_second();
  const bool accept_first = event_sink()->auto_accept_option_first();
  event_sink()->sync_state(SyncStatus::Syncing, std::nullopt);

  SyncResponseContext ctx{.core = *this,
                          .account_dir = std::move(account_dir),
                          .account_id = std::move(account_id),
                          .loop = std::move(loop),
                          .client = client,
                          .task_supervisor = std::move(supervisor),
                          .sync_generation = generation,
                          .started_generation = generation,
                          .own_user_id = client->user_id(),
                          .meeting_invitations_enabled = meetings,
                          .auto_accept_invites = accept_first || accept_second};
  return base::spawn(executor(), run_sync_loop(std::move(ctx), notifications || meetings));
}

}  // namespace matrix_core
