#pragma once
// The table of IPC commands and the dispatcher over it. Every call of an application command
// arrives here on the main thread; the table finds the command by its exact name and runs it:
// a synchronous command at once, answering before dispatch returns, an asynchronous one as one
// detached task on the runtime that answers when it ends. Each call is answered exactly once,
// also when the command throws; names outside the table are left to the shell, which answers
// "Command {name} not found".

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ipc/args.hpp"
#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/runtime/task.hpp"
#include "shell/api/app.hpp"
#include "shell/api/ipc.hpp"

namespace app::ipc {

enum class CommandKind { Sync, Async };

// What a command answers: the JSON text of its value ("null" for none), or the JSON value of its
// failure (an argument error text as a JSON string, the IPC error object, a command's own form).
using Outcome = std::expected<std::string, std::string>;

// One call as the command sees it. Asynchronous commands own theirs for the task's whole run.
struct Call {
  shell::App& app;
  shell::InvokeRequest request;  // its payload moved into `args`
  Args args;

  Call(shell::App& a, shell::InvokeRequest r);
  const std::string& command() const { return request.command; }

  // Managed state of type T for the parameter `key`; an error text when none is registered.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> state(std::string_view key = "state") const {
    if (auto value = app.state<T>()) return value;
    return std::unexpected(state_not_managed(key));
  }
  std::string state_not_managed(std::string_view key) const;

  // The window of the calling webview; an error text when the webview is not the window's own.
  std::expected<std::shared_ptr<shell::Window>, std::string> calling_window() const;

  // Set by an asynchronous command that answers raw bytes rather than JSON: on success the page
  // gets these bytes (a Uint8Array) and the outcome's text is not used.
  std::optional<shell::Bytes> bytes_answer;
};

// A failure answered with `text` as a JSON string (argument errors, a command's own texts).
std::unexpected<std::string> fail_text(std::string_view text);

using SyncBody = std::function<Outcome(Call&)>;
// Runs on a worker thread of the runtime; the call lives as long as the task.
using AsyncBody = std::function<base::Task<Outcome>(std::shared_ptr<Call>)>;

// What a typed command's handler answers: its value, or its failure already encoded as the
// call's failure answer (fail_text, core_failure, error_object_json).
template <class T>
using Reply = std::expected<T, std::string>;

struct CommandEntry {
  std::string name;
  CommandKind kind = CommandKind::Async;
  SyncBody sync;
  AsyncBody async;
  // For a typed command: the identity of its request and result types (typed_command_tag), so
  // that the served table can be held to the declared contract list; null for an untyped one.
  const void* typed_tag = nullptr;
};

namespace typed {

template <class R, std::size_t I>
bool decode_row(const Args& args, R& out, std::string& error) {
  constexpr const auto& row = ts_detail::row<R, I>();
  using M = typename std::remove_cvref_t<decltype(row)>::Member;
  if constexpr (ts_detail::Optional<M>::value) {
    auto value = args.optional<typename ts_detail::Optional<M>::Inner>(row.key);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    out.*row.member = std::move(*value);
  } else if constexpr (row.options.has(base::json::kDefaulted)) {
    auto value = args.optional<M>(row.key);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    if (*value) out.*row.member = std::move(**value);
  } else {
    auto value = args.required<M>(row.key);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    out.*row.member = std::move(*value);
  }
  return true;
}

template <class Res>
Outcome encode(Reply<Res>&& reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  if constexpr (std::is_void_v<Res>) {
    return std::string("null");
  } else {
    return base::json::to_json(*reply);
  }
}

}  // namespace typed

// The request record R read from a call's arguments, key by key in the order of its table and
// each through Args, so that a missing, null or mistyped argument fails with the same text as
// one read by hand: an optional member, and a `defaulted` one, read a missing key or null as
// absent (the member keeps its initializer). The error is the answer's text (not a JSON string).
template <class R>
std::expected<R, std::string> decode_request(const Args& args) {
  R out{};
  std::string error;
  const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (typed::decode_row<R, I>(args, out, error) && ...);
  }(std::make_index_sequence<ts_detail::kRows<R>>());
  if (!read) return std::unexpected(std::move(error));
  return out;
}

// The table is filled before the first call is dispatched and then only read, so a lookup takes
// no lock. Once sealed it takes no further command.
class CommandTable {
 public:
  // False (and nothing changes) when the name is already registered, or the table is sealed.
  bool add_sync(std::string name, SyncBody body);
  bool add_async(std::string name, AsyncBody body);

  // A typed command: the dispatcher reads the request record Req from the arguments (see
  // decode_request), hands it to the handler and writes the handler's Res with its codec (void
  // answers null). A handler taking `(std::shared_ptr<Call>, Req)` and returning
  // `base::Task<Reply<Res>>` is asynchronous; one taking `(Call&, Req)` and returning
  // `Reply<Res>` is synchronous. Req and Res also give the command's TypeScript types.
  template <class Req, class Res, class Handler>
  bool add(std::string name, Handler handler) {
    CommandEntry entry;
    entry.name = std::move(name);
    entry.typed_tag = typed_command_tag<Req, Res>();
    if constexpr (std::is_invocable_v<Handler&, std::shared_ptr<Call>, Req>) {
      entry.kind = CommandKind::Async;
      entry.async = [handler = std::move(handler)](std::shared_ptr<Call> call) -> base::Task<Outcome> {
        auto request = decode_request<Req>(call->args);
        if (!request) co_return fail_text(request.error());
        auto running = handler(call, std::move(*request));
        Reply<Res> reply = co_await std::move(running);
        co_return typed::encode<Res>(std::move(reply));
      };
    } else {
      static_assert(std::is_invocable_r_v<Reply<Res>, Handler&, Call&, Req>,
                    "a typed handler takes (Call&, Req) or (std::shared_ptr<Call>, Req)");
      entry.kind = CommandKind::Sync;
      entry.sync = [handler = std::move(handler)](Call& call) -> Outcome {
        auto request = decode_request<Req>(call.args);
        if (!request) return fail_text(request.error());
        return typed::encode<Res>(handler(call, std::move(*request)));
      };
    }
    return insert(std::move(entry));
  }
  template <class Req, class Res, class Handler>
  bool add(TypedCommand<Req, Res> command, Handler handler) {
    return add<Req, Res>(std::string(command.name), std::move(handler));
  }

  // The invoke handler: false for a name outside the table (the shell answers it); otherwise
  // runs the command as its kind says and returns true, whatever the command's outcome.
  bool dispatch(shell::App& app, shell::Invoke&& invoke) const;

  // Registered names with their kinds, in byte order.
  std::vector<std::pair<std::string, CommandKind>> entries() const;
  const CommandEntry* find(std::string_view name) const;
  // Names whose registration was refused because they were already taken.
  std::vector<std::string> refused() const;
  // Fixes the table: every later registration is refused.
  void seal();

 private:
  bool insert(CommandEntry entry);

  bool sealed_ = false;
  std::map<std::string, std::unique_ptr<CommandEntry>, std::less<>> entries_;
  std::vector<std::string> refused_;
};

// Writes a command's value or failure as the call's answer.
void answer(shell::Responder& responder, Outcome outcome);

// The failure answer of a command that ended with an exception.
std::string command_exception_text(std::string_view command, std::string_view what);

}  // namespace app::ipc
