// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include "realtime/websocket_transport.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "realtime/websocket_connection.hpp"

namespace minutes::realtime::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

void Connection::Impl::configure() {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = limits.handshake_limit;
  // A quiet connection is not closed for being idle, and no keep-alive pings are sent.
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  // Only the headers of the opening handshake itself.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
  ws.read_message_max(limits.max_message);
  ws.auto_fragment(false);
  // Beast calls this during a read, so pings and pongs are seen only while one is under way. A
  // close frame is skipped because read reports it as the Close event.
  ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close) return;
    sink(SocketEvent{kind == websocket::frame_type::ping ? SocketEvent::Kind::Ping : SocketEvent::Kind::Pong,
                     std::string(payload)});
  });
}

Connection::Connection(std::string url, SocketOptions limits, OpenDone opened, FrameSink sink)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = std::move(limits);
  impl_->opened = std::move(opened);
  impl_->sink = std::move(sink);
  // The settings and the first task are in place before the thread starts; from then on the flags
  // and the queue are touched on that thread only, which is why they need no lock.
  impl_->configure();
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl, url = std::move(url)]() mutable { impl->start(std::move(url)); });
  impl->thread = std::thread([impl] { impl->ioc.run(); });
}

Connection::~Connection() {
  // stop makes run return, and join waits for a callback in progress. The connection must not be
  // destroyed from one of its own callbacks, as a thread cannot join itself.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Connection::read_next() {
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl] {
    impl->read_wanted = true;
    impl->read();
  });
}

void Connection::send(SocketSend kind, std::string payload, SendDone done) {
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl, kind, payload = std::move(payload), done = std::move(done)]() mutable {
    if (impl->read_over && !impl->open) {
      if (done) done("socket is not open");
      return;
    }
    impl->queue.push_back(Impl::Queued{kind, std::move(payload), std::move(done)});
    impl->write_next();
  });
}

}  // namespace minutes::realtime::transport
