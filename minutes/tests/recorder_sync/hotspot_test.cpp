/*
 * Checks how the sync joins the pen's Wi-Fi, waits for the pen to become reachable, opens and
 * closes its hotspot, and leaves the network afterwards. A simulated pen link and a scripted Wi-Fi
 * device stand in for the hardware, and both share one fake clock with the transfer environment.
 * That clock moves only when something sleeps, so waits of a minute cost no real time and can be
 * checked exactly. The tests read the outcome from the recorded phases, pauses, joins and frames.
 * The last test checks the address probes without this fixture.
 */
#include "minutes/recorder_sync/hotspot.hpp"

#include <gtest/gtest.h>

#include "recorder_sync/pen_fixture.hpp"

namespace minutes::recorder_sync {
namespace {

using C = RecorderSyncErrorCode;

// A Wi-Fi device whose joins fail a given number of times first.
class ScriptedWifi final : public WifiController {
 public:
  // Counts down with each join and goes below zero once joins succeed, which still means success.
  int failing_joins = 0;
  std::vector<std::string> joined;
  // Changes only when a join succeeds, so after a failed one the device still reports the network
  // it had.
  std::string current = "Home";
  SyncResult<std::string> wifi_device() override { return std::string("wlan0"); }
  CurrentNetwork current_network(const std::string&) override {
    return CurrentNetwork{CurrentNetwork::Kind::Associated, current};
  }

 protected:
  SyncResult<void> join(const std::string&, const std::string& ssid, const std::optional<std::string>&) override {
    // Recorded before the outcome is decided, so failed attempts count too. With failing_joins at
    // 1, the first call sees 1 and fails, the second sees 0 and succeeds.
    joined.push_back(ssid);
    if (failing_joins-- > 0) return std::unexpected(sync_error(C::WifiAssociateFailed, "no such network"));
    current = ssid;
    return {};
  }
};

// The link is declared before the environment because the environment is built from it.
struct Association : ::testing::Test {
  testing::SimulatedPenLink link;
  TransferEnv env = testing::test_env(link, "192.168.1.80:5000");
  ScriptedWifi wifi;
  std::vector<RecorderSyncPhase> phases;
  std::vector<std::chrono::milliseconds> pauses;
  void SetUp() override {
    env.phase = [this](const RecorderSyncPhase& p) { phases.push_back(p); };
    // Shared by value among the callbacks, so that they all see the same time and the clock lives
    // as long as any of them.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    env.now = [clock] { return *clock; };
    env.sleep = [this, clock](std::chrono::milliseconds d) {
      pauses.push_back(d);
      *clock += d;
    };
    wifi.now = env.now;
    // Moves the same clock but leaves no entry in pauses, which therefore holds only the sleeps
    // made through the environment.
    wifi.sleep = [clock](std::chrono::milliseconds d) { *clock += d; };
    link.hotspot_now = env.now;
    // Copies the environment's sleep, so the pen link's own waiting does show up in pauses.
    link.hotspot_sleep = env.sleep;
  }
};

TEST_F(Association, AFailedJoinIsRetriedAfterTwoSeconds) {
  wifi.failing_joins = 1;
  ASSERT_TRUE(associate_until_reachable(env, wifi, "AP_1", "123456789", [] { return true; }, AssociationPolicy{}));
  ASSERT_EQ(phases.size(), 3u);
  EXPECT_EQ(phases[0], (RecorderSyncPhase{"switching_wifi", "AP_1", 1, 3, std::nullopt}));
  EXPECT_EQ(phases[1], (RecorderSyncPhase{"switching_wifi", "AP_1", 2, 3, std::nullopt}));
  EXPECT_EQ(phases[2], (RecorderSyncPhase{"waiting_hotspot", "AP_1", 2, 3, "current Wi-Fi: AP_1"}));
  // The probe succeeds at once, so the whole sum is the wait between the first join and the
  // second.
  std::chrono::milliseconds paused{0};
  for (auto p : pauses) paused += p;
  EXPECT_EQ(paused, std::chrono::seconds(2));
}

TEST_F(Association, AnUnreachablePenGetsAManualWaitThenTheLastReason) {
  int probes = 0;
  // The counter only grows from 0, so this probe fails on every call and counts how often it was
  // asked.
  auto result = associate_until_reachable(env, wifi, "AP_1", "123456789", [&] { return ++probes < 0; }, AssociationPolicy{});
  const std::string reason =
      "joined AP_1 but 192.168.1.80:5000 is unreachable; confirm the hotspot is enabled (current Wi-Fi: AP_1)";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), sync_error(C::WifiAssociateFailed, reason));
  // The manual phase carries no attempt numbers, and its detail is the same reason that the call
  // finally returns.
  EXPECT_EQ(phases.back(), (RecorderSyncPhase{"manual_wifi_required", "AP_1", std::nullopt, std::nullopt, reason}));
  EXPECT_EQ(wifi.joined.size(), 3u);
  // 8 s of probing per join, a probe a second, and a minute of manual waiting.
  EXPECT_EQ(probes, 3 * 9 + 61);
}

TEST_F(Association, JoiningByHandDuringTheManualWaitIsEnough) {
  wifi.failing_joins = 3;
  int probes = 0;
  // The probe answers true only on its fifth call. The last phase is still the manual one, with
  // the failed join's message as its detail, so success came from probing during that wait.
  ASSERT_TRUE(associate_until_reachable(env, wifi, "AP_1", std::nullopt, [&] { return ++probes == 5; }, AssociationPolicy{}));
  EXPECT_EQ(phases.back().phase, "manual_wifi_required");
  EXPECT_EQ(phases.back().detail, "no such network");
}

TEST_F(Association, CancellingDuringTheManualWaitStopsIt) {
  wifi.failing_joins = 3;
  int probes = 0;
  // Tied to the probe count so that cancelling falls in the middle of the wait. The result is then
  // the cancellation and not the join failure that led to the wait.
  env.cancelled = [&] { return probes >= 3; };
  auto result = associate_until_reachable(env, wifi, "AP_1", std::nullopt, [&] { return ++probes < 0; }, AssociationPolicy{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), sync_error(C::SyncCancelled, "recorder sync was cancelled"));
}

TEST_F(Association, AnUntouchedNetworkIsOnlyToldToStopTheTransfer) {
  RecorderSyncState state;
  NetworkFinalizer finalizer{&env, &wifi, std::nullopt, std::chrono::seconds(20), std::chrono::milliseconds(500), {}};
  // The final false says that the network was not changed: one frame goes to the pen and no join
  // is made, not even back to Home.
  EXPECT_FALSE(finalize_network(finalizer, state, "Home", "AP_1", false));
  ASSERT_EQ(link.frames().size(), 1u);
  EXPECT_EQ(link.frames()[0], (std::vector<std::uint8_t>{0xFF, 0x55, 0xAA, 0x00, 0x47}));
  EXPECT_TRUE(wifi.joined.empty());
}

TEST_F(Association, ClosingTheHotspotWaitsThreeSecondsForAnAcknowledgement) {
  // The simulated reply selects the outcome: 0 is a refusal, no value is silence until the
  // timeout, and 1 is the acknowledgement.
  link.hotspot_close_reply = 0;
  auto refused = close_pen_hotspot(env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "recording pen did not acknowledge hotspot close");

  link.hotspot_close_reply.reset();
  // Forgets the pauses of the refused close, so that the sum below covers the silent one alone.
  pauses.clear();
  auto silent = close_pen_hotspot(env);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "timed out waiting for recording pen hotspot close");
  std::chrono::milliseconds waited{0};
  for (auto p : pauses) waited += p;
  EXPECT_EQ(waited, std::chrono::seconds(3));

  link.hotspot_close_reply = 1;
  EXPECT_TRUE(close_pen_hotspot(env));
  // Each close is the pen connection's own operation.
  EXPECT_EQ(link.hotspot_operations, 3);
}

TEST_F(Association, OpeningTheHotspotIsThePenConnectionsOperation) {
  ASSERT_TRUE(open_pen_hotspot(env));
  link.hotspot_opens = false;
  auto refused = open_pen_hotspot(env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), sync_error(C::RecorderHotspotFailed, "recording pen refused to open its hotspot"));
  EXPECT_EQ(link.hotspot_operations, 2);
  // The refused opening also sent its command, so both calls count.
  EXPECT_EQ(link.count(recording_pen::kHotspotOpenCommand), 2u);
}

TEST(BackendProbe, AddressesOfTheMinutesService) {
  EXPECT_TRUE(backend_online_probe("http://127.0.0.1:8080/api/"));
  // An address without a port is accepted as well; text that is no URL and a scheme other than
  // these two are turned down.
  EXPECT_TRUE(backend_online_probe("https://127.0.0.1/"));
  EXPECT_FALSE(backend_online_probe("not a url"));
  EXPECT_FALSE(backend_online_probe("gopher://127.0.0.1/"));
  // With no address to try, the probe reports success.
  EXPECT_TRUE(tcp_probe(std::nullopt));
}

}  // namespace
}  // namespace minutes::recorder_sync
