// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include "realtime_socket_stream.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <optional>

namespace testkit::realtime_ws {

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

// The socket in one of two forms: the constructor fills either plain or secure, and the other
// stays empty. The calls below pick the form by testing secure.
struct ServerStream::Layers {
  tcp::socket& lowest() { return plain ? *plain : secure->next_layer(); }

  std::optional<tcp::socket> plain;
  std::optional<net::ssl::stream<tcp::socket>> secure;
};

// The executor is taken in the initialiser list, before the body moves the socket away.
ServerStream::ServerStream(tcp::socket socket, net::ssl::context* tls)
    : layers_(std::make_unique<Layers>()), executor_(socket.get_executor()) {
  if (tls) {
    layers_->secure.emplace(std::move(socket), *tls);
    layers_->secure->handshake(net::ssl::stream_base::server);
  } else {
    layers_->plain.emplace(std::move(socket));
  }
}

// Defined here because Layers is an incomplete type in the header and unique_ptr needs the full
// one to delete it.
ServerStream::~ServerStream() = default;

std::size_t ServerStream::read(BufferList<net::mutable_buffer> buffers, boost::system::error_code& ec) {
  return layers_->secure ? layers_->secure->read_some(buffers, ec) : layers_->plain->read_some(buffers, ec);
}

std::size_t ServerStream::write(BufferList<net::const_buffer> buffers, boost::system::error_code& ec) {
  return layers_->secure ? layers_->secure->write_some(buffers, ec) : layers_->plain->write_some(buffers, ec);
}

void ServerStream::shutdown(boost::system::error_code& ec) {
  // Goes under the TLS layer, so no TLS closing message is sent and the peer sees the connection
  // cut.
  layers_->lowest().shutdown(tcp::socket::shutdown_both, ec);
}

void ServerStream::teardown(boost::beast::role_type role, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  if (layers_->secure) return teardown(role, *layers_->secure, ec);
  teardown(role, *layers_->plain, ec);
}

}  // namespace testkit::realtime_ws
