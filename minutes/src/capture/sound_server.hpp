#pragma once
// What the capture needs to know of the sound server: its default sink and source, the monitor
// of the default sink and the list of sources; how a microphone identifier resolves to a source;
// and a blocking one-shot query for the device list and the probe.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace minutes::capture {

inline constexpr std::string_view kAutoDevice = "auto";
inline constexpr std::string_view kClientName = "Tovra";

struct SourceEntry {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string description;
  bool monitor = false;  // the monitor of a sink
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
};

struct ServerState {
  std::string default_sink;
  std::string default_source;
  std::string default_monitor;  // empty when the default sink has none
  // Unset until the default sink's own info arrives.
  std::optional<std::string> default_sink_description;
  std::vector<SourceEntry> sources;

  const SourceEntry* source_named(std::string_view name) const;
};

struct SystemAudioSnapshot;
// The default input and output as the meeting page sees them.
SystemAudioSnapshot snapshot_of(const ServerState& state);

// "uid:" and the source's name in unpadded URL-safe Base64.
std::string device_identifier(const SourceEntry& source);
// A name that says the device plays rather than records ("speaker", "扬声器", "display audio",
// "hdmi", any letter case); such a device is never offered or resolved as a microphone.
bool output_like(std::string_view name);
// Whether a source may serve as a microphone: not a monitor, not output-like.
bool microphone_capable(const SourceEntry& source);
// The source a microphone identifier names: "auto" (the default source, none when there is no
// default or it is a monitor), "uid:…" (the first capable source with that identifier) or a
// decimal index (any source that is not a monitor). None when it does not resolve.
const SourceEntry* resolve_microphone(const ServerState& state, std::string_view id);

// Gathers the server's state on `context` (which must be ready) and calls `done` once, on the
// context's main loop, with the state or the failure text. The run is valid until then; cancelling
// it before (on the loop's thread, say when the connection goes) frees it and `done` never runs.
struct GatherRun;
GatherRun* gather_server_state(pa_context* context,
                               std::function<void(std::expected<ServerState, std::string>)> done);
void cancel_gather(GatherRun* run);
// Cancels the run under way (if any), then disconnects and releases the connection with its
// callbacks cleared; both pointers are null afterwards.
void close_connection(pa_context*& context, GatherRun*& run);

// Connects to the sound server on a main loop of its own, gathers its state and disconnects;
// gives up after `timeout`.
std::expected<ServerState, std::string> query_sound_server(std::chrono::milliseconds timeout);

}  // namespace minutes::capture
