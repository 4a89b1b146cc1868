#include "streams_account.hpp"

#include <optional>
#include <utility>

#include "base/runtime/testing.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"

namespace bench_streams {
namespace {

using namespace matrix_core;

class BenchSink final : public EventSink {
 public:
  BenchSink(std::shared_ptr<Latencies> l, std::shared_ptr<Locked<store::ReadModel>> model)
      : latencies_(std::move(l)), model_(std::move(model)) {}
  void timeline_updated(std::string room, std::optional<std::string>) override {
    auto now = Clock::now();
    auto items =
        model_->with([&](const store::ReadModel& m) { return m.get_timeline(room, std::nullopt); });
    std::lock_guard lock(latencies_->mu);
    for (const auto& m : items) {
      if (m.event_id.empty()) continue;
      if (latencies_->shown.emplace(m.event_id, now).second) ++latencies_->shown_count;
    }
  }
  void sync_state(SyncStatus, std::optional<std::string>) override {}
  void rooms_updated(std::vector<std::string>) override {}
  void threads_updated(std::string) override {}
  void members_updated(std::string) override {}
  void room_capabilities_updated(std::string) override {}
  void saved_phrases_updated(std::string) override {}
  void feature_hints_updated(std::string) override {}
  void upstream_session_reauth_required() override {}
  void desktop_notification(DesktopNotification) override {}
  void meeting_invitation(IncomingMeetingInvitation) override {}
  void meeting_invitation_cancelled(std::string) override {}
  void session_cleared(std::string) override {}
  bool desktop_notifications_enabled() override { return false; }
  bool agent_desktop_notifications_enabled() override { return false; }

 private:
  std::shared_ptr<Latencies> latencies_;
  std::shared_ptr<Locked<store::ReadModel>> model_;
};

}  // namespace

std::shared_ptr<mxc::Client> sign_in_alice(base::Runtime& rt, const std::string& url,
                                           const std::filesystem::path& store) {
  return base::testing::block_on(rt, [&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt.executor());
    builder.homeserver_url(url);
    builder.store_folder(store, mxc::store::Passphrase{"bench"});
    auto built = co_await builder.build();
    if (!built) co_return nullptr;
    auto login = (*built)->login_password("alice", "pw-a", {});
    auto session = co_await std::move(login);
    if (!session) co_return nullptr;
    co_return *built;
  }());
}

std::shared_ptr<ui_services::UiServices> follow_rooms(base::Runtime& rt,
                                                      const std::shared_ptr<mxc::Client>& client,
                                                      std::shared_ptr<Latencies> latencies,
                                                      const std::filesystem::path& account_dir,
                                                      const std::vector<std::string>& rooms,
                                                      const char*& error) {
  auto read_model = std::make_shared<Locked<store::ReadModel>>();
  auto sink = std::make_shared<BenchSink>(std::move(latencies), read_model);
  auto services = std::make_shared<ui_services::UiServices>(ui_services::UiServicesParts{
      .client = client,
      .room_list_service = mxc::ui::RoomListService::create(client),
      .read_model = read_model,
      .event_sink = sink,
      .media_store = media_store::MediaStore::for_account_dir(account_dir),
      .task_supervisor = AccountTaskSupervisor(rt.executor()),
      .avatar_member_refresh = AvatarMemberRefreshState(),
      .account_dir = account_dir,
      .clock = &base::SystemClock::instance(),
      .sender_trust_policy = {}});
  mxc::SyncSettings first;
  first.timeout = std::chrono::milliseconds(0);
  if (!base::testing::block_on(rt, client->sync_once(first))) {
    error = "the first sync failed";
    return nullptr;
  }
  services->spawn_room_list_stream();
  for (const auto& room : rooms) {
    auto timeline =
        base::testing::block_on(rt, mxc::ui::Timeline::build(client, *mxc::RoomId::parse(room)));
    if (!timeline) {
      error = "a timeline could not be opened";
      shut_down(rt, services);
      return nullptr;
    }
    services->room_timelines[room] = *timeline;
    services->spawn_main_timeline_stream(*timeline);
  }
  return services;
}

void shut_down(base::Runtime& rt, std::shared_ptr<ui_services::UiServices>& services) {
  base::testing::block_on(rt, services->task_supervisor.shutdown());
  services.reset();
}

}  // namespace bench_streams
