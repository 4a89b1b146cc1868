// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <utility>

#include "realtime/websocket_connection.hpp"

namespace minutes::realtime::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// At most one read is under way. A request that arrives during it only sets read_wanted, so
// several such requests bring one further message.
void Connection::Impl::read() {
  if (!open || reading || read_over) return;
  reading = true;
  read_wanted = false;
  ws.async_read(buffer, [this](boost::system::error_code ec, std::size_t) {
    reading = false;
    if (ec) {
      // After an error no further read starts. A close frame, a connection that just ended and
      // other errors reach the sink as different events.
      read_over = true;
      if (ec == websocket::error::closed) {
        sink(SocketEvent{SocketEvent::Kind::Close, std::string(ws.reason().reason.c_str())});
      } else if (ec == net::error::eof || ec == beast::http::error::end_of_stream ||
                 ec == net::ssl::error::stream_truncated) {
        sink(SocketEvent{SocketEvent::Kind::End, {}});
      } else {
        sink(SocketEvent{SocketEvent::Kind::Error, ec.message()});
      }
      return;
    }
    SocketEvent frame{ws.got_text() ? SocketEvent::Kind::Text : SocketEvent::Kind::Binary,
                      beast::buffers_to_string(buffer.data())};
    // async_read appends to the buffer, so without this the next message would begin with the old
    // one.
    buffer.consume(buffer.size());
    sink(std::move(frame));
    if (read_wanted) read();
  });
}

}  // namespace minutes::realtime::transport
