#pragma once
// The layers under a ByteStream, shared by its opening (byte_stream.cpp) and its reading and
// writing (byte_stream_io.cpp), which are compiled apart. Boost.Asio only: built without the
// precompiled header.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <optional>
#include <string>

#include "realtime/byte_stream.hpp"

namespace minutes::realtime::transport {

struct ByteStream::Layers {
  explicit Layers(boost::asio::io_context& context) : ioc(context), resolver(context) {}

  boost::beast::tcp_stream& tcp_layer() { return plain ? *plain : boost::beast::get_lowest_layer(*secure); }

  boost::asio::io_context& ioc;
  // The streams below go before the context they were made with.
  std::optional<boost::asio::ssl::context> tls;
  boost::asio::ip::tcp::resolver resolver;
  std::optional<boost::beast::tcp_stream> plain;
  std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> secure;
  Peer peer;
  OpenDone opened;

  // byte_stream.cpp
  void fail_open(std::string text);
  void connect(boost::asio::ip::tcp::resolver::results_type results);
  void finish_open();
};

}  // namespace minutes::realtime::transport
