#pragma once
// The system's default audio devices for the meeting page: a snapshot of the default input and
// output, and a listener that hands a fresh snapshot over whenever either default changes, so
// that the page can show them and react when a headset is plugged in.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace minutes::capture {

struct SystemAudioSnapshot {
  std::optional<std::string> input;   // the default input's name, none without one
  std::optional<std::string> output;  // the default output's name
  friend bool operator==(const SystemAudioSnapshot&, const SystemAudioSnapshot&) = default;
};

// {"input":{"name":…} or null,"output":{"name":…} or null}, compact, keys in this order.
std::string snapshot_json(const SystemAudioSnapshot& snapshot);
// The current defaults; both none when the sound server cannot be reached.
SystemAudioSnapshot read_system_audio_snapshot();
inline std::string system_audio_snapshot_json() {
  return snapshot_json(read_system_audio_snapshot());
}

// Which devices the system uses as its defaults: the sound server's names of the default source
// and the default sink (empty when there is none).
struct DefaultDevices {
  std::string input;
  std::string output;
  friend bool operator==(const DefaultDevices&, const DefaultDevices&) = default;
};

// How many times the page is told: once for the first look, then once for each default (input,
// output) that changed, whatever the devices' names, so a headset that becomes both defaults is
// told twice.
std::size_t default_device_notifications(const std::optional<DefaultDevices>& last,
                                         const DefaultDevices& now);

class SystemAudioListener {
 public:
  // Called on the listener's own thread with the new snapshot: once at the start, then once for
  // every change of the default input and once for every change of the default output. It must
  // hand the work on and return.
  using Notify = std::function<void(const SystemAudioSnapshot&)>;

  // A running listener, or "register sound server default-device listener: …" when the sound
  // server cannot be watched. A lost server is watched again once it is back.
  static std::expected<std::unique_ptr<SystemAudioListener>, std::string> start(Notify notify);
  // Stops every notification before it returns.
  ~SystemAudioListener();
  SystemAudioListener(const SystemAudioListener&) = delete;
  SystemAudioListener& operator=(const SystemAudioListener&) = delete;

  struct State;

 private:
  explicit SystemAudioListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace minutes::capture
