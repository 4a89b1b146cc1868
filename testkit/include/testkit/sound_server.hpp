#pragma once
// A PulseAudio sound server of the test's own: `pulseaudio --daemonize=no -n` with its runtime
// folder, home and socket in a folder of the test, an output "speakers" (a null sink, whose
// monitor is the system audio) and a virtual microphone "mic" (a pipe source fed by the test).
// Nothing of the machine's own sound setup is touched, and it runs without sound hardware. The
// server is killed with the thread that started it, so a test killed midway leaves none behind.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testkit {

class SoundServer {
 public:
  // Whether the pulseaudio program can be found on PATH.
  static bool available();
  // Speech of `text` by espeak-ng, converted by sox to 16 kHz mono signed 16-bit samples (made in
  // `scratch`); empty when either program fails.
  static std::vector<std::int16_t> speech(const std::string& text,
                                          const std::filesystem::path& scratch);

  // Starts the server in `folder` and waits until it answers; see `error()`.
  explicit SoundServer(std::filesystem::path folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool running() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  // The address for PULSE_SERVER: "unix:" and the socket's path.
  std::string address() const;
  const std::filesystem::path& folder() const { return folder_; }

  // Runs pactl against this server; its exit status and what it printed.
  struct Result {
    int status = -1;
    std::string output;
  };
  Result pactl(const std::vector<std::string>& args) const;

  // Feeds samples to the virtual microphone (blocks until the source took them in).
  bool feed_microphone(std::span<const std::int16_t> samples);
  // Plays samples to a sink, "speakers" unless named (blocks until played).
  bool play(std::span<const std::int16_t> samples, const std::string& sink = kSink);

  // The virtual microphone removed (its module unloaded) and back.
  bool unload_microphone();
  bool load_microphone();
  // Kills the server and starts it again on the same socket, as after a crash.
  bool restart();

  static constexpr const char* kSink = "speakers";
  static constexpr const char* kMicrophone = "mic";

 private:
  bool start();
  void kill_server();
  std::filesystem::path fifo() const { return folder_ / "mic.fifo"; }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string error_;
  int fifo_fd_ = -1;
};

}  // namespace testkit
