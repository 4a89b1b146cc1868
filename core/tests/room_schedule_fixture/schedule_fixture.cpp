/*
 * Gives each test a local homeserver with one room and a core to run against it. SetUp starts the
 * server first and then builds the core on the fixture's own executor and clock; sign_in later
 * puts a logged-in client into that core. The remaining helpers sync, send raw requests past the
 * client, or count what reached the schedule service.
 */
#include "room_schedule_service/schedule_fixture.hpp"

#include <httplib.h>
#include <unistd.h>

#include "client/testing/recording_sink.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"

namespace matrix_core::testing {

ScheduleFixture::ScheduleFixture() = default;
ScheduleFixture::~ScheduleFixture() = default;

void ScheduleFixture::start_server(std::optional<std::string> app_config) {
  testkit::HomeserverOptions options;
  options.access_token_lifetime = std::chrono::hours(1);
  options.app_config = std::move(app_config);
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  auto alice = hs_->register_user("alice", "pw-a", "Alice");
  ASSERT_TRUE(alice);
  alice_ = alice->user_id;
  ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
  auto room = hs_->create_room(alice_, base::json::Value::object({{"name", "Plans"}}));
  ASSERT_TRUE(room);
  room_ = *room;
  // Capabilities are stored per room, so this has to wait until the room id is known.
  schedules().set_capabilities(room_, enabled_capabilities());
}

void ScheduleFixture::SetUp() {
  start_server();
  // The process id keeps parallel runs apart and the test name keeps tests of one process apart,
  // as in room-schedule-4242-SomeTest.
  data_ = std::filesystem::temp_directory_path() /
          ("room-schedule-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(data_);
  auto core = MatrixCore::new_managed_for_desktop(
      data_, std::make_shared<RecordingSink>(), "Tovra Desktop",
      CoreEnvironment{.executor = rt_.executor(),
                      .clock = &clock_,
                      .secrets = std::make_shared<session::InMemorySecretStore>()});
  ASSERT_TRUE(core) << core.error().display();
  core_.emplace(std::move(*core));
}

// Also runs after a failed SetUp, hence the check of hs_. Held answers are released first, then
// the core goes while its executor still runs, and its folder is removed last.
void ScheduleFixture::TearDown() {
  if (hs_) schedules().release_held();
  core_.reset();
  rt_.shutdown();
  std::filesystem::remove_all(data_);
}

// Returns null only when the client cannot be built; a failed login marks the test as failed and
// still returns the client.
std::shared_ptr<mxc::Client> ScheduleFixture::sign_in(bool refresh_token) {
  auto client = run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    // The counter gives each sign-in its own store folder, so a second client does not open the
    // first one's store.
    builder.store_folder(data_ / ("store-" + std::to_string(sign_ins_++)),
                         mxc::store::Passphrase{"secret"});
    auto built = co_await builder.build();
    EXPECT_TRUE(built) << built.error().full_message();
    if (!built) co_return nullptr;
    mxc::LoginOptions options;
    options.request_refresh_token = refresh_token;
    auto request = (*built)->login_password("alice", "pw-a", options);
    auto session = co_await std::move(request);
    EXPECT_TRUE(session) << session.error().full_message();
    // The client and the generation change together under the core's lock.
    auto inner = co_await core_->lock_inner();
    inner->client = *built;
    ++inner->sync_generation;
    co_return *built;
  }());
  return client;
}

void ScheduleFixture::sync(const std::shared_ptr<mxc::Client>& client) {
  // ASSERT macros use a plain return, which a coroutine may not contain, so the task returns a
  // bool that is asserted outside it.
  auto r = run([&]() -> base::Task<bool> {
    mxc::SyncSettings settings;
    // A zero timeout makes the server answer at once instead of waiting for new events.
    settings.timeout = std::chrono::milliseconds(0);
    auto once = co_await client->sync_once(settings);
    EXPECT_TRUE(once) << once.error().full_message();
    co_return once.has_value();
  }());
  ASSERT_TRUE(r);
}

// The client must already hold a session.
std::string ScheduleFixture::access_token(mxc::Client& client) {
  return client.api().session()->access_token;
}

// Any method other than "PUT" is sent as POST. Without an HTTP reply the result is a default
// Answer, so callers should check the status.
ScheduleFixture::Answer ScheduleFixture::request_as(const std::string& token,
                                                    const std::string& method,
                                                    const std::string& path,
                                                    const std::string& json_body) const {
  httplib::Client http(hs_->base_url());
  const httplib::Headers auth{{"Authorization", "Bearer " + token}};
  auto answer = method == "PUT" ? http.Put(path, auth, json_body, "application/json")
                                : http.Post(path, auth, json_body, "application/json");
  if (!answer) return {};
  return {answer->status, answer->body};
}

// Counts GET and POST requests only.
std::size_t ScheduleFixture::service_requests() const {
  return hs_->requests_to("GET", "/bridge-x/schedule/api/.*").size() +
         hs_->requests_to("POST", "/bridge-x/schedule/api/.*").size();
}

}  // namespace matrix_core::testing
