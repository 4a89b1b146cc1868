#include "matrix_core/client/sync_recovery/sync_recovery.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/recording_sink.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace {

using testing::eventually;

constexpr const char* kVersions = "/_matrix/client/versions";

TEST(ProbeEndpointTest, TrailingSlashesGoAndAPathStays) {
  struct Case {
    const char* homeserver;
    const char* probe;
  };
  for (auto c :
       {Case{"http://127.0.0.1:8008", "http://127.0.0.1:8008/_matrix/client/versions"},
        Case{"http://127.0.0.1:8008///", "http://127.0.0.1:8008/_matrix/client/versions"},
        Case{"https://hs.example/matrix/", "https://hs.example/matrix/_matrix/client/versions"}}) {
    auto url = probe_endpoint(c.homeserver);
    ASSERT_TRUE(url) << c.homeserver;
    EXPECT_EQ(url->href(), c.probe);
  }
  EXPECT_FALSE(probe_endpoint("not a url"));
  EXPECT_EQ(loggable_url("https://user:secret@hs.example/base?access_token=t#frag"),
            "https://hs.example/base");
}

class RecoveryMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start({});
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    monitor_ =
        base::spawn(rt_, monitor_with_interval(clock_, hs_->base_url() + "/", failing_, signal_,
                                               kRecoveryProbeInterval, kRecoveryRehintInterval));
    ASSERT_TRUE(parked());
  }
  void TearDown() override {
    monitor_.abort();
    rt_.shutdown();
  }
  // The monitor is back in its pause.
  bool parked() {
    return eventually([&] { return clock_.sleepers() == 1; });
  }
  // One cycle: the pause passes (with the wall clock moved on by `extra` besides) and the monitor
  // is back in the next one. Answers whether a signal was given.
  bool cycle(std::chrono::milliseconds extra = {}) {
    if (extra.count() != 0) clock_.set_wall_now(clock_.wall_now() + extra);
    clock_.advance(kRecoveryProbeInterval);
    EXPECT_TRUE(parked());
    return signal_.try_take();
  }
  std::size_t probes() const { return hs_->requests_to("GET", kVersions).size(); }

  base::Runtime rt_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(false);
  RecoverySignal signal_;
  base::JoinHandle<void> monitor_;
};

TEST_F(RecoveryMonitorTest, AHealthySyncSendsNothingButAResumeStillSignals) {
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(cycle());
  EXPECT_EQ(probes(), 0u);
  // A pause of 14.9 s of wall-clock time is no sleep of the machine; 15 s is.
  EXPECT_FALSE(cycle(std::chrono::milliseconds(9'900)));
  EXPECT_TRUE(cycle(std::chrono::seconds(10)));
  // A wall clock set back is no resume either.
  EXPECT_FALSE(cycle(-std::chrono::hours(1)));
  EXPECT_EQ(probes(), 0u);
}

TEST_F(RecoveryMonitorTest, WhileSyncFailsAnAnsweringServerIsNudgedAtMostEveryFifteenSeconds) {
  failing_->store(true);
  EXPECT_TRUE(cycle()) << "reachable again";
  EXPECT_FALSE(cycle());
  EXPECT_FALSE(cycle());
  EXPECT_TRUE(cycle()) << "15 s after the last signal";
  EXPECT_EQ(probes(), 4u);
  ASSERT_EQ(hs_->requests_to("GET", kVersions).back().header("User-Agent"),
            "tamsi-messenger-recovery");
  // Healthy again: no probes, and the next failure run starts from unknown.
  failing_->store(false);
  EXPECT_FALSE(cycle());
  EXPECT_EQ(probes(), 4u);
  failing_->store(true);
  EXPECT_TRUE(cycle());
}

TEST_F(RecoveryMonitorTest, EveryProbeOpensAConnectionOfItsOwn) {
  failing_->store(true);
  for (int i = 0; i < 3; ++i) cycle();
  auto sent = hs_->requests_to("GET", kVersions);
  ASSERT_EQ(sent.size(), 3u);
  std::set<int> ports;
  for (const auto& r : sent) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), 3u) << "a connection of an earlier probe was used again";
}

TEST_F(RecoveryMonitorTest, AnUnreachableServerGivesNoSignalUntilItAnswersAgain) {
  failing_->store(true);
  hs_->fail_with_error("GET", kVersions, 503, "M_UNKNOWN", "down", 3);
  EXPECT_FALSE(cycle());
  EXPECT_FALSE(cycle());
  // A redirect is no answer either: it is not followed.
  hs_->fail("GET", kVersions, testkit::Fault::redirect(301, hs_->base_url()), 1);
  EXPECT_FALSE(cycle());
  EXPECT_FALSE(cycle());
  EXPECT_TRUE(cycle()) << "reachable again";
  EXPECT_EQ(probes(), 5u);
}

}  // namespace
}  // namespace matrix_core
