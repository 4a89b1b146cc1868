#pragma once
// The IPC channel between pages and the back end: one call of a named command with JSON (or
// raw byte) arguments, answered exactly once through a responder that may be used from any
// thread; and the records of events sent to pages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::json {
class Value;
}  // namespace base::json

namespace shell {

class App;

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// What a page sent as the command's arguments: one JSON value, or raw bytes when the page
// passed an ArrayBuffer or a typed array.
struct Payload {
  bool is_bytes = false;
  std::string json = "{}";
  Bytes bytes;
  // `json` parsed, when the receiver has parsed it already to check it: readers take this one
  // instead of parsing the text again. Shared, so that copies of the request stay cheap.
  std::shared_ptr<const base::json::Value> value;

  static Payload from_json(std::string text) { return Payload{false, std::move(text), {}, {}}; }
  static Payload from_parsed(std::string text, std::shared_ptr<const base::json::Value> parsed) {
    return Payload{false, std::move(text), {}, std::move(parsed)};
  }
  static Payload from_bytes(Bytes data) { return Payload{true, {}, std::move(data), {}}; }
};

struct InvokeRequest {
  std::string command;
  Payload payload;
  Headers headers;
  std::string webview_label;
  std::string window_label;
  std::string origin;        // scheme://host[:port] of the calling page, "null" when opaque
  bool is_app_page = false;  // the page is one of the application's own pages
};

// One answer: JSON text, raw bytes (an ArrayBuffer in the page), or an error value (JSON text)
// with which the page's promise is rejected.
struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string json;
  Bytes bytes;
};

// Answers one call exactly once. Move-only; answering twice is a program error (abort). When
// the last handle goes away unanswered the page gets the error "Command {name} ended without
// an answer". Safe to use from any thread.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;

  static Responder create(std::string command, Deliver deliver);

  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() = default;

  void resolve(std::string json);
  void resolve_bytes(Bytes bytes);
  void reject(std::string error_json);
  // Rejects with `message` written as a JSON string.
  void reject_message(std::string_view message);
  void answer(Answer answer);

  bool answered() const;
  // A second handle on the same call, for the shell's own fallback answer.
  Responder alias() const { return Responder(state_); }

  struct State;

 private:
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

struct Invoke {
  InvokeRequest request;
  Responder responder;
};

// The application's dispatcher: takes the call and returns whether the command name is known.
// An unknown command is answered by the shell with "Command {name} not found".
using InvokeHandler = std::function<bool(App&, Invoke&&)>;

struct GuardDecision {
  bool allowed = true;
  std::string error_json;  // the rejection value when refused

  static GuardDecision allow() { return {}; }
  static GuardDecision deny(std::string error_json) { return {false, std::move(error_json)}; }
};

// Decides, before the dispatcher, whether a call of an application command may go through.
using InvokeGuard = std::function<GuardDecision(const InvokeRequest&)>;

// A call of one of the shell's own commands ("plugin:window|close" and the like).
struct CapabilityRequest {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view origin;
  bool is_app_page = false;
  std::string_view args_json;
};

// The application's permission table for the shell's own commands: true lets the call run.
using CapabilityCheck = std::function<bool(const CapabilityRequest&)>;

// Event names: non-empty, made of ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// The record a page's listeners receive: {"event":..,"id":..,"target":..,"payload":..}; target
// is the window label the event was sent to, or null for a broadcast. `payload_json` must be
// valid JSON.
std::string event_record_json(std::string_view event, std::uint64_t id,
                              std::string_view target_label, std::string_view payload_json);

}  // namespace shell
