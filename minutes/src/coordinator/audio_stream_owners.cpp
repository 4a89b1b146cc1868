#include <pulse/pulseaudio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "minutes/coordinator/meeting_app_watcher.hpp"

namespace minutes::app_watcher {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Longest a scan waits for the sound server.
constexpr auto kScanBudget = std::chrono::milliseconds(800);
// How long the changes that follow a first one are gathered before the observer looks.
constexpr auto kBurst = std::chrono::milliseconds(150);
// How often a server is looked for where none is seen listening: one may be named elsewhere (its
// client configuration, the display's properties). Where a server is seen, every look tries.
constexpr auto kBlindAttempt = std::chrono::seconds(60);

// Whether a sound server is named in the environment or listens on its usual socket. Cheap (one
// stat), unlike a connection attempt, which reads the client configuration each time.
bool server_in_sight() {
  if (const char* named = std::getenv("PULSE_SERVER"); named && *named) return true;
  std::string runtime;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    runtime = dir;
  } else {
    runtime = "/run/user/" + std::to_string(::getuid());
  }
  struct stat st {};
  return ::stat((runtime + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

int process_id_of(pa_proplist* properties) {
  const char* text = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
  if (!text) return 0;
  int pid = 0;
  const char* end = text + std::strlen(text);
  auto [p, err] = std::from_chars(text, end, pid);
  return err == std::errc{} && p == end && pid > 0 ? pid : 0;
}

struct Listing {
  std::set<int> pids;
  int pending = 0;
};

}  // namespace

struct AudioStreamOwners::Impl {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool subscribed = false;
  bool changed = false;
  SteadyClock::time_point next_blind_attempt{};

  ~Impl() { reset(); }

  void reset() {
    subscribed = false;
    changed = false;
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    if (loop) {
      pa_mainloop_free(loop);
      loop = nullptr;
    }
  }

  // Runs the loop until `done` holds or the deadline passes; false on the deadline. It sleeps
  // in the poll until something arrives or the deadline comes, never in shorter steps.
  template <class Done>
  bool run_until(Done done, SteadyClock::time_point deadline) {
    while (!done()) {
      const auto now = SteadyClock::now();
      if (now >= deadline) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count() + 1;
      if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(left, 60'000'000))) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        return false;
      }
    }
    return true;
  }

  // Asks the server, once per connection, to report clients and streams that come and go.
  void subscribe() {
    if (subscribed) return;
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
          const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
          const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
          if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) return;
          if (facility == PA_SUBSCRIPTION_EVENT_CLIENT ||
              facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
              facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
            static_cast<Impl*>(data)->changed = true;
          }
        },
        this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_CLIENT |
                                                          PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
    if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) {
      pa_operation_unref(op);
      subscribed = true;
    }
  }

  bool connected(SteadyClock::time_point deadline) {
    if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return true;
    reset();
    if (!server_in_sight()) {
      const auto now = SteadyClock::now();
      if (now < next_blind_attempt) return false;
      next_blind_attempt = now + kBlindAttempt;
    }
    loop = pa_mainloop_new();
    if (!loop) return false;
    context = pa_context_new(pa_mainloop_get_api(loop), "tovra meeting app watcher");
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      reset();
      return false;
    }
    const bool settled = run_until(
        [&] {
          const auto state = pa_context_get_state(context);
          return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        deadline);
    if (!settled || pa_context_get_state(context) != PA_CONTEXT_READY) {
      reset();
      return false;
    }
    return true;
  }
};

AudioStreamOwners::AudioStreamOwners() : impl_(std::make_unique<Impl>()) {}
AudioStreamOwners::~AudioStreamOwners() = default;

std::set<int> AudioStreamOwners::scan() {
  const auto deadline = SteadyClock::now() + kScanBudget;
  if (!impl_->connected(deadline)) return {};
  Listing listing;
  auto on_sink_input = [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    auto* l = static_cast<Listing*>(data);
    if (eol != 0) {
      --l->pending;
      return;
    }
    if (int pid = process_id_of(info->proplist)) l->pids.insert(pid);
  };
  auto on_source_output = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* l = static_cast<Listing*>(data);
    if (eol != 0) {
      --l->pending;
      return;
    }
    if (int pid = process_id_of(info->proplist)) l->pids.insert(pid);
  };
  for (pa_operation* op :
       {pa_context_get_sink_input_info_list(impl_->context, on_sink_input, &listing),
        pa_context_get_source_output_info_list(impl_->context, on_source_output, &listing)}) {
    if (op) {
      ++listing.pending;
      pa_operation_unref(op);
    }
  }
  if (!impl_->run_until([&] { return listing.pending <= 0; }, deadline)) {
    // A server that does not answer in time is asked again from scratch next time.
    impl_->reset();
    return {};
  }
  return listing.pids;
}

AudioStreamOwners::Wait AudioStreamOwners::wait_for_change(std::chrono::milliseconds budget) {
  const auto start = SteadyClock::now();
  if (!impl_->connected(start + kScanBudget)) return Wait::NoServer;
  impl_->subscribe();
  if (!impl_->subscribed) return Wait::NoServer;
  auto lost = [&] { return pa_context_get_state(impl_->context) != PA_CONTEXT_READY; };
  const bool woke = impl_->run_until([&] { return impl_->changed || lost(); }, start + budget);
  // A loop that failed before the budget ran out counts as no server, so the caller sleeps.
  if (lost() || (!woke && SteadyClock::now() < start + budget)) {
    impl_->reset();
    return Wait::NoServer;
  }
  if (!woke) return Wait::Quiet;
  // A new client usually opens its streams right after: one look for the burst.
  impl_->run_until([] { return false; }, SteadyClock::now() + kBurst);
  impl_->changed = false;
  return Wait::Changed;
}

}  // namespace minutes::app_watcher
