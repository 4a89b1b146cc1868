// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstdint>
#include <thread>

#include "base/json/value.hpp"
#include "realtime_socket_session.hpp"

namespace testkit::realtime_ws {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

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

// {"reason":...,"type":"recover_upstream"}, the client's request that the upstream recogniser be
// connected again.
bool is_recovery_request(const std::string& text) {
  auto parsed = base::json::parse(text);
  if (!parsed) return false;
  const auto* type = parsed->find("type");
  const auto* reason = parsed->find("reason");
  return type && type->as_string() && type->as_string()->str() == "recover_upstream" && reason &&
         reason->as_string();
}

}  // namespace

void Session::send_text(const std::string& text) {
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
}

void Session::converse() {
  if (plan.send_ready) send_text(R"({"type":"ready"})");
  for (const auto& text : plan.after_ready) send_text(text);
  if (plan.oversized_frame > 0) {
    // Only once the client's first message (its heartbeat, sent as it connects) has come: a frame
    // the client refuses ends the connection, and a send still under way would end with it.
    beast::flat_buffer first;
    boost::system::error_code ec;
    ws.read(first, ec);
    if (ec) {
      log([&](ConnectionLog& l) { l.closed_by_client = ec == websocket::error::closed; });
      return;
    }
    if (ws.got_text()) {
      log([&](ConnectionLog& l) { l.texts.push_back(beast::buffers_to_string(first.data())); });
    }
    send_text(std::string(plan.oversized_frame, 'x'));
  }

  std::uint64_t audio = 0;
  std::uint64_t next_segment = plan.segment_every;
  std::uint64_t segments = 0;
  bool stopped = false;
  // A recovery answered with "upstream_reconnecting" whose "upstream_reconnected" waits for the
  // upstream to be up again.
  bool reconnecting = false;
  // What the upstream, once up, gives: the end of a reconnect still waiting, then the segments of
  // every audio byte taken so far, those taken while it stalled included.
  auto upstream_answers = [&] {
    if (upstream_stalled_.load()) return;
    if (reconnecting) {
      reconnecting = false;
      send_text(R"({"type":"upstream_reconnected"})");
    }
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
  };
  for (;;) {
    beast::flat_buffer message;
    boost::system::error_code ec;
    ws.read(message, ec);
    if (ec) {
      log([&](ConnectionLog& l) { l.closed_by_client = ec == websocket::error::closed; });
      return;
    }
    std::string data = beast::buffers_to_string(message.data());
    if (!ws.got_text()) {
      audio += data.size();
      log([&](ConnectionLog& l) {
        l.audio_bytes += data.size();
        l.audio_frames += 1;
        l.max_audio_frame = std::max(l.max_audio_frame, data.size());
        if (stopped) l.audio_after_stop = true;
      });
      upstream_answers();
      if (plan.drop_after_audio && audio >= *plan.drop_after_audio) {
        ws.next_layer().shutdown(ec);
        return;
      }
      if (plan.close_after_audio && audio >= *plan.close_after_audio) {
        ws.close(websocket::close_reason(websocket::close_code::internal_error, plan.close_reason), ec);
        return;
      }
      continue;
    }
    log([&](ConnectionLog& l) { l.texts.push_back(data); });
    upstream_answers();
    if (data == R"({"type":"ping"})") {
      send_text(R"({"type":"pong"})");
    } else if (data == R"({"type":"stop"})" && !stopped) {
      stopped = true;
      log([](ConnectionLog& l) { l.stop_received = true; });
      if (!plan.ping_on_stop.empty()) ws.ping(websocket::ping_data(plan.ping_on_stop.c_str()));
      for (const auto& text : plan.final_segments) send_text(text);
      if (plan.complete_on_stop) send_text(R"({"type":"completed"})");
    } else if (is_recovery_request(data) && !stopped) {
      // The upstream recogniser is connected again; while it stalls, that waits for it.
      send_text(R"({"type":"upstream_reconnecting"})");
      reconnecting = true;
      upstream_answers();
    }
  }
}

}  // namespace testkit::realtime_ws
