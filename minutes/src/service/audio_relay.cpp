/*
 * Serves recordings to a local HTTP client by fetching them from the Minutes service in bounded
 * byte ranges and joining these into one answer. listen() binds a loopback port once and starts
 * accept_loop, which takes a Place for an accepted socket and hands both to a detached
 * serve_connection task. That task reads one request head, checks method, Host and path, gets a
 * context and lets answer_audio stream the body, then closes the socket. State is shared by the
 * relay, the accept loop and the connection tasks; its port must be set before connections are
 * accepted, since the Host check compares with it.
 */
#include "minutes/service/audio_relay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"

namespace minutes {

using tcp = asio::ip::tcp;

// Held by shared_ptr in the relay, the accept loop and, through Place, the connection tasks, so it
// lives until the last of them ends, even if the relay object goes first.
struct MinutesAudioRelay::State {
  ContextSource context;
  AudioRelayOptions options;
  // Zero means not listening yet; listen() sets it before the accept loop starts and answers later
  // calls from it.
  std::uint16_t port = 0;
  std::atomic<std::size_t> open{0};
};

namespace {

constexpr std::string_view kPrefix = "/minutes-audio/";

// The byte range a request asks for: "first-[last]" or the last `suffix` bytes.
struct AskedRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
  // When set, `first` and `last` are not looked at: the start can only be worked out once the
  // recording's size is known.
  std::optional<std::uint64_t> suffix;
};

// Accepts digits only, to the last character, so "12x" and "-5" give nothing. Nineteen digits
// reach at most 9999999999999999999, which is below the 64-bit maximum, so no accepted number
// overflows.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// A single "bytes=" range the relay can serve; anything else is served whole, as a server may.
std::optional<AskedRange> asked_range(std::optional<std::string_view> header) {
  auto bounded = bounded_minutes_audio_range(header);
  if (!bounded) return std::nullopt;
  std::string_view spec = std::string_view(*bounded).substr(6);
  const std::size_t dash = spec.find('-');
  AskedRange out;
  if (dash == 0) {
    out.suffix = decimal(spec.substr(1));
    if (!out.suffix || *out.suffix == 0) return std::nullopt;
    return out;
  }
  auto first = decimal(spec.substr(0, dash));
  if (!first) return std::nullopt;
  out.first = *first;
  // In "100-" the dash is the last character and `last` stays empty; "100-200" sets it to 200;
  // "200-100" runs backwards and yields nothing, so the recording is served whole.
  if (dash + 1 < spec.size()) {
    out.last = decimal(spec.substr(dash + 1));
    if (!out.last || *out.last < out.first) return std::nullopt;
  }
  return out;
}

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

// "bytes first-last/total" with a known total.
std::optional<ContentRange> content_range(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view value = base::text::trim(*header);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = decimal(value.substr(0, dash));
  auto last = decimal(value.substr(dash + 1, slash - dash - 1));
  auto total = decimal(value.substr(slash + 1));
  if (!first || !last || !total || *last < *first || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

struct Head {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  // Returns a view into the stored value, valid only while this Head lives unchanged. Names match
  // without regard to letter case, as HTTP asks, and the first of several equal names wins.
  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (std::ranges::equal(k, name, [](char a, char b) { return (a | 0x20) == (b | 0x20); })) return v;
    }
    return std::nullopt;
  }
};

std::optional<Head> parse_head(std::string_view text) {
  Head head;
  std::size_t line_end = text.find("\r\n");
  std::string_view line = text.substr(0, line_end);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.rfind(' ');
  // The target is what lies between the first and the last space. A line with one space, such as
  // "GET /x", has sp1 == sp2 and is refused, as is a version other than HTTP/1.x.
  if (sp1 == std::string_view::npos || sp2 == sp1 || !line.substr(sp2 + 1).starts_with("HTTP/1.")) {
    return std::nullopt;
  }
  head.method = std::string(line.substr(0, sp1));
  head.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  text.remove_prefix(std::min(text.size(), line_end + 2));
  while (!text.empty()) {
    line_end = text.find("\r\n");
    line = text.substr(0, line_end);
    text.remove_prefix(std::min(text.size(), line_end == std::string_view::npos ? text.size() : line_end + 2));
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(base::text::trim(line.substr(colon + 1))));
  }
  return head;
}

std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Bad Gateway";
  }
}

// Ends with the blank line, so body bytes may follow directly. "Connection: close" fits
// serve_connection, which answers one request per socket, and lets the closing mark the end of a
// body of unknown length. Content-Length is left to the caller.
std::string answer_head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason_of(status));
  for (const auto& [k, v] : headers) out += fmt::format("{}: {}\r\n", k, v);
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  return out;
}

// One connection's socket, whose writes report failure instead of throwing.
class Connection {
 public:
  explicit Connection(tcp::socket socket) : socket_(std::move(socket)) {}

  // `bytes` must stay alive until the write is done.
  base::Task<bool> write_piece(std::string_view bytes) {
    asio::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

  // Takes the bytes by value so that they live in this coroutine's frame until write_piece is done
  // with its view of them.
  base::Task<bool> write(std::string bytes) {
    auto writing = write_piece(bytes);
    co_return co_await std::move(writing);
  }

  // A whole answer whose body is known.
  base::Task<bool> answer(int status, std::vector<std::pair<std::string, std::string>> headers,
                          std::string_view body, bool with_body) {
    // Set from the body even when that is not sent, so a HEAD request learns the size a GET would
    // bring.
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    std::string text = answer_head(status, headers);
    if (with_body) text += body;
    auto writing = write(std::move(text));
    co_return co_await std::move(writing);
  }

  // An answer with nothing to say but its status.
  base::Task<bool> refuse(int status, bool with_body) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (status == 405) headers.emplace_back("Allow", "GET, HEAD");
    auto answering = answer(status, std::move(headers), std::string_view(), with_body);
    co_return co_await std::move(answering);
  }

  // The error by value: the answer is written after the caller's statement has ended.
  base::Task<bool> answer_error(MinutesCommandError error, bool with_body) {
    MinutesAudioAnswer answer = minutes_audio_error_response(error);
    auto answering = this->answer(answer.status, std::move(answer.headers), answer.body, with_body);
    co_return co_await std::move(answering);
  }

  // The request head, at most `limit` bytes; nothing when it is longer, cut short or malformed.
  base::Task<std::expected<Head, int>> read_head(std::size_t limit) {
    // The buffer's cap is what enforces `limit`: when it is full and holds no blank line, the read
    // ends with not_found, which becomes 431.
    asio::streambuf buffer(limit);
    asio::error_code ec;
    const std::size_t size = co_await asio::async_read_until(socket_, buffer, "\r\n\r\n",
                                                             asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::not_found) co_return std::unexpected(431);
    // Zero stands for a connection that failed or ended early; serve_connection then sends no
    // answer.
    if (ec) co_return std::unexpected(0);
    std::string text(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + size);
    auto head = parse_head(text);
    if (!head) co_return std::unexpected(400);
    co_return std::move(*head);
  }

  // The answer is sent first, and what the client sent that was not read is taken in (a socket
  // closed on unread bytes would reset the connection before the client read the answer).
  void close() {
    asio::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 4096> sink{};
    // Reads only what has already arrived, so it does not wait for the client, and stops after 64
    // KiB (16 full sinks), so a client that keeps sending cannot hold up the close.
    for (std::size_t drained = 0; !ec && drained < 64 * 1024 && socket_.available(ec) > 0 && !ec;) {
      drained += socket_.read_some(asio::buffer(sink), ec);
    }
    socket_.close(ec);
  }

 private:
  tcp::socket socket_;
};

// Copies just the headers that describe the recording itself. Length and range are added by
// answer_audio, because the client's answer may span several upstream ranges.
std::vector<std::pair<std::string, std::string>> audio_headers(const base::http::Headers& upstream) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view name : {"content-type", "etag", "last-modified"}) {
    if (auto value = upstream.get(name)) out.emplace_back(std::string(name), std::string(*value));
  }
  return out;
}

// Where reads of the service's answers wait: a read that gets nothing for `stall` fails.
struct Upstream {
  base::Clock& clock;
  base::Clock::Duration stall;
};

// Writes the rest of `stream`'s body, at most `limit` bytes of it when given; false once the
// client is gone or the service's answer broke off or stalled.
base::Task<bool> pass_body(Connection& connection, AudioStream& stream, const Upstream& upstream,
                           std::optional<std::uint64_t> limit, std::uint64_t& written) {
  for (;;) {
    auto next = base::timeout(upstream.clock, upstream.stall, stream.response.next_chunk());
    auto timed = co_await std::move(next);
    // Three layers are unpacked: no `timed` is a stall, no `chunk` a failed read, and an empty
    // optional inside it the regular end of the body. That end returns true even when `limit` was
    // not reached, so the caller must compare the count.
    if (!timed) co_return false;
    auto& chunk = *timed;
    if (!chunk) co_return false;
    if (!*chunk) co_return true;
    std::string_view piece = **chunk;
    // With a limit of 10 and chunks of 6 and 8 bytes, 6 and then 4 are passed on. `written` must
    // not start above the limit, or the subtraction would wrap.
    if (limit) piece = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), *limit - written)));
    if (!piece.empty()) {
      auto writing = connection.write_piece(piece);
      if (!co_await std::move(writing)) co_return false;
      written += piece.size();
    }
    if (limit && written >= *limit) co_return true;
  }
}

std::string bytes_range(std::uint64_t first, std::uint64_t last) { return fmt::format("bytes={}-{}", first, last); }

// Expects a GET or HEAD whose target starts with kPrefix, both checked by serve_connection. A
// failure can be answered with a status only until the answer head is written; after that the one
// signal left is to stop, which leaves the client with fewer bytes than Content-Length.
base::Task<void> answer_audio(Connection& connection, MinutesAudioPlaybackContext context,
                              const AudioRelayOptions& options, const Head& head) {
  const bool with_body = head.method == "GET";
  // Keeps the prefix's closing slash: "/minutes-audio/m1?token=t" becomes "/m1?token=t".
  std::string address = head.target.substr(kPrefix.size() - 1);
  auto opening = open_minutes_audio(context, address);
  auto source = co_await std::move(opening);
  if (!source) {
    auto answering = connection.answer_error(source.error(), with_body);
    co_await std::move(answering);
    co_return;
  }
  const Upstream upstream{*context.service.sessions.clock, options.upstream_stall};
  // At least 1, since with 0 the `window - 1` below would wrap around.
  const std::uint64_t window = std::max<std::uint64_t>(options.upstream_range, 1);
  const std::optional<AskedRange> asked = asked_range(head.header("range"));
  // The first range asked of the service: it tells the recording's size. A long suffix is found
  // from the size first.
  std::string first_ask;
  // With a window of 1000, no range asks for 0-999, "-500" asks for that same suffix, "-5000" asks
  // for byte 0 alone to learn the size, and "200-" asks for 200-1199.
  if (!asked) first_ask = bytes_range(0, window - 1);
  else if (asked->suffix && *asked->suffix <= window) first_ask = fmt::format("bytes=-{}", *asked->suffix);
  else if (asked->suffix) first_ask = bytes_range(0, 0);
  else first_ask = bytes_range(asked->first, std::min(asked->last.value_or(UINT64_MAX), asked->first + window - 1));

  auto requesting = request_minutes_audio(context, *source, first_ask);
  auto sent = co_await std::move(requesting);
  if (!sent) {
    auto answering = connection.answer_error(sent.error(), with_body);
    co_await std::move(answering);
    co_return;
  }
  AudioStream stream = std::move(*sent);
  const int status = stream.response.status();
  const base::http::Headers& upstream_headers = stream.response.headers();
  if (!minutes_audio_accepted(status)) {
    auto refusing = base::timeout(upstream.clock, upstream.stall, minutes_audio_refusal(stream));
    auto refusal = co_await std::move(refusing);
    auto answering = connection.answer_error(
        refusal
            ? *refusal
            : MinutesCommandError::network("read Minutes audio refusal", "deadline has elapsed"),
        with_body);
    co_await std::move(answering);
    co_return;
  }
  std::vector<std::pair<std::string, std::string>> headers = audio_headers(upstream_headers);
  if (status == 416) {
    if (auto size = upstream_headers.get("content-range"))
      headers.emplace_back("Content-Range", std::string(*size));
    auto answering = connection.answer(416, std::move(headers), std::string_view(), with_body);
    co_await std::move(answering);
    co_return;
  }
  std::uint64_t written = 0;
  if (status != 206) {
    // The service answers the whole recording whatever is asked: it goes through as it comes.
    if (auto length = upstream_headers.get("content-length"))
      headers.emplace_back("Content-Length", std::string(*length));
    // When the service gave no Content-Length none is sent, and closing the connection marks the
    // end of the body.
    auto writing = connection.write(answer_head(status, headers));
    if (!co_await std::move(writing) || !with_body) co_return;
    auto passing = pass_body(connection, stream, upstream, std::nullopt, written);
    co_await std::move(passing);
    co_return;
  }
  auto got = content_range(upstream_headers.get("content-range"));
  if (!got) {
    auto answering = connection.answer_error(
        MinutesCommandError::network("read Minutes audio range", "invalid Content-Range"), with_body);
    co_await std::move(answering);
    co_return;
  }
  const std::uint64_t total = got->total;
  std::uint64_t first = 0;
  std::uint64_t last = total - 1;
  if (asked && asked->suffix) {
    // Of 10000 bytes, "-500" gives 9500-9999, and "-20000", longer than the recording, gives all
    // of it.
    first = *asked->suffix >= total ? 0 : total - *asked->suffix;
  } else if (asked) {
    first = asked->first;
    // An end past the recording is cut to its last byte: "9000-20000" of 10000 bytes becomes
    // 9000-9999.
    last = std::min(last, asked->last.value_or(last));
  }
  headers.emplace_back("Accept-Ranges", "bytes");
  // Counts the client's whole span; the service's own Content-Length covers just the window that
  // was asked for.
  headers.emplace_back("Content-Length", std::to_string(last - first + 1));
  if (asked) headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, total));
  // The service's 206 comes from the window asked of it, so a client that sent no range still gets
  // a plain 200.
  auto writing = connection.write(answer_head(asked ? 206 : 200, headers));
  if (!co_await std::move(writing) || !with_body) co_return;

  const std::uint64_t length = last - first + 1;
  // The position in the recording of the next byte to send. At the top of the loop at == first +
  // written holds.
  std::uint64_t at = first;
  // The probe's byte is not the client's.
  bool current = got->first == first;
  for (;;) {
    if (current) {
      std::uint64_t part = 0;
      // Stops at the client's last byte even if the service sent a longer range. For 0-2499 with a
      // window of 1000 the rounds pass 1000, 1000 and 500 bytes.
      const std::uint64_t expected = std::min(got->last, last) - at + 1;
      auto passing = pass_body(connection, stream, upstream, expected, part);
      // A body that ended early also returns true, hence the comparison; a short range ends the
      // answer instead of being asked for again.
      if (!co_await std::move(passing) || part != expected) co_return;
      written += part;
      at += part;
    }
    if (written >= length) co_return;
    // The next range, from where the client is; the connection ends if the service answers it
    // otherwise (the client sees the answer cut short of its length).
    auto next = request_minutes_audio(context, *source, bytes_range(at, std::min(last, at + window - 1)));
    auto more = co_await std::move(next);
    if (!more || more->response.status() != 206) co_return;
    stream = std::move(*more);
    got = content_range(stream.response.headers().get("content-range"));
    // The new range must start exactly where the last one stopped and report the same total, so
    // that ranges of a recording whose size has changed are not joined into one body.
    if (!got || got->first != at || got->total != total) co_return;
    current = true;
  }
}

// One of the relay's places for a connection, taken before the connection is served and given
// back when this is destroyed (with the connection's task, whether or not it ever ran).
class Place {
 public:
  // A place, when one is free.
  static std::optional<Place> take(std::shared_ptr<MinutesAudioRelay::State> state) {
    std::size_t open = state->open.load();
    // A failed exchange loads the current count into `open`, so the limit is checked again before
    // the next try and two callers cannot both take the last place.
    do {
      if (open >= state->options.max_connections) return std::nullopt;
    } while (!state->open.compare_exchange_weak(open, open + 1));
    return Place(std::move(state));
  }
  // Moving empties the other's pointer, so its destructor gives nothing back and a place is
  // returned exactly once.
  Place(Place&& other) noexcept : state_(std::move(other.state_)) {}
  Place& operator=(Place&&) = delete;
  ~Place() {
    if (state_) state_->open.fetch_sub(1);
  }
  const std::shared_ptr<MinutesAudioRelay::State>& state() const { return state_; }

 private:
  explicit Place(std::shared_ptr<MinutesAudioRelay::State> state) : state_(std::move(state)) {}
  std::shared_ptr<MinutesAudioRelay::State> state_;
};

// A coroutine's parameters outlive its locals, so `place` is given back after `leave` has closed
// the socket, and the reference to its state stays valid throughout.
base::Task<void> serve_connection(Place place, tcp::socket socket) {
  const std::shared_ptr<MinutesAudioRelay::State>& state = place.state();
  Connection connection(std::move(socket));
  // The connection is closed before its place is given back.
  struct Leave {
    Connection& connection;
    ~Leave() { connection.close(); }
  } leave{connection};
  try {
    // A connection that says nothing does not keep its place.
    auto reading = base::timeout(state->options.head_deadline, connection.read_head(state->options.max_head));
    auto timed = co_await std::move(reading);
    if (!timed) co_return;
    std::expected<Head, int> head = std::move(*timed);
    if (!head) {
      if (head.error() != 0) {
        auto refusing = connection.refuse(head.error(), true);
        co_await std::move(refusing);
      }
      co_return;
    }
    const bool with_body = head->method != "HEAD";
    if (head->method != "GET" && head->method != "HEAD") {
      auto refusing = connection.refuse(405, true);
      co_await std::move(refusing);
      co_return;
    }
    // Only requests addressed to the relay itself: a site's name pointed at the loopback is not it.
    if (head->header("host") != fmt::format("127.0.0.1:{}", state->port)) {
      auto refusing = connection.refuse(403, with_body);
      co_await std::move(refusing);
      co_return;
    }
    // Has to come before answer_audio, which cuts the prefix off without looking for it.
    if (!head->target.starts_with(kPrefix)) {
      auto refusing = connection.refuse(404, with_body);
      co_await std::move(refusing);
      co_return;
    }
    auto context = state->context();
    if (!context) {
      auto answering = connection.answer_error(context.error(), with_body);
      co_await std::move(answering);
      co_return;
    }
    auto answering = answer_audio(connection, std::move(*context), state->options, *head);
    co_await std::move(answering);
  } catch (const asio::system_error&) {
    // Aborted: the relay or the runtime stops.
  }
}

base::Task<void> accept_loop(std::shared_ptr<MinutesAudioRelay::State> state, std::shared_ptr<tcp::acceptor> acceptor) {
  for (;;) {
    asio::error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Only an abort or a closed acceptor ends the loop; after other errors it accepts again.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) continue;
    // The place is taken here, before the next accept, so that the bound holds however soon the
    // connections' tasks run.
    auto place = Place::take(state);
    // With no place free the socket is closed without an HTTP answer, and no task is started for
    // it.
    if (!place) {
      asio::error_code ignored;
      socket.close(ignored);
      continue;
    }
    base::spawn(acceptor->get_executor(), serve_connection(std::move(*place), std::move(socket)))
        .detach();
  }
}

}  // namespace

MinutesAudioRelay::MinutesAudioRelay(asio::any_io_executor executor, ContextSource context, AudioRelayOptions options)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {
  state_->context = std::move(context);
  state_->options = options;
}

// Stops the accepting. Connection tasks are detached and hold the state themselves, so it stays
// alive for them after this object is gone.
MinutesAudioRelay::~MinutesAudioRelay() { loop_.abort(); }

std::size_t MinutesAudioRelay::open_connections() const { return state_->open.load(); }

// May be called repeatedly and from several threads: the mutex lets one caller bind, and later
// ones get the same port.
std::expected<std::uint16_t, std::string> MinutesAudioRelay::listen() {
  std::lock_guard lock(mutex_);
  if (state_->port != 0) return state_->port;
  auto acceptor = std::make_shared<tcp::acceptor>(executor_);
  asio::error_code ec;
  // Port 0 lets the system choose a free port, and the loopback address limits the listener to
  // this machine.
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor->open(loopback.protocol(), ec);
  if (!ec) acceptor->bind(loopback, ec);
  // Each step runs only if the one before succeeded, because a later call would overwrite the
  // first error in `ec`.
  if (!ec) acceptor->listen(static_cast<int>(state_->options.max_connections), ec);
  if (ec) return std::unexpected(ec.message());
  // On failure the endpoint is empty and its port 0, so the state still reads as not listening and
  // a later call starts over.
  state_->port = acceptor->local_endpoint(ec).port();
  if (ec) return std::unexpected(ec.message());
  auto handle = base::spawn(executor_, accept_loop(state_, acceptor));
  loop_ = handle.abort_handle();
  handle.detach();
  return state_->port;
}

// Starts the listener on first use. Host and prefix are the ones serve_connection checks. The id
// and the token go in as given, so they must already be in URL form.
std::expected<std::string, std::string> MinutesAudioRelay::address_of(std::string_view meeting_id,
                                                                      std::string_view token) {
  auto port = listen();
  if (!port) return std::unexpected(port.error());
  return fmt::format("http://127.0.0.1:{}{}{}?token={}", *port, kPrefix, meeting_id, token);
}

}  // namespace minutes
