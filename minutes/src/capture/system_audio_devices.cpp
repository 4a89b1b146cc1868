#include "minutes/capture/system_audio_devices.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/json/value.hpp"
#include "sound_server.hpp"

namespace minutes::capture {

namespace {

using base::json::Value;

constexpr auto kStartWait = std::chrono::seconds(3);
constexpr std::uint64_t kRetryMicros = 500'000;

}  // namespace

SystemAudioSnapshot snapshot_of(const ServerState& state) {
  SystemAudioSnapshot snapshot;
  if (const SourceEntry* input = resolve_microphone(state, kAutoDevice)) {
    snapshot.input = input->description;
  }
  // A default sink whose info never came has no name to show.
  if (!state.default_sink.empty()) snapshot.output = state.default_sink_description;
  return snapshot;
}

std::string snapshot_json(const SystemAudioSnapshot& snapshot) {
  auto device = [](const std::optional<std::string>& name) {
    return name ? Value::object({{"name", Value(*name)}}).to_string() : std::string("null");
  };
  // Written by hand: "input" comes before "output" whatever a writer's key order.
  return R"({"input":)" + device(snapshot.input) + R"(,"output":)" + device(snapshot.output) +
         "}";
}

std::size_t default_device_notifications(const std::optional<DefaultDevices>& last,
                                         const DefaultDevices& now) {
  if (!last) return 1;
  return (last->input != now.input ? 1u : 0u) + (last->output != now.output ? 1u : 0u);
}

SystemAudioSnapshot read_system_audio_snapshot() {
  auto state = query_sound_server(kStartWait);
  return state ? snapshot_of(*state) : SystemAudioSnapshot{};
}

// Everything the listener's loop thread works on.
struct SystemAudioListener::State {
  Notify notify;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* timer = nullptr;
  GatherRun* gather = nullptr;
  bool again = false;
  std::optional<DefaultDevices> last;
  // For the start: the first outcome of the connection.
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<std::string> failure;
  bool ready = false;

  void connect();
  void drop();
  void refresh();
  void retry_later();
  void report(bool ok, std::string failure_text);
};

void SystemAudioListener::State::report(bool ok, std::string failure_text) {
  std::lock_guard lock(mutex);
  if (ready || failure) return;
  if (ok)
    ready = true;
  else
    failure = std::move(failure_text);
  settled.notify_all();
}

void SystemAudioListener::State::refresh() {
  if (context == nullptr || pa_context_get_state(context) != PA_CONTEXT_READY) return;
  if (gather != nullptr) {
    again = true;
    return;
  }
  gather = gather_server_state(context, [this](std::expected<ServerState, std::string> state) {
    gather = nullptr;
    if (state) {
      const DefaultDevices defaults{state->default_source, state->default_sink};
      const std::size_t times = default_device_notifications(last, defaults);
      last = defaults;
      if (times > 0) {
        const SystemAudioSnapshot now = snapshot_of(*state);
        for (std::size_t i = 0; i < times; ++i) notify(now);
      }
      report(true, {});
    } else {
      report(false, state.error());
    }
    if (std::exchange(again, false)) refresh();
  });
}

void SystemAudioListener::State::drop() {
  close_connection(context, gather);
}

void SystemAudioListener::State::retry_later() {
  if (timer != nullptr) return;
  auto* api = pa_threaded_mainloop_get_api(loop);
  struct timeval tv {};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, kRetryMicros);
  timer = api->time_new(
      api, &tv,
      [](pa_mainloop_api* a, pa_time_event* e, const struct timeval*, void* data) {
        auto* self = static_cast<State*>(data);
        a->time_free(e);
        self->timer = nullptr;
        self->connect();
      },
      this);
}

void SystemAudioListener::State::connect() {
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName.data());
  if (context == nullptr) return retry_later();
  pa_context_set_state_callback(
      context,
      [](pa_context* c, void* data) {
        auto* self = static_cast<State*>(data);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
          pa_context_set_subscribe_callback(
              c,
              [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* d) {
                static_cast<State*>(d)->refresh();
              },
              self);
          const auto mask = static_cast<pa_subscription_mask_t>(
              PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
          if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr))
            pa_operation_unref(op);
          self->refresh();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
          self->report(false, pa_strerror(pa_context_errno(c)));
          self->drop();
          self->retry_later();
        }
      },
      this);
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

std::expected<std::unique_ptr<SystemAudioListener>, std::string> SystemAudioListener::start(
    Notify notify) {
  const std::string prefix = "register sound server default-device listener: ";
  auto state = std::make_unique<State>();
  state->notify = std::move(notify);
  state->loop = pa_threaded_mainloop_new();
  if (state->loop == nullptr) return std::unexpected(prefix + "out of memory");
  std::unique_ptr<SystemAudioListener> listener(new SystemAudioListener(std::move(state)));
  State& s = *listener->state_;
  pa_threaded_mainloop_lock(s.loop);
  s.connect();
  const bool running = pa_threaded_mainloop_start(s.loop) >= 0;
  pa_threaded_mainloop_unlock(s.loop);
  if (!running) return std::unexpected(prefix + "the sound server thread did not start");
  std::unique_lock lock(s.mutex);
  s.settled.wait_for(lock, kStartWait, [&] { return s.ready || s.failure.has_value(); });
  if (!s.ready) return std::unexpected(prefix + s.failure.value_or("timed out"));
  return listener;
}

SystemAudioListener::SystemAudioListener(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

SystemAudioListener::~SystemAudioListener() {
  State& s = *state_;
  if (s.loop == nullptr) return;
  pa_threaded_mainloop_lock(s.loop);
  s.drop();
  if (s.timer != nullptr) {
    pa_threaded_mainloop_get_api(s.loop)->time_free(s.timer);
    s.timer = nullptr;
  }
  pa_threaded_mainloop_unlock(s.loop);
  pa_threaded_mainloop_stop(s.loop);
  pa_threaded_mainloop_free(s.loop);
  s.loop = nullptr;
}

}  // namespace minutes::capture
