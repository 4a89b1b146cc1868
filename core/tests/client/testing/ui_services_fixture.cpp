#include "client/testing/ui_services_fixture.hpp"

#include <utility>

#include "base/runtime/clock.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/schedule_relay/verify.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/room_list.hpp"

namespace matrix_core::testing {

std::shared_ptr<ui_services::UiServices> make_ui_services(base::Runtime& rt, UiServicesInputs in) {
  std::filesystem::create_directories(in.account_dir);
  auto verifier =
      in.verify_schedule_relays ? schedule_relay_verifier(in.client) : ScheduleRelayVerifier();
  auto room_list = mxc::ui::RoomListService::create(in.client);
  auto media = media_store::MediaStore::for_account_dir(in.account_dir);
  return std::make_shared<ui_services::UiServices>(
      ui_services::UiServicesParts{.client = std::move(in.client),
                                   .room_list_service = std::move(room_list),
                                   .read_model = std::move(in.read_model),
                                   .event_sink = std::move(in.event_sink),
                                   .media_store = std::move(media),
                                   .task_supervisor = AccountTaskSupervisor(rt.executor()),
                                   .avatar_member_refresh = AvatarMemberRefreshState(),
                                   .account_dir = in.account_dir,
                                   .clock = in.clock ? in.clock : &base::SystemClock::instance(),
                                   .sender_trust_policy = {},
                                   .schedule_relay_verifier = std::move(verifier)});
}

void follow_room_list(const ui_services::UiServices& services) {
  services.spawn_room_list_stream();
}

bool room_timeline_open(const ui_services::UiServices& services, const std::string& room_id) {
  return services.room_timelines.contains(room_id);
}

bool thread_timeline_open(const ui_services::UiServices& services, const std::string& room_id,
                          const std::string& root_id) {
  return services.thread_timelines.contains({room_id, root_id});
}

std::size_t schedule_relay_displays_cached(const ui_services::UiServices& services) {
  return services.schedule_relay.displays->with([](const auto& c) { return c.size(); });
}

void shut_down(base::Runtime& rt, std::shared_ptr<ui_services::UiServices>& services) {
  if (services) base::testing::block_on(rt, services->task_supervisor.shutdown());
  services.reset();
}

}  // namespace matrix_core::testing
