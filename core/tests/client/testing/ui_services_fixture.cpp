// The UI services of the fixture: their building, the opening of a room's timelines and thread
// list, and the account's first sync, in one source: the headers cost more than the code.
#include "client/testing/ui_services_fixture.hpp"

#include <chrono>
#include <utility>

#include "base/runtime/clock.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/schedule_relay/verify.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/thread_list.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::testing {

// Assembles the services from the test's inputs and fills in what the test leaves out: the system
// clock when none is given and an empty relay verifier when relays are not to be checked. The task
// supervisor is a fresh one on the runtime's executor, which shut_down later stops.
std::shared_ptr<ui_services::UiServices> make_ui_services(base::Runtime& rt, UiServicesInputs in) {
  // The folder has to exist before the parts that are given its path are built.
  std::filesystem::create_directories(in.account_dir);
  // The verifier and the room list are made from in.client here, ahead of the parts list below,
  // which moves the client away.
  auto verifier =
      in.verify_schedule_relays ? schedule_relay_verifier(in.client) : ScheduleRelayVerifier();
  auto room_list = mxc::ui::RoomListService::create(in.client);
  auto media = media_store::MediaStore::for_account_dir(in.account_dir);
  auto services = std::make_shared<ui_services::UiServices>(
      ui_services::UiServicesParts{.client = std::move(in.client),
                                   .room_list_service = std::move(room_list),
                                   .read_model = std::move(in.read_model),
                                   .event_sink = std::move(in.event_sink),
                                   .media_store = std::move(media),
                                   .task_supervisor = AccountTaskSupervisor(rt.executor()),
                                   .avatar_member_refresh = AvatarMemberRefreshState(),
                                   .account_dir = in.account_dir,
                                   .clock = in.clock ? in.clock : &base::SystemClock::instance(),
                                   .sender_trust_policy = std::move(in.sender_trust_policy),
                                   .schedule_relay_verifier = std::move(verifier),
                                   .shared_sender_trust_policy = nullptr,
                                   .agent_turn_persistence = std::nullopt});
  // No account runs before these services: the read model's flags are theirs from the start.
  services->mark_installed();
  return services;
}

// Takes the folder from the services' own turn persistence, so the caller need not pass the one
// given at building.
void follow_room_list(const ui_services::UiServices& services) {
  services.spawn_room_list_stream(services.agent_turn_persistence.account_dir());
}

bool room_timeline_open(const ui_services::UiServices& services, const std::string& room_id) {
  return services.timelines.contains(room_id);
}

bool thread_timeline_open(const ui_services::UiServices& services, const std::string& room_id,
                          const std::string& root_id) {
  // Thread timelines are keyed by room and root together, so a thread is found only under its own
  // room.
  return services.thread_timelines.contains({room_id, root_id});
}

AccountTaskSupervisor task_supervisor(const ui_services::UiServices& services) {
  return services.task_supervisor;
}

void follow_send_queue_recovery(const ui_services::UiServices& services) {
  services.spawn_send_queue_recovery_stream();
}

void refresh_thread_list(const ui_services::UiServices& services, const std::string& room_id) {
  services.spawn_thread_refresh(room_id);
}

// Covers the whole account: a mark left by one room's refresh keeps this true for every room.
bool thread_list_refreshing(const ui_services::UiServices& services) {
  return services.thread_list_marks->with([](const auto& s) { return !s.empty(); });
}

std::size_t thread_list_services(const ui_services::UiServices& services) {
  return services.thread_list_services->with([](const auto& m) { return m.size(); });
}

void end_thread_list_items(const ui_services::UiServices& services, const std::string& room_id) {
  services.thread_list_services->with([&](const auto& m) {
    // A room without a thread list service is passed over silently, so a test that depends on the
    // ending should first see that thread_list_services is not 0.
    if (auto it = m.find(room_id); it != m.end()) it->second->end_item_subscriptions();
  });
}

// Ends the pagination subscriptions alone; the item subscriptions have their own function, so a
// test can break either stream while the other goes on.
void end_thread_list_pagination(const ui_services::UiServices& services,
                                const std::string& room_id) {
  services.thread_list_services->with([&](const auto& m) {
    if (auto it = m.find(room_id); it != m.end()) it->second->end_pagination_subscriptions();
  });
}

// The main timeline leaves the map first, so the pruning runs for a room that no longer has one
// open.
void drop_room(ui_services::UiServices& services, const std::string& room_id) {
  services.timelines.erase(room_id);
  services.prune_room_local_state(room_id);
}

void save_agent_thread_turns(const ui_services::UiServices& services) {
  services.agent_turn_persistence.schedule();
}

bool main_gap_recovery_pending(const ui_services::UiServices& services,
                               const std::string& room_id) {
  // Looks up the main timeline's key of the room; recoveries of threads are held in a separate
  // map, counted below.
  return services.main_gap_recoveries->with(
      [&](const auto& m) { return m.contains(store::TimelineKey::main(room_id)); });
}

// Counts the entries of all rooms, not those of one.
std::size_t thread_gap_recoveries(const ui_services::UiServices& services) {
  return services.thread_gap_recoveries->with([](const auto& m) { return m.size(); });
}

std::size_t schedule_relay_displays_cached(const ui_services::UiServices& services) {
  return services.schedule_relay.displays->with([](const auto& c) { return c.size(); });
}

// Waits for the supervisor's shutdown while the services still exist, then drops the caller's
// reference and leaves it null. A null pointer skips the wait, so a second call does nothing.
void shut_down(base::Runtime& rt, std::shared_ptr<ui_services::UiServices>& services) {
  if (services) base::testing::block_on(rt, services->task_supervisor.shutdown());
  services.reset();
}

// Returns nothing on success and the error text otherwise. A malformed id or a failed build
// returns before the map is touched, so an earlier timeline of the room stays in place.
std::optional<std::string> open_main_timeline(base::Runtime& rt, ui_services::UiServices& services,
                                              const std::string& room_id) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) return "not a room id: " + room_id;
  auto built = base::testing::block_on(rt, mxc::ui::Timeline::build(services.client, *room));
  if (!built) return built.error().full_message();
  // Entered in the map before it is followed, so the services can already find it by room when
  // following begins. An earlier timeline under this id is replaced.
  services.timelines[room_id] = *built;
  base::testing::block_on(rt, services.follow_main_timeline(*built));
  return std::nullopt;
}

// The counterpart of open_main_timeline for one thread: the focus limits the timeline to root_id,
// and the same root is part of the map key. Only the room id is parsed here; the root is handed on
// as given.
std::optional<std::string> open_thread_timeline(base::Runtime& rt,
                                                ui_services::UiServices& services,
                                                const std::string& room_id,
                                                const std::string& root_id) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) return "not a room id: " + room_id;
  auto built = base::testing::block_on(
      rt,
      mxc::ui::Timeline::build(services.client, *room, mxc::ui::TimelineFocus::thread(root_id)));
  if (!built) return built.error().full_message();
  services.thread_timelines[{room_id, root_id}] = *built;
  base::testing::block_on(rt, services.follow_thread_timeline(*built));
  return std::nullopt;
}

std::shared_ptr<mxc::ui::Timeline> room_timeline(const ui_services::UiServices& services,
                                                 const std::string& room_id) {
  // Uses find because operator[] would add an empty entry and cannot be called on const services.
  // Null means that no timeline is open.
  auto it = services.timelines.find(room_id);
  return it == services.timelines.end() ? nullptr : it->second;
}

std::shared_ptr<mxc::ui::Timeline> thread_timeline(const ui_services::UiServices& services,
                                                   const std::string& room_id,
                                                   const std::string& root_id) {
  // The same pair of room and root that open_thread_timeline stored must be given, or the result
  // is null.
  auto it = services.thread_timelines.find({room_id, root_id});
  return it == services.thread_timelines.end() ? nullptr : it->second;
}

void follow_thread_list(const ui_services::UiServices& services, const std::string& room_id) {
  auto room = mxc::RoomId::parse(room_id);
  // A malformed id starts no stream and reports nothing, unlike the open functions, which return a
  // text.
  if (!room) return;
  services.spawn_thread_list_stream(room_id, std::move(*room));
}

std::optional<std::string> sync_now(base::Runtime& rt, mxc::Client& client) {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto synced = base::testing::block_on(rt, client.sync_once(settings));
  if (!synced) return synced.error().full_message();
  return std::nullopt;
}

// Takes its own reference to the services, so the caller keeps one and can hand it to
// remove_ui_services later.
void install_ui_services(base::Runtime& rt, MatrixCore& core,
                         std::shared_ptr<ui_services::UiServices> services) {
  base::testing::block_on(rt, [&]() -> base::Task<void> {
    // The lock is held until the coroutine ends, so other holders of it see the core either
    // without the services or with them.
    auto inner = co_await core.lock_inner();
    inner->ui_services = std::move(services);
  }());
}

// Undoes install_ui_services and also stops the core's sync loop. On return the caller's pointer
// is null.
void remove_ui_services(base::Runtime& rt, MatrixCore& core,
                        std::shared_ptr<ui_services::UiServices>& services) {
  base::testing::block_on(rt, [&]() -> base::Task<void> {
    auto inner = co_await core.lock_inner();
    // The core lets go of its reference and the sync task is told to stop under one lock, before
    // the services are shut down.
    inner->ui_services.reset();
    if (inner->sync_task) inner->sync_task->abort();
  }());
  // Comes after the coroutine has released the core's lock, so tasks that need that lock to finish
  // are not held up while their shutdown is awaited.
  shut_down(rt, services);
}

}  // namespace matrix_core::testing
