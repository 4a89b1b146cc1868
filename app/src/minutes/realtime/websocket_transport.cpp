// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include "minutes/realtime/websocket_transport.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace app::minutes::realtime::transport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

struct Target {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;
  // The authority as written, with brackets and port if it has them, for the Host header of the
  // opening handshake.
  std::string host_header;
  std::string path;  // path and query, at least "/"
};

// "ws://" or "wss://", an authority without user information, then the rest as the request
// target (a fragment is not sent).
std::optional<Target> parse_target(std::string_view url) {
  Target t;
  if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else if (url.starts_with("wss://")) {
    t.secure = true;
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  const std::size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : url.substr(end);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The length check comes first and keeps std::stoul in range; 99999 passes it and is refused by
  // value. A missing port, or a colon with nothing after it, gets the scheme's default below.
  if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return std::nullopt;
  t.host = std::string(host);
  t.port = port.empty() ? (t.secure ? "443" : "80") : std::string(port);
  t.host_header = std::string(authority);
  // A query directly after the host still needs a slash: ?x=1 becomes /?x=1.
  t.path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  return t;
}

// One outgoing frame. It stays in the queue until its write has ended, because a text or binary
// write refers to the payload without copying it.
struct Queued {
  SocketSend kind;
  std::string payload;
  SendDone done;
};

}  // namespace

// State of one connection. Once the thread runs, the handlers in ioc.run() are what touches it, so
// it needs no lock; Connection posts its requests there. Opening goes through start(), connect(),
// the TLS handshake if secure, and websocket_handshake(). After that at most one read and one
// write are in progress side by side.
struct Connection::Impl {
  using Plain = websocket::stream<beast::tcp_stream>;
  using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  // Destroyed last: the streams below go first and leave their operations to it.
  net::io_context ioc;
  // Keeps run() from returning while no operation is pending, such as between a finished read and
  // the next read_next().
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  net::ssl::context tls{net::ssl::context::tls_client};
  tcp::resolver resolver{ioc};
  // start() fills one of these two by the URL's scheme; tcp_layer() must not be called before
  // that.
  std::optional<Plain> plain;
  std::optional<Secure> secure;
  beast::flat_buffer buffer;
  SocketOptions limits;
  Target target;
  // Emptied when it is called, so the outcome of opening is reported no more than once.
  OpenDone opened;
  FrameSink sink;
  // Set once the opening handshake succeeds; until then reads and queued sends wait.
  bool open = false;
  bool reading = false;
  // Remembers a read_next() that arrives during a read. Several of them count as one, and one made
  // before the socket is open is met by the first read.
  bool read_wanted = false;
  // Set by the first failed read; no further read is started after it.
  bool read_over = false;
  bool writing = false;
  std::deque<Queued> queue;
  std::thread thread;

  template <class F>
  void with_stream(F&& f) {
    if (plain) f(*plain);
    if (secure) f(*secure);
  }
  beast::tcp_stream& tcp_layer() {
    return plain ? beast::get_lowest_layer(*plain) : beast::get_lowest_layer(*secure);
  }

  void fail_open(std::string text) {
    if (auto done = std::exchange(opened, nullptr)) done(std::move(text));
  }

  void start(std::string url) {
    auto parsed = parse_target(url);
    if (!parsed) return fail_open("invalid realtime WebSocket URL");
    target = std::move(*parsed);
    if (target.secure) {
      tls.set_default_verify_paths();
      if (!limits.extra_root_pem.empty()) {
        boost::system::error_code ec;
        tls.add_certificate_authority(net::buffer(limits.extra_root_pem), ec);
      }
      // Must come before the stream is made, since a new SSL object takes its verify mode from the
      // context at creation.
      tls.set_verify_mode(net::ssl::verify_peer);
      secure.emplace(ioc, tls);
    } else {
      plain.emplace(ioc);
    }
    resolver.async_resolve(target.host, target.port,
                           [this](boost::system::error_code ec, tcp::resolver::results_type results) {
                             if (ec) return fail_open(ec.message());
                             if (results.empty()) return fail_open("host name has no address");
                             connect(std::move(results));
                           });
  }

  void connect(tcp::resolver::results_type results) {
    tcp_layer().expires_after(limits.handshake_limit);
    tcp_layer().async_connect(results, [this](boost::system::error_code ec, const tcp::endpoint&) {
      if (ec) return fail_open(ec.message());
      if (!secure) return websocket_handshake();
      auto& ssl = secure->next_layer();
      // The certificate must name the URL's host: its DNS name, or its address for an IP literal
      // (which is not sent as the server name).
      boost::system::error_code parse_error;
      // Used as a test: a failed parse means the host is a DNS name, which decides both the
      // certificate check and whether a server name is sent.
      net::ip::make_address(target.host, parse_error);
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl.native_handle());
      // Refuses wildcards that cover only part of a label, such as w*; a label that is just * may
      // still match. It has to be set before the handshake, which does the checking.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      const bool named = parse_error ? X509_VERIFY_PARAM_set1_host(param, target.host.c_str(), 0) == 1
                                     : X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str()) == 1;
      if (!named || (parse_error && !SSL_set_tlsext_host_name(ssl.native_handle(), target.host.c_str()))) {
        return fail_open("TLS server name refused");
      }
      // Armed afresh, so TLS gets the full limit however long the connect took.
      tcp_layer().expires_after(limits.handshake_limit);
      ssl.async_handshake(net::ssl::stream_base::client, [this](boost::system::error_code e) {
        if (e) return fail_open(e.message());
        websocket_handshake();
      });
    });
  }

  void websocket_handshake() {
    // The WebSocket stream has its own timeouts; a deadline left over from connecting would cut
    // off the open connection.
    tcp_layer().expires_never();
    with_stream([this](auto& ws) {
      websocket::stream_base::timeout timeouts{};
      timeouts.handshake_timeout = limits.handshake_limit;
      // An open connection may stay silent for any length of time, and no pings are sent to test
      // it.
      timeouts.idle_timeout = websocket::stream_base::none();
      timeouts.keep_alive_pings = false;
      ws.set_option(timeouts);
      // Only the headers of the opening handshake itself.
      ws.set_option(websocket::stream_base::decorator(
          [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
      ws.read_message_max(limits.max_message);
      // Each message goes out as a single frame, however long it is.
      ws.auto_fragment(false);
      // Beast calls this from within a read, so pings and pongs surface only while one is in
      // progress.
      ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        // The read that ends with the close reports it; passing it on here would announce it
        // twice.
        if (kind == websocket::frame_type::close) return;
        sink(SocketEvent{kind == websocket::frame_type::ping ? SocketEvent::Kind::Ping : SocketEvent::Kind::Pong,
                   std::string(payload)});
      });
      ws.async_handshake(target.host_header, target.path, [this](boost::system::error_code ec) {
        if (ec) return fail_open(ec.message());
        // Success is reported before the first read starts, so the sink gets no frame ahead of it.
        // That read needs no read_next(), and write_next() begins on whatever was queued during
        // opening.
        open = true;
        if (auto done = std::exchange(opened, nullptr)) done(std::nullopt);
        read();
        write_next();
      });
    });
  }

  void read() {
    if (!open || reading || read_over) return;
    reading = true;
    read_wanted = false;
    with_stream([this](auto& ws) {
      ws.async_read(buffer, [this, &ws](boost::system::error_code ec, std::size_t) {
        reading = false;
        if (ec) {
          read_over = true;
          // A failed read yields one last event: Close after a WebSocket close, End when the
          // stream stops without one, Error for the rest, such as a message above max_message.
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
        // async_read appends to the buffer, so the old message must be gone before the next read
        // or it would be delivered again in front of the new one.
        buffer.consume(buffer.size());
        sink(std::move(frame));
        if (read_wanted) read();
      });
    });
  }

  // Sends the front of the queue, one entry at a time, because Beast allows a single write in
  // progress. Each completion removes its entry, calls its callback and starts the next one, after
  // an error too.
  void write_next() {
    if (!open || writing || queue.empty()) return;
    writing = true;
    auto finish = [this](boost::system::error_code ec, std::size_t = 0) {
      writing = false;
      Queued done = std::move(queue.front());
      queue.pop_front();
      if (done.done) done.done(ec ? std::optional<std::string>(ec.message()) : std::nullopt);
      write_next();
    };
    with_stream([&](auto& ws) {
      Queued& q = queue.front();
      switch (q.kind) {
        case SocketSend::Text:
        case SocketSend::Binary:
          // Sets the type of the message about to be written, so it must come before async_write.
          ws.text(q.kind == SocketSend::Text);
          ws.async_write(net::buffer(q.payload), finish);
          break;
        case SocketSend::Pong: {
          // A control frame carries at most 125 bytes, and ping_data has no room for more.
          if (q.payload.size() > 125) q.payload.resize(125);
          websocket::ping_data data(q.payload.c_str());
          ws.async_pong(data, [finish](boost::system::error_code ec) { finish(ec); });
          break;
        }
        case SocketSend::Close:
          ws.async_close(websocket::close_reason{},
                         [finish](boost::system::error_code ec) { finish(ec); });
          break;
      }
    });
  }
};

// The callbacks are stored before the thread starts, so they need no lock. The start is posted, so
// even an invalid URL is reported on the connection's thread and not from inside the constructor.
Connection::Connection(std::string url, SocketOptions limits, OpenDone opened, FrameSink sink)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = std::move(limits);
  impl_->opened = std::move(opened);
  impl_->sink = std::move(sink);
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl, url = std::move(url)]() mutable { impl->start(std::move(url)); });
  impl->thread = std::thread([impl] { impl->ioc.run(); });
}

// stop() lets run() return without working through what is left. The join must come before impl_
// is freed, as the handlers hold plain pointers to it. A thread cannot join itself, so the
// connection must not be destroyed from one of its own callbacks.
Connection::~Connection() {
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

// Posting lets other threads call this and keeps one caller's sends in order. Frames sent before
// the socket is open wait in the queue.
void Connection::send(SocketSend kind, std::string payload, SendDone done) {
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl, kind, payload = std::move(payload), done = std::move(done)]() mutable {
    if (impl->read_over && !impl->open) {
      if (done) done("socket is not open");
      return;
    }
    impl->queue.push_back(Queued{kind, std::move(payload), std::move(done)});
    impl->write_next();
  });
}

}  // namespace app::minutes::realtime::transport
