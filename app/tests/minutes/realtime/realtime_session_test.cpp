// The realtime transcription session against the minutes service stand-in on loopback, on the
// virtual clock: streaming once the service is ready, the stop drain that keeps the last segments,
// the reconnect schedule with its URL refreshes, and a table of the service's faults.
#include "app/minutes/realtime/realtime_session.hpp"

#include "app/minutes/realtime/controller.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "minutes/service/minutes_service_fixture.hpp"
#include "testkit/test_ca.hpp"

namespace app::minutes::realtime {
namespace {

using namespace std::chrono_literals;
using app::minutes::testing::eventually;
using ipc::RealtimeAsrPhase;
using testkit::realtime_ws::ConnectionPlan;

constexpr const char* kMeeting = "m-1";
constexpr const char* kSession = "rs-1";

// Loud 16-bit PCM: a square wave of amplitude 3000.
std::string loud_pcm(std::size_t bytes) {
  // Sample i/2 picks the sign, so 16 samples of 3000 alternate with 16 of -3000. Bytes go out low
  // first: 3000 is 0x0BB8 and becomes B8 0B, while -3000 wraps to 0xF448 and becomes 48 F4. With
  // an odd length the last byte stays zero.
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto v = static_cast<std::uint16_t>((i / 2) % 32 < 16 ? 3000 : -3000);
    out[i] = static_cast<char>(v & 0xff);
    out[i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

// The service replies with this status and body, so the client sees a complete HTTP exchange.
// Compare dropped(), where no reply is given.
testkit::Fault answer(int status, std::string body) {
  testkit::Fault f;
  f.kind = testkit::Fault::Kind::Respond;
  f.status = status;
  f.body = std::move(body);
  return f;
}

testkit::Fault dropped() {
  testkit::Fault f;
  f.kind = testkit::Fault::Kind::Drop;
  return f;
}

// The session's socket, counting the sends under way: the test lets virtual time pass only while
// none is, so that a send's own 3-second limit never runs out under a loaded machine.
class CountingSocket final : public RealtimeSocket {
 public:
  // The count is shared with the fixture, which reads it in drive() from the test thread while the
  // sends run elsewhere; hence an atomic behind a shared pointer.
  CountingSocket(std::unique_ptr<RealtimeSocket> inner, std::shared_ptr<std::atomic<int>> sending)
      : inner_(std::move(inner)), sending_(std::move(sending)) {}
  base::Task<SocketEvent> next() override { return inner_->next(); }
  base::Task<std::expected<void, std::string>> send(SocketSend kind, std::string payload) override {
    // Raised before the inner send is created, so drive() cannot find the count at zero once that
    // send has a timer on the clock.
    sending_->fetch_add(1);
    // Lowers the count from a destructor, so it also drops when the send throws or the coroutine
    // is destroyed while suspended. A count left above zero would stop drive() from moving the
    // clock for the rest of the test.
    struct Done {
      std::atomic<int>& n;
      ~Done() { n.fetch_sub(1); }
    } done{*sending_};
    auto sending = inner_->send(kind, std::move(payload));
    co_return co_await std::move(sending);
  }

 private:
  std::unique_ptr<RealtimeSocket> inner_;
  std::shared_ptr<std::atomic<int>> sending_;
};

// Opens the real socket and counts its sends.
SocketOpener counting_opener(std::shared_ptr<std::atomic<int>> sending) {
  // The count is captured in the closure, not in the coroutine's frame, and is read again after
  // the wait below. The opener therefore has to outlive the opening it started.
  return [sending](std::string url) -> base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> {
    auto opening = open_realtime_socket(std::move(url));
    auto opened = co_await std::move(opening);
    // A failed opening passes its error on unchanged, so the session reports the text of the real
    // socket code.
    if (!opened) co_return std::unexpected(opened.error());
    co_return std::unique_ptr<RealtimeSocket>(std::make_unique<CountingSocket>(std::move(*opened), sending));
  };
}

// One line of the telemetry log: the name of the event, lifted out for filtering, and the whole
// JSON object it came from.
struct Record {
  std::string event;
  base::json::Value value;
  // Gives 0 both for a missing key and for a value that is not an unsigned number, so an
  // expectation of 0 would not prove that the field was logged.
  std::uint64_t number(std::string_view key) const {
    const auto* v = value.find(key);
    return v && v->as_u64() ? *v->as_u64() : 0;
  }
  // An empty string stands for a missing key as well as for a value of another type.
  std::string text(std::string_view key) const {
    const auto* v = value.find(key);
    return v && v->as_string() ? *v->as_string() : std::string();
  }
};

class RealtimeSessionTest : public app::minutes::testing::MinutesServiceTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the lines below use the service, clock and session
    // store that it holds.
    MinutesServiceTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("realtime-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_));
    // Process id and run counter keep tests apart. A directory left by an earlier process with the
    // same id is cleared, since records() would otherwise read that process's log.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    MinutesNativeSession s;
    s.access_token = service_->issue_session(app::minutes::testing::kAlice);
    s.identity.workspace_id = "ws-1";
    s.identity.workspace_platform = "wexel";
    s.backend_url = service_->base_url();
    s.workspace_platform = "wexel";
    s.matrix_account_id = app::minutes::testing::kAlice;
    // The hour is measured on the virtual clock, the one that drive() moves.
    s.expires_at = clock_.monotonic_now() + 3600s;
    s.generation = context_.sessions.generation();
    ASSERT_TRUE(context_.sessions.store(s));
  }
  void TearDown() override {
    // The future stays valid after the session has ended, because finished() only polls it; a
    // second stop is then sent to nobody. Long waits are allowed so that a session in a reconnect
    // delay or a drain can finish. The directory goes last, as the session still logs into it
    // until then.
    if (task_.valid()) {
      stop_.send(true);
      drive([&] { return finished(); }, true);
    }
    std::filesystem::remove_all(dir_);
  }

  // Builds the inputs a session needs, seeds the shared state and runs the session on another
  // thread, leaving the test thread free to move the clock through drive(). Files for the session
  // may be written before or after this call.
  void start(TranscriptSource source = TranscriptSource::Mixed) {
    // A fresh channel replaces the one in stop_, so a stop sent before start() does not reach this
    // session. Tests that want an early stop send it right after start().
    auto [tx, rx] = base::watch::channel<bool>(false);
    stop_ = std::move(tx);
    RealtimeSessionInputs in;
    in.ws_url = service_->realtime_ws_url(kMeeting, kSession);
    in.archive_dir = dir_;
    in.log = diagnostic::AudioDiagnosticLog(dir_, kMeeting, kSession, std::string(source_name(source)));
    // The session writes to the state that the test polls through state_.
    in.state = state_;
    in.stop = std::move(rx);
    in.source = source;
    in.clock = &clock_;
    in.recovery = recovery_;
    in.open_socket = counting_opener(sending_);
    in.refresher = [this]() -> base::Task<std::expected<std::string, std::string>> {
      auto refreshing = refresh_realtime_ws_url(context_, kMeeting, kSession);
      auto refreshed = co_await std::move(refreshing);
      // Runs when the refresh has its answer but the session has not yet seen it, which lets a
      // test place an event between the refresh and the next connection.
      if (after_refresh_) after_refresh_();
      co_return refreshed;
    };
    state_.update([&](ipc::RealtimeAsrState& s) {
      s.session_id = kSession;
      s.meeting_id = kMeeting;
      s.source = source;
    });
    // As the controller runs it: a task of its own, on its own strand.
    task_ = std::async(std::launch::async, [this, in = std::move(in)]() mutable {
      // The inputs are a parameter, so they live in the coroutine's own frame until they are moved
      // into the session. The coroutine joins the spawned task, which means that task_ becomes
      // ready when the session has ended and not when it has merely been started.
      base::testing::block_on(runtime_, [](base::Runtime& runtime, RealtimeSessionInputs inputs) -> base::Task<void> {
        auto joining = base::spawn(runtime, run_realtime_session(std::move(inputs))).join();
        (void)co_await std::move(joining);
      }(runtime_, std::move(in)));
    });
  }
  // A wait of zero just asks for the status. It needs a preceding start(), since waiting on a
  // future without a state is undefined.
  bool finished() { return task_.wait_for(0s) == std::future_status::ready; }
  // Appends as a recorder would, so the session finds the file grown. The stream is closed on
  // return, which puts the bytes in the file before the caller sends a stop or drives the clock.
  void append_audio(std::string_view file, const std::string& pcm) {
    std::ofstream out(dir_ / file, std::ios::binary | std::ios::app);
    out << pcm;
  }
  // Lets virtual time pass while `done` does not hold and no send is under way: the 40 ms
  // tickers always, longer waits (reconnect delays, the drain's limit) when `long_waits` allows.
  bool drive(const std::function<bool()>& done, bool long_waits = false) {
    // 60000 rounds with a sleep of at least 500 microseconds give the condition at least 30
    // seconds of real time before the result is false.
    for (int i = 0; i < 60000; ++i) {
      if (done()) return true;
      // Checked around the look at the clock: a send's own timer is never the deadline taken.
      const bool idle_before = sending_->load() == 0;
      const auto next = clock_.next_deadline();
      if (idle_before && next && sending_->load() == 0) {
        const auto now = clock_.monotonic_now();
        // A deadline that has already passed gives a wait of zero instead of a negative one.
        const auto wait = *next > now ? *next - now : base::Clock::Duration{};
        // The nearest deadline decides. While a 40 ms ticker runs, time goes on in steps of at
        // most 40 ms, so even a 20-second timer comes due after enough rounds. If a 500 ms
        // reconnect delay is the nearest deadline, the clock stands still unless long waits are
        // allowed, and a test can act inside that delay.
        if (wait <= base::Clock::Duration(40ms) || long_waits) clock_.advance(wait);
      }
      // A real pause, in which the session's threads run what the step of the clock has woken.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The last round may have fulfilled the condition after its check, so it is looked at once
    // more.
    return done();
  }
  // Reads the whole log again on every call, so polling it shows new events. Before the session
  // has created the file the result is empty.
  std::vector<Record> records() {
    std::vector<Record> out;
    std::ifstream in(dir_ / "audio-telemetry.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto v = base::json::parse(line);
      // The session may be writing while this reads, and a line caught half-written does not
      // parse. It is skipped here and found whole by a later poll.
      if (!v) continue;
      const auto* e = v->find("event");
      // The name is copied before the object is moved: initializers in braces are evaluated from
      // left to right, and e points into that object.
      out.push_back(Record{e && e->as_string() ? *e->as_string() : "", std::move(*v)});
    }
    return out;
  }
  std::vector<Record> records_of(std::string_view event) {
    std::vector<Record> out;
    for (auto& r : records()) {
      if (r.event == event) out.push_back(std::move(r));
    }
    return out;
  }
  // The session's own events, in order, without the per-read audio and telemetry ones.
  std::vector<std::string> life() {
    std::vector<std::string> out;
    for (auto& r : records()) {
      // An event kind missing from this list shows up in the order that life() returns, so a new
      // frequent event has to be added here or it breaks the exact comparison in the streaming
      // test.
      if (r.event == "source_pcm_frame" || r.event == "pcm_metrics" || r.event == "pcm_sent" ||
          r.event == "segment_received" || r.event == "realtime_ready") {
        continue;
      }
      out.push_back(r.event);
    }
    return out;
  }
  std::vector<std::string> texts(const ipc::RealtimeAsrState& s) {
    std::vector<std::string> out;
    for (const auto& seg : s.transcript) out.push_back(seg.text);
    return out;
  }

  std::filesystem::path dir_;
  RealtimeAsrStateHandle state_;
  // A sender whose receiver is already gone, there so that the member exists before start() puts
  // the real one in its place.
  base::watch::Sender<bool> stop_ = base::watch::channel<bool>(false).first;
  std::future<void> task_;
  // Shared with the session, which takes requests from it on its own thread; the slot's mutex
  // guards the reason.
  std::shared_ptr<RecoverySlot> recovery_ = std::make_shared<RecoverySlot>();
  // Read on the session's thread, so it must be set before start(). Empty means that nothing
  // happens after a refresh.
  std::function<void()> after_refresh_;
  std::shared_ptr<std::atomic<int>> sending_ = std::make_shared<std::atomic<int>>(0);
  // Shared by all the tests of the process, which gives each SetUp() a new directory name.
  static inline int runs_ = 0;
};

TEST_F(RealtimeSessionTest, StreamsOnceReadyAndDrainsTheLastSegmentsOnStop) {
  ConnectionPlan plan;
  // A segment for each 16000 bytes makes two from the first 32000. The 6000 bytes added before the
  // stop bring the total to 38000, short of the 48000 for a third, so the last text can only come
  // from final_segments.
  plan.segment_every = 16000;
  plan.final_segments = {R"({"text":"last words","final":true,"sequence":100})"};
  service_->set_default_realtime_plan(plan);
  append_audio("microphone.part.pcm", loud_pcm(32000));
  start();
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 1 &&
                                 service_->realtime_connections()[0].audio_bytes == 32000; }));
  // The service counts the audio before its segments have travelled back, so the transcript needs
  // a wait of its own.
  ASSERT_TRUE(drive([&] { return state_.get().transcript.size() == 2; }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Streaming);
  EXPECT_EQ(state_.get().sent_bytes, 32000u);
  EXPECT_EQ(state_.get().last_sequence, 2u);

  // Audio written just before the stop is still read and sent before "stop".
  append_audio("microphone.part.pcm", loud_pcm(6000));
  stop_.send(true);
  // No long waits here: the drain has to end through the service's answer, and cannot pass by
  // running into its limit.
  ASSERT_TRUE(drive([&] { return finished(); }));

  const auto state = state_.get();
  EXPECT_EQ(state.phase, RealtimeAsrPhase::Completed);
  EXPECT_FALSE(state.error.has_value());
  EXPECT_EQ(texts(state), (std::vector<std::string>{"segment 1", "segment 2", "last words"}));
  ASSERT_EQ(service_->realtime_connections().size(), 1u);
  const auto c = service_->realtime_connections()[0];
  EXPECT_EQ(c.audio_bytes, 38000u);
  EXPECT_LE(c.max_audio_frame, 2560u) << "audio goes out in chunks of at most 2560 bytes";
  EXPECT_TRUE(c.stop_received);
  EXPECT_FALSE(c.audio_after_stop);
  EXPECT_TRUE(c.closed_by_client);
  ASSERT_FALSE(c.texts.empty());
  // The first heartbeat goes out at the start of the connection, and nothing follows the stop
  // request.
  EXPECT_EQ(c.texts.front(), R"({"type":"ping"})");
  EXPECT_EQ(c.texts.back(), R"({"type":"stop"})");
  for (const char* header : {"authorization", "user-agent", "cookie"}) {
    EXPECT_EQ(std::count(c.headers.begin(), c.headers.end(), header), 0) << header;
  }
  // The whole list is compared, so an extra connection attempt, a loss or a drain that timed out
  // would fail here even if the final state looked right.
  EXPECT_EQ(life(), (std::vector<std::string>{"connection_attempt", "connection_open", "stop_drain_started",
                                              "stop_sent", "stop_completed", "session_stop"}));
  EXPECT_EQ(records_of("session_stop").at(0).text("phase"), "completed");
  // The 6000 bytes appended before the stop are already read and queued when the drain begins; the
  // earlier 32000 have left the buffer.
  EXPECT_EQ(records_of("stop_drain_started").at(0).number("bufferedBytes"), 6000u);
}

TEST_F(RealtimeSessionTest, SegmentsSentSlowlyAFewBytesAtATimeStillArriveWhole) {
  ConnectionPlan plan;
  // The frame reaches the client in pieces with pauses between them, so a read can end in the
  // middle of a frame. The reader has to keep the partial frame and wait for the rest.
  plan.slow_frames = 1ms;
  plan.after_ready = {R"({"text":"slow one","final":true,"sequence":1})"};
  service_->set_default_realtime_plan(plan);
  start();
  ASSERT_TRUE(drive([&] { return state_.get().transcript.size() == 1; }));
  EXPECT_EQ(texts(state_.get()), std::vector<std::string>{"slow one"});
  // An incomplete frame must not be taken for an error that ends the connection.
  EXPECT_TRUE(records_of("connection_lost").empty());
}

// Each fault ends the first connection; the session reconnects after 500 ms with a fresh URL and
// streams on the second.
struct FaultCase {
  const char* name;
  ConnectionPlan plan;
  // Whether the handshake succeeds. If it does not, no "connection_lost" is expected, the reason
  // goes unused, and just the second connection logs "connection_open".
  bool opens;
  const char* reason;  // of "connection_lost"
  const char* error;   // the state's error after the first connection, a prefix
};

// Lets a table entry name just the settings that differ from a default plan, in the middle of an
// expression.
ConnectionPlan with(std::function<void(ConnectionPlan&)> f) {
  ConnectionPlan p;
  f(p);
  return p;
}

// GoogleTest finds this by its name and prints the case's name in failure messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RealtimeFaultTest : public RealtimeSessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RealtimeFaultTest, EndsTheConnectionAndReconnectsWithARefreshedUrl) {
  const FaultCase& fault = GetParam();
  ConnectionPlan second;
  // The second connection receives at least the 6400 bytes written during the delay, enough for
  // one segment. A non-empty transcript thus proves that it streams.
  second.segment_every = 6400;
  // Connections take these plans in order: the fault first, then the healthy one.
  service_->plan_realtime_connections({fault.plan, second});
  // Exactly what the dropping service takes, so that no send of the client meets the dropped
  // socket before its read does.
  append_audio("microphone.part.pcm", loud_pcm(5120));
  start();
  // Without long waits the 500 ms delay is still pending when this returns, so the audio appended
  // next falls between the two connections.
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 1; }));
  // Recorded while no connection is open: read and sent by the next one.
  append_audio("microphone.part.pcm", loud_pcm(6400));
  // Now the delay may expire, and the session refreshes its URL and connects again.
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 2; }, true));
  ASSERT_TRUE(drive([&] { return !state_.get().transcript.empty(); }));

  const auto connections = service_->realtime_connections();
  EXPECT_NE(connections[0].target, connections[1].target) << "a reconnect uses a refreshed URL";
  // The first connection uses the URL it was started with; the single refresh belongs to the
  // reconnect.
  EXPECT_EQ(service_->ws_token_refreshes(), 1u);
  const auto scheduled = records_of("reconnect_scheduled");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].number("attempt"), 1u);
  EXPECT_EQ(scheduled[0].number("delayMs"), 500u);
  const auto lost = records_of("connection_lost");
  if (fault.opens) {
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].text("reason"), fault.reason);
    EXPECT_EQ(lost[0].text("source"), "mixed");
  } else {
    EXPECT_TRUE(lost.empty());
  }
  // A fault after the handshake leaves two opened connections, a refused handshake just the
  // second.
  EXPECT_EQ(records_of("connection_open").size(), fault.opens ? 2u : 1u);
  // The second connection is streaming: the first one's error was cleared by the new attempt.
  EXPECT_FALSE(state_.get().error.has_value());
  // Audio read but not sent when a connection ends waits for the next one: every byte read goes
  // out once, none is dropped.
  ASSERT_TRUE(drive([&] { return state_.get().sent_bytes == 11520; }));
  // The sum awaited above is 5120 bytes from before the fault and 6400 from the delay, 11520
  // together. A higher count would mean that audio was sent twice.
  EXPECT_EQ(state_.get().dropped_bytes, 0u);

  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
}

TEST_P(RealtimeFaultTest, LeavesItsErrorInTheStateUntilTheNextAttempt) {
  const FaultCase& fault = GetParam();
  ConnectionPlan refused;
  // Later connections would be refused too, so nothing in this test clears the error by opening
  // successfully.
  refused.refuse_status = 503;
  service_->plan_realtime_connections({fault.plan});
  service_->set_default_realtime_plan(refused);
  append_audio("microphone.part.pcm", loud_pcm(5120));
  start();
  // The clock halts in front of the 500 ms delay, so the state is read before a second attempt can
  // replace the error of the fault under test.
  ASSERT_TRUE(drive([&] { return !records_of("reconnect_scheduled").empty(); }));
  const auto error = state_.get().error.value_or("");
  // Compared as a prefix, because the socket error and refused handshake cases list just the fixed
  // start of their message.
  EXPECT_TRUE(error.starts_with(fault.error)) << error;
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Reconnecting);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RealtimeFaultTest,
    ::testing::Values(
        FaultCase{"DroppedMidStream", with([](ConnectionPlan& p) { p.drop_after_audio = 5120; }), true,
                  "socket_closed", "realtime ASR socket closed by server"},
        FaultCase{"ClosedWithReason",
                  with([](ConnectionPlan& p) {
                    // Equal to the 5120 bytes the tests write first, so the close comes once all
                    // of that audio has been taken and no later send runs into it.
                    p.close_after_audio = 5120;
                    p.close_reason = "upstream gone";
                  }),
                  true, "socket_closed", "realtime ASR socket closed: upstream gone"},
        FaultCase{"GatewayError",
                  with([](ConnectionPlan& p) { p.after_ready = {R"({"type":"error","message":"  boom \n"})"}; }),
                  true, "other", "realtime ASR gateway error: boom"},
        FaultCase{"Fenced",
                  with([](ConnectionPlan& p) {
                    // The marker stands at the start of a longer message. It gives this error a
                    // reason of its own, where the plain gateway error above is logged as "other",
                    // and the state gets a fixed text without the service's wording.
                    p.after_ready = {R"({"type":"error","message":"connection_fenced by a newer client"})"};
                  }),
                  true, "connection_fenced", "realtime ASR connection fenced by server"},
        FaultCase{"CompletedWhileRecording",
                  with([](ConnectionPlan& p) { p.after_ready = {R"({"type":"completed"})"}; }), true,
                  "upstream_completed", "realtime ASR completed while recording"},
        FaultCase{"RecoveryExhausted",
                  with([](ConnectionPlan& p) { p.after_ready = {R"({"type":"recovery_exhausted"})"}; }), true,
                  "other", "realtime ASR automatic recovery exhausted"},
        // Before the service is ready, so that no audio send can meet the closed socket first.
        FaultCase{"OversizedFrame",
                  with([](ConnectionPlan& p) {
                    p.send_ready = false;
                    // 1048577 bytes, one more than 1 MiB. The client must answer it with a socket
                    // error instead of delivering the frame.
                    p.oversized_frame = 1024 * 1024 + 1;
                  }),
                  true, "socket_error", "realtime ASR socket error: "},
        FaultCase{"HandshakeRefused", with([](ConnectionPlan& p) { p.refuse_status = 403; }), false, "",
                  "connect realtime ASR: "}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(RealtimeSessionTest, SixFailedAttemptsInARowFailTheSession) {
  ConnectionPlan refused;
  refused.refuse_status = 503;
  service_->set_default_realtime_plan(refused);
  start();
  // Long waits let the reconnect delays expire, 10.5 seconds of virtual time in all.
  ASSERT_TRUE(drive([&] { return finished(); }, true));

  std::vector<std::uint64_t> attempts;
  for (const auto& r : records_of("connection_attempt")) attempts.push_back(r.number("attempt"));
  // Six attempts are the first connection and five reconnects. The exhausted record and the error
  // text count just the reconnects, hence the 5 there.
  EXPECT_EQ(attempts, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  std::vector<std::uint64_t> delays;
  for (const auto& r : records_of("reconnect_scheduled")) delays.push_back(r.number("delayMs"));
  // There are five delays for six failures, since the sixth ends the session instead of scheduling
  // another wait.
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{500, 1000, 2000, 3000, 4000}));
  ASSERT_EQ(records_of("recovery_exhausted").size(), 1u);
  EXPECT_EQ(records_of("recovery_exhausted")[0].number("attempts"), 5u);
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(state_.get().error, "realtime ASR reconnect failed after 5 attempts");
  ASSERT_EQ(records_of("session_stop").size(), 1u);
  EXPECT_EQ(records_of("session_stop")[0].text("phase"), "failed");
  // A refresh precedes each of the five reconnects, and none precedes the first connection.
  EXPECT_EQ(service_->ws_token_refreshes(), 5u);
}

TEST_F(RealtimeSessionTest, AnOpenConnectionResetsTheSchedule) {
  ConnectionPlan refused;
  refused.refuse_status = 503;
  ConnectionPlan dropping;
  dropping.drop_after_audio = 2560;
  // Three refusals raise the delay through 500 and 1000 to 2000. The fourth connection opens
  // before it drops, so its delay is 500 again, and the refusal after it gives 1000. Without the
  // reset the last two would be 3000 and 4000.
  service_->plan_realtime_connections({refused, refused, refused, dropping, refused});
  append_audio("microphone.part.pcm", loud_pcm(16000));
  start();
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 5; }, true));
  std::vector<std::uint64_t> delays;
  for (const auto& r : records_of("reconnect_scheduled")) delays.push_back(r.number("delayMs"));
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{500, 1000, 2000, 500, 1000}));
}

TEST_F(RealtimeSessionTest, AFailedRefreshCountsAsAnAttemptAndKeepsThePreviousUrl) {
  // The final argument limits the fault to one request, so the refresh after the first refusal
  // fails and a later one would work.
  service_->server().fail_route("POST", testkit::MinutesService::ws_token_route(),
                                answer(503, R"({"code":"UNAVAILABLE","message":"try later"})"),
                                1);
  ConnectionPlan refused;
  refused.refuse_status = 503;
  // Both connections are refused: the first to bring about the refresh, the second to show which
  // URL was used after the refresh had failed.
  service_->plan_realtime_connections({refused, refused});
  start();
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 2; }, true));
  const auto connections = service_->realtime_connections();
  ASSERT_GE(connections.size(), 2u);
  EXPECT_EQ(connections[0].target, connections[1].target);
  // The step from 500 to 1000 shows that the schedule moved on once for the whole round of failed
  // refresh and refused connection.
  EXPECT_EQ(records_of("reconnect_scheduled")[1].number("delayMs"), 1000u);
  // The refused connection came after the failed refresh, so its error is the one left in the
  // state.
  const auto error = state_.get().error.value_or("");
  EXPECT_TRUE(error.starts_with("connect realtime ASR: ")) << error;
}

TEST_F(RealtimeSessionTest, AStopAfterAFailedRefreshEndsFailedWithTheRefreshError) {
  ConnectionPlan dropping;
  dropping.drop_after_audio = 2560;
  service_->plan_realtime_connections({dropping});
  append_audio("microphone.part.pcm", loud_pcm(16000));
  // The stop arrives when the refresh has already failed and before the session connects again,
  // which leaves the refresh error as the last one.
  after_refresh_ = [this] { stop_.send(true); };
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  // Revoked once the first connection is open, so that one is unaffected. Its drop leads to a
  // delay that cannot expire before the next drive(), and the refresh after it meets the revoked
  // session.
  service_->revoke_sessions();
  ASSERT_TRUE(drive([&] { return finished(); }, true));
  // With the stop set, the failed refresh is not followed by a connection to the previous URL.
  EXPECT_EQ(records_of("connection_attempt").size(), 1u);
  // A stop completes a session whose connection can still be drained. Here none is open, so the
  // session ends as failed and keeps its reason.
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
  const auto error = state_.get().error.value_or("");
  EXPECT_TRUE(error.starts_with("refresh realtime ASR ws token: UNAUTHORIZED: ")) << error;
}

TEST_F(RealtimeSessionTest, AStopSetBeforeTheStartEndsWithoutAnAttempt) {
  start();
  stop_.send(true);
  // Ends without long waits, so the early stop may not depend on a timeout.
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
  // The record alone does not show that the session is already waiting. One sleeper on the clock
  // does, and the stop then really interrupts the delay.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }, true));
  EXPECT_EQ(records_of("connection_attempt").size(), 1u);
  // The interrupted delay leads neither to a refresh nor to a connection.
  EXPECT_EQ(service_->ws_token_refreshes(), 0u);
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Failed);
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
  // One record for each appended block, so all ten have been read before the stop is sent.
  ASSERT_TRUE(drive([&] { return records_of("source_pcm_frame").size() == 10; }));
  EXPECT_EQ(state_.get().sent_bytes, 0u) << "nothing is sent before the service is ready";
  stop_.send(true);
  // The queued audio cannot leave before the service is ready, so just the drain's limit ends
  // this, and that needs long waits.
  ASSERT_TRUE(drive([&] { return finished(); }, true));

  const auto state = state_.get();
  EXPECT_EQ(state.phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(state.error, "realtime ASR stop timed out waiting for final; local recording is retained");
  // Whole reads of 64000 bytes are queued: seven fit, the three oldest went.
  EXPECT_EQ(state.buffered_bytes, 7u * 64000u);
  // Audio goes by whole reads. Seven make 448000 bytes; an eighth would make 512000, above the
  // 480000 that the controller test of the send buffer finds, so the oldest read goes each time.
  EXPECT_EQ(state.dropped_bytes, 3u * 64000u);
  ASSERT_EQ(records_of("stop_incomplete").size(), 1u);
  EXPECT_EQ(records_of("stop_incomplete")[0].number("bufferedBytes"), 7u * 64000u);
  // The stop request waits behind the queued audio. As that audio never left, neither did the
  // request.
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
  // The same silent service as in the test before, but with no audio written. There is nothing for
  // the stop to wait behind, so the session completes without reaching the drain's limit.
  silent.send_ready = false;
  service_->set_default_realtime_plan(silent);
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
  EXPECT_TRUE(service_->realtime_connections().at(0).stop_received);
  EXPECT_EQ(records_of("stop_completed").size(), 1u);
}

TEST_F(RealtimeSessionTest, APingDuringTheDrainIsAnsweredWithItsPayload) {
  ConnectionPlan plan;
  // A WebSocket pong has to carry the payload of its ping. This ping comes after the stop, so the
  // client must still read and answer control frames while it drains.
  plan.ping_on_stop = "drain-7";
  service_->set_default_realtime_plan(plan);
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));
  const auto c = service_->realtime_connections().at(0);
  // Asserted before front() is called, which is undefined on an empty container.
  ASSERT_FALSE(c.pongs.empty());
  EXPECT_EQ(c.pongs.front(), "drain-7");
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
}

TEST_F(RealtimeSessionTest, AServiceThatClosesInsteadOfCompletingFailsTheStop) {
  ConnectionPlan plan;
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
  // The request did go out here, unlike in the test with queued audio, though both end with the
  // same error text.
  EXPECT_EQ(records_of("stop_sent").size(), 1u);
}

TEST_F(RealtimeSessionTest, HeartbeatsGoOutEveryTwentySeconds) {
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  const auto t0 = clock_.monotonic_now();
  auto pings = [&] {
    const auto t = service_->realtime_connections().at(0).texts;
    return std::count(t.begin(), t.end(), R"({"type":"ping"})");
  };
  // No long waits are needed: the 40 ms ticker carries the clock through the 40 seconds in about a
  // thousand steps.
  ASSERT_TRUE(drive([&] { return pings() == 3; }));
  EXPECT_GE(clock_.monotonic_now() - t0, 40s) << "at the start, after 20 and after 40 seconds";
  // The fourth heartbeat is due after 60 seconds. Stopping at 59 shows that none comes early.
  ASSERT_TRUE(drive([&] { return clock_.monotonic_now() - t0 >= 59s; }));
  EXPECT_EQ(pings(), 3);
}

TEST_F(RealtimeSessionTest, ASingleSourceIsHeldWhileQuietAndPassesItsPrebufferWhenLoud) {
  start(TranscriptSource::SystemAudio);
  // Silence: a session with a single source holds such audio back instead of sending it, and says
  // so in its phase.
  append_audio("system-audio.part.pcm", std::string(3200, '\0'));
  ASSERT_TRUE(drive([&] { return state_.get().phase == RealtimeAsrPhase::Holding; }));
  append_audio("system-audio.part.pcm", loud_pcm(3200));
  ASSERT_TRUE(drive([&] { return !records_of("vad_streaming").empty(); }));
  // 3200 quiet bytes held so far and 3200 loud ones. The quiet part is released too, so the start
  // of speech is not cut off.
  EXPECT_EQ(records_of("vad_streaming")[0].number("prebufferBytes"), 6400u);
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().at(0).audio_bytes == 6400; }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Streaming);
}

TEST_F(RealtimeSessionTest, ASourceEventAsksTheServiceToRecover) {
  start();
  ASSERT_TRUE(drive([&] { return !records_of("connection_open").empty(); }));
  {
    // The session looks at the slot from its own thread, so the reason is set under the slot's
    // mutex.
    std::lock_guard lock(recovery_->mu);
    recovery_->reason = "microphone_route_changed";
  }
  // Matched as a complete string, so the order of the keys matters too: "reason" comes before
  // "type".
  const std::string request = R"({"reason":"microphone_route_changed","type":"recover_upstream"})";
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
    // Taking a request empties the slot. If the reason stayed, the session would ask for the same
    // recovery again.
    EXPECT_FALSE(recovery_->reason.has_value());
  }
}

// The controller with its sessions against the stand-in, the audio coming from the capture's
// frame sinks as it does while recording.
class RealtimeControllerTest : public RealtimeSessionTest {
 protected:
  void SetUp() override {
    RealtimeSessionTest::SetUp();
    RealtimeControllerOptions options;
    options.clock = &clock_;
    // The controller's sessions read from this tap, so the tests hand audio to the sinks instead
    // of writing files.
    options.tap = tap_;
    options.open_socket = counting_opener(sending_);
    controller_ = std::make_unique<RealtimeAsrController>(runtime_.executor(), std::move(options));
  }
  void TearDown() override {
    // The result is ignored because the test may have stopped already. The controller goes before
    // the base fixture removes the directory its sessions log into. The base then has no task to
    // stop, as start() was not used.
    if (controller_) (void)stop(true);
    controller_.reset();
    RealtimeSessionTest::TearDown();
  }
  // One meeting id serves the start, the URL and the refresher, so a reconnect stays with the
  // meeting it began with. The refresher holds its own copy of the id, since the parameter is gone
  // after the return.
  std::expected<ipc::RealtimeAsrState, std::string> begin(std::optional<TranscriptSource> source,
                                                          std::string meeting = kMeeting) {
    return controller_->start(meeting, kSession, service_->realtime_ws_url(meeting, kSession), dir_, false, source,
                              [this, meeting]() -> base::Task<std::expected<std::string, std::string>> {
                                return refresh_realtime_ws_url(context_, meeting, kSession);
                              });
  }
  // The capture delivering `bytes` of loud microphone audio.
  void capture(std::size_t bytes) {
    const std::string pcm = loud_pcm(bytes);
    // The span points into the local string and is valid just until capture() returns.
    tap_->deliver(FrameSource::Microphone,
                  std::span(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
    delivered_ += bytes;
  }
  // Stops on another thread (the stop waits). Only the 40 ms tickers run on unless `long_waits`
  // lets the drain's and the stop's own limits expire: the stop then ends when the service's
  // last answer arrives, however long that takes in real time.
  std::expected<ipc::RealtimeAsrState, std::string> stop(bool long_waits = false) {
    // The controller's stop blocks until virtual time moves or the service answers, and it is this
    // thread that moves time. Called directly it could wait forever.
    auto stopping = std::async(std::launch::async, [this] { return controller_->stop(); });
    drive([&] { return stopping.wait_for(0s) == std::future_status::ready; }, long_waits);
    return stopping.get();
  }
  ipc::RealtimeAsrState merged() { return controller_->state().value(); }
  // Adds up all connections, so that audio split by a reconnect can be compared with delivered_.
  std::uint64_t received() {
    std::uint64_t n = 0;
    for (const auto& c : service_->realtime_connections()) n += c.audio_bytes;
    return n;
  }

  std::shared_ptr<PcmFrameTap> tap_ = std::make_shared<PcmFrameTap>();
  std::unique_ptr<RealtimeAsrController> controller_;
  std::uint64_t delivered_ = 0;
};

TEST_F(RealtimeControllerTest, SegmentsArriveOnTheMeetingsTimelineWithStableIdentities) {
  ConnectionPlan plan;
  // Ten captures of 1280 bytes make 12800, which gives exactly two segments.
  plan.segment_every = 6400;
  plan.segment_times = true;
  plan.segment_members = R"("speakerId":"spk-a")";
  service_->set_default_realtime_plan(plan);
  const auto first = begin(std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->source, std::nullopt) << "a start without a source is the mixed session";
  const auto again = begin(TranscriptSource::Mixed);
  ASSERT_FALSE(again.has_value());
  // Starting without a source occupies the mixed one, so naming it explicitly collides with the
  // running session.
  EXPECT_EQ(again.error(), "realtime ASR session already active for source Mixed");
  EXPECT_EQ(controller_->request_recovery(TranscriptSource::Microphone, "x").value(), false);
  EXPECT_EQ(controller_->enable_recording_pen().value(), false);
  EXPECT_EQ(controller_->set_system_audio_enabled(true).value(), true);

  // The session attaches its sink some time after begin() has returned. Audio delivered before
  // that has no sink to go to.
  ASSERT_TRUE(drive([&] { return tap_->attached(FrameSource::Microphone) == 1; }));
  for (int i = 0; i < 10; ++i) {
    capture(1280);
    // Waits for each block to reach the service before the next, so the segments fall at known
    // places in the audio.
    ASSERT_TRUE(drive([&] { return received() == delivered_; }));
  }
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 2; }));
  const auto state = merged();
  EXPECT_EQ(state.phase, RealtimeAsrPhase::Streaming);
  EXPECT_EQ(state.sent_bytes, 12800u);
  ASSERT_EQ(texts(state), (std::vector<std::string>{"segment 1", "segment 2"}));
  EXPECT_EQ(state.transcript[0].meeting_elapsed_ms, 0u);
  // The first segment covers 6400 bytes, which at 32000 bytes a second is 200 ms, so the second
  // begins there.
  EXPECT_EQ(state.transcript[1].meeting_elapsed_ms, 200u) << "placed at the audio it answers";
  EXPECT_EQ(state.transcript[1].sequence, 2u) << "the meeting's ordinal";
  EXPECT_EQ(state.last_sequence, 2u);
  EXPECT_TRUE(state.transcript[0].segment_id->starts_with("seg_native_"));
  EXPECT_EQ(state.transcript[0].speaker_label, "发言人 1");
  EXPECT_EQ(state.transcript[1].speaker_label, "发言人 1") << "one speaker, one label";
  EXPECT_EQ(state.transcript[0].provider_speaker_id, "spk-a");
  EXPECT_EQ(state.transcript[0].asr_session_id, kSession);
  EXPECT_EQ(merged().transcript[0].segment_id, state.transcript[0].segment_id) << "stable across polls";

  const auto last = stop();
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(last->phase, RealtimeAsrPhase::Completed);
  EXPECT_FALSE(last->error.has_value());
  EXPECT_EQ(texts(*last), (std::vector<std::string>{"segment 1", "segment 2"}));
  EXPECT_EQ(tap_->attached(FrameSource::Microphone), 0u) << "the ended session let go of its sink";
  // The final transcript comes back from stop(). The controller's own state is idle afterwards.
  EXPECT_EQ(merged().phase, RealtimeAsrPhase::Idle);
  EXPECT_TRUE(begin(TranscriptSource::Mixed).has_value()) << "after stop the source may start again";
}

TEST_F(RealtimeControllerTest, ADroppedConnectionReconnectsWithoutLosingAnyCapturedAudio) {
  ConnectionPlan dropping;
  dropping.drop_after_audio = 6400;
  ConnectionPlan second;
  service_->plan_realtime_connections({dropping, second});
  ASSERT_TRUE(begin(std::nullopt).has_value());
  ASSERT_TRUE(drive([&] { return tap_->attached(FrameSource::Microphone) == 1; }));
  // Exactly what the dropping service takes, so that no send meets the dropped socket unread.
  capture(3200);
  // The first half has to arrive before the second is captured, which then brings the service to
  // exactly 6400 bytes and the drop.
  ASSERT_TRUE(drive([&] { return received() == delivered_; }));
  capture(3200);
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 1; }));
  // Captured while no connection is open, in small frames as the capture delivers them.
  for (int i = 0; i < 10; ++i) capture(640);
  // Long waits let the reconnect delay pass; the ten small captures above are already waiting for
  // the new connection.
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 2; }, true));
  for (int i = 0; i < 20; ++i) {
    capture(640);
    // The first round also waits for the 6400 bytes captured during the gap, since the totals
    // match just when that backlog has gone out.
    ASSERT_TRUE(drive([&] { return received() == delivered_; }));
  }
  const auto last = stop();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->sent_bytes, delivered_) << "every captured byte went out once";
  EXPECT_EQ(received(), delivered_);
  EXPECT_EQ(last->dropped_bytes, 0u);
  EXPECT_EQ(service_->realtime_connections()[0].audio_bytes, 6400u);
  // 6400 before the drop, 6400 in the gap and 20 times 640 afterwards make 25600, of which the
  // second connection carries 19200.
  EXPECT_EQ(service_->realtime_connections()[1].audio_bytes, delivered_ - 6400u);
  EXPECT_EQ(last->phase, RealtimeAsrPhase::Completed);
  EXPECT_EQ(records_of("connection_lost").size(), 1u) << "the drop, and no drain that ran out of time";
}

// A session that never looks at its stop (here: its connection never opens) is ended by the
// controller's limit, 27 seconds on the sessions' clock, and not a moment before.
TEST_F(RealtimeControllerTest, AStopEndsASessionThatNeverFinishesAtTheLimitOnTheSessionsClock) {
  // The sending end stays in the test, which decides when the stuck openings are let go.
  auto [never, held] = base::watch::channel<bool>(false);
  RealtimeControllerOptions options;
  options.clock = &clock_;
  options.tap = tap_;
  options.open_socket = [held](std::string) -> base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> {
    // A copy for each opening, because the captured receiver is const inside the lambda.
    base::watch::Receiver<bool> waiting = held;
    auto changing = waiting.changed();
    (void)co_await std::move(changing);
    co_return std::unexpected(std::string("released"));
  };
  // Replaces the controller from SetUp(), which has no session yet, by one whose opener hangs.
  controller_ = std::make_unique<RealtimeAsrController>(runtime_.executor(), std::move(options));
  ASSERT_TRUE(begin(std::nullopt).has_value());
  ASSERT_TRUE(eventually([&] { return !records_of("connection_attempt").empty(); }));

  const auto began = clock_.monotonic_now();
  auto stopping = std::async(std::launch::async, [this] { return controller_->stop(); });
  // The limit counts from the moment the stop begins to wait. Moving the clock before its deadline
  // is set would shift the end and spoil the two exact steps below.
  ASSERT_TRUE(eventually([&] { return clock_.next_deadline() == began + 27s; }))
      << "the stop waits on the sessions' clock";
  clock_.advance(27s - 1ms);
  EXPECT_NE(stopping.wait_for(0s), std::future_status::ready);
  clock_.advance(1ms);
  // The virtual limit is reached; the 60 seconds are real time for the other thread to wake up and
  // return.
  ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready);
  const auto last = stopping.get();
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(last->phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(last->error, "realtime ASR stop timed out; local recording is retained");
  EXPECT_EQ(merged().phase, RealtimeAsrPhase::Idle);
  EXPECT_TRUE(begin(std::nullopt).has_value()) << "the aborted session gave up its source";
  // The session started just above hangs in the same opener. Releasing it lets the stop in
  // TearDown() end without depending on the hung opening.
  never.send(true);
}

TEST_F(RealtimeControllerTest, AudioBeyondTheSendBufferIsDroppedAndCounted) {
  ConnectionPlan never_ready;
  never_ready.send_ready = false;
  never_ready.complete_on_stop = false;
  service_->set_default_realtime_plan(never_ready);
  ASSERT_TRUE(begin(std::nullopt).has_value());
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 1; }));
  // Twenty seconds of audio while the service never becomes ready: fifteen seconds are kept.
  for (int i = 0; i < 20; ++i) {
    capture(32000);
    const std::uint64_t expected = delivered_;
    // Each delivered byte must be either buffered or dropped. Waiting for the sum means that a
    // block has been taken in before the next one arrives.
    ASSERT_TRUE(drive([&] {
      const auto s = merged();
      return s.buffered_bytes + s.dropped_bytes == expected;
    }));
  }
  const auto s = merged();
  EXPECT_EQ(s.buffered_bytes, 480000u);
  // Twenty blocks of 32000 bytes are 640000. The buffer keeps 480000, so 160000 are counted as
  // dropped.
  EXPECT_EQ(s.dropped_bytes, 640000u - 480000u);
  EXPECT_EQ(s.sent_bytes, 0u);
  EXPECT_EQ(received(), 0u);
}

TEST_F(RealtimeControllerTest, TheMicrophoneSessionStreamsItsEchoCancelledAudio) {
  ASSERT_TRUE(begin(TranscriptSource::Microphone).has_value());
  // A microphone session also listens to the system audio, which it needs as the reference for its
  // echo canceller.
  ASSERT_TRUE(drive([&] { return tap_->attached(FrameSource::SystemAudio) == 1; }));
  const std::string played = loud_pcm(1280);
  for (int i = 0; i < 30; ++i) {
    // The played block is delivered before the microphone block of the same length, so the
    // reference is there when the microphone audio is processed.
    tap_->deliver(FrameSource::SystemAudio,
                  std::span(reinterpret_cast<const std::uint8_t*>(played.data()), played.size()));
    capture(1280);
    // Waits until the session has taken the microphone block, which keeps the two streams in step.
    ASSERT_TRUE(drive([&] { return tap_->queued_bytes(FrameSource::Microphone) == 0; }));
  }
  ASSERT_TRUE(drive([&] { return !records_of("pcm_metrics").empty() && received() > 0; }));
  const auto metrics = records_of("pcm_metrics").back();
  const auto* echo = metrics.value.find("echoCancellation");
  ASSERT_TRUE(echo && echo->as_bool());
  EXPECT_TRUE(*echo->as_bool()) << "the microphone goes through the canceller, the system audio its reference";
  EXPECT_GT(metrics.number("echoProcessedFrames"), 0u);
  // Equal counts mean that no microphone frame was processed while the reference was inactive.
  EXPECT_EQ(metrics.number("echoProcessedFrames"), metrics.number("echoRenderActiveFrames"));
}

TEST_F(RealtimeControllerTest, AStartForAnotherMeetingAfterStopStartsItsIdentitiesAfresh) {
  ConnectionPlan plan;
  // The first meeting captures 6400 bytes and gets two segments, the second captures 3200 and gets
  // one.
  plan.segment_every = 3200;
  service_->set_default_realtime_plan(plan);
  ASSERT_TRUE(begin(std::nullopt).has_value());
  ASSERT_TRUE(drive([&] { return tap_->attached(FrameSource::Microphone) == 1; }));
  capture(6400);
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 2; }));
  ASSERT_TRUE(stop().has_value());

  ASSERT_TRUE(begin(std::nullopt, "m-2").has_value());
  ASSERT_TRUE(drive([&] { return tap_->attached(FrameSource::Microphone) == 1; }));
  capture(3200);
  // A size of one also shows that the two segments of the first meeting are gone.
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 1; }));
  EXPECT_EQ(merged().transcript[0].sequence, 1u) << "ordinals count from 1 again";
}

struct RefreshCase {
  const char* name;
  // What the token route answers instead of its normal reply; without a value the service answers
  // by itself.
  std::optional<testkit::Fault> fault;
  bool revoke;
  const char* error;  // a prefix; empty for success
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class RefreshTest : public RealtimeSessionTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, GivesTheNewUrlOrTheMinutesError) {
  const RefreshCase& c = GetParam();
  if (c.fault) service_->server().fail_route("POST", testkit::MinutesService::ws_token_route(), *c.fault);
  if (c.revoke) service_->revoke_sessions();
  auto result = run(refresh_realtime_ws_url(context_, kMeeting, kSession));
  // The empty prefix selects the success branch. It has to be tested first, because every string
  // starts with an empty one.
  if (std::string_view(c.error).empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->starts_with("ws://127.0.0.1:")) << *result;
    // The last request is the refresh itself: it has an empty body and carries the token in its
    // header. The search from position 0 that yields 0 is a test for the prefix.
    const auto request = service_->server().requests().back();
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("authorization").rfind("Bearer ", 0), 0u);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
}

TEST_F(RealtimeSessionTest, ARefreshRefusesIdentifiersThatWouldChangeThePath) {
  // Put into a path as it stands, "../m" would lead one level up to another route.
  auto result = run(refresh_realtime_ws_url(context_, "../m", kSession));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("MINUTES_INVALID_ARGUMENT: ")) << result.error();
  // The identifier is refused before anything is sent.
  EXPECT_EQ(service_->server().request_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefreshTest,
    ::testing::Values(
        RefreshCase{"Success", std::nullopt, false, ""},
        RefreshCase{"RevokedSession", std::nullopt, true, "UNAUTHORIZED: "},
        RefreshCase{"Refused", answer(503, R"({"code":"UNAVAILABLE","message":"try later"})"), false,
                    "UNAVAILABLE: try later"},
        RefreshCase{"NoUrl", answer(200, R"({"code":"SUCCESS","data":{}})"), false,
                    "MINUTES_NATIVE_FAILURE: parse Minutes realtime ws token: "},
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
}  // namespace app::minutes::realtime

namespace app::minutes::realtime {
namespace {

// wss against the stand-in serving TLS with a certificate of a test CA for "localhost" and
// 127.0.0.1.
class SecureSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_.emplace(testkit::TestCa::create().value());
    // The service gets a pointer to the CA, so the CA must exist first and live longer.
    service_ = testkit::MinutesService::start({.tls = &*ca_}).value();
    std::ifstream in(ca_->ca_cert_file());
    std::stringstream pem;
    pem << in.rdbuf();
    root_ = pem.str();
  }
  // Opens a socket and gives back the data of its first event, or the error of a failed opening.
  // The kind of the event is not looked at, so callers compare the text.
  std::expected<std::string, std::string> first_frame(std::string url, SocketOptions options) {
    return base::testing::block_on(runtime_, [](std::string u, SocketOptions o) -> base::Task<std::expected<std::string, std::string>> {
      auto opening = open_realtime_socket(std::move(u), std::move(o));
      auto socket = co_await std::move(opening);
      if (!socket) co_return std::unexpected(socket.error());
      auto receiving = (*socket)->next();
      SocketEvent event = co_await std::move(receiving);
      co_return event.data;
    }(std::move(url), std::move(options)));
  }

  base::Runtime runtime_;
  // Declared before the service that points to it: members are destroyed in reverse order, so the
  // service goes first.
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::MinutesService> service_;
  std::string root_;
};

TEST_F(SecureSocketTest, OpensWhenTheCertificateNamesTheHostAndItsRootIsTrusted) {
  const std::string url = service_->realtime_ws_url(kMeeting, kSession);
  ASSERT_TRUE(url.starts_with("wss://localhost:")) << url;
  EXPECT_EQ(first_frame(url, SocketOptions{.extra_root_pem = root_}), R"({"type":"ready"})");
  // An address in the URL is checked against the certificate's addresses.
  std::string by_address = service_->realtime_ws_url(kMeeting, kSession);
  // Just the scheme and host are replaced; port, path and query stay as the service issued them.
  by_address.replace(0, std::string("wss://localhost").size(), "wss://127.0.0.1");
  EXPECT_EQ(first_frame(by_address, SocketOptions{.extra_root_pem = root_}), R"({"type":"ready"})");
}

TEST_F(SecureSocketTest, RefusesACertificateItCannotVerify) {
  // Without the extra root the test CA is unknown to the client, so the handshake has to fail
  // although the host name matches.
  auto frame = first_frame(service_->realtime_ws_url(kMeeting, kSession), SocketOptions{});
  ASSERT_FALSE(frame.has_value());
  EXPECT_NE(frame.error().find("certificate verify failed"), std::string::npos) << frame.error();
  // Depending on how far the handshake came, the service may have noted a connection or not. In
  // both cases no message of the client may have reached it.
  EXPECT_TRUE(service_->realtime_connections().empty() || service_->realtime_connections()[0].texts.empty());
}

TEST(RealtimeSocketTest, RefusesAUrlThatIsNotAWebSocketOne) {
  base::Runtime runtime;
  // One URL for each rule: a scheme that is not WebSocket, user information in front of the host,
  // a port above 65535, and an empty host.
  for (const char* url : {"http://127.0.0.1:1/", "ws://user@127.0.0.1:1/", "ws://127.0.0.1:99999/", "ws:///x"}) {
    auto opened = base::testing::block_on(runtime, open_realtime_socket(url));
    ASSERT_FALSE(opened.has_value()) << url;
    EXPECT_EQ(opened.error(), "invalid realtime WebSocket URL") << url;
  }
}

}  // namespace
}  // namespace app::minutes::realtime
