// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>

#include "realtime_socket_session.hpp"

namespace testkit::realtime_ws {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

// Reads the client's HTTP request by hand, logs its target and lower-cased header names, and then
// either refuses it with a plain HTTP response or upgrades it to a WebSocket. Reading it first
// lets the plan and the token decide before any upgrade. A true result means that the socket is
// ready for converse; after false it has been shut down.
bool Session::open(const Hooks& hooks) {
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
  log([&](ConnectionLog& l) {
    l.target = target;
    l.headers = headers;
  });
  plan = hooks.next_plan ? hooks.next_plan() : ConnectionPlan{};
  // Asked even when the plan refuses the connection, so a valid token is spent in that case too.
  const bool accepted = hooks.accept_target && hooks.accept_target(target);
  if (plan.refuse_status || !accepted || !websocket::is_upgrade(req)) {
    // The plan's own status wins; otherwise a refused target gives 403, and an accepted one that
    // is no WebSocket upgrade gives 400.
    http::response<http::string_body> res{
        static_cast<http::status>(plan.refuse_status.value_or(accepted ? 400 : 403)), req.version()};
    res.body() = R"({"code":"FORBIDDEN","message":"realtime session refused"})";
    res.prepare_payload();
    http::write(ws.next_layer(), res);
    boost::system::error_code ec;
    ws.next_layer().shutdown(ec);
    if (ec) throw boost::system::system_error(ec);
    return false;
  }
  ws.read_message_max(8 * 1024 * 1024);
  ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) {
      log([&](ConnectionLog& l) { l.pongs.emplace_back(payload); });
    }
  });
  ws.accept(req);
  return true;
}

}  // namespace testkit::realtime_ws
