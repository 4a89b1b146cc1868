/*
 * Carries the answer to a page's call back through a delivery callback, exactly once, and builds
 * the event records sent to pages. The answering methods all end in `Responder::answer`, which
 * marks the shared state as answered before it delivers.
 */
#include "shell/api/ipc.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "shell/api/window.hpp"

namespace shell {

struct Responder::State {
  std::mutex mutex;
  bool answered = false;
  std::string command;
  Deliver deliver;

  // Runs when the last responder sharing this state is gone, so no lock is needed. A call that was
  // dropped is thus answered with an error and the page does not wait forever.
  ~State() {
    if (!answered && deliver) {
      deliver(
          Answer{Answer::Kind::Error,
                 base::json::Value("Command " + command + " ended without an answer").to_string(),
                 {}});
    }
  }
};

Responder Responder::create(std::string command, Deliver deliver) {
  auto state = std::make_shared<State>();
  state->command = std::move(command);
  state->deliver = std::move(deliver);
  return Responder(std::move(state));
}

void Responder::answer(Answer answer) {
  // Copied under the lock but called after its release: a callback that asks `answered()` would
  // otherwise deadlock.
  Deliver deliver;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) {
      // Two answers to one call would leave the page with a promise settled by chance.
      std::fprintf(stderr, "shell: command %s answered twice\n", state_->command.c_str());
      std::abort();
    }
    state_->answered = true;
    deliver = state_->deliver;
  }
  if (deliver) deliver(std::move(answer));
}

void Responder::resolve(std::string json) {
  answer(Answer{Answer::Kind::Json, std::move(json), {}});
}
void Responder::resolve_bytes(Bytes bytes) {
  answer(Answer{Answer::Kind::Bytes, {}, std::move(bytes)});
}
void Responder::reject(std::string error_json) {
  answer(Answer{Answer::Kind::Error, std::move(error_json), {}});
}
// `reject` takes finished JSON, so plain text is first made a JSON string.
void Responder::reject_message(std::string_view message) {
  reject(base::json::Value(message).to_string());
}

bool Responder::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

namespace {
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}
// "chat:new/1" passes; an empty name, a space or a non-ASCII byte fails.
bool is_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_name_char(c)) return false;
  }
  return true;
}
}  // namespace

bool is_valid_event_name(std::string_view name) {
  return is_name(name);
}
bool is_valid_window_label(std::string_view label) {
  return is_name(label);
}

// `payload_json` goes in unescaped and must be valid JSON. Event "tick", id 7, no target and
// payload 1 give {"event":"tick","id":7,"target":null,"payload":1}.
std::string event_record_json(std::string_view event, std::uint64_t id,
                              std::string_view target_label, std::string_view payload_json) {
  std::string out = "{\"event\":";
  base::json::write_string(out, event);
  out += ",\"id\":";
  out += std::to_string(id);
  out += ",\"target\":";
  if (target_label.empty()) {
    out += "null";
  } else {
    base::json::write_string(out, target_label);
  }
  out += ",\"payload\":";
  out += payload_json;
  out += '}';
  return out;
}

}  // namespace shell
