#pragma once
// The recording pen's file server on its Wi-Fi hotspot, on 127.0.0.1: a client connects over
// TCP, asks over the pen's Bluetooth link (A4 frames handed to `handle_frame`) for a file from
// an offset, and receives the file's bytes from that offset followed by "sendfile finish!".
// Faults make it misbehave the ways a real pen does: a connection cut mid-file, the failure
// marker, silence, a short file. Also the pen's listing text and its Opus file format.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// A pen file's records (length byte, seven zero bytes, one Opus packet) encoded with libopus
// from 16 kHz mono samples in 20 ms packets.
std::vector<std::uint8_t> encode_pen_opus(std::span<const std::int16_t> samples, int bitrate = 48'000);
// A deterministic speech-like test signal: voiced tones with a moving pitch and syllable gaps.
std::vector<std::int16_t> pen_test_signal(double seconds);
// A 16 kHz mono 16-bit WAV image of the samples, and the samples of such an image.
std::vector<std::uint8_t> wav_image(std::span<const std::int16_t> samples);
std::vector<std::int16_t> wav_samples(std::span<const std::uint8_t> image);

struct HotspotFault {
  // Cut the connection after this many bytes of a transfer, for the first `cut_times` transfers.
  std::optional<std::uint64_t> cut_after;
  int cut_times = 1;
  // Send the failure marker in place of the finish marker.
  bool failure_marker = false;
  // Accept the request and send nothing.
  bool silent = false;
  // Send only this many bytes of the file and then the finish marker.
  std::optional<std::uint64_t> short_at;
  // Send this many bytes of a transfer and then nothing more, the connection held open.
  std::optional<std::uint64_t> hold_after;
  // The first transfer stops after this many bytes, the connection open, until `resume_transfers`.
  std::optional<std::uint64_t> pause_after;

  static HotspotFault cut(std::uint64_t after, int times = 1) {
    HotspotFault f;
    f.cut_after = after;
    f.cut_times = times;
    return f;
  }
  static HotspotFault failure() {
    HotspotFault f;
    f.failure_marker = true;
    return f;
  }
  static HotspotFault silence() {
    HotspotFault f;
    f.silent = true;
    return f;
  }
  static HotspotFault hold(std::uint64_t after) {
    HotspotFault f;
    f.hold_after = after;
    return f;
  }
  static HotspotFault pause(std::uint64_t after) {
    HotspotFault f;
    f.pause_after = after;
    return f;
  }
  static HotspotFault shortened(std::uint64_t at) {
    HotspotFault f;
    f.short_at = at;
    return f;
  }
};

struct HotspotRequest {
  std::uint8_t command = 0;
  std::string path;
  std::uint64_t offset = 0;
};

class PenHotspotServer {
 public:
  PenHotspotServer();
  ~PenHotspotServer();
  PenHotspotServer(const PenHotspotServer&) = delete;
  PenHotspotServer& operator=(const PenHotspotServer&) = delete;

  // "127.0.0.1:<port>"
  std::string endpoint() const;
  std::uint16_t port() const { return port_; }

  void add_file(const std::string& device_path, std::vector<std::uint8_t> bytes,
                std::uint64_t duration_ms = 0);
  void set_fault(const std::string& device_path, HotspotFault fault);
  // One line per file: "<path> - <size>B - <seconds>s".
  std::string listing_text() const;

  // One A4 frame written to the pen: WIFI_TRANSFER_START, WIFI_TRANSFER_RESUME, WIFI_TRANSFER_STOP.
  void handle_frame(std::span<const std::uint8_t> frame);

  std::vector<HotspotRequest> requests() const;
  // File bytes sent over all transfers.
  std::uint64_t bytes_sent() const;
  // Paused transfers go on to their end.
  void resume_transfers();
  // Stops listening, as a pen whose hotspot went off.
  void stop_listening();

 private:
  struct File {
    std::vector<std::uint8_t> bytes;
    std::uint64_t duration_ms = 0;
    HotspotFault fault;
    int transfers = 0;
  };
  void accept_loop();
  void serve(std::string path, std::uint64_t offset);
  int take_connection();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, File> files_;
  std::vector<std::string> order_;
  std::vector<HotspotRequest> requests_;
  std::vector<int> connections_;
  std::uint64_t bytes_sent_ = 0;
  bool stopping_ = false;
  bool resumed_ = false;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> senders_;
};

}  // namespace testkit
