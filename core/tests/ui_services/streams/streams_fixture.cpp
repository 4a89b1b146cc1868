// The members of the UI streams' fixture (streams_fixture.hpp): signing alice in with her UI
// services, syncing, the room both users share, and opening and reading its timeline.
#include "streams_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services::streams_testing {

using base::json::Value;

// Drives alice's client by hand against a test homeserver on which bob's actions are made
// directly. SetUp logs alice in and builds the UI services over that client and the core's read
// model. What bob does on the server reaches alice's client through a sync call, and a test then
// opens a timeline through the services or reads messages back from the read model. TearDown
// undoes this in reverse order.
UiStreamsTest::UiStreamsTest() = default;
UiStreamsTest::~UiStreamsTest() = default;

void UiStreamsTest::SetUp() {
  CoreFixture::SetUp();
  // A fatal assertion in the base SetUp only returns from that function, so without this check the
  // login would still run.
  if (HasFatalFailure()) return;
  client_ = login("alice", "pw-a");
  // Returns from SetUp on a failed login, so the services are never built over a null client.
  ASSERT_TRUE(client_);
  make_services();
}

void UiStreamsTest::make_services() {
  services_ = matrix_core::testing::make_ui_services(
      rt_, matrix_core::testing::UiServicesInputs{.client = client_,
                                                  .read_model = core_->read_model(),
                                                  .event_sink = sink_,
                                                  .account_dir = data_ / "account"});
}

// The services go first because they were built on client_ and the core's read model; the base
// fixture is torn down last. GoogleTest also runs this after a fatal failure in SetUp, when
// services_ may still be null.
void UiStreamsTest::TearDown() {
  matrix_core::testing::shut_down(rt_, services_);
  client_.reset();
  CoreFixture::TearDown();
}

void UiStreamsTest::sync() {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto synced = run(client_->sync_once(settings));
  // The assertion leaves only sync(), not the calling test, and a failed sync leaves
  // initial_sync_seen untouched.
  ASSERT_TRUE(synced) << synced.error().full_message();
  store::AccountStateTestAccess::write(*core_->read_model(),
                                       [](store::ReadModel& m) { m.initial_sync_seen = true; });
}

void UiStreamsTest::sync(const Value& filter) {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  settings.filter = filter;
  auto synced = run(client_->sync_once(settings));
  ASSERT_TRUE(synced) << synced.error().full_message();
  store::AccountStateTestAccess::write(*core_->read_model(),
                                       [](store::ReadModel& m) { m.initial_sync_seen = true; });
}

// Alice is invited and joined on the server, without going through client_, so her client learns
// of the room from a later sync.
std::string UiStreamsTest::shared_room() {
  auto room = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
  EXPECT_TRUE(room) << room.error();
  EXPECT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
  EXPECT_TRUE(hs_->join_room("@alice:localhost", *room));
  return *room;
}

std::string UiStreamsTest::bob_thread_reply(const std::string& room_id, const std::string& root,
                                            const std::string& body) {
  auto sent = hs_->send_event(
      "@bob:localhost", room_id, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value(body)},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                     {"event_id", Value(root)}})}}));
  EXPECT_TRUE(sent) << sent.error();
  return sent.value_or("");
}

std::shared_ptr<mxc::ui::Timeline> UiStreamsTest::open_timeline(const std::string& room_id) {
  auto failed = matrix_core::testing::open_main_timeline(rt_, *services_, room_id);
  // The helper's result is set on failure, and *failed is evaluated only then, for the message.
  EXPECT_FALSE(failed) << *failed;
  return matrix_core::testing::room_timeline(*services_, room_id);
}

std::shared_ptr<mxc::ui::Timeline> UiStreamsTest::open_thread_timeline(const std::string& room_id,
                                                                       const std::string& root) {
  auto failed = matrix_core::testing::open_thread_timeline(rt_, *services_, room_id, root);
  EXPECT_FALSE(failed) << *failed;
  return matrix_core::testing::thread_timeline(*services_, room_id, root);
}

std::vector<TimelineMessage> UiStreamsTest::messages(const std::string& room_id) const {
  return core_->read_model()->read(
      [&](const store::ReadModel& m) { return m.get_timeline(room_id, std::nullopt); });
}

std::optional<TimelineMessage> UiStreamsTest::message_with_body(const std::string& room_id,
                                                                const std::string& body) const {
  // Exact comparison, first match wins: with bodies "a", "b", "a", asking for "a" returns the
  // first one.
  for (auto& m : messages(room_id)) {
    if (m.body == body) return m;
  }
  return std::nullopt;
}

}  // namespace matrix_core::ui_services::streams_testing
