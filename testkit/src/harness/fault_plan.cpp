/*
 * Scripts faults for a test HTTP server and carries them out. The Fault factories describe a
 * fault, FaultPlan stores the scripted ones, and take() hands out at most one for a request. The
 * server then calls play() before the route's handler, finish() on the handler's answer and
 * play_after() last; a false from play() skips the rest. StopSignal is the latch that lets a test,
 * or the server's stop, wake a fault that is waiting.
 */
#include "testkit/fault_plan.hpp"

#include <httplib.h>

#include <zlib.h>

#include <algorithm>

#include "testkit/pattern.hpp"
#include "testkit/server_sockets.hpp"

namespace testkit {

Fault Fault::respond(int status, std::string body, std::string content_type) {
  Fault f;
  f.kind = Kind::Respond;
  f.status = status;
  f.body = std::move(body);
  f.content_type = std::move(content_type);
  return f;
}

Fault Fault::redirect(int status, std::string location) {
  return respond(status, "<html><body>Moved</body></html>", "text/html")
      .with_header("Location", std::move(location));
}

namespace {

// Deflates what `next` hands out (empty at the end) into one gzip member.
template <class Next>
std::string gzip_stream(Next&& next) {
  // Zero initialisation leaves the allocator hooks null, which makes zlib use its own.
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    std::string_view in = next();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    // An empty chunk is the end mark, so a source must not hand one out before it is done.
    int flush = in.empty() ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    // A full output buffer means deflate may hold more, so it is called again with the same input.
    // When finishing, the loop also runs until the stream end is reported, or the trailer could be
    // missing.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string gzip(std::string_view bytes) {
  // The first call yields the bytes and the second the empty end mark. Empty input ends at once
  // and still gives a valid gzip member.
  bool given = false;
  return gzip_stream([&]() -> std::string_view {
    if (given) return {};
    given = true;
    return bytes;
  });
}

// The zeros are fed in pieces of at most 1 MiB, so the decoded size is never held in memory. For
// 2.5 MiB the pieces are 1, 1 and 0.5 MiB, then an empty one that ends the stream.
Fault Fault::gzip_bomb(std::uint64_t decoded_size, int layers) {
  static const std::string zeros(1 << 20, '\0');
  std::uint64_t left = decoded_size;
  std::string body = gzip_stream([&]() -> std::string_view {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    return std::string_view(zeros.data(), n);
  });
  std::string encoding = "gzip";
  // The first layer is already there, so 3 layers compress twice more and announce "gzip, gzip,
  // gzip". A count below 1 still gives one layer.
  for (int i = 1; i < layers; ++i) {
    body = gzip(body);
    encoding += ", gzip";
  }
  // Not a type a server would compress once more.
  return respond(200, std::move(body), "application/octet-stream")
      .with_header("Content-Encoding", encoding);
}

Fault Fault::huge(std::uint64_t size) {
  Fault f;
  f.kind = Kind::Huge;
  f.status = 200;
  f.size = size;
  return f;
}

Fault Fault::truncated(std::string body, std::uint64_t announced) {
  Fault f;
  f.kind = Kind::Truncated;
  f.status = 200;
  f.body = std::move(body);
  f.size = announced;
  return f;
}

// Copies of a Fault share the two signals, so the caller can keep one copy, wait on its sent
// signal and raise its release while the server plays another.
Fault Fault::stalled(int status, std::string body, std::uint64_t announced) {
  Fault f;
  f.kind = Kind::Stalled;
  f.status = status;
  f.content_type = "application/octet-stream";
  f.body = std::move(body);
  f.size = announced;
  f.release = std::make_shared<StopSignal>();
  f.sent = std::make_shared<StopSignal>();
  return f;
}

Fault Fault::trailing(std::string extra) {
  Fault f;
  f.kind = Kind::Trailing;
  f.body = std::move(extra);
  f.release = std::make_shared<StopSignal>();
  f.sent = std::make_shared<StopSignal>();
  return f;
}

// Callable on a temporary only, which is how the factories chain it; the fault is moved through,
// not copied.
Fault Fault::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Fault Fault::delay(std::chrono::milliseconds hold) {
  Fault f;
  f.kind = Kind::Delay;
  f.hold = hold;
  return f;
}

// With a release set, play() ignores the hold time. A null release makes this an ordinary timed
// delay.
Fault Fault::hold_until(std::shared_ptr<StopSignal> release) {
  Fault f;
  f.kind = Kind::Delay;
  f.release = std::move(release);
  return f;
}

// Cuts the connection before the route runs, so the handler has no effect.
Fault Fault::drop() {
  Fault f;
  f.kind = Kind::Drop;
  return f;
}

// Here the route does run, and its side effects stay; the client merely loses the connection in
// place of the answer.
Fault Fault::drop_answer() {
  Fault f;
  f.kind = Kind::DropAnswer;
  return f;
}

Fault Fault::vanish() {
  Fault f;
  f.kind = Kind::Vanish;
  return f;
}

Fault Fault::edit_body(std::function<std::string(std::string)> edit) {
  Fault f;
  f.kind = Kind::Edit;
  f.edit = std::move(edit);
  return f;
}

struct FaultPlan::RouteFault {
  std::string method;
  Pattern pattern;
  Fault fault;
  std::size_t remaining;
};

FaultPlan::FaultPlan(Head head) : head_(head) {}
// Defined here because RouteFault is a complete type only in this file, and destroying the stored
// routes needs that.
FaultPlan::~FaultPlan() = default;

void FaultPlan::fail_next(Fault fault, std::size_t count) {
  std::lock_guard lock(mutex_);
  // The copies share any signals the fault carries, so one raised release frees them all.
  for (std::size_t i = 0; i < count; ++i) next_.push_back(fault);
}

void FaultPlan::fail_route(std::string method, const std::string& pattern, Fault fault,
                           std::size_t count) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), Pattern(pattern), std::move(fault), count});
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  next_.clear();
  routes_.clear();
}

// Queued faults come first and ignore method and path. Then the route faults are tried from newest
// to oldest, and one that is used up is skipped, so an older match can take over. With a count of
// 2, two matching requests get the fault and the third falls through.
std::optional<Fault> FaultPlan::take(std::string_view method, const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!next_.empty()) {
    Fault f = std::move(next_.front());
    next_.pop_front();
    return f;
  }
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    bool method_matches =
        it->method == method || (head_ == Head::AsGet && it->method == "GET" && method == "HEAD");
    if (it->remaining == 0 || !method_matches || !it->pattern.matches(path)) continue;
    // SIZE_MAX stands for no limit and is never counted down.
    if (it->remaining != SIZE_MAX) --it->remaining;
    return it->fault;
  }
  return std::nullopt;
}

// Returns true only to the caller that raised it, until reset() lowers it again.
// HttpServer::stop() relies on this to run its shutdown once.
bool StopSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    if (raised_) return false;
    raised_ = true;
  }
  raised_changed_.notify_all();
  return true;
}

void StopSignal::reset() {
  std::lock_guard lock(mutex_);
  raised_ = false;
}

// Returns true as soon as the signal is up, at once if it already was, and false when the time
// runs out. A zero hold is therefore a plain check.
bool StopSignal::wait_for(std::chrono::milliseconds hold) const {
  std::unique_lock lock(mutex_);
  return raised_changed_.wait_for(lock, hold, [&] { return raised_; });
}

// Returns true when the route's handler should still run, and false when the request is settled
// here.
bool play(const Fault& fault, const httplib::Request& req, httplib::Response& res,
          std::uint16_t port, const StopSignal& stop) {
  switch (fault.kind) {
    case Fault::Kind::Respond:
      res.status = fault.status;
      res.set_content(fault.body, fault.content_type.c_str());
      for (const auto& [name, value] : fault.headers) res.set_header(name, value);
      return false;
    case Fault::Kind::Huge:
      res.status = fault.status;
      res.set_content_provider(fault.size, fault.content_type.c_str(),
                               [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string spaces(64 * 1024, ' ');
                                 // The provider is called again until the announced size is out. A
                                 // size of 100000 goes out as 65536 and then 34464 spaces.
                                 return sink.write(spaces.data(), std::min(length, spaces.size()));
                               });
      return false;
    case Fault::Kind::Truncated:
      res.status = fault.status;
      res.set_content_provider(
          fault.size, fault.content_type.c_str(),
          [body = fault.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Returning false after the part ends the connection.
            if (offset == 0) sink.write(body.data(), body.size());
            return false;
          });
      return false;
    case Fault::Kind::Stalled:
      // The answer stands as it is: httplib would cut an asked range out of it once more.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = fault.status;
      for (const auto& [name, value] : fault.headers) res.set_header(name, value);
      res.set_content_provider(fault.size, fault.content_type.c_str(),
                               [body = fault.body, release = fault.release, sent = fault.sent](
                                   std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset != 0) return false;
                                 const bool written = sink.write(body.data(), body.size());
                                 // Raised whether or not the write succeeded, so a test waiting
                                 // for it is not left hanging.
                                 sent->raise();
                                 // The wait is bounded, so a test that never releases cannot hold
                                 // the server's thread for good.
                                 if (written) release->wait_for(std::chrono::seconds(10));
                                 // Returning false ends the connection short of the announced
                                 // length.
                                 return false;
                               });
      return false;
    case Fault::Kind::Trailing:
      return true;
    case Fault::Kind::Drop:
      shutdown_connection(port, req.remote_port);
      return false;
    case Fault::Kind::Delay:
      if (fault.release) {
        // Two signals to wait on: the stop is looked at between short waits for the release.
        while (!fault.release->wait_for(std::chrono::milliseconds(5))) {
          if (stop.wait_for(std::chrono::milliseconds(0))) {
            res.status = 503;
            return false;
          }
        }
        return true;
      }
      // Waiting on the stop signal serves as a sleep that a server shutdown can cut short.
      if (stop.wait_for(fault.hold)) {
        res.status = 503;
        return false;
      }
      return true;
    case Fault::Kind::DropAnswer:
    case Fault::Kind::Vanish:
    case Fault::Kind::Edit:
      return true;
  }
  return true;
}

void play_after(const Fault& fault, const httplib::Request& req, std::uint16_t port) {
  // The listener goes first: a client that sees its connection end and reconnects at once must
  // already be refused.
  if (fault.kind == Fault::Kind::Vanish) stop_listening(port);
  if (fault.kind == Fault::Kind::DropAnswer || fault.kind == Fault::Kind::Vanish) {
    shutdown_connection(port, req.remote_port);
  }
}

}  // namespace testkit

namespace testkit {

// Reworks the answer the handler left in the response, so it has to run after the handler. Faults
// other than Edit and Trailing pass through unchanged.
void finish(const Fault& fault, httplib::Response& res) {
  if (fault.kind == Fault::Kind::Edit) {
    res.body = fault.edit(std::move(res.body));
    return;
  }
  if (fault.kind != Fault::Kind::Trailing) return;
  // The declared length is the route's body; the extra bytes follow once released.
  std::string bytes = std::move(res.body) + fault.body;
  // A route body of 10 bytes with 3 extra gives 13 bytes, of which 10 are declared; the client
  // takes the answer as complete before the extra bytes arrive.
  std::size_t declared = bytes.size() - fault.body.size();
  std::string type = res.get_header_value("Content-Type");
  res.body.clear();
  res.set_content_provider(
      declared, type.empty() ? "application/json" : type.c_str(),
      [bytes = std::move(bytes), declared, release = fault.release, sent = fault.sent](
          std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset != 0) return false;
        if (!sink.write(bytes.data(), declared)) return false;
        release->wait_for(std::chrono::seconds(10));
        bool ok = sink.write(bytes.data() + declared, bytes.size() - declared);
        sent->raise();
        return ok;
      });
}

}  // namespace testkit
