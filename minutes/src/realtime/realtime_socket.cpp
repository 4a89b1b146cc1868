/*
 * Opens a WebSocket and exposes it as a coroutine interface for receiving events and sending
 * payloads. Incoming events travel from the transport's callback through an unbounded channel to
 * next(), which asks for another read after handing over a data frame. Outcomes of opening and
 * sending come back through one-shot channels, where an empty optional means success and a string
 * is the error. A counter shared by the callback and the reader bounds queued pings and pongs.
 */
#include "minutes/realtime/realtime_socket.hpp"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <utility>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/time.hpp"
#include "realtime/websocket_transport.hpp"

namespace minutes::realtime {
namespace {

using namespace std::chrono_literals;

// Pings and pongs waiting to be taken beyond this are dropped (the client answers pings itself).
constexpr int kMaxQueuedControlFrames = 32;

bool is_control(SocketEvent::Kind kind) {
  return kind == SocketEvent::Kind::Ping || kind == SocketEvent::Kind::Pong;
}

class BeastSocket final : public RealtimeSocket {
 public:
  struct Shared {
    // Raised by the sink when it queues a ping or pong and lowered by next() when one is taken, so
    // it counts those still waiting.
    std::atomic<int> queued_control{0};
  };

  BeastSocket(base::mpsc::Receiver<SocketEvent> frames, std::shared_ptr<Shared> shared)
      : frames_(std::move(frames)), shared_(std::move(shared)) {}
  // Set once the connection exists; the connection goes before the channel.
  void attach(std::unique_ptr<transport::Connection> connection) {
    connection_ = std::move(connection);
  }
  ~BeastSocket() override { connection_.reset(); }

  base::Task<SocketEvent> next() override {
    // Once the stream has finished, each further call yields End without touching the channel or
    // the connection.
    if (over_) co_return SocketEvent{SocketEvent::Kind::End, {}};
    auto receiving = frames_.recv();
    std::optional<SocketEvent> event = co_await std::move(receiving);
    // An empty result means the channel closed without a final event, so the caller gets one Error
    // here and End from then on.
    if (!event) {
      over_ = true;
      co_return SocketEvent{SocketEvent::Kind::Error, "connection dropped"};
    }
    if (is_control(event->kind)) {
      shared_->queued_control.fetch_sub(1);
    } else if (event->kind == SocketEvent::Kind::Text || event->kind == SocketEvent::Kind::Binary) {
      // Only Text and Binary request another read; doing so for a ping or pong would issue
      // requests that no data frame had used up.
      connection_->read_next();
    } else {
      // Any other kind is final: it is still returned below, and the next call gives End.
      over_ = true;
    }
    co_return std::move(*event);
  }

  // Waits on the channel without taking an event, and returns at once after the end because next()
  // can then answer immediately.
  base::Task<void> ready() override {
    if (over_) co_return;
    auto waiting = frames_.ready();
    co_await std::move(waiting);
  }

  base::Task<std::expected<void, std::string>> send(SocketSend kind, std::string payload) override {
    auto [tx, rx] = base::oneshot::channel<std::optional<std::string>>();
    // Shared ownership keeps the lambda copyable and the sender alive until the callback is gone.
    auto sender = std::make_shared<decltype(tx)>(std::move(tx));
    connection_->send(kind, std::move(payload),
                      [sender](std::optional<std::string> error) { (void)sender->send(std::move(error)); });
    auto waiting = rx.recv();
    auto result = co_await std::move(waiting);
    // The outer optional is empty if no outcome ever arrived; the inner one holds the transport's
    // error, if any.
    if (!result) co_return std::unexpected(std::string("connection dropped"));
    if (*result) co_return std::unexpected(std::move(**result));
    co_return std::expected<void, std::string>{};
  }

 private:
  base::mpsc::Receiver<SocketEvent> frames_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<transport::Connection> connection_;
  bool over_ = false;
};

}  // namespace

base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> open_realtime_socket(
    std::string url, SocketOptions options) {
  auto [frames_tx, frames_rx] = base::mpsc::unbounded_channel<SocketEvent>();
  auto shared = std::make_shared<BeastSocket::Shared>();
  auto [open_tx, open_rx] = base::oneshot::channel<std::optional<std::string>>();
  auto opened = std::make_shared<decltype(open_tx)>(std::move(open_tx));
  auto socket = std::make_unique<BeastSocket>(std::move(frames_rx), shared);
  auto sink = [frames_tx = std::move(frames_tx), shared](SocketEvent event) mutable {
    if (is_control(event.kind)) {
      if (shared->queued_control.load() >= kMaxQueuedControlFrames) return;
      // Counted before the send, so next() cannot take the frame and decrement first. With 32
      // waiting, the next ping or pong is dropped, while data frames skip this check.
      shared->queued_control.fetch_add(1);
    }
    (void)frames_tx.send(std::move(event));
  };
  socket->attach(std::make_unique<transport::Connection>(
      std::move(url), std::move(options),
      [opened](std::optional<std::string> error) { (void)opened->send(std::move(error)); },
      std::move(sink)));
  auto waiting = open_rx.recv();
  auto result = co_await std::move(waiting);
  // On either failure the local socket is destroyed on return, and its connection with it.
  if (!result) co_return std::unexpected(std::string("connection dropped"));
  if (*result) co_return std::unexpected(std::move(**result));
  co_return std::unique_ptr<RealtimeSocket>(std::move(socket));
}

// The coroutine keeps references to clock and socket and a view of label, so all three must
// outlive the returned task.
base::Task<std::expected<void, std::string>> send_with_timeout(base::Clock& clock,
                                                               RealtimeSocket& socket,
                                                               SocketSend kind,
                                                               std::string payload,
                                                               std::string_view label) {
  auto sending = base::timeout(clock, 3s, socket.send(kind, std::move(payload)));
  auto sent = co_await std::move(sending);
  // The outer result reports the timeout, the inner one the send itself. The 3 in the message is
  // separate from the 3s above, so change both together.
  if (!sent) {
    co_return std::unexpected(
        fmt::format("send realtime ASR {} timed out after {}s; reconnecting source", label, 3));
  }
  if (!*sent) co_return std::unexpected(fmt::format("send realtime ASR {}: {}", label, sent->error()));
  co_return std::expected<void, std::string>{};
}

}  // namespace minutes::realtime
