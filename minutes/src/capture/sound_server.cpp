#include "sound_server.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "base/crypto/base64.hpp"

namespace minutes::capture {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

std::string context_error(pa_context* context, std::string_view what) {
  return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

}  // namespace

// One gathering run: server info, then the default sink's monitor, then the sources.
struct GatherRun {
  ServerState state;
  std::function<void(std::expected<ServerState, std::string>)> done;
  pa_operation* op = nullptr;  // the step under way

  void finish(std::expected<ServerState, std::string> result) {
    auto callback = std::move(done);
    if (op != nullptr) pa_operation_unref(op);
    delete this;
    callback(std::move(result));
  }
  // Takes the next step's operation; false when it could not be issued.
  bool step(pa_operation* next) {
    if (op != nullptr) pa_operation_unref(op);
    op = next;
    return next != nullptr;
  }
};

namespace {

using Gather = GatherRun;

void on_source(pa_context* context, const pa_source_info* info, int eol, void* data) {
  auto* gather = static_cast<Gather*>(data);
  if (eol < 0) return gather->finish(std::unexpected(context_error(context, "list sound sources")));
  if (eol > 0) return gather->finish(std::move(gather->state));
  SourceEntry entry;
  entry.index = info->index;
  entry.name = info->name != nullptr ? info->name : "";
  entry.description = info->description != nullptr ? info->description : entry.name;
  entry.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  entry.rate = info->sample_spec.rate;
  entry.channels = info->sample_spec.channels;
  gather->state.sources.push_back(std::move(entry));
}

void list_sources(pa_context* context, Gather* gather) {
  if (!gather->step(pa_context_get_source_info_list(context, on_source, gather)))
    return gather->finish(std::unexpected(context_error(context, "list sound sources")));
}

void on_sink(pa_context* context, const pa_sink_info* info, int eol, void* data) {
  auto* gather = static_cast<Gather*>(data);
  if (eol == 0 && info != nullptr) {
    if (info->monitor_source_name != nullptr) gather->state.default_monitor = info->monitor_source_name;
    gather->state.default_sink_description =
        info->description != nullptr ? info->description : gather->state.default_sink;
    return;
  }
  // A default sink that vanished in between leaves the monitor unknown; the sources still come.
  list_sources(context, gather);
}

void on_server(pa_context* context, const pa_server_info* info, void* data) {
  auto* gather = static_cast<Gather*>(data);
  if (info == nullptr)
    return gather->finish(std::unexpected(context_error(context, "read sound server")));
  gather->state.default_sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
  gather->state.default_source =
      info->default_source_name != nullptr ? info->default_source_name : "";
  if (gather->state.default_sink.empty()) return list_sources(context, gather);
  if (!gather->step(pa_context_get_sink_info_by_name(
          context, gather->state.default_sink.c_str(), on_sink, gather)))
    return list_sources(context, gather);
}

}  // namespace

const SourceEntry* ServerState::source_named(std::string_view name) const {
  for (const auto& s : sources)
    if (s.name == name) return &s;
  return nullptr;
}

std::string device_identifier(const SourceEntry& source) {
  return "uid:" + base::crypto::base64_encode(source.name, base::crypto::Base64Alphabet::kUrlSafe,
                                              base::crypto::Base64Padding::kUnpadded);
}

bool output_like(std::string_view name) {
  const std::string lower = lower_ascii(name);
  for (std::string_view word : {"speaker", "扬声器", "display audio", "hdmi"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool microphone_capable(const SourceEntry& source) {
  return !source.monitor && !output_like(source.description) && !output_like(source.name);
}

const SourceEntry* resolve_microphone(const ServerState& state, std::string_view id) {
  if (id.empty() || id == kAutoDevice) {
    // The system's default input as it stands; a monitor as the default means there is no input.
    const SourceEntry* found = state.source_named(state.default_source);
    return found != nullptr && !found->monitor ? found : nullptr;
  }
  if (id.starts_with("uid:")) {
    for (const auto& s : state.sources)
      if (microphone_capable(s) && device_identifier(s) == id) return &s;
    return nullptr;
  }
  // A source number names any source that records (a monitor plays back what a sink outputs).
  std::uint32_t index = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), index);
  if (ec != std::errc{} || end != id.data() + id.size()) return nullptr;
  for (const auto& s : state.sources)
    if (s.index == index && !s.monitor && s.channels > 0) return &s;
  return nullptr;
}

GatherRun* gather_server_state(pa_context* context,
                               std::function<void(std::expected<ServerState, std::string>)> done) {
  auto* gather = new Gather{ServerState{}, std::move(done)};
  if (!gather->step(pa_context_get_server_info(context, on_server, gather))) {
    gather->finish(std::unexpected(context_error(context, "read sound server")));
    return nullptr;
  }
  return gather;
}

void cancel_gather(GatherRun* run) {
  if (run == nullptr) return;
  if (run->op != nullptr) {
    pa_operation_cancel(run->op);
    pa_operation_unref(run->op);
  }
  delete run;
}

void close_connection(pa_context*& context, GatherRun*& run) {
  cancel_gather(std::exchange(run, nullptr));
  if (context == nullptr) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(std::exchange(context, nullptr));
}

std::expected<ServerState, std::string> query_sound_server(std::chrono::milliseconds timeout) {
  std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(),
                                                                   pa_mainloop_free);
  if (!loop) return std::unexpected("connect sound server: out of memory");
  std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), kClientName.data()), pa_context_unref);
  if (!context) return std::unexpected("connect sound server: out of memory");
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(context_error(context.get(), "connect sound server"));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto expired = [&] { return std::chrono::steady_clock::now() >= deadline; };
  // Iterations wake at least every 50 ms so that the deadline is kept.
  auto iterate = [&] {
    pa_mainloop_prepare(loop.get(), 50'000);
    pa_mainloop_poll(loop.get());
    pa_mainloop_dispatch(loop.get());
  };
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state))
      return std::unexpected(context_error(context.get(), "connect sound server"));
    if (expired()) return std::unexpected("connect sound server: timed out");
    iterate();
  }
  std::optional<std::expected<ServerState, std::string>> result;
  GatherRun* run = gather_server_state(context.get(), [&](std::expected<ServerState, std::string> r) {
    result = std::move(r);
  });
  while (!result) {
    // A connection that failed meanwhile has cancelled the run's step: it would never finish.
    const bool failed = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()));
    if (failed || expired()) {
      std::string why = failed ? context_error(context.get(), "read sound server")
                               : std::string("read sound server: timed out");
      cancel_gather(run);
      pa_context_disconnect(context.get());
      return std::unexpected(std::move(why));
    }
    iterate();
  }
  pa_context_disconnect(context.get());
  return std::move(*result);
}

}  // namespace minutes::capture
