#pragma once
// A recording pen for tests, on the mocked BlueZ of testkit/bluez_mock.hpp: it reads the frames
// written to its RX characteristic and answers over TX notifications as the pen does: its
// recording state, the hotspot open and close replies, and live audio (Opus packets in audio
// frames, cut into notifications of a chosen size) between the live audio start and stop
// commands. Hostile variants send garbage between frames, wrong lengths, repeats and gaps,
// a frame cut short followed by the loss of the link, or a flood of bytes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "testkit/bluez_mock.hpp"
#include "testkit/pen_hotspot.hpp"

namespace testkit {

enum class PenHotspotAnswer { Opens, Refuses, BatteryLow, Silent };

enum class PenStream {
  Clean,             // every packet once, in order
  GarbageBetween,    // bytes that are no frame (and split markers) between the frames
  BadLengths,        // every fifth frame's packet length overstates what follows
  RepeatsAndGaps,    // every packet 7 sent twice, every packet 11 left out
  CutAndDrop,        // after `drop_after_frames` frames, half a frame, then the link is lost
  Flood,             // `flood_bytes` of frame markers with unknown commands before the audio
};

struct PenBehaviour {
  std::optional<std::uint8_t> recording_state = 0;  // none: the query is never answered
  PenHotspotAnswer hotspot = PenHotspotAnswer::Opens;
  bool answers_live_audio_stop = true;
  std::size_t notification_size = 20;  // bytes per notification
  std::uint32_t first_sequence = 1000;
  PenStream stream = PenStream::Clean;
  std::size_t drop_after_frames = 10;
  std::size_t flood_bytes = 64 * 1024;
  // The live audio goes out as the pen records it: each 10 ms packet at its time from the start
  // command on, those of every 50 ms together (as one connection event carries them). Unset, the
  // packets go out as fast as the link takes them.
  bool live_pace = false;
  // On the live audio stop the pen first sends the rest of its stream, then confirms, as a pen
  // sends the audio it still holds. Unset, the stream ends where the stop found it.
  bool streams_to_end_before_stop = false;
  // The bytes of the pen's live audio stop confirmation; unset, a whole frame without payload.
  std::optional<std::vector<std::uint8_t>> live_audio_stopped_reply = std::nullopt;
};

class PenSimulator {
 public:
  static std::expected<std::unique_ptr<PenSimulator>, std::string> start(BluezMock& mock, std::string address);
  PenSimulator(const PenSimulator&) = delete;
  PenSimulator& operator=(const PenSimulator&) = delete;
  ~PenSimulator();

  void set_behaviour(const PenBehaviour& behaviour);
  // The packets streamed after the live audio start command.
  void set_live_audio(std::vector<std::vector<std::uint8_t>> packets);
  // The pen's stored files are `server`'s: the file list command is answered with its listing
  // (the reply, the listing's text, the end frame) and the transfer commands go to it, as a pen
  // serves its files on its hotspot. The server outlives the simulator.
  void serve_files(PenHotspotServer* server);
  // Called after the pen answered a hotspot close, as the computer then loses the hotspot (a
  // test moves its Wi-Fi back to the network it would return to).
  void on_hotspot_closed(std::function<void()> closed);

  // Every frame written to the pen so far, with when it arrived.
  struct Write {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Write> writes() const;
  // Waits until `count` writes arrived (or `limit` passed).
  bool wait_for_writes(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until `count` live streams (one per live audio start) have been sent to their end (or
  // `limit` passed).
  bool wait_for_streams(std::size_t count, std::chrono::milliseconds limit) const;

  // Bytes sent as notifications of `notification_size`.
  bool send(std::span<const std::uint8_t> bytes);
  // All notification bytes delivered so far.
  std::uint64_t bytes_sent() const;

  struct Impl;

 private:
  PenSimulator() = default;
  std::unique_ptr<Impl> impl_;
};

// An A4 frame as the pen sends it.
std::vector<std::uint8_t> pen_frame(std::uint8_t command, std::span<const std::uint8_t> payload = {});
// The pen's live audio frame: sequence (big-endian) and one Opus packet of at most 255 bytes.
std::vector<std::uint8_t> pen_audio_frame(std::uint32_t sequence, std::span<const std::uint8_t> packet);

// Opus packets of `frame_ms` each (16 kHz mono, constant bitrate), as the pen's encoder makes
// them: 10 ms for its live frames, 20 ms for its stored files (encode_pen_opus).
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> encode_opus_packets(
    std::span<const std::int16_t> pcm, int frame_ms = 20, int bitrate = 48000);
// The signal-to-noise ratio (dB) of `decoded` against `source`, at the best lag within `max_lag`.
double snr_db(std::span<const std::int16_t> source, std::span<const std::int16_t> decoded, std::size_t max_lag = 960);

}  // namespace testkit
