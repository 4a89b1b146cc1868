#include "streams_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <utility>

#include "base/json/value.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"
#include "ui_services_setup.hpp"

namespace matrix_core::ui_services::streams_testing {

using base::json::Value;

std::shared_ptr<UiServices> make_ui_services(base::Runtime& rt,
                                             const std::shared_ptr<mxc::Client>& client,
                                             SharedReadModel model, std::shared_ptr<EventSink> sink,
                                             const std::filesystem::path& account_dir) {
  std::filesystem::create_directories(account_dir);
  return std::make_shared<UiServices>(
      UiServicesParts{.client = client,
                      .room_list_service = mxc::ui::RoomListService::create(client),
                      .read_model = std::move(model),
                      .event_sink = std::move(sink),
                      .media_store = media_store::MediaStore::for_account_dir(account_dir),
                      .task_supervisor = AccountTaskSupervisor(rt.executor()),
                      .avatar_member_refresh = AvatarMemberRefreshState(),
                      .account_dir = account_dir,
                      .clock = &base::SystemClock::instance(),
                      .sender_trust_policy = {}});
}

std::shared_ptr<mxc::ui::Timeline> open_main_timeline(base::Runtime& rt, UiServices& services,
                                                      const std::shared_ptr<mxc::Client>& client,
                                                      const std::string& room_id) {
  auto built =
      base::testing::block_on(rt, mxc::ui::Timeline::build(client, *mxc::RoomId::parse(room_id)));
  EXPECT_TRUE(built) << built.error().full_message();
  if (!built) return nullptr;
  services.room_timelines[room_id] = *built;
  services.spawn_main_timeline_stream(*built);
  return *built;
}

std::shared_ptr<mxc::ui::Timeline> open_thread_timeline(base::Runtime& rt, UiServices& services,
                                                        const std::shared_ptr<mxc::Client>& client,
                                                        const std::string& room_id,
                                                        const std::string& root) {
  auto built =
      base::testing::block_on(rt, mxc::ui::Timeline::build(client, *mxc::RoomId::parse(room_id),
                                                           mxc::ui::TimelineFocus::thread(root)));
  EXPECT_TRUE(built) << built.error().full_message();
  if (!built) return nullptr;
  services.thread_timelines[{room_id, root}] = *built;
  services.spawn_thread_timeline_stream(*built);
  return *built;
}

void follow_thread_list(UiServices& services, const std::string& room_id) {
  services.spawn_thread_list_stream(room_id);
}

void shut_down(base::Runtime& rt, UiServices& services) {
  base::testing::block_on(rt, services.task_supervisor.shutdown());
}

UiStreamsTest::UiStreamsTest() = default;
UiStreamsTest::~UiStreamsTest() = default;

void UiStreamsTest::SetUp() {
  CoreFixture::SetUp();
  if (HasFatalFailure()) return;
  client_ = login("alice", "pw-a");
  ASSERT_TRUE(client_);
  services_ = make_ui_services(rt_, client_, core_->read_model(), sink_, data_ / "account");
}

void UiStreamsTest::TearDown() {
  if (services_) shut_down(rt_, *services_);
  services_.reset();
  client_.reset();
  CoreFixture::TearDown();
}

void UiStreamsTest::sync() {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto synced = run(client_->sync_once(settings));
  ASSERT_TRUE(synced) << synced.error().full_message();
  core_->read_model()->with([](store::ReadModel& m) { m.initial_sync_seen = true; });
}

void UiStreamsTest::sync(const Value& filter) {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  settings.filter = filter;
  auto synced = run(client_->sync_once(settings));
  ASSERT_TRUE(synced) << synced.error().full_message();
  core_->read_model()->with([](store::ReadModel& m) { m.initial_sync_seen = true; });
}

std::string UiStreamsTest::shared_room() {
  auto room = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
  EXPECT_TRUE(room) << room.error();
  EXPECT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
  EXPECT_TRUE(hs_->join_room("@alice:localhost", *room));
  return *room;
}

std::shared_ptr<mxc::ui::Timeline> UiStreamsTest::open_timeline(const std::string& room_id) {
  return open_main_timeline(rt_, *services_, client_, room_id);
}

std::shared_ptr<mxc::ui::Timeline> UiStreamsTest::open_thread_timeline(const std::string& room_id,
                                                                       const std::string& root) {
  return streams_testing::open_thread_timeline(rt_, *services_, client_, room_id, root);
}

std::vector<TimelineMessage> UiStreamsTest::messages(const std::string& room_id) const {
  return core_->read_model()->with(
      [&](const store::ReadModel& m) { return m.get_timeline(room_id, std::nullopt); });
}

std::optional<TimelineMessage> UiStreamsTest::message_with_body(const std::string& room_id,
                                                                const std::string& body) const {
  for (auto& m : messages(room_id)) {
    if (m.body == body) return m;
  }
  return std::nullopt;
}

}  // namespace matrix_core::ui_services::streams_testing
