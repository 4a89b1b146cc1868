/*
 * Maps command names to handlers and carries each invoke through to its answer. add_sync and
 * add_async fill the table until seal closes it. dispatch finds the entry, then runs a sync body
 * on the spot or spawns an async one on the app's shared runtime. Either way the Outcome ends in
 * the responder, and an exception becomes a rejection, except for an aborted async operation.
 */
#include "app/ipc/command_table.hpp"

#include <fmt/format.h>

#include <asio/error.hpp>
#include <exception>
#include <system_error>

#include "base/json/write.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app::ipc {
namespace {

// Rejections travel as JSON text, so a plain message needs its quotes and escapes before it is
// sent.
std::string json_string(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

// One asynchronous call: runs the body and answers once. The answer of a task cut short by the
// runtime's shutdown is left to the responder ("ended without an answer").
base::Task<void> run_async(AsyncBody body, std::shared_ptr<Call> call, shell::Responder responder) {
  Outcome outcome;
  try {
    outcome = co_await body(call);
  } catch (const std::system_error& e) {
    // system_error derives from std::exception, so its handler has to stand before the general one
    // for an abort to be told apart. Other system errors are rejected like the rest.
    if (e.code() == asio::error::operation_aborted) throw;
    outcome = std::unexpected(json_string(command_exception_text(call->command(), e.what())));
  } catch (const std::exception& e) {
    outcome = std::unexpected(json_string(command_exception_text(call->command(), e.what())));
  } catch (...) {
    outcome = std::unexpected(json_string(command_exception_text(call->command(), "unknown")));
  }
  // Bytes count only when the body succeeded: one that set them and then failed is still rejected.
  // When they are sent, the text in the outcome is dropped.
  if (outcome && call->bytes_answer) {
    responder.resolve_bytes(std::move(*call->bytes_answer));
    co_return;
  }
  answer(responder, std::move(outcome));
}

}  // namespace

// args is built from request, so request must be declared before it in the class. The payload is
// moved out here, which means bodies read it through args, while request.command stays usable.
Call::Call(shell::App& a, shell::InvokeRequest r)
    : app(a), request(std::move(r)), args(request.command, std::move(request.payload)) {}

std::string Call::state_not_managed(std::string_view key) const {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      key, request.command);
}

// The window is looked up only when the webview and window labels are equal. A webview with a
// label of its own gets the same error as a window that does not exist.
std::expected<std::shared_ptr<shell::Window>, std::string> Call::calling_window() const {
  auto window =
      request.webview_label == request.window_label ? app.window(request.window_label) : nullptr;
  if (!window) return std::unexpected(std::string("current webview is not a WebviewWindow"));
  return window;
}

std::string command_exception_text(std::string_view command, std::string_view what) {
  return fmt::format("command {} failed: {}", command, what);
}

void answer(shell::Responder& responder, Outcome outcome) {
  if (outcome) {
    responder.resolve(std::move(*outcome));
  } else {
    responder.reject(std::move(outcome.error()));
  }
}

// False means either a sealed table or a name already taken; only the second is recorded in
// refused_. The first registration of a name stays in force.
bool CommandTable::insert(CommandEntry entry) {
  if (sealed_) return false;
  std::string name = entry.name;
  // The name is passed as an lvalue and so is still whole for refused_ below, whereas entry has
  // been moved from by then, even when the name was a duplicate.
  if (entries_.try_emplace(name, std::make_unique<CommandEntry>(std::move(entry))).second) {
    return true;
  }
  refused_.push_back(std::move(name));
  return false;
}

std::vector<std::string> CommandTable::refused() const { return refused_; }

void CommandTable::seal() { sealed_ = true; }

std::unexpected<std::string> fail_text(std::string_view text) {
  return std::unexpected(json_string(text));
}

bool CommandTable::add_sync(std::string name, SyncBody body) {
  return insert(CommandEntry{
      std::move(name), CommandKind::Sync, std::move(body), {}, nullptr});
}

bool CommandTable::add_async(std::string name, AsyncBody body) {
  return insert(CommandEntry{
      std::move(name), CommandKind::Async, {}, std::move(body), nullptr});
}

// Entries sit behind unique_ptr, so the returned pointer stays good while the map grows.
const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

std::vector<std::pair<std::string, CommandKind>> CommandTable::entries() const {
  std::vector<std::pair<std::string, CommandKind>> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.emplace_back(name, entry->kind);
  return out;
}

// False means the command is unknown, and invoke is then untouched, so the caller can still answer
// it. True means the call was taken over, whether it succeeds or is rejected.
bool CommandTable::dispatch(shell::App& app, shell::Invoke&& invoke) const {
  const CommandEntry* entry = find(invoke.request.command);
  if (!entry) return false;
  shell::Responder responder = std::move(invoke.responder);
  if (entry->kind == CommandKind::Sync) {
    // A sync call lives on this stack frame, so its body must not keep a reference to it after
    // returning.
    Call call(app, std::move(invoke.request));
    Outcome outcome;
    try {
      outcome = entry->sync(call);
    } catch (const std::exception& e) {
      outcome = std::unexpected(json_string(command_exception_text(call.command(), e.what())));
    } catch (...) {
      outcome = std::unexpected(json_string(command_exception_text(call.command(), "unknown")));
    }
    answer(responder, std::move(outcome));
    return true;
  }
  // The shared runtime, made on the first call that needs one when nothing registered it.
  auto runtime = app.state<base::Runtime>();
  if (!runtime) {
    app.manage(std::make_shared<base::Runtime>());
    // Read back from the app, so that this call runs on the runtime the app now holds.
    runtime = app.state<base::Runtime>();
  }
  // The task outlives this function, so the call is shared and run_async takes its parameters by
  // value, which keeps them in the coroutine frame. After detach nothing waits for the task; its
  // result goes through the responder alone.
  auto call = std::make_shared<Call>(app, std::move(invoke.request));
  base::spawn(*runtime, run_async(entry->async, std::move(call), std::move(responder))).detach();
  return true;
}

}  // namespace app::ipc
