// The pen's Bluetooth side: frames written to RX in, answers and live audio out over TX.
#include <gio/gio.h>

#include <algorithm>
#include <cstring>

#include "testkit/pen_simulator.hpp"

namespace testkit {

// A live packet's length, and how many of them a paced stream sends together.
constexpr std::chrono::milliseconds kLiveFrame{10};
// Five packets of 10 ms make one batch for every 50 ms.
constexpr std::size_t kPacedBatch = 5;

// Three kinds of threads meet here. The worker runs the GLib loop and answers writes, the streamer
// sends live audio, and test threads call the public methods. lock guards the fields from
// behaviour to streams_finished, and changed reports new writes and ended streams. The stop flag
// and the byte count are atomic, as they are used without the lock.
struct PenSimulator::Impl {
  BluezMock* mock = nullptr;
  std::string address;
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  guint subscription = 0;
  std::thread worker;

  mutable std::mutex lock;
  mutable std::condition_variable changed;
  PenBehaviour behaviour;
  std::vector<std::vector<std::uint8_t>> packets;
  PenHotspotServer* files = nullptr;
  std::function<void()> hotspot_closed;
  std::vector<Write> writes;
  std::size_t streams_finished = 0;

  std::thread streamer;
  std::atomic<bool> stop_stream{false};
  std::atomic<std::uint64_t> sent{0};

  bool send(std::span<const std::uint8_t> bytes) {
    std::size_t size = 20;
    {
      std::lock_guard guard(lock);
      // Read anew for each send, so a changed size also affects a running stream. A size of 0 is
      // raised to 1, or the loop below would not advance.
      size = std::max<std::size_t>(behaviour.notification_size, 1);
    }
    // Cuts the bytes into notifications without regard to frame borders: 50 bytes at size 20 go
    // out as 20, 20 and 10.
    for (std::size_t at = 0; at < bytes.size(); at += size) {
      const auto piece = bytes.subspan(at, std::min(size, bytes.size() - at));
      // The lock is not held during the notification. The first failure ends the send, and sent
      // counts the pieces that went out before it.
      if (!mock->notify(address, std::vector<std::uint8_t>(piece.begin(), piece.end()))) return false;
      sent += piece.size();
    }
    return true;
  }

  void join_stream() {
    stop_stream = true;
    if (streamer.joinable()) streamer.join();
    // Cleared after the join, or the next stream would end at once.
    stop_stream = false;
  }

  void stream() {
    PenBehaviour b;
    std::vector<std::vector<std::uint8_t>> audio;
    {
      std::lock_guard guard(lock);
      // The stream works on its own copy, so new behaviour or packets set during it count from the
      // next stream on.
      b = behaviour;
      audio = packets;
    }
    std::vector<std::uint8_t> out;
    if (b.stream == PenStream::Flood) {
      for (std::size_t i = 0; out.size() < b.flood_bytes; ++i) {
        // The length byte announces 254 payload bytes but one follows. Each piece has 6 bytes, so
        // flood_bytes of 1000 takes 167 pieces, or 1002 bytes, and the audio comes after them.
        const std::uint8_t junk[] = {0xFF, 0x55, 0xAA, 0xFE, 0x99, static_cast<std::uint8_t>(i)};
        out.insert(out.end(), std::begin(junk), std::end(junk));
      }
    }
    std::uint32_t sequence = b.first_sequence;
    const auto started = std::chrono::steady_clock::now();
    // The sequence number also advances for a packet that is left out, which is how the receiver
    // can notice the gap.
    for (std::size_t i = 0; i < audio.size() && !stop_stream; ++i, ++sequence) {
      if (b.live_pace && i > 0 && i % kPacedBatch == 0) {
        // What was recorded goes out; the next packets wait until the pen has recorded them.
        if (!out.empty() && !send(out)) break;
        out.clear();
        // Due times count from the start of the stream, so delays do not add up: packet 5 waits
        // for 50 ms, packet 10 for 100 ms.
        const auto due = started + i * kLiveFrame;
        // Sleeps at most 10 ms at a time, so that join_stream does not have to wait for a whole
        // batch.
        while (!stop_stream && std::chrono::steady_clock::now() < due) {
          std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
              due - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
        }
        if (stop_stream) break;
      }
      auto frame = pen_audio_frame(sequence, audio[i]);
      // Leaves out packets 10, 21 and so on, while packets 6, 13 and so on are sent twice further
      // down. Counting from 0, the receiver sees 5, 6, 6, 7, 8, 9, 11.
      if (b.stream == PenStream::RepeatsAndGaps && i % 11 == 10) continue;
      // Byte 11 is the packet length in pen_audio_frame. Every fifth frame claims up to 40 bytes
      // more than it carries, limited to what one byte holds.
      if (b.stream == PenStream::BadLengths && i % 5 == 4) frame[11] = static_cast<std::uint8_t>(std::min<std::size_t>(255, frame[11] + 40));
      if (b.stream == PenStream::GarbageBetween) {
        // Contains a broken frame start as well as a full one, so a reader has to find its way
        // back to the real frame behind it.
        const std::uint8_t junk[] = {0x00, 0xFF, 0x55, 0x13, 0xFF, 0x55, 0xAA, 0x00, 0x77};
        out.insert(out.end(), std::begin(junk), std::end(junk));
      }
      if (b.stream == PenStream::CutAndDrop && i == b.drop_after_frames) {
        // Half a frame goes out before the link drops, which leaves the receiver with an
        // unfinished frame.
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2));
        send(out);
        mock->drop(address);
        break;
      }
      out.insert(out.end(), frame.begin(), frame.end());
      if (b.stream == PenStream::RepeatsAndGaps && i % 7 == 6) out.insert(out.end(), frame.begin(), frame.end());
      // Gathers frames into sends of about 4 KB; a paced stream mostly sends earlier, at its batch
      // border.
      if (out.size() >= 4096) {
        if (!send(out)) break;
        out.clear();
      }
    }
    // Sends the remainder below 4096 bytes. CutAndDrop has already sent its last bytes before
    // dropping the link.
    if (!out.empty() && !stop_stream && b.stream != PenStream::CutAndDrop) send(out);
    std::lock_guard guard(lock);
    // Counts streams that were stopped or failed too, so wait_for_streams does not hang on them.
    ++streams_finished;
    changed.notify_all();
  }

  // Runs on the worker thread, so commands are answered one after another in the order they were
  // written. A write without a full frame header gets no answer.
  void answer(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 5 || frame[0] != 0xFF || frame[1] != 0x55 || frame[2] != 0xAA) return;
    PenBehaviour b;
    PenHotspotServer* server = nullptr;
    {
      std::lock_guard guard(lock);
      // Copied out because send takes the same non-recursive lock; holding it across the switch
      // would deadlock.
      b = behaviour;
      server = files;
    }
    const std::uint8_t command = frame[4];
    switch (command) {
      case 0x05:
        if (server) {
          // The listing goes out as an opening frame, the bare text and a closing frame. The text
          // stays outside the frames, whose one-byte length could not describe more than 255
          // bytes.
          std::vector<std::uint8_t> out = pen_frame(0x05);
          const std::string text = server->listing_text();
          out.insert(out.end(), text.begin(), text.end());
          const auto end = pen_frame(0x2F);
          out.insert(out.end(), end.begin(), end.end());
          send(out);
        }
        break;
      case 0x1A:
        // Without a set state the question stays unanswered.
        if (b.recording_state) {
          const std::uint8_t state[] = {*b.recording_state};
          send(pen_frame(0x1A, state));
        }
        break;
      case 0x21:
        // Values other than the three handled here leave the command without a reply.
        if (b.hotspot == PenHotspotAnswer::Opens || b.hotspot == PenHotspotAnswer::Refuses) {
          const std::uint8_t ok[] = {static_cast<std::uint8_t>(b.hotspot == PenHotspotAnswer::Opens ? 1 : 0)};
          send(pen_frame(0x21, ok));
        } else if (b.hotspot == PenHotspotAnswer::BatteryLow) {
          const std::uint8_t low[] = {0xFF, 0x55, 0xFF, 0x00, 0x0B};
          send(low);
        }
        break;
      case 0x23: {
        const std::uint8_t ok[] = {1};
        send(pen_frame(0x23, ok));
        std::function<void()> closed;
        {
          std::lock_guard guard(lock);
          // The callback is copied and then called without the lock, so it may itself call methods
          // of the simulator that take it.
          closed = hotspot_closed;
        }
        if (closed) closed();
        break;
      }
      case 0x1B:
        // The old stream must be joined first: assigning to a std::thread that is still joinable
        // terminates the process.
        join_stream();
        streamer = std::thread([this] { stream(); });
        break;
      case 0x1D:
        // Waits for the natural end of the stream before the stop is handled. This blocks the
        // worker, so later writes are answered after it.
        if (b.streams_to_end_before_stop && streamer.joinable()) streamer.join();
        join_stream();
        if (b.answers_live_audio_stop) send(b.live_audio_stopped_reply ? *b.live_audio_stopped_reply : pen_frame(0x34));
        break;
      default:
        // Other commands, file transfers among them, go to the hotspot server, which checks the
        // frame again.
        if (server) server->handle_frame(frame);
        break;
    }
  }

  static void on_written(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer user) {
    auto* self = static_cast<Impl*>(user);
    GVariant* value = g_variant_get_child_value(parameters, 0);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
    // Copied because the array belongs to the variant released on the next line.
    std::vector<std::uint8_t> bytes(data, data + size);
    g_variant_unref(value);
    {
      std::lock_guard guard(self->lock);
      // Recorded before the answer, so a waiting test sees the write even if answering it takes
      // long.
      self->writes.push_back({bytes, std::chrono::steady_clock::now()});
      self->changed.notify_all();
    }
    self->answer(bytes);
  }
};

std::expected<std::unique_ptr<PenSimulator>, std::string> PenSimulator::start(BluezMock& mock, std::string address) {
  std::unique_ptr<PenSimulator> sim(new PenSimulator());
  sim->impl_ = std::make_unique<Impl>();
  auto& impl = *sim->impl_;
  impl.mock = &mock;
  impl.address = std::move(address);
  GError* error = nullptr;
  impl.connection = g_dbus_connection_new_for_address_sync(
      mock.bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (impl.connection == nullptr) {
    std::string reason = error != nullptr ? error->message : "no connection";
    g_clear_error(&error);
    return std::unexpected("pen simulator: " + reason);
  }
  impl.context = g_main_context_new();
  impl.loop = g_main_loop_new(impl.context, FALSE);
  // GDBus delivers signals to the context that is the thread default at the time of subscribing.
  // Pushing this one makes on_written run in the worker's loop instead of the caller's.
  g_main_context_push_thread_default(impl.context);
  const std::string rx = BluezMock::rx_path(impl.address);
  impl.subscription = g_dbus_connection_signal_subscribe(impl.connection, nullptr, "org.tovra.PenSimulator", "Written",
                                                         rx.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &Impl::on_written, &impl, nullptr);
  g_main_context_pop_thread_default(impl.context);
  // The subscription's match rule reaches the bus before any write can: a round trip settles it.
  GVariant* ping = g_dbus_connection_call_sync(impl.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (ping != nullptr) g_variant_unref(ping);
  // The reference stays good after sim is moved to the caller, because Impl lives on the heap and
  // does not move with it.
  impl.worker = std::thread([&impl] {
    g_main_context_push_thread_default(impl.context);
    g_main_loop_run(impl.loop);
    g_main_context_pop_thread_default(impl.context);
  });
  return sim;
}

PenSimulator::~PenSimulator() {
  if (!impl_) return;
  auto& impl = *impl_;
  // Quit from the loop's own context, which also ends a loop that has not begun to run yet.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      impl.loop, nullptr);
  g_source_attach(quit, impl.context);
  g_source_unref(quit);
  if (impl.worker.joinable()) impl.worker.join();
  // Done after the worker has ended, since the worker could otherwise start another stream.
  impl.join_stream();
  g_dbus_connection_signal_unsubscribe(impl.connection, impl.subscription);
  // Works off what is still queued on the context while impl and the connection exist.
  while (g_main_context_iteration(impl.context, FALSE)) {
  }
  g_main_loop_unref(impl.loop);
  g_main_context_unref(impl.context);
  g_dbus_connection_close_sync(impl.connection, nullptr, nullptr);
  g_object_unref(impl.connection);
}

void PenSimulator::set_behaviour(const PenBehaviour& behaviour) {
  std::lock_guard guard(impl_->lock);
  impl_->behaviour = behaviour;
}

void PenSimulator::set_live_audio(std::vector<std::vector<std::uint8_t>> packets) {
  std::lock_guard guard(impl_->lock);
  impl_->packets = std::move(packets);
}

void PenSimulator::serve_files(PenHotspotServer* server) {
  std::lock_guard guard(impl_->lock);
  // The simulator keeps only the pointer, so the server has to outlive its use here. With null,
  // the listing and the forwarded commands get no reply.
  impl_->files = server;
}

void PenSimulator::on_hotspot_closed(std::function<void()> closed) {
  std::lock_guard guard(impl_->lock);
  impl_->hotspot_closed = std::move(closed);
}

std::vector<PenSimulator::Write> PenSimulator::writes() const {
  std::lock_guard guard(impl_->lock);
  return impl_->writes;
}

// Counts all writes since the start, not those since the call. False means that the limit passed
// first.
bool PenSimulator::wait_for_writes(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, limit, [&] { return impl_->writes.size() >= count; });
}

bool PenSimulator::wait_for_streams(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, limit, [&] { return impl_->streams_finished >= count; });
}

bool PenSimulator::send(std::span<const std::uint8_t> bytes) { return impl_->send(bytes); }

std::uint64_t PenSimulator::bytes_sent() const { return impl_->sent; }

std::vector<std::uint8_t> pen_frame(std::uint8_t command, std::span<const std::uint8_t> payload) {
  // The length field is one byte, so the payload must not exceed 255 bytes. Command 0x21 with
  // payload 01 becomes FF 55 AA 01 21 01.
  std::vector<std::uint8_t> out = {0xFF, 0x55, 0xAA, static_cast<std::uint8_t>(payload.size()), command};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A live frame has a fixed 19-byte header and then the packet. The sequence number is big-endian
// in bytes 7 to 10, so 258 is 00 00 01 02, and byte 11 holds the packet length. Byte 3, the length
// in ordinary frames, stays 0.
std::vector<std::uint8_t> pen_audio_frame(std::uint32_t sequence, std::span<const std::uint8_t> packet) {
  std::vector<std::uint8_t> out = {0xFF, 0x55, 0xAA, 0x00, 0x54, 0x00, 0x00,
                                   static_cast<std::uint8_t>(sequence >> 24), static_cast<std::uint8_t>(sequence >> 16),
                                   static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence),
                                   static_cast<std::uint8_t>(std::min<std::size_t>(packet.size(), 255))};
  out.resize(19, 0);
  // Cut at the same 255 bytes as the length field, so the two agree.
  out.insert(out.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(packet.size(), 255)));
  return out;
}

}  // namespace testkit
