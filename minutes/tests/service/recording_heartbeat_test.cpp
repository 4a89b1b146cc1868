// The recording lease heartbeat against the minutes service stand-in, on the virtual clock: a
// beat every 30 seconds while the recording lasts, none for a short one, and failures that cost
// one beat only.
#include "minutes/service/recording_heartbeat.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/minutes_service.hpp"
#include "eventually.hpp"

namespace minutes {
namespace {

using namespace std::chrono_literals;
using minutes::testing::eventually;

constexpr const char* kAlice = "@alice:localhost";


// The heartbeat runs on a thread of its own while the test moves the clock and flips the flags it
// observes, hence the atomics. Only what a beat needs is set in the context: the clock, the
// account and the sender.
class HeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = testkit::MinutesService::start().value();
    context_.clock = &clock_;
    context_.active_matrix_account_id = []() -> base::Task<std::optional<std::string>> {
      co_return std::string(kAlice);
    };
    context_.send_minutes_request = [this](base::http::Request request) {
      return send_on_fresh_client(runtime_.executor(), std::move(request));
    };
  }
  // The task uses the members through `this`, and the future's destructor waits for it. On a
  // virtual clock that nobody advances it would sleep forever, so it has to be brought to its end
  // here, also when a test failed halfway.
  void TearDown() override {
    active_ = false;
    if (task_.valid()) {
      // Ends the task at its next check.
      while (task_.wait_for(0s) != std::future_status::ready) {
        // The task may be in the middle of a request and not asleep, so the clock moves only when
        // there is a sleeper and the loop looks again.
        if (clock_.sleepers() > 0) clock_.advance(30s);
        std::this_thread::sleep_for(1ms);
      }
    }
  }

  // Builds the session directly, without an exchange. The generation must be the current one or
  // store() refuses it, and the hour of lifetime keeps renewal out of these tests.
  void store_session() {
    MinutesNativeSession s;
    s.access_token = service_->issue_session(kAlice);
    s.identity.subject = "sub";
    s.identity.workspace_id = "ws-1";
    s.identity.workspace_platform = "wexel";
    s.backend_url = service_->base_url();
    s.workspace_platform = "wexel";
    s.matrix_account_id = kAlice;
    s.expires_at = clock_.monotonic_now() + 3600s;
    s.generation = context_.sessions.generation();
    ASSERT_TRUE(context_.sessions.store(s));
  }
  void start(std::string meeting = "m-1") {
    RecordingLeaseHeartbeat lease{.meeting_id = std::move(meeting),
                                  .client_instance_id = "client-7",
                                  .session_epoch = 42,
                                  .platform = "wexel",
                                  .observe = [this] {
                                    // Read anew whenever the heartbeat asks, so a flag changed
                                    // during a sleep shows in the next beat.
                                    return LeaseRecordingState{.held = active_.load(),
                                                               .pcm_active = capturing_.load()};
                                  }};
    task_ = std::async(std::launch::async, [this, lease] {
      base::testing::block_on(runtime_, run_recording_heartbeat(context_, lease));
    });
  }
  // Lets 30 seconds pass once the task sleeps, and waits until its cycle is over.
  void beat_cycle() {
    // Advancing before the task sleeps would count for nothing: its deadline would be set 30
    // seconds from the later time.
    ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
    const std::size_t before = service_->server().request_count();
    clock_.advance(30s);
    // A sleeper alone does not prove that the beat is done, so the request count must have grown
    // too. Where no request is due, expect_request_ has to be false or this would wait in vain. A
    // task that has ended also completes the cycle.
    ASSERT_TRUE(eventually([&] {
      return task_.wait_for(0s) == std::future_status::ready ||
             (clock_.sleepers() == 1 && (!expect_request_ || service_->server().request_count() > before));
    }));
  }
  bool ended() { return task_.wait_for(0s) == std::future_status::ready; }

  base::Runtime runtime_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::MinutesService> service_;
  MinutesSessionContext context_;
  std::atomic<bool> active_{true};
  std::atomic<bool> capturing_{true};
  bool expect_request_ = true;
  std::future<void> task_;
};

TEST_F(HeartbeatTest, BeatsEveryThirtySecondsWhileTheRecordingLastsAndNotAfter) {
  store_session();
  start();
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  EXPECT_EQ(*clock_.next_deadline() - clock_.monotonic_now(), base::Clock::Duration(30s));
  EXPECT_TRUE(service_->heartbeats().empty()) << "the first beat goes out after 30 seconds";
  beat_cycle();
  beat_cycle();
  ASSERT_EQ(service_->heartbeats().size(), 2u);
  EXPECT_EQ(service_->heartbeats()[0].meeting_id, "m-1");
  EXPECT_EQ(service_->heartbeats()[0].client_instance_id, "client-7");
  EXPECT_EQ(service_->heartbeats()[0].session_epoch, 42u);
  auto request = service_->server().requests().back();
  EXPECT_EQ(request.body, R"({"connected":true,"pcmActive":true,"clientInstanceId":"client-7","sessionEpoch":42})");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(request.header("authorization").rfind("Bearer mns_", 0), 0u);

  // The recording ends during the sleep. The task notices on waking and stops without a request,
  // and beat_cycle() returns because it has ended.
  active_ = false;
  beat_cycle();
  EXPECT_TRUE(eventually([&] { return ended(); }));
  EXPECT_EQ(service_->heartbeats().size(), 2u) << "no last beat once the recording is over";
}

TEST_F(HeartbeatTest, EachBeatReportsWhetherTheRecordingCapturesAudioNow) {
  store_session();
  start();
  struct Case {
    bool capturing;
    const char* body;
  };
  for (const Case& c : {Case{true, R"({"connected":true,"pcmActive":true,"clientInstanceId":"client-7","sessionEpoch":42})"},
                        Case{false, R"({"connected":true,"pcmActive":false,"clientInstanceId":"client-7","sessionEpoch":42})"},
                        Case{true, R"({"connected":true,"pcmActive":true,"clientInstanceId":"client-7","sessionEpoch":42})"}}) {
    // Set while the task sleeps, so the beat that follows must report this value and not the one
    // from when the sleep began.
    capturing_ = c.capturing;
    beat_cycle();
    EXPECT_EQ(service_->server().requests().back().body, c.body);
  }
}

// The recording is over before the first 30 seconds are, so not a single request reaches the
// service.
TEST_F(HeartbeatTest, AShortRecordingBeatsNever) {
  store_session();
  start();
  active_ = false;
  beat_cycle();
  EXPECT_TRUE(eventually([&] { return ended(); }));
  EXPECT_EQ(service_->server().request_count(), 0u);
}

TEST_F(HeartbeatTest, FailuresCostOneBeatEach) {
  // No session yet: the beats are skipped without a request.
  expect_request_ = false;
  start();
  beat_cycle();
  beat_cycle();
  EXPECT_EQ(service_->server().request_count(), 0u);
  EXPECT_FALSE(ended());

  // A service that fails every beat gets one every 30 seconds all the same.
  store_session();
  expect_request_ = true;
  service_->server().fail_route("POST", ".*/heartbeat", testkit::Fault::respond(500, "oops"));
  beat_cycle();
  beat_cycle();
  // Two cycles, two requests: a failed beat is not repeated before the next one is due.
  EXPECT_EQ(service_->server().request_count(), 2u);
  service_->server().clear_faults();
  service_->server().fail_next(testkit::Fault::drop());
  beat_cycle();
  beat_cycle();
  // Only the last of the four beats reached the route; two were answered by the fault and one was
  // dropped.
  EXPECT_EQ(service_->heartbeats().size(), 1u);
  EXPECT_FALSE(ended());
}

// Resolved as a relative path, "../session" would climb out of the meeting's part of the URL and
// name another endpoint. The beat is skipped instead, so no request is expected.
TEST_F(HeartbeatTest, AMeetingIdThatWouldChangeThePathIsNeverSent) {
  store_session();
  expect_request_ = false;
  start("../session");
  beat_cycle();
  EXPECT_EQ(service_->server().request_count(), 0u);
}

}  // namespace
}  // namespace minutes
