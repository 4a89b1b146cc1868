#pragma once
// The TCP connection under the realtime WebSocket, bare (ws) or under TLS (wss), as one stream
// type. The WebSocket above it is then compiled once for both, and the TCP and TLS operations
// stay in byte_stream.cpp (opening, with the time limits and the certificate check) and
// byte_stream_io.cpp. Boost.Asio only: include it from sources built without the precompiled
// header.
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace minutes::realtime::transport {

// A copy of the first buffers of a buffer sequence, to hand a read or a write over to a function
// that is not a template. A socket takes no more than this many in one system call either; a
// read or a write that stops short is the caller's to go on with.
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

// Where to connect and what the server's certificate must show.
struct Peer {
  bool secure = false;
  std::string host;  // a DNS name or an IP address, without brackets
  std::string port;
  // PEM roots trusted besides the system's.
  std::string extra_root_pem;
  // Each of the TCP connect and the TLS handshake.
  std::chrono::steady_clock::duration limit{};
};

class ByteStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using OpenDone = std::function<void(std::optional<std::string>)>;
  using IoDone = std::move_only_function<void(boost::system::error_code, std::size_t)>;
  using TeardownDone = std::move_only_function<void(boost::system::error_code)>;

  explicit ByteStream(boost::asio::io_context& ioc);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Resolves the peer's host, connects and, for a secure peer, makes the TLS handshake with the
  // certificate checked against the host. `done` gets the error text, or nothing once the stream
  // can carry bytes; it is called once.
  void open(Peer peer, OpenDone done);

  executor_type get_executor() { return executor_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          read_some(BufferList<boost::asio::mutable_buffer>(b), IoDone(std::move(handler)));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          write_some(BufferList<boost::asio::const_buffer>(b), IoDone(std::move(handler)));
        },
        token, buffers);
  }

  // The WebSocket's closing of the connection under it: the TLS shutdown, or for a bare
  // connection the TCP one.
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, ByteStream& stream, Handler&& handler) {
    stream.teardown(role, TeardownDone(std::forward<Handler>(handler)));
  }
  // Closes the socket at once, as the WebSocket does on a time-out.
  friend void beast_close_socket(ByteStream& stream) { stream.close(); }

 private:
  struct Layers;

  void read_some(BufferList<boost::asio::mutable_buffer> buffers, IoDone done);
  void write_some(BufferList<boost::asio::const_buffer> buffers, IoDone done);
  void teardown(boost::beast::role_type role, TeardownDone done);
  void close();

  executor_type executor_;
  std::unique_ptr<Layers> layers_;
};

}  // namespace minutes::realtime::transport
