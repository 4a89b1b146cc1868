// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>
#include <utility>

#include "realtime/websocket_connection.hpp"

namespace minutes::realtime::transport {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

// Writes one frame at a time in queue order; finish starts the next one.
void Connection::Impl::write_next() {
  if (!open || writing || queue.empty()) return;
  writing = true;
  auto finish = [this](boost::system::error_code ec, std::size_t = 0) {
    writing = false;
    // The frame stays at the front until its write is over because the operation reads from its
    // payload. It is taken out before done runs.
    Queued done = std::move(queue.front());
    queue.pop_front();
    if (done.done) done.done(ec ? std::optional<std::string>(ec.message()) : std::nullopt);
    write_next();
  };
  // Adding to the back of a deque leaves this reference valid while more frames are queued.
  Queued& q = queue.front();
  switch (q.kind) {
    case SocketSend::Text:
    case SocketSend::Binary:
      ws.text(q.kind == SocketSend::Text);
      ws.async_write(net::buffer(q.payload), finish);
      break;
    case SocketSend::Pong: {
      // Control frames carry at most 125 bytes of payload, so a longer one is cut.
      if (q.payload.size() > 125) q.payload.resize(125);
      websocket::ping_data data(q.payload.c_str());
      ws.async_pong(data, [finish](boost::system::error_code ec) { finish(ec); });
      break;
    }
    case SocketSend::Close:
      ws.async_close(websocket::close_reason{}, [finish](boost::system::error_code ec) { finish(ec); });
      break;
  }
}

}  // namespace minutes::realtime::transport
