#pragma once
// A connection of the realtime WebSocket server, bare or under TLS, as one blocking stream type:
// the WebSocket over it is compiled once for both, and the TLS code stays in
// realtime_socket_stream.cpp. Boost.Asio only: include it from sources built without the
// precompiled header.
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <memory>

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace testkit::realtime_ws {

// A copy of the first buffers of a buffer sequence, for a read or write that is not a template.
// A socket takes no more than this many in one system call either; a read or a write that stops
// short is the caller's to go on with.
template <class Buffer>
class BufferList {
 public:
  static constexpr std::size_t kMax = 64;

  template <class Sequence>
  explicit BufferList(const Sequence& buffers) {
    auto it = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end && count_ < kMax; ++it) items_[count_++] = Buffer(*it);
  }
  const Buffer* begin() const { return items_.data(); }
  const Buffer* end() const { return items_.data() + count_; }

 private:
  std::array<Buffer, kMax> items_{};
  std::size_t count_ = 0;
};

class ServerStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  // Takes the accepted socket over, and with `tls` makes the server's TLS handshake on it
  // (throws when that fails).
  ServerStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls);
  ~ServerStream();
  ServerStream(const ServerStream&) = delete;
  ServerStream& operator=(const ServerStream&) = delete;

  executor_type get_executor() { return executor_; }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    return read(BufferList<boost::asio::mutable_buffer>(buffers), ec);
  }
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
    return write(BufferList<boost::asio::const_buffer>(buffers), ec);
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // Shuts the TCP connection down both ways at once, TLS or not.
  void shutdown(boost::system::error_code& ec);

  // The WebSocket's closing of the connection under it: the TLS shutdown, or for a bare
  // connection the TCP one.
  friend void teardown(boost::beast::role_type role, ServerStream& stream, boost::system::error_code& ec) {
    stream.teardown(role, ec);
  }

 private:
  std::size_t read(BufferList<boost::asio::mutable_buffer> buffers, boost::system::error_code& ec);
  std::size_t write(BufferList<boost::asio::const_buffer> buffers, boost::system::error_code& ec);
  void teardown(boost::beast::role_type role, boost::system::error_code& ec);

  struct Layers;
  std::unique_ptr<Layers> layers_;
  executor_type executor_;
};

}  // namespace testkit::realtime_ws
