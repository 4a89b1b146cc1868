/*
 * Runs a realtime session as a background task against a loopback service, with its time taken
 * from a virtual clock that the test moves. A test sets the connection plans and hooks, appends
 * PCM to the part files in a temporary directory, calls start() and then waits with drive(), which
 * steps the clock until a condition holds. Results come back by two ways: the shared state handle,
 * and the telemetry file, read afresh at each look. The socket wrapper and drive() share one
 * counter of sends under way, and time moves only while it is zero.
 */
#pragma once
// The realtime transcription session against the minutes service stand-in on loopback, on the
// virtual clock: the session fixture, the controller tests' base too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "minutes/realtime/controller.hpp"
#include "minutes/realtime/realtime_session.hpp"
#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "eventually.hpp"
#include "service/minutes_service_fixture.hpp"

namespace minutes::realtime::testing {

using namespace std::chrono_literals;
using minutes::testing::eventually;
using minutes::records::RealtimeAsrPhase;
using testkit::realtime_ws::ConnectionPlan;

inline constexpr const char* kMeeting = "m-1";
inline constexpr const char* kSession = "rs-1";

// Loud 16-bit PCM: a square wave of amplitude 3000.
inline std::string loud_pcm(std::size_t bytes) {
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    // The sign flips every 16 samples, so one period is 32 samples or 64 bytes. The cast keeps the
    // two's complement bits: -3000 becomes 0xF448, written as 48 F4.
    const auto v = static_cast<std::uint16_t>((i / 2) % 32 < 16 ? 3000 : -3000);
    out[i] = static_cast<char>(v & 0xff);
    out[i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

// Makes the service give this status and body in place of its own answer, for the refusals and
// malformed replies of the refresh tests.
inline testkit::Fault answer(int status, std::string body) {
  testkit::Fault f;
  f.kind = testkit::Fault::Kind::Respond;
  f.status = status;
  f.body = std::move(body);
  return f;
}

// Gives no HTTP answer at all, so the caller sees a network error and not a status.
inline testkit::Fault dropped() {
  testkit::Fault f;
  f.kind = testkit::Fault::Kind::Drop;
  return f;
}

// The session's socket, counting the sends under way: the test lets virtual time pass only while
// none is, so that a send's own 3-second limit never runs out under a loaded machine.
class CountingSocket final : public RealtimeSocket {
 public:
  // The counter is shared with the fixture and with the other sockets of the session, so it covers
  // sends across reconnects.
  CountingSocket(std::unique_ptr<RealtimeSocket> inner, std::shared_ptr<std::atomic<int>> sending)
      : inner_(std::move(inner)), sending_(std::move(sending)) {}
  base::Task<SocketEvent> next() override { return inner_->next(); }
  base::Task<void> ready() override { return inner_->ready(); }
  base::Task<std::expected<void, std::string>> send(SocketSend kind, std::string payload) override {
    sending_->fetch_add(1);
    // Takes the count back when the coroutine's frame goes, whether the send returned, threw or
    // was abandoned halfway. A count left behind would stop drive() from moving the clock for the
    // rest of the test.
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
inline SocketOpener counting_opener(std::shared_ptr<std::atomic<int>> sending) {
  // The lambda is itself a coroutine, and its capture lives in the closure, not in the coroutine's
  // frame. The opener must therefore outlive any opening it has begun.
  return [sending](std::string url) -> base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> {
    auto opening = open_realtime_socket(std::move(url));
    auto opened = co_await std::move(opening);
    // A failed opening passes its error on unchanged and has no socket to wrap.
    if (!opened) co_return std::unexpected(opened.error());
    co_return std::unique_ptr<RealtimeSocket>(std::make_unique<CountingSocket>(std::move(*opened), sending));
  };
}

struct Record {
  std::string event;
  base::json::Value value;
  // Gives 0 for a missing key and for a value that is not an unsigned number, so an expected 0
  // alone does not show that the key was written.
  std::uint64_t number(std::string_view key) const {
    const auto* v = value.find(key);
    return v && v->as_u64() ? *v->as_u64() : 0;
  }
  std::string text(std::string_view key) const {
    const auto* v = value.find(key);
    return v && v->as_string() ? v->as_string()->str() : std::string();
  }
};

class RealtimeSessionTest : public minutes::testing::MinutesServiceTest {
 protected:
  void SetUp() override {
    MinutesServiceTest::SetUp();
    // The process id keeps test processes running side by side apart, and the run number keeps
    // apart the tests within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("realtime-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    MinutesNativeSession s;
    s.access_token = service_->issue_session(minutes::testing::kAlice);
    s.identity.workspace_id = "ws-1";
    s.identity.workspace_platform = "wexel";
    s.backend_url = service_->base_url();
    s.workspace_platform = "wexel";
    s.matrix_account_id = minutes::testing::kAlice;
    // Measured on the virtual clock like everything else here, so an hour leaves room for tests
    // that step through many reconnect delays.
    s.expires_at = clock_.monotonic_now() + 3600s;
    s.generation = context_.sessions.generation();
    ASSERT_TRUE(context_.sessions.store(s));
  }
  void TearDown() override {
    // The future is valid only if start() was called. The task uses this fixture's members, so it
    // has to end before they and the directory go; long waits are allowed because it may be in a
    // reconnect delay or a drain.
    if (task_.valid()) {
      stop_.send(true);
      drive([&] { return finished(); }, true);
    }
    std::filesystem::remove_all(dir_);
  }

  void start(TranscriptSource source = TranscriptSource::Mixed) {
    // Makes a new stop channel and replaces the sender, so a stop sent before start() does not
    // reach the session.
    auto [tx, rx] = base::watch::channel<bool>(false);
    stop_ = std::move(tx);
    RealtimeSessionInputs in;
    in.ws_url = service_->realtime_ws_url(kMeeting, kSession);
    in.archive_dir = dir_;
    in.log = diagnostic::AudioDiagnosticLog(dir_, kMeeting, kSession, std::string(source_name(source)));
    in.state = state_;
    in.stop = std::move(rx);
    in.source = source;
    in.clock = &clock_;
    in.recovery = recovery_;
    in.open_socket = counting_opener(sending_);
    // The test's wrapper goes outside the counting socket: a send that it swallows or fails by
    // itself is not counted. The hook is copied here, so it must be set before start().
    if (wrap_socket_) {
      in.open_socket = [open = std::move(in.open_socket), wrap = wrap_socket_](std::string url)
          -> base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> {
        auto opening = open(std::move(url));
        auto opened = co_await std::move(opening);
        if (!opened) co_return std::unexpected(opened.error());
        co_return wrap(std::move(*opened));
      };
    }
    in.refresher = [this]() -> base::Task<std::expected<std::string, std::string>> {
      auto refreshing = refresh_realtime_ws_url(context_, kMeeting, kSession);
      auto refreshed = co_await std::move(refreshing);
      // Runs after a failed refresh as well as a good one, and before the session sees the result.
      // That lets a test act at exactly this point, on the session's own thread.
      if (after_refresh_) after_refresh_();
      co_return refreshed;
    };
    // Filled in before the task is launched, so the session finds its ids and source from its
    // first step.
    state_.update([&](minutes::records::RealtimeAsrState& s) {
      s.session_id = kSession;
      s.meeting_id = kMeeting;
      s.source = source;
    });
    // As the controller runs it: a task of its own, on its own strand.
    task_ = std::async(std::launch::async, [this, in = std::move(in)]() mutable {
      // The inner lambda captures nothing and takes the inputs as a parameter, which the coroutine
      // frame then owns. As captures they would die with the temporary closure.
      base::testing::block_on(runtime_, [](base::Runtime& runtime, RealtimeSessionInputs inputs) -> base::Task<void> {
        auto joining = base::spawn(runtime, run_realtime_session(std::move(inputs))).join();
        (void)co_await std::move(joining);
      }(runtime_, std::move(in)));
    });
  }
  // Needs an earlier start(): waiting on a future without a task is undefined.
  bool finished() { return task_.wait_for(0s) == std::future_status::ready; }
  // The stream is closed on return, so the bytes are in the file for the session's next read. The
  // file name decides which source they belong to.
  void append_audio(std::string_view file, const std::string& pcm) {
    std::ofstream out(dir_ / file, std::ios::binary | std::ios::app);
    out << pcm;
  }
  // Lets virtual time pass while `done` does not hold and no send is under way: the 40 ms
  // tickers always, longer waits (reconnect delays, the drain's limit) when `long_waits` allows.
  bool drive(const std::function<bool()>& done, bool long_waits = false) {
    // With half a millisecond of real sleep in each turn, this gives up after 30 seconds or more
    // of real time.
    for (int i = 0; i < 60000; ++i) {
      if (done()) return true;
      // Checked around the look at the clock: a send's own timer is never the deadline taken.
      const bool idle_before = sending_->load() == 0;
      const auto next = clock_.next_deadline();
      if (idle_before && next && sending_->load() == 0) {
        const auto now = clock_.monotonic_now();
        // A deadline already past gives a wait of zero, so the clock never goes backwards.
        const auto wait = *next > now ? *next - now : base::Clock::Duration{};
        // Without long waits the clock stands still before a longer deadline, which lets a test
        // stop the session inside a delay and arrange things there.
        if (wait <= base::Clock::Duration(40ms) || long_waits) clock_.advance(wait);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  std::vector<Record> records() {
    std::vector<Record> out;
    std::ifstream in(dir_ / "audio-telemetry.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto v = base::json::parse(line);
      // The session may be writing while the file is read. A line that does not parse yet is
      // passed over and turns up at a later look.
      if (!v) continue;
      const auto* e = v->find("event");
      // The event pointer refers into the value that is moved beside it. Braces evaluate their
      // parts from left to right, so the name is copied before the move; parentheses would not
      // promise that.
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
      if (r.event == "source_pcm_frame" || r.event == "pcm_metrics" || r.event == "pcm_sent" ||
          r.event == "segment_received" || r.event == "realtime_ready") {
        continue;
      }
      out.push_back(r.event);
    }
    return out;
  }
  std::vector<std::string> texts(const minutes::records::RealtimeAsrState& s) {
    std::vector<std::string> out;
    for (const auto& seg : s.transcript) out.push_back(seg.text);
    return out;
  }

  std::filesystem::path dir_;
  RealtimeAsrStateHandle state_;
  // The sender of a throwaway channel, so that the member is usable before start() puts the real
  // one in.
  base::watch::Sender<bool> stop_ = base::watch::channel<bool>(false).first;
  std::future<void> task_;
  std::shared_ptr<RecoverySlot> recovery_ = std::make_shared<RecoverySlot>();
  std::function<void()> after_refresh_;
  // Wraps each socket the session opens, for faults the stand-in cannot make.
  std::function<std::unique_ptr<RealtimeSocket>(std::unique_ptr<RealtimeSocket>)> wrap_socket_;
  std::shared_ptr<std::atomic<int>> sending_ = std::make_shared<std::atomic<int>>(0);
  // Static because GoogleTest builds a new fixture object for each test, and a plain member would
  // begin at 0 each time.
  static inline int runs_ = 0;
};


}  // namespace minutes::realtime::testing
