// The minutes' audio path, measured two ways.
//
// The echo canceller alone: a minute of a speech-like far end played into a room and heard again by
// the microphone, handed to the canceller's worker in 40 ms chunks as the realtime session polls
// them; the echo return loss enhancement of the cleaned microphone over the raw one.
//
// The whole realtime pipeline: a ten-minute synthetic meeting (a remote speaker on the loudspeakers,
// a local one at the microphone, taking turns) delivered by the "capture" in 40 ms frames to the
// frame sinks of a microphone session, which cleans the echo, gates the voice and streams to the
// minutes service stand-in on loopback, on a virtual clock (the meeting runs far faster than real
// time). For each captured frame the latency is the time from its delivery until its last byte went
// out on the WebSocket: the virtual wait for the session's poll plus the real time the session took
// from waking to the send. The CPU share is the process's CPU time over the meeting's duration.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "minutes/audio/echo_canceller.hpp"
#include "minutes/realtime/controller.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "audio/echo_fixture.hpp"
#include "support/smoke.hpp"
#include "testkit/minutes_service.hpp"

namespace audio = minutes::realtime::echo_canceller;
namespace realtime = minutes::realtime;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kRate = audio::kEchoSampleRate;
constexpr std::size_t kChunk = 640;  // 40 ms

std::string bytes(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = from; i < from + n; ++i) {
    const auto u = static_cast<std::uint16_t>(s[i]);
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::optional<double> echo_canceller_erle() {
  const std::size_t kSeconds = bench::sized<std::size_t>(60, 5);
  const auto far = audio::echo_fixture::speech_like(kSeconds * kRate, 7);
  const auto near = audio::echo_fixture::room_microphone(far, 11);
  auto canceller = audio::StreamingEchoCanceller::start();
  if (!canceller) return std::nullopt;
  std::vector<std::int16_t> cleaned;
  cleaned.reserve(near.size());
  for (std::size_t pos = 0; pos < near.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, near.size() - pos);
    if (!canceller->offer(bytes(near, pos, n), bytes(far, pos, n))) return std::nullopt;
    const auto answer = canceller->receive();
    if (!answer) return std::nullopt;
    for (std::size_t i = 0; i + 1 < answer->size(); i += 2) {
      cleaned.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint8_t>((*answer)[i]) |
                                     (static_cast<std::uint8_t>((*answer)[i + 1]) << 8))));
    }
  }
  const std::vector<std::int16_t> raw(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(cleaned.size()));
  return audio::echo_fixture::erle_db(raw, cleaned, 2 * kRate);
}

// The session's socket, noting when each audio send has gone out and how much audio had by then.
struct SendLog {
  std::mutex mu;
  struct Sent {
    std::uint64_t total;  // audio bytes sent so far
    base::Clock::MonotonicTime at;
    std::chrono::steady_clock::time_point real;
  };
  std::vector<Sent> sent;
  std::uint64_t total = 0;
  std::atomic<int> in_flight{0};
};

class TimedSocket final : public realtime::RealtimeSocket {
 public:
  TimedSocket(std::unique_ptr<realtime::RealtimeSocket> inner, std::shared_ptr<SendLog> log, base::Clock& clock)
      : inner_(std::move(inner)), log_(std::move(log)), clock_(clock) {}
  base::Task<realtime::SocketEvent> next() override { return inner_->next(); }
  base::Task<void> ready() override { return inner_->ready(); }
  base::Task<std::expected<void, std::string>> send(realtime::SocketSend kind, std::string payload) override {
    log_->in_flight.fetch_add(1);
    const std::size_t n = payload.size();
    auto sending = inner_->send(kind, std::move(payload));
    auto sent = co_await std::move(sending);
    if (sent && kind == realtime::SocketSend::Binary) {
      std::lock_guard lock(log_->mu);
      log_->total += n;
      log_->sent.push_back({log_->total, clock_.monotonic_now(), std::chrono::steady_clock::now()});
    }
    log_->in_flight.fetch_sub(1);
    co_return sent;
  }

 private:
  std::unique_ptr<realtime::RealtimeSocket> inner_;
  std::shared_ptr<SendLog> log_;
  base::Clock& clock_;
};

struct PipelineResult {
  double p50_ms = 0;
  double p99_ms = 0;
  double cpu_share = 0;
  std::size_t frames = 0;
};

std::optional<PipelineResult> run_pipeline() {
  const std::size_t kSeconds = bench::sized<std::size_t>(600, 20);
  constexpr std::size_t kTurn = 5 * kRate;
  const std::size_t n = kSeconds * kRate;
  // The remote speaker talks in even turns, the local one in odd turns.
  auto far = audio::echo_fixture::speech_like(n, 7);
  auto local = audio::echo_fixture::speech_like(n, 13);
  for (std::size_t i = 0; i < n; ++i) {
    if ((i / kTurn) % 2 == 1) far[i] = 0;
    if ((i / kTurn) % 2 == 0) local[i] = 0;
  }
  auto microphone = audio::echo_fixture::room_microphone(far, 11);
  for (std::size_t i = 0; i < n; ++i) {
    microphone[i] = static_cast<std::int16_t>(std::clamp(microphone[i] + 0.5 * local[i], -32768.0, 32767.0));
  }

  auto service = testkit::MinutesService::start();
  if (!service) {
    std::fprintf(stderr, "bench_audio: the minutes service stand-in did not start: %s\n", service.error().c_str());
    return std::nullopt;
  }
  testkit::realtime_ws::ConnectionPlan plan;
  plan.segment_every = 5 * 32000;
  (*service)->set_default_realtime_plan(plan);

  base::Runtime runtime;
  base::VirtualClock clock;
  auto log = std::make_shared<SendLog>();
  realtime::RealtimeControllerOptions options;
  options.clock = &clock;
  options.open_socket = [log, &clock](std::string url)
      -> base::Task<std::expected<std::unique_ptr<realtime::RealtimeSocket>, std::string>> {
    auto opening = realtime::open_realtime_socket(std::move(url));
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(opened.error());
    co_return std::unique_ptr<realtime::RealtimeSocket>(std::make_unique<TimedSocket>(std::move(*opened), log, clock));
  };
  realtime::RealtimeAsrController controller(runtime.executor(), std::move(options));
  const auto archive = std::filesystem::temp_directory_path() / ("bench-audio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(archive);
  testkit::MinutesService* stand_in = service->get();
  auto started = controller.start(
      "m-bench", "rs-bench", stand_in->realtime_ws_url("m-bench", "rs-bench"), archive, false,
      realtime::TranscriptSource::Microphone, [stand_in]() -> base::Task<std::expected<std::string, std::string>> {
        co_return stand_in->realtime_ws_url("m-bench", "rs-bench");
      });
  if (!started) {
    std::fprintf(stderr, "bench_audio: %s\n", started.error().c_str());
    return std::nullopt;
  }

  // Lets the session finish what the last step woke it for: it sleeps on its clock again and no
  // send is under way, twice in a row.
  auto settle = [&] {
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < give_up) {
      const bool idle = log->in_flight.load() == 0 && clock.sleepers() >= 1;
      quiet = idle ? quiet + 1 : 0;
      std::this_thread::sleep_for(100us);
    }
  };
  // The capture appends to the part files the session tails.
  auto append = [&](const char* name, const std::string& pcm) {
    std::ofstream(archive / name, std::ios::binary | std::ios::app) << pcm;
  };
  while (clock.sleepers() == 0) std::this_thread::sleep_for(1ms);
  settle();

  const double cpu_start = process_cpu_seconds();
  // Frames come at any moment of the session's 40 ms period; the time from the session's wake-up to
  // the send is real processing time, added to the virtual wait.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> phase_ms(0, 39);
  std::vector<base::Clock::MonotonicTime> delivered;
  delivered.reserve(n / kChunk);
  std::vector<std::pair<base::Clock::MonotonicTime, std::chrono::steady_clock::time_point>> wakes;
  wakes.reserve(n / kChunk + 1000);
  for (std::size_t pos = 0; pos + kChunk <= n; pos += kChunk) {
    const std::string mic = bytes(microphone, pos, kChunk);
    const std::string sys = bytes(far, pos, kChunk);
    const auto phase = std::chrono::milliseconds(phase_ms(rng));
    clock.advance(phase);
    delivered.push_back(clock.monotonic_now());
    append("system-audio.part.pcm", sys);
    append("microphone.part.pcm", mic);
    clock.advance(40ms - phase);
    wakes.emplace_back(clock.monotonic_now(), std::chrono::steady_clock::now());
    settle();
  }
  auto stopping = std::async(std::launch::async, [&] { return controller.stop(); });
  while (stopping.wait_for(0s) != std::future_status::ready) {
    clock.advance(40ms);
    wakes.emplace_back(clock.monotonic_now(), std::chrono::steady_clock::now());
    settle();
  }
  const double cpu = process_cpu_seconds() - cpu_start;
  const auto final_state = stopping.get();
  std::filesystem::remove_all(archive);
  if (!final_state) return std::nullopt;

  // Audio never sent is what the gate held before the local speaker first spoke: the start.
  std::lock_guard lock(log->mu);
  const std::uint64_t captured = delivered.size() * 2 * kChunk;
  if (log->total > captured || log->sent.empty()) return std::nullopt;
  const std::uint64_t unsent = captured - log->total;
  std::vector<double> latencies;
  std::size_t at = 0;
  for (std::size_t k = 0; k < delivered.size(); ++k) {
    const std::uint64_t end = (k + 1) * 2 * kChunk;
    if (end <= unsent) continue;
    while (at < log->sent.size() && log->sent[at].total < end - unsent) ++at;
    if (at == log->sent.size()) break;
    const auto& sent = log->sent[at];
    double ms = std::chrono::duration<double, std::milli>(sent.at - delivered[k]).count();
    const auto wake = std::lower_bound(wakes.begin(), wakes.end(), sent.at,
                                       [](const auto& w, base::Clock::MonotonicTime t) { return w.first < t; });
    if (wake != wakes.end() && wake->first == sent.at && sent.real > wake->second) {
      ms += std::chrono::duration<double, std::milli>(sent.real - wake->second).count();
    }
    latencies.push_back(ms);
  }
  if (latencies.empty()) return std::nullopt;
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) { return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))]; };
  return PipelineResult{pct(0.50), pct(0.99), cpu / static_cast<double>(kSeconds), latencies.size()};
}

}  // namespace

int main() {
  const auto erle = echo_canceller_erle();
  if (!erle) {
    std::fprintf(stderr, "bench_audio: the echo canceller could not be run\n");
    return 1;
  }
  const auto pipeline = run_pipeline();
  if (!pipeline) {
    std::fprintf(stderr, "bench_audio: the realtime pipeline could not be measured\n");
    return 1;
  }
  std::fprintf(stderr, "SUMMARY audio: latency-p50-ms=%.1f latency-p99-ms=%.1f cpu-share=%.4f erle-db=%.1f\n",
               pipeline->p50_ms, pipeline->p99_ms, pipeline->cpu_share, *erle);
  return 0;
}
