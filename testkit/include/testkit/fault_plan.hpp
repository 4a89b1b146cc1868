#pragma once
// Scripted faults for a loopback server: what a request meets instead of (or before) its normal
// answer, queued for the next requests or kept per route, and how a server plays them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace testkit {

class StopSignal;

// What the server does to a request instead of (or before) answering it normally.
struct Fault {
  enum class Kind {
    Respond,
    Delay,
    Drop,
    DropAnswer,
    Vanish,
    Huge,
    Trailing,
    Truncated,
    Stalled,
    Edit
  };
  Kind kind = Kind::Respond;
  int status = 500;
  std::string body;
  std::string content_type = "application/json";
  // Headers of a Respond or Stalled answer.
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds hold{0};
  std::uint64_t size = 0;
  // Trailing: the extra bytes go out once `release` is raised (or after 10 s), so that the
  // client has read the answer before them; `sent` is raised once they are written. Both are
  // shared by the copies of the fault. Delay with `release`: held until it is raised. Stalled:
  // the connection ends once `release` is raised (or after 10 s); `sent` is raised once the
  // part before the stall is written.
  std::shared_ptr<StopSignal> release, sent;
  // Edit: what the route's answer body becomes.
  std::function<std::string(std::string)> edit;

  // Answers with this status and body instead of calling the route.
  static Fault respond(int status, std::string body = {},
                       std::string content_type = "application/json");
  // A redirect to `location`, with a small page as its body.
  static Fault redirect(int status, std::string location);
  // A 200 answer whose body is `layers` times gzip-compressed and labelled so ("gzip, gzip"):
  // a few kilobytes on the wire that decode to `decoded_size` zero bytes.
  static Fault gzip_bomb(std::uint64_t decoded_size, int layers = 2);
  // A 200 answer of `size` bytes of JSON whitespace, generated as it is sent.
  static Fault huge(std::uint64_t size);
  // A 200 answer that announces `announced` bytes, sends `body` (shorter) and closes the
  // connection: a body cut off on the way.
  static Fault truncated(std::string body, std::uint64_t announced);
  // An answer of `status` that announces `announced` bytes, sends `body` (shorter) and then
  // sends nothing more, the connection kept open, until `release` is raised: a peer that stalls
  // mid-answer. Headers (a Content-Range, say) with with_header.
  static Fault stalled(int status, std::string body, std::uint64_t announced);
  // Holds the request for `hold` (cut short when the server stops), then answers normally.
  static Fault delay(std::chrono::milliseconds hold);
  // Holds the request until `release` is raised (cut short when the server stops), then answers
  // normally: a test raises it once what it meant to happen meanwhile has happened.
  static Fault hold_until(std::shared_ptr<StopSignal> release);
  // Closes the connection without sending anything.
  static Fault drop();
  // Answers normally, then writes `extra` on the same connection as though it were the answer
  // to a request not made yet (keeping the connection open); see `release`.
  static Fault trailing(std::string extra);

  // Adds a header field to a Respond answer.
  Fault with_header(std::string name, std::string value) &&;
  // Lets the request through (it takes effect), then closes the connection before the answer
  // goes out, as a network failing on the way back does.
  static Fault drop_answer();
  // Lets the request through (it takes effect), then stops listening and only then closes the
  // connection before the answer goes out, as a server that goes away (restarts) does: a client
  // that tries again finds the port closed. The server stays down for the rest of the test.
  static Fault vanish();
  // Answers normally, with the body passed through `edit` first: a server that relays what it
  // was given as text, which a client's encoder could not write (a key given twice, say).
  static Fault edit_body(std::function<std::string(std::string)> edit);
};

// `bytes` compressed as one gzip member.
std::string gzip(std::string_view bytes);

// The faults a server has yet to play. The queue of next faults comes first, whatever the route;
// then the latest added route fault that matches. Safe to use from any thread.
class FaultPlan {
 public:
  // Whether a route fault for GET also meets HEAD requests; it should where a GET route answers
  // HEAD, so that a fault meets every request its route would have answered.
  enum class Head { AsGet, OwnMethod };

  explicit FaultPlan(Head head = Head::AsGet);
  ~FaultPlan();

  // The next `count` requests, whatever their route, meet `fault`.
  void fail_next(Fault fault, std::size_t count = 1);
  // Requests for `method` and paths fully matching the ECMAScript regex `pattern` meet `fault`,
  // `count` times (every time with SIZE_MAX).
  void fail_route(std::string method, const std::string& pattern, Fault fault,
                  std::size_t count = SIZE_MAX);
  void clear();

  // The fault a request for `method` and `path` meets, used up by the call; none when no fault
  // is due.
  std::optional<Fault> take(std::string_view method, const std::string& path);

 private:
  // Defined in fault_plan.cpp, so that the regex header reaches only that file.
  struct RouteFault;

  const Head head_;
  std::mutex mutex_;
  std::deque<Fault> next_;
  std::vector<RouteFault> routes_;
};

// What held requests wait on: a server that stops raises it, so that they end at once.
// Safe to use from any thread.
class StopSignal {
 public:
  // Ends every hold, now and until reset(); false when it was raised already.
  bool raise();
  void reset();
  // Waits up to `hold`; true when the signal was raised first.
  bool wait_for(std::chrono::milliseconds hold) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable raised_changed_;
  bool raised_ = false;
};

// Plays `fault` on `req` to the server on `port`: answers it, cuts its connection, or holds it
// (answering 503 when `stop` ends the hold). True when the request goes on to its route.
// A DropAnswer fault goes on to the route; then `play_after` cuts the connection.
bool play(const Fault& fault, const httplib::Request& req, httplib::Response& res,
          std::uint16_t port, const StopSignal& stop);
// After the route answered a request that `fault` met and let through: what the fault adds.
void finish(const Fault& fault, httplib::Response& res);
void play_after(const Fault& fault, const httplib::Request& req, std::uint16_t port);

}  // namespace testkit
