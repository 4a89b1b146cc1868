#include "matrix_core/dto/timeline.hpp"
#include "streams_fixture.hpp"
#include "mxc/client/results.hpp"

namespace matrix_core::ui_services::streams_testing {

void UiStreamsTest::SetUp() {
  CoreFixture::SetUp();
  if (HasFatalFailure()) return;
  client_ = login("alice", "pw-a");
  ASSERT_TRUE(client_);
  services_ = std::make_shared<UiServices>(UiServicesParts{
      .client = client_,
      .room_list_service = mxc::ui::RoomListService::create(client_),
      .read_model = core_->read_model(),
      .event_sink = sink_,
      .media_store = media_store::MediaStore::for_account_dir(data_ / "account"),
      .task_supervisor = AccountTaskSupervisor(rt_.executor()),
      .avatar_member_refresh = AvatarMemberRefreshState(),
      .account_dir = data_ / "account",
      .clock = &base::SystemClock::instance(),
      .sender_trust_policy = {}});
  std::filesystem::create_directories(data_ / "account");
}

void UiStreamsTest::TearDown() {
  if (services_) run(services_->task_supervisor.shutdown());
  services_.reset();
  client_.reset();
  CoreFixture::TearDown();
}

void UiStreamsTest::sync(std::optional<Value> filter) {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  settings.filter = std::move(filter);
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
  auto built = run(mxc::ui::Timeline::build(client_, *mxc::RoomId::parse(room_id)));
  EXPECT_TRUE(built) << built.error().full_message();
  auto timeline = *built;
  services_->room_timelines[room_id] = timeline;
  services_->spawn_main_timeline_stream(timeline);
  return timeline;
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
