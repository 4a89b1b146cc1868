// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include "realtime_socket_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <mutex>
#include <optional>
#include <thread>

namespace testkit::realtime_ws {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// An unmasked server frame written by hand, so that it can go out a few bytes at a time.
std::string text_frame(const std::string& payload) {
  std::string out;
  out += static_cast<char>(0x81);
  const std::size_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n <= 0xffff) {
    out += static_cast<char>(126);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  }
  return out + payload;
}

}  // namespace

struct Server::Impl {
  Hooks hooks;
  net::io_context ioc;
  std::optional<net::ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::vector<ConnectionLog> logs;
  std::vector<int> open_fds;
  std::vector<std::thread> threads;
  std::thread accept_thread;

  template <class F>
  void log(std::size_t index, F&& f) {
    std::lock_guard lock(mu);
    f(logs[index]);
  }

  void accept_loop() {
    while (!stopping) {
      boost::system::error_code ec;
      tcp::socket socket(ioc);
      acceptor.accept(socket, ec);
      if (ec || stopping) return;
      std::size_t index = 0;
      {
        std::lock_guard lock(mu);
        index = logs.size();
        logs.emplace_back();
        open_fds.push_back(socket.native_handle());
        threads.emplace_back([this, index, s = std::move(socket)]() mutable { serve(index, std::move(s)); });
      }
    }
  }

  void serve(std::size_t index, tcp::socket socket) {
    const int fd = socket.native_handle();
    try {
      serve_connection(index, std::move(socket));
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mu);
    logs[index].ended = true;
    std::erase(open_fds, fd);
  }

  void serve_connection(std::size_t index, tcp::socket socket) {
    if (!tls) {
      websocket::stream<tcp::socket> ws(std::move(socket));
      return serve_socket(index, ws);
    }
    websocket::stream<net::ssl::stream<tcp::socket>> ws(std::move(socket), *tls);
    ws.next_layer().handshake(net::ssl::stream_base::server);
    serve_socket(index, ws);
  }

  template <class Ws>
  void serve_socket(std::size_t index, Ws& ws) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(ws.next_layer(), buffer, req);
    const std::string target(req.target());
    std::vector<std::string> headers;
    for (const auto& field : req) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      headers.push_back(name);
    }
    log(index, [&](ConnectionLog& l) {
      l.target = target;
      l.headers = headers;
    });
    const ConnectionPlan plan = hooks.next_plan ? hooks.next_plan() : ConnectionPlan{};
    const bool accepted = hooks.accept_target && hooks.accept_target(target);
    if (plan.refuse_status || !accepted || !websocket::is_upgrade(req)) {
      http::response<http::string_body> res{
          static_cast<http::status>(plan.refuse_status.value_or(accepted ? 400 : 403)), req.version()};
      res.body() = R"({"code":"FORBIDDEN","message":"realtime session refused"})";
      res.prepare_payload();
      http::write(ws.next_layer(), res);
      beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both);
      return;
    }
    ws.read_message_max(8 * 1024 * 1024);
    ws.control_callback([this, index](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) {
        log(index, [&](ConnectionLog& l) { l.pongs.emplace_back(payload); });
      }
    });
    ws.accept(req);

    auto send_text = [&](const std::string& text) {
      if (plan.slow_frames.count() > 0) {
        const std::string frame = text_frame(text);
        for (std::size_t at = 0; at < frame.size(); at += 3) {
          net::write(ws.next_layer(), net::buffer(frame.data() + at, std::min<std::size_t>(3, frame.size() - at)));
          std::this_thread::sleep_for(plan.slow_frames);
        }
        return;
      }
      ws.text(true);
      ws.write(net::buffer(text));
    };
    if (plan.send_ready) send_text(R"({"type":"ready"})");
    for (const auto& text : plan.after_ready) send_text(text);
    if (plan.oversized_frame > 0) send_text(std::string(plan.oversized_frame, 'x'));

    std::uint64_t audio = 0;
    std::uint64_t next_segment = plan.segment_every;
    std::uint64_t segments = 0;
    bool stopped = false;
    for (;;) {
      beast::flat_buffer message;
      boost::system::error_code ec;
      ws.read(message, ec);
      if (ec) {
        log(index, [&](ConnectionLog& l) { l.closed_by_client = ec == websocket::error::closed; });
        return;
      }
      std::string data = beast::buffers_to_string(message.data());
      if (!ws.got_text()) {
        audio += data.size();
        log(index, [&](ConnectionLog& l) {
          l.audio_bytes += data.size();
          l.audio_frames += 1;
          l.max_audio_frame = std::max(l.max_audio_frame, data.size());
          if (stopped) l.audio_after_stop = true;
        });
        while (plan.segment_every > 0 && audio >= next_segment) {
          ++segments;
          std::string extra;
          if (plan.segment_times) {
            extra += R"(,"startMs":)" + std::to_string((next_segment - plan.segment_every) / 32) +
                     R"(,"endMs":)" + std::to_string(next_segment / 32);
          }
          if (!plan.segment_members.empty()) extra += "," + plan.segment_members;
          next_segment += plan.segment_every;
          send_text(R"({"text":"segment )" + std::to_string(segments) + R"(","final":true,"sequence":)" +
                    std::to_string(segments) + extra + "}");
        }
        if (plan.drop_after_audio && audio >= *plan.drop_after_audio) {
          beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ec);
          return;
        }
        if (plan.close_after_audio && audio >= *plan.close_after_audio) {
          ws.close(websocket::close_reason(websocket::close_code::internal_error, plan.close_reason), ec);
          return;
        }
        continue;
      }
      log(index, [&](ConnectionLog& l) { l.texts.push_back(data); });
      if (data == R"({"type":"ping"})") {
        send_text(R"({"type":"pong"})");
      } else if (data == R"({"type":"stop"})" && !stopped) {
        stopped = true;
        log(index, [](ConnectionLog& l) { l.stop_received = true; });
        if (!plan.ping_on_stop.empty()) ws.ping(websocket::ping_data(plan.ping_on_stop.c_str()));
        for (const auto& text : plan.final_segments) send_text(text);
        if (plan.complete_on_stop) send_text(R"({"type":"completed"})");
      }
    }
  }
};

Server::Server(Hooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
  if (!impl_->hooks.tls_cert_file.empty()) {
    impl_->tls.emplace(net::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(impl_->hooks.tls_cert_file);
    impl_->tls->use_private_key_file(impl_->hooks.tls_key_file, net::ssl::context::pem);
  }
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

Server::~Server() {
  const std::uint16_t port = this->port();
  impl_->stopping = true;
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  impl_->accept_thread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    // A listed descriptor may have been closed by its connection meanwhile and reused: only
    // sockets on the server's own port are shut down.
    for (int fd : impl_->open_fds) {
      sockaddr_storage local{};
      socklen_t length = sizeof(local);
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
      if (local.ss_family != AF_INET) continue;
      if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
      ::shutdown(fd, SHUT_RDWR);
    }
    threads = std::move(impl_->threads);
  }
  for (auto& t : threads) t.join();
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<ConnectionLog> Server::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->logs;
}

}  // namespace testkit::realtime_ws
