// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include <boost/beast/websocket/teardown.hpp>
#include <utility>

#include "realtime/byte_stream_layers.hpp"

namespace minutes::realtime::transport {

namespace net = boost::asio;
namespace beast = boost::beast;

// Uses the TLS stream if there is one and the plain stream otherwise. `plain` is dereferenced
// unchecked, so one of the two must be in place before the first read.
void ByteStream::read_some(BufferList<net::mutable_buffer> buffers, IoDone done) {
  if (layers_->secure) return layers_->secure->async_read_some(buffers, std::move(done));
  layers_->plain->async_read_some(buffers, std::move(done));
}

void ByteStream::write_some(BufferList<net::const_buffer> buffers, IoDone done) {
  if (layers_->secure) return layers_->secure->async_write_some(buffers, std::move(done));
  layers_->plain->async_write_some(buffers, std::move(done));
}

void ByteStream::teardown(beast::role_type role, TeardownDone done) {
  using beast::websocket::async_teardown;
  if (layers_->secure) return async_teardown(role, *layers_->secure, std::move(done));
  async_teardown(role, *layers_->plain, std::move(done));
}

void ByteStream::close() {
  // tcp_layer() dereferences `secure` when `plain` is empty, so with neither stream present the
  // close does nothing. Under TLS it closes the socket beneath, without the TLS shutdown that
  // teardown performs.
  if (layers_->plain || layers_->secure) beast::close_socket(layers_->tcp_layer());
}

}  // namespace minutes::realtime::transport
