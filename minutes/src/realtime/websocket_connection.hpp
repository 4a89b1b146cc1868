#pragma once
// The state of a realtime WebSocket connection, shared by the sources that each hold a part of
// it: the public face (websocket_transport.cpp), opening (websocket_open.cpp), reading
// (websocket_read.cpp) and writing (websocket_write.cpp). Beast's WebSocket operations are heavy to compile; one source for all
// of them took over a minute. Boost.Asio only: built without the precompiled header.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <string>
#include <thread>

#include "realtime/byte_stream.hpp"
#include "realtime/websocket_transport.hpp"

namespace minutes::realtime::transport {

struct Connection::Impl {
  struct Queued {
    SocketSend kind;
    std::string payload;
    SendDone done;
  };

  // Destroyed last: the stream below goes first and leaves its operations to it.
  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{ioc.get_executor()};
  boost::beast::websocket::stream<ByteStream> ws{ioc};
  boost::beast::flat_buffer buffer;
  SocketOptions limits;
  OpenDone opened;
  FrameSink sink;
  bool open = false;
  bool reading = false;
  bool read_wanted = false;
  bool read_over = false;
  bool writing = false;
  std::deque<Queued> queue;
  std::thread thread;

  void fail_open(std::string text) {
    if (auto done = std::exchange(opened, nullptr)) done(std::move(text));
  }

  // The socket's limits and callbacks, set before anything runs.
  void configure();
  // websocket_open.cpp: the URL, the connection under the socket and the opening handshake.
  void start(std::string url);
  // websocket_read.cpp: reads the next message, unless one is being read or the reading is over.
  void read();
  // websocket_write.cpp: writes the first queued frame, unless one is being written.
  void write_next();
};

}  // namespace minutes::realtime::transport
