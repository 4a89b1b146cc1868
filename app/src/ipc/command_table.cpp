#include "app/ipc/command_table.hpp"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/execution.hpp>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <system_error>
#include <type_traits>

#include "base/json/write.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app::ipc {
namespace {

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
    if (e.code() == asio::error::operation_aborted) throw;
    outcome = std::unexpected(json_string(command_exception_text(call->command(), e.what())));
  } catch (const std::exception& e) {
    outcome = std::unexpected(json_string(command_exception_text(call->command(), e.what())));
  } catch (...) {
    outcome = std::unexpected(json_string(command_exception_text(call->command(), "unknown")));
  }
  if (outcome && call->bytes_answer) {
    responder.resolve_bytes(std::move(*call->bytes_answer));
    co_return;
  }
  answer(responder, std::move(outcome));
}

// The executor of one inline call: its work runs on the main thread, queued while the dispatch
// drains it (so the body and what it completes run before dispatch returns) and posted to the
// main thread when it comes from elsewhere (a body that suspended after all). It never runs work
// inside `execute` itself, so it is never blocking.
struct InlineRun {
  base::MainThread* main = nullptr;
  asio::execution_context* context = nullptr;
  std::deque<std::move_only_function<void()>> queue;
  bool draining = false;

  // On the main thread: runs `first` (if any) and whatever it queues, until nothing is left.
  void drain(std::move_only_function<void()> first) {
    const bool outer = !draining;
    draining = true;
    if (first) first();
    if (!outer) return;
    while (!queue.empty()) {
      auto job = std::move(queue.front());
      queue.pop_front();
      job();
    }
    draining = false;
  }
};

class InlineExecutor {
 public:
  explicit InlineExecutor(std::shared_ptr<InlineRun> run) : run_(std::move(run)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return *run_->context;
  }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  InlineExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F&& f) const {
    if (run_->main->is_main_thread() && run_->draining) {
      run_->queue.emplace_back(std::forward<F>(f));
      return;
    }
    // The main thread's queue takes copyable jobs only.
    auto job = std::make_shared<std::move_only_function<void()>>(std::forward<F>(f));
    run_->main->post([run = run_, job] { run->drain(std::move(*job)); });
  }

  friend bool operator==(const InlineExecutor& a, const InlineExecutor& b) noexcept {
    return a.run_ == b.run_;
  }
  friend bool operator!=(const InlineExecutor& a, const InlineExecutor& b) noexcept {
    return a.run_ != b.run_;
  }

 private:
  std::shared_ptr<InlineRun> run_;
};

static_assert(asio::execution::is_executor_v<InlineExecutor>);
static_assert(std::is_convertible_v<InlineExecutor, asio::any_io_executor>);

}  // namespace

Call::Call(shell::App& a, shell::InvokeRequest r)
    : app(a), request(std::move(r)), args(request.command, std::move(request.payload)) {}

std::string Call::state_not_managed(std::string_view key) const {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      key, request.command);
}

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

bool CommandTable::insert(CommandEntry entry) {
  std::lock_guard lock(mutex_);
  std::string name = entry.name;
  if (entries_.try_emplace(name, std::make_unique<CommandEntry>(std::move(entry))).second) {
    return true;
  }
  refused_.push_back(std::move(name));
  return false;
}

std::vector<std::string> CommandTable::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::unexpected<std::string> fail_text(std::string_view text) {
  return std::unexpected(json_string(text));
}

bool CommandTable::add_sync(std::string name, SyncBody body) {
  return insert(CommandEntry{
      std::move(name), CommandKind::Sync, Runs::OnRuntime, std::move(body), {}, nullptr});
}

bool CommandTable::add_async(std::string name, AsyncBody body) {
  return insert(CommandEntry{
      std::move(name), CommandKind::Async, Runs::OnRuntime, {}, std::move(body), nullptr});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

std::vector<std::pair<std::string, CommandKind>> CommandTable::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, CommandKind>> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.emplace_back(name, entry->kind);
  return out;
}

bool CommandTable::dispatch(shell::App& app, shell::Invoke&& invoke) const {
  const CommandEntry* entry = find(invoke.request.command);
  if (!entry) return false;
  shell::Responder responder = std::move(invoke.responder);
  if (entry->kind == CommandKind::Sync) {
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
  auto runtime = app.state<base::Runtime>();
  if (!runtime) {
    responder.reject_message(
        fmt::format("command {} cannot run: the asynchronous runtime is not available",
                    invoke.request.command));
    return true;
  }
  auto call = std::make_shared<Call>(app, std::move(invoke.request));
  if (entry->runs == Runs::Inline && app.main_thread().is_main_thread()) {
    auto run = std::make_shared<InlineRun>();
    run->main = &app.main_thread();
    run->context = &asio::query(runtime->executor(), asio::execution::context);
    shell::Responder watch = responder.alias();
    run->drain([&] {
      asio::co_spawn(InlineExecutor(run),
                     run_async(entry->async, std::move(call), std::move(responder)),
                     asio::detached);
    });
    if (!watch.answered()) {
      std::fprintf(stderr, "ipc: command %s runs inline but did not answer within its dispatch\n",
                   entry->name.c_str());
    }
    return true;
  }
  base::spawn(*runtime, run_async(entry->async, std::move(call), std::move(responder))).detach();
  return true;
}

}  // namespace app::ipc
