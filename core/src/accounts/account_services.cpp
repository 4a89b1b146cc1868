#include "matrix_core/accounts/account_services.hpp"

#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/account_helpers.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/client/core/shared_room_users_cache.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/push_rules/disable_rule.hpp"
#include "matrix_core/push_rules/migration_marker.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/stop_ui_services.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/room_list.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kUiLog = "matrix_core::ui_services";
constexpr std::string_view kLifecycleLog = "matrix_core::client::account_lifecycle";

// Turns off, once per account, the predefined rules that notify whenever a message's text holds
// the user's name: mentions notify through their own rules.
base::Task<CoreResult<void>> disable_text_mention_push_rules(std::shared_ptr<mxc::Client> client,
                                                             std::filesystem::path account_dir) {
  if (push_rules::migration_applied(account_dir)) co_return CoreResult<void>();
  for (auto [kind, rule] : {std::pair{"content", ".m.rule.contains_user_name"},
                            std::pair{"override", ".m.rule.contains_display_name"}}) {
    auto disable = push_rules::disable_rule(client, kind, rule);
    if (auto disabled = co_await std::move(disable); !disabled) {
      co_return std::unexpected(std::move(disabled.error()));
    }
  }
  co_return push_rules::save_migration_marker(account_dir);
}

base::Task<void> migrate_push_rules(std::shared_ptr<mxc::Client> client,
                                    std::filesystem::path account_dir) {
  auto migrate = disable_text_mention_push_rules(std::move(client), std::move(account_dir));
  auto migrated = co_await std::move(migrate);
  if (!migrated) {
    base::log::warn(kLifecycleLog, "failed to disable text-based mention push rules",
                    {{"error", migrated.error().display()}});
  }
}

// The account's own server name, from its user id; none while the client has no user.
std::optional<std::string> own_server_name(const mxc::Client& client) {
  auto user = client.user_id();
  if (!user) return std::nullopt;
  auto id = mxc::UserId::parse(*user);
  if (!id) return std::nullopt;
  return std::string(id->server_name());
}

// The senders the account trusts, once the configuration its homeserver publishes has arrived.
base::Task<void> refresh_trust_policy(std::shared_ptr<trust::SharedSenderTrustPolicy> policy,
                                      std::string homeserver_url,
                                      std::optional<std::string> server_name) {
  auto homeserver = base::url::Url::parse(homeserver_url);
  if (!homeserver) co_return;
  auto fetch = fetch_raw_tamsi_config_for_homeserver(*homeserver);
  auto config = co_await std::move(fetch);
  policy->replace(trust::SenderTrustPolicy::from_config(server_name, config));
}

// The account's UI services on its own supervisor: the unread mentions and agent turns of its
// folder restored into the read model, the user's part in the restored unread threads looked up
// where the folder did not know it, the writer of the agent turns, the room list service, a
// sender trust policy of the account's own (the superseded account's streams keep theirs until
// they stop), then the send-queue recovery and the room list followed.
std::shared_ptr<ui_services::UiServices> start_ui_services(const MatrixCore& core,
                                                           std::shared_ptr<mxc::Client> client,
                                                           const std::filesystem::path& account_dir,
                                                           AccountTaskSupervisor supervisor) {
  auto media_store = media_store::MediaStore::for_account_dir(account_dir);
  auto mentions = session::load_unread_mentions(account_dir);
  if (mentions) {
    core.read_model()->restore_unread_mentions(std::move(*mentions));
  } else {
    base::log::warn(kUiLog, "failed to restore unread mention state",
                    {{"error", mentions.error().display()}});
  }
  auto turns = session::load_agent_thread_turns(account_dir);
  if (turns) {
    core.read_model()->restore_agent_thread_turns(std::move(*turns));
  } else {
    base::log::warn(kUiLog, "failed to restore Agent thread turn state",
                    {{"error", turns.error().display()}});
  }
  // A restored unread thread whose file entry did not say whether the user took part in it would
  // stay out of the user's threads until its next reply.
  for (auto& [room_id, roots] : core.read_model()->unread_threads_of_unknown_participation()) {
    auto id = mxc::RoomId::parse(room_id);
    auto room = id ? client->room(*id) : std::nullopt;
    if (!room) continue;
    supervisor.spawn(resolve_room_thread_participation(client, core, account_dir, std::move(*room),
                                                       std::move(roots)));
  }
  auto turn_persistence = ui_services::AgentThreadTurnPersistence::start(
      core.read_model(), account_dir, supervisor, core.clock());
  auto room_list = mxc::ui::RoomListService::create(client);
  // Until the homeserver's configuration arrives, the built-in agents of the account's server.
  auto server_name = own_server_name(*client);
  auto trust_policy = std::make_shared<trust::SharedSenderTrustPolicy>(
      trust::SenderTrustPolicy::from_config(server_name, RawTamsiConfig{}));
  supervisor.spawn(refresh_trust_policy(trust_policy, client->homeserver_url(), server_name));
  auto verifier = core.schedule_relay_verifier(client);
  auto services = std::make_shared<ui_services::UiServices>(
      ui_services::UiServicesParts{.client = client,
                                   .room_list_service = std::move(room_list),
                                   .read_model = core.read_model(),
                                   .event_sink = core.event_sink(),
                                   .media_store = std::move(media_store),
                                   .task_supervisor = std::move(supervisor),
                                   .avatar_member_refresh = core.avatar_member_refresh(),
                                   .account_dir = account_dir,
                                   .clock = &core.clock(),
                                   .sender_trust_policy = trust_policy->get(),
                                   .schedule_relay_verifier = std::move(verifier),
                                   .shared_sender_trust_policy = std::move(trust_policy),
                                   .agent_turn_persistence = std::move(turn_persistence)});
  services->register_timeline_event_handler();
  services->spawn_send_queue_recovery_stream();
  services->spawn_room_list_stream(account_dir);
  return services;
}

// Stops what an account ran on its client: the sync loop and the session-change persistence are
// told to end at once, the services' streams are stopped, and then both tasks are waited for, so
// that nothing of the account still reads or writes the client's stores once they close.
base::Task<void> stop_services_and_tasks(std::shared_ptr<ui_services::UiServices> services,
                                         std::optional<base::JoinHandle<void>> sync,
                                         std::optional<base::JoinHandle<void>> persistence) {
  if (sync) sync->abort();
  if (persistence) persistence->abort();
  if (services) {
    auto stop = ui_services::stop_ui_services(std::move(services));
    co_await std::move(stop);
  }
  // Their outcomes (finished, cancelled or failed) are of no use any more.
  if (sync) {
    auto ended = sync->join();
    (void)co_await std::move(ended);
  }
  if (persistence) {
    auto ended = persistence->join();
    (void)co_await std::move(ended);
  }
}

}  // namespace

base::Task<CoreResult<void>> activate_client(MatrixCore core, session::ClientSession client_session,
                                             std::shared_ptr<mxc::Client> client) {
  // One activation at a time: two of them would each stop what the other just installed.
  auto serialised = co_await core.activation_lock().lock();
  auto account_dir = core.data_dir();
  if (!account_dir) co_return std::unexpected(std::move(account_dir.error()));
  // The new account's services are built while the old ones still run; nothing of the old
  // account changes when building fails.
  AccountTaskSupervisor supervisor(core.executor());
  core.avatar_member_refresh().clear();
  auto services = start_ui_services(core, client, *account_dir, supervisor);
  supervisor.spawn(migrate_push_rules(client, *account_dir));

  // Taken out together: from here until the new client is in, nobody is signed in.
  std::shared_ptr<mxc::Client> superseded;
  std::shared_ptr<ui_services::UiServices> superseded_services;
  std::optional<base::JoinHandle<void>> superseded_sync;
  std::optional<base::JoinHandle<void>> superseded_persistence;
  std::uint64_t generation = 0;
  {
    auto inner = co_await core.lock_inner();
    generation = ++inner->sync_generation;
    superseded_sync = std::exchange(inner->sync_task, std::nullopt);
    superseded_persistence = std::exchange(inner->session_task, std::nullopt);
    superseded_services = std::exchange(inner->ui_services, nullptr);
    superseded = std::exchange(inner->client, nullptr);
  }
  auto stop = stop_services_and_tasks(std::move(superseded_services), std::move(superseded_sync),
                                      std::move(superseded_persistence));
  co_await std::move(stop);
  if (superseded && superseded != client) {
    auto close = close_client_stores(superseded, kReasonSuperseded);
    co_await std::move(close);
  }

  bool installed = false;
  {
    auto inner = co_await core.lock_inner();
    // A sign-out in between raised the generation: the account it ended must not come back.
    if (inner->sync_generation == generation) {
      inner->client = client;
      inner->ui_services = services;
      core.task_supervisor()->with(
          [&](std::optional<AccountTaskSupervisor>& slot) { slot = supervisor; });
      core.clear_readiness();
      // From here the read model's sync flags are this account's own.
      services->mark_installed();
      inner->sync_task.emplace(
          core.spawn_sync(client, supervisor, generation, services->sender_trust_policy));
      inner->session_task.emplace(
          core.spawn_session_change_persistence(client, std::move(client_session)));
      installed = true;
    }
  }
  if (!installed) {
    auto stop_new = ui_services::stop_ui_services(std::move(services));
    co_await std::move(stop_new);
    co_return CoreResult<void>{};
  }
  if (core.event_sink()) {
    // Told once the account runs, so that the window hears it with the account it belongs to.
    if (auto recovery = client->send_queue_recovery()) {
      std::optional<std::uint64_t> lost;
      if (recovery->lost) lost = *recovery->lost;
      core.event_sink()->send_queue_recovered(lost);
    }
  }
  co_return CoreResult<void>{};
}

void stop_account_tasks(const MatrixCore& core) {
  auto supervisor = core.task_supervisor()->with(
      [](std::optional<AccountTaskSupervisor>& slot) { return std::exchange(slot, std::nullopt); });
  if (supervisor) supervisor->close();
}

base::Task<void> deactivate(MatrixCore core, ActiveClientDisposal disposal,
                            std::string_view reason) {
  stop_account_tasks(core);
  // The platform sessions belong to the account that goes: none of them may serve a request made
  // while the client is being taken down.
  core.clear_platform_sessions();
  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<ui_services::UiServices> services;
  std::optional<PendingSsoLogin> pending;
  std::optional<base::JoinHandle<void>> sync;
  std::optional<base::JoinHandle<void>> persistence;
  {
    auto inner = co_await core.lock_inner();
    ++inner->sync_generation;
    client = std::move(inner->client);
    services = std::move(inner->ui_services);
    pending = std::exchange(inner->pending_login, std::nullopt);
    sync = std::exchange(inner->sync_task, std::nullopt);
    persistence = std::exchange(inner->session_task, std::nullopt);
  }
  auto stop = stop_services_and_tasks(std::move(services), std::move(sync), std::move(persistence));
  co_await std::move(stop);
  if (client) {
    if (disposal == ActiveClientDisposal::Logout) {
      auto logout = best_effort_logout_client(client);
      co_await std::move(logout);
    } else {
      auto close = close_client_stores(client, reason);
      co_await std::move(close);
    }
  }
  if (pending && pending->client) {
    auto close = close_client_stores(pending->client, kReasonPendingDiscarded);
    co_await std::move(close);
  }
  core.read_model()->clear();
  // The contact list is the account's: the next account puts its own together.
  core.reset_contact_directory_cache();
}

base::Task<void> deactivate_active_account(MatrixCore core) {
  auto task = deactivate(core, ActiveClientDisposal::Close, kReasonAccountSwitched);
  co_await std::move(task);
  clear_shared_room_users_cache();
}

}  // namespace matrix_core::accounts
