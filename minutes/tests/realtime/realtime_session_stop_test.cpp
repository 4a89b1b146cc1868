// The realtime session against the loopback service: the attempt schedule, stops before, during
// and after the drain, heartbeats, the quiet source gate, recovery through the service's upstream
// reconnect and the URL refresh.
#include "minutes/realtime/realtime_session.hpp"

#include <gtest/gtest.h>

#include "realtime_session_fixture.hpp"

namespace minutes::realtime {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using minutes::testing::eventually;
using minutes::records::RealtimeAsrPhase;
using testkit::realtime_ws::ConnectionPlan;

TEST_F(RealtimeSessionTest, SixFailedAttemptsInARowFailTheSession) {
  ConnectionPlan refused;
  refused.refuse_status = 503;
  // Set as the default plan and not as a list, so that each connection is refused however many the
  // session makes.
  service_->set_default_realtime_plan(refused);
  start();
  ASSERT_TRUE(drive([&] { return finished(); }, true));

  std::vector<std::uint64_t> attempts;
  for (const auto& r : records_of("connection_attempt")) attempts.push_back(r.number("attempt"));
  // One first attempt and five retries. The five delays, the recorded "attempts" and the error
  // text count just the retries, hence 5 beside the 6 here.
  EXPECT_EQ(attempts, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  std::vector<std::uint64_t> delays;
  for (const auto& r : records_of("reconnect_scheduled")) delays.push_back(r.number("delayMs"));
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{500, 1000, 2000, 3000, 4000}));
  ASSERT_EQ(records_of("recovery_exhausted").size(), 1u);
  EXPECT_EQ(records_of("recovery_exhausted")[0].number("attempts"), 5u);
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(state_.get().error, "realtime ASR reconnect failed after 5 attempts");
  ASSERT_EQ(records_of("session_stop").size(), 1u);
  EXPECT_EQ(records_of("session_stop")[0].text("phase"), "failed");
  // The URL is refreshed before each retry and not before the first attempt, which uses the one
  // given at the start.
  EXPECT_EQ(service_->ws_token_refreshes(), 5u);
}

TEST_F(RealtimeSessionTest, AnOpenConnectionResetsTheSchedule) {
  ConnectionPlan refused;
  refused.refuse_status = 503;
  ConnectionPlan dropping;
  dropping.drop_after_audio = 2560;
  // The three refusals give 500, 1000 and 2000 ms. The fourth connection opens before it drops, so
  // the schedule begins again at 500, and the refusal after it gives 1000.
  service_->plan_realtime_connections({refused, refused, refused, dropping, refused});
  // The fourth connection drops only once it has received 2560 bytes, so there must be audio to
  // send.
  append_audio("microphone.part.pcm", loud_pcm(16000));
  start();
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 5; }, true));
  std::vector<std::uint64_t> delays;
  for (const auto& r : records_of("reconnect_scheduled")) delays.push_back(r.number("delayMs"));
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{500, 1000, 2000, 500, 1000}));
}

TEST_F(RealtimeSessionTest, AFailedRefreshCountsAsAnAttemptAndKeepsThePreviousUrl) {
  // Fails one token request, the one made before the first retry. The session then connects with
  // the URL it already has.
  service_->server().fail_route("POST", testkit::MinutesService::ws_token_route(),
                                answer(503, R"({"code":"UNAVAILABLE","message":"try later"})"),
                                1);
  ConnectionPlan refused;
  refused.refuse_status = 503;
  service_->plan_realtime_connections({refused, refused});
  start();
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 2; }, true));
  const auto connections = service_->realtime_connections();
  ASSERT_GE(connections.size(), 2u);
  // The same target twice shows that the old URL was used again.
  EXPECT_EQ(connections[0].target, connections[1].target);
  EXPECT_EQ(records_of("reconnect_scheduled")[1].number("delayMs"), 1000u);
  const auto error = state_.get().error.value_or("");
  // The refused second connection came after the failed refresh, so its error has replaced the
  // refresh error in the state.
  EXPECT_TRUE(error.starts_with("connect realtime ASR: ")) << error;
}

TEST_F(RealtimeSessionTest, AStopAfterAFailedRefreshEndsFailedWithTheRefreshError) {
  ConnectionPlan dropping;
  dropping.drop_after_audio = 2560;
  service_->plan_realtime_connections({dropping});
  append_audio("microphone.part.pcm", loud_pcm(16000));
  // Puts the stop exactly between the failed refresh and the next attempt, a moment that a stop
  // sent from the test thread could not hit reliably.
  after_refresh_ = [this] { stop_.send(true); };
  start();
  // Long waits are off, so the clock can't pass the reconnect delay here. The sessions are
  // therefore revoked before the refresh is made.
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  service_->revoke_sessions();
  ASSERT_TRUE(drive([&] { return finished(); }, true));
  // The stop is looked at after the refresh and before connecting, so no second attempt is
  // recorded.
  EXPECT_EQ(records_of("connection_attempt").size(), 1u);
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
  const auto error = state_.get().error.value_or("");
  EXPECT_TRUE(error.starts_with("refresh realtime ASR ws token: UNAUTHORIZED: ")) << error;
}

TEST_F(RealtimeSessionTest, AStopSetBeforeTheStartEndsWithoutAnAttempt) {
  start();
  stop_.send(true);
  // No long waits: this ending must not depend on a reconnect delay or on the drain's limit.
  ASSERT_TRUE(drive([&] { return finished(); }));
  // The stop may be seen before the first attempt or at its end: either way the session completes.
  EXPECT_EQ(records_of("session_stop").size(), 1u);
  EXPECT_EQ(records_of("session_stop")[0].text("phase"), "completed");
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
}

TEST_F(RealtimeSessionTest, AStopDuringAReconnectDelayEndsFailedWithoutAnotherAttempt) {
  ConnectionPlan dropping;
  dropping.drop_after_audio = 2560;
  service_->plan_realtime_connections({dropping});
  append_audio("microphone.part.pcm", loud_pcm(2560));
  start();
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 1; }));
  // The record is written before the session goes to sleep. Waiting for the one sleeper makes sure
  // that the stop arrives inside the delay and not just ahead of it.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }, true));
  EXPECT_EQ(records_of("connection_attempt").size(), 1u);
  // The stop cuts in before the token request, so the service sees no refresh.
  EXPECT_EQ(service_->ws_token_refreshes(), 0u);
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
  // With the connection lost, no final can arrive any more. The session ends as failed and keeps
  // the error that broke the connection.
  EXPECT_EQ(state_.get().error, "realtime ASR socket closed by server");
  EXPECT_EQ(records_of("session_stop")[0].text("phase"), "failed");
}

TEST_F(RealtimeSessionTest, AStopBeforeTheServiceIsReadyTimesOutAndKeepsTheQueuedAudioCounted) {
  ConnectionPlan silent;
  silent.send_ready = false;
  service_->set_default_realtime_plan(silent);
  // More than the send buffer holds: the oldest bytes are dropped and counted.
  for (int i = 0; i < 10; ++i) append_audio("microphone.part.pcm", loud_pcm(64000));
  start();
  // One record for each read, so ten of them mean that all 640000 bytes have been read before the
  // stop.
  ASSERT_TRUE(drive([&] { return records_of("source_pcm_frame").size() == 10; }));
  EXPECT_EQ(state_.get().sent_bytes, 0u) << "nothing is sent before the service is ready";
  EXPECT_EQ(state_.get().buffered_bytes, 0u) << "the counts are taken up once the service is ready";
  EXPECT_EQ(state_.get().dropped_bytes, 0u);
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }, true));

  const auto state = state_.get();
  EXPECT_EQ(state.phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(state.error, "realtime ASR stop timed out waiting for final; local recording is retained");
  // Whole reads of 64000 bytes are queued: seven fit, the three oldest went.
  EXPECT_EQ(state.buffered_bytes, 7u * 64000u);
  // Ten reads were queued and seven remain: 448000 bytes kept and 192000 dropped, which together
  // make up all that was read.
  EXPECT_EQ(state.dropped_bytes, 3u * 64000u);
  ASSERT_EQ(records_of("stop_incomplete").size(), 1u);
  EXPECT_EQ(records_of("stop_incomplete")[0].number("bufferedBytes"), 7u * 64000u);
  // The stop message has to follow the queued audio, and that audio waits for a ready that does
  // not come. So the drain runs into its limit with neither of them sent.
  EXPECT_TRUE(records_of("stop_sent").empty());
  const auto c = service_->realtime_connections().at(0);
  EXPECT_FALSE(c.stop_received);
  EXPECT_EQ(c.audio_bytes, 0u);
  // The failed drain ends the connection with its error like any other.
  ASSERT_EQ(records_of("connection_lost").size(), 1u);
  EXPECT_EQ(records_of("connection_lost")[0].text("reason"), "other");
}

TEST_F(RealtimeSessionTest, WithNothingQueuedTheStopGoesOutAtOnceEvenBeforeTheServiceIsReady) {
  ConnectionPlan silent;
  silent.send_ready = false;
  service_->set_default_realtime_plan(silent);
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  stop_.send(true);
  // Passes without long waits, which shows that the drain ended by the service's answer and not by
  // its time limit.
  ASSERT_TRUE(drive([&] { return finished(); }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
  // With an empty queue there is nothing for the stop to wait behind, unlike the case with audio
  // queued, where it is never sent.
  EXPECT_TRUE(service_->realtime_connections().at(0).stop_received);
  EXPECT_EQ(records_of("stop_completed").size(), 1u);
}

TEST_F(RealtimeSessionTest, APingDuringTheDrainIsAnsweredWithItsPayload) {
  ConnectionPlan plan;
  // The service sends this ping when the stop reaches it, so the session must go on reading and
  // answering while it waits for the final.
  plan.ping_on_stop = "drain-7";
  service_->set_default_realtime_plan(plan);
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));
  const auto c = service_->realtime_connections().at(0);
  // An assertion, since front() on an empty list is undefined.
  ASSERT_FALSE(c.pongs.empty());
  EXPECT_EQ(c.pongs.front(), "drain-7");
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
}

TEST_F(RealtimeSessionTest, AServiceThatClosesInsteadOfCompletingFailsTheStop) {
  ConnectionPlan plan;
  // The service takes the stop but does not answer it, so the session can't end before the drain's
  // limit.
  plan.complete_on_stop = false;
  plan.close_after_audio = std::nullopt;
  service_->set_default_realtime_plan(plan);
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  stop_.send(true);
  // The service never answers "completed": the drain's own limit ends it.
  ASSERT_TRUE(drive([&] { return finished(); }, true));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(state_.get().error, "realtime ASR stop timed out waiting for final; local recording is retained");
  // The stop goes out once and is not repeated while the session waits.
  EXPECT_EQ(records_of("stop_sent").size(), 1u);
}

TEST_F(RealtimeSessionTest, HeartbeatsGoOutEveryTwentySeconds) {
  // Taken before the connection opens: the first ping goes out with it, and the steps that drive
  // the clock may see the opening a step late.
  const auto t0 = clock_.monotonic_now();
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  // Counts the exact heartbeat text among all that the first connection received, so this also
  // needs the connection to stay the same one.
  auto pings = [&] {
    const auto t = service_->realtime_connections().at(0).texts;
    return std::count(t.begin(), t.end(), R"({"type":"ping"})");
  };
  // The third ping is due at 40 seconds. Time gets there in steps of 40 ms or less, about a
  // thousand of them, far below the turns that drive() allows.
  ASSERT_TRUE(drive([&] { return pings() == 3; }));
  EXPECT_GE(clock_.monotonic_now() - t0, 40s) << "at the start, after 20 and after 40 seconds";
  // Stops one second short of the fourth ping, due at 60 seconds, so the count must still be 3.
  ASSERT_TRUE(drive([&] { return clock_.monotonic_now() - t0 >= 59s; }));
  EXPECT_EQ(pings(), 3);
}

TEST_F(RealtimeSessionTest, ASingleSourceIsHeldWhileQuietAndPassesItsPrebufferWhenLoud) {
  // A single source goes through the voice gate, so the default of Mixed would not do here.
  start(TranscriptSource::SystemAudio);
  append_audio("system-audio.part.pcm", std::string(3200, '\0'));
  // Waits for the hold before adding the loud part. Otherwise one read could take both, and no
  // quiet audio would have been held back.
  ASSERT_TRUE(drive([&] { return state_.get().phase == RealtimeAsrPhase::Holding; }));
  append_audio("system-audio.part.pcm", loud_pcm(3200));
  ASSERT_TRUE(drive([&] { return !records_of("vad_streaming").empty(); }));
  // 3200 quiet and 3200 loud bytes. The quiet part is below the prebuffer limit, so none of it is
  // trimmed and all 6400 bytes reach the service.
  EXPECT_EQ(records_of("vad_streaming")[0].number("prebufferBytes"), 6400u);
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().at(0).audio_bytes == 6400; }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Streaming);
}

TEST_F(RealtimeSessionTest, ASourceEventAsksTheServiceToRecover) {
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  // The service's upstream takes its time to reconnect: the session shows it reconnecting meanwhile.
  service_->stall_realtime_upstream(true);
  {
    // The session looks at the slot from its own thread, so both sides take the lock for reading
    // and for writing.
    std::lock_guard lock(recovery_->mu);
    recovery_->reason = "microphone_route_changed";
  }
  const std::string request = R"({"reason":"microphone_route_changed","type":"recover_upstream"})";
  // The service may hold the message before the session has written its record, so the two are
  // waited for one after the other.
  ASSERT_TRUE(drive([&] {
    const auto t = service_->realtime_connections().at(0).texts;
    return std::find(t.begin(), t.end(), request) != t.end();
  }));
  ASSERT_TRUE(drive([&] { return !records_of("upstream_recovery_requested").empty(); }));
  const auto requested = records_of("upstream_recovery_requested");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0].text("trigger"), "source_event");
  EXPECT_EQ(requested[0].text("reason"), "microphone_route_changed");
  EXPECT_TRUE(drive([&] { return state_.get().phase == RealtimeAsrPhase::Reconnecting; }));
  {
    std::lock_guard lock(recovery_->mu);
    // The session takes the reason out of the slot when it acts on it, so one event leads to one
    // request.
    EXPECT_FALSE(recovery_->reason.has_value());
  }

  // Once the upstream is back the service says so on the next audio, and the session streams again.
  service_->stall_realtime_upstream(false);
  append_audio("microphone.part.pcm", loud_pcm(2560));
  ASSERT_TRUE(drive([&] { return state_.get().phase == RealtimeAsrPhase::Streaming; }));
  // A single connection_attempt in the list shows that the upstream recovered without the
  // session's own connection being replaced.
  EXPECT_EQ(life(), (std::vector<std::string>{"connection_attempt", "connection_open", "upstream_recovery_requested",
                                              "upstream_reconnecting", "upstream_reconnected"}));
}

// Transcripts stop coming for the speech sent: the session asks the service to recover
// and shows reconnecting; once the service's upstream is back it streams again on the same
// connection, and the segments of the audio sent meanwhile arrive, none missing.
TEST_F(RealtimeSessionTest, StalledTranscriptsAreRecoveredAndStreamOnWithoutAHole) {
  ConnectionPlan plan;
  // One segment for each 16000 bytes, so the first 32000 bytes give the two segments awaited
  // before the stall.
  plan.segment_every = 16000;
  service_->set_default_realtime_plan(plan);
  append_audio("microphone.part.pcm", loud_pcm(32000));
  start();
  ASSERT_TRUE(drive([&] { return state_.get().transcript.size() == 2; }));

  service_->stall_realtime_upstream(true);
  // 12 s of speech, read at once and sent at twice its rate.
  append_audio("microphone.part.pcm", loud_pcm(384000));
  ASSERT_TRUE(drive([&] { return !records_of("upstream_recovery_requested").empty(); }));
  const auto requested = records_of("upstream_recovery_requested").at(0);
  EXPECT_EQ(requested.text("reason"), "downstream_silent");
  EXPECT_EQ(requested.text("trigger"), "downstream_silent");
  // At 32000 bytes a second this is 3 seconds of speech without an answer, the smaller of the two
  // amounts that can lead to a request.
  EXPECT_GE(requested.number("unansweredSpeechBytes"), 96000u);
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Reconnecting);
  EXPECT_EQ(state_.get().transcript.size(), 2u);

  service_->stall_realtime_upstream(false);
  append_audio("microphone.part.pcm", loud_pcm(16000));
  // 32000 + 384000 + 16000 = 432000 bytes, and at 16000 a segment that makes 27. One lost chunk
  // would leave the count short.
  ASSERT_TRUE(drive([&] { return state_.get().transcript.size() == 27; }));
  ASSERT_TRUE(drive([&] { return state_.get().phase == RealtimeAsrPhase::Streaming; }));
  const auto state = state_.get();
  EXPECT_FALSE(state.error.has_value());
  std::vector<std::string> expected;
  // Comparing the numbered texts also catches a segment that came twice or out of order, which the
  // count would not.
  for (int n = 1; n <= 27; ++n) expected.push_back("segment " + std::to_string(n));
  EXPECT_EQ(texts(state), expected);
  // ("downstream_silent" may or may not come first: both are due after 5 s.)
  auto events = life();
  std::erase(events, "downstream_silent");
  EXPECT_EQ(events, (std::vector<std::string>{"connection_attempt", "connection_open", "upstream_recovery_requested",
                                              "upstream_reconnecting", "upstream_reconnected"}));
  EXPECT_EQ(service_->realtime_connections().size(), 1u);
}

// The controller with its sessions against the stand-in, the audio appended to the part files as
// the capture writes them.
struct RefreshCase {
  const char* name;
  std::optional<testkit::Fault> fault;
  bool revoke;
  const char* error;  // a prefix; empty for success
};

// GoogleTest finds this by its name and prints the case's name in a failure; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from a test class, so just the parameter interface is added. Using
// TestWithParam would bring in a second test base.
class RefreshTest : public RealtimeSessionTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, GivesTheNewUrlOrTheMinutesError) {
  const RefreshCase& c = GetParam();
  if (c.fault) service_->server().fail_route("POST", testkit::MinutesService::ws_token_route(), *c.fault);
  if (c.revoke) service_->revoke_sessions();
  // Calls the refresh directly, with no session started, so TearDown finds no task to stop.
  auto result = run(refresh_realtime_ws_url(context_, kMeeting, kSession));
  if (std::string_view(c.error).empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->starts_with("ws://127.0.0.1:")) << *result;
    // The latest request is the one for the token: an empty body, with the access token in the
    // authorization header.
    const auto request = service_->server().requests().back();
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("authorization").rfind("Bearer ", 0), 0u);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
}

TEST_F(RealtimeSessionTest, ARefreshGivesItsWsTokenRequestEightSeconds) {
  std::vector<std::optional<std::chrono::milliseconds>> limits;
  // A copy, so that the spy does not stay in the fixture's context. It passes each request on to
  // the original function and notes the limit only for the token route.
  MinutesSessionContext context = context_;
  context.send_minutes_request = [send = context_.send_minutes_request, &limits](base::http::Request request) {
    if (request.url.find("/ws-token") != std::string::npos) limits.push_back(request.timeout);
    return send(std::move(request));
  };
  auto result = run(refresh_realtime_ws_url(context, kMeeting, kSession));
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0], std::chrono::milliseconds(8'000));
}

TEST_F(RealtimeSessionTest, ARefreshRefusesIdentifiersThatWouldChangeThePath) {
  auto result = run(refresh_realtime_ws_url(context_, "../m", kSession));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("MINUTES_INVALID_ARGUMENT: ")) << result.error();
  // The refusal comes before any network traffic: the "../" is caught while the path is built and
  // does not reach the service.
  EXPECT_EQ(service_->server().request_count(), 0u);
}

// The errors are compared as prefixes, so a row may leave off the parser's own wording. NotSuccess
// carries a usable URL and is still refused for its code, with the same message as an empty URL.
// The last argument turns each name into a test name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefreshTest,
    ::testing::Values(
        RefreshCase{"Success", std::nullopt, false, ""},
        RefreshCase{"RevokedSession", std::nullopt, true, "UNAUTHORIZED: "},
        RefreshCase{"Refused", answer(503, R"({"code":"UNAVAILABLE","message":"try later"})"), false,
                    "UNAVAILABLE: try later"},
        RefreshCase{"NoUrl", answer(200, R"({"code":"SUCCESS","data":{}})"), false,
                    "MINUTES_NATIVE_FAILURE: parse Minutes realtime ws token: missing field `wsUrl`"},
        RefreshCase{"NullUrl", answer(200, R"({"code":"SUCCESS","data":{"wsUrl":null}})"), false,
                    "MINUTES_NATIVE_FAILURE: parse Minutes realtime ws token: invalid type: null"},
        RefreshCase{"RepeatedUrl", answer(200, R"({"code":"SUCCESS","data":{"wsUrl":"ws://x/","wsUrl":"ws://x/"}})"),
                    false, "MINUTES_NATIVE_FAILURE: parse Minutes realtime ws token: duplicate field `wsUrl`"},
        RefreshCase{"NotJson", answer(200, "<html>"), false,
                    "MINUTES_NATIVE_FAILURE: parse Minutes realtime ws token: "},
        RefreshCase{"NotSuccess", answer(200, R"({"code":"PENDING","data":{"wsUrl":"ws://x/"}})"), false,
                    "MINUTES_NATIVE_FAILURE: refresh Minutes realtime ws token: invalid Minutes realtime ws token response"},
        RefreshCase{"EmptyUrl", answer(200, R"({"code":"SUCCESS","data":{"wsUrl":""}})"), false,
                    "MINUTES_NATIVE_FAILURE: refresh Minutes realtime ws token: invalid Minutes realtime ws token response"},
        RefreshCase{"Dropped", dropped(), false,
                    "MINUTES_NETWORK: refresh Minutes realtime ws token: "}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace minutes::realtime
