#pragma once
// The table of IPC commands and the dispatcher over it. Every call of an application command
// arrives here on the main thread; the table finds the command by its exact name and runs it:
// a synchronous command at once, answering before dispatch returns, an asynchronous one as one
// detached task on the runtime that answers when it ends. Each call is answered exactly once,
// also when the command throws; names outside the table are left to the shell, which answers
// "Command {name} not found".

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/args.hpp"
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

using SyncBody = std::function<Outcome(Call&)>;
// Runs on a worker thread of the runtime; the call lives as long as the task.
using AsyncBody = std::function<base::Task<Outcome>(std::shared_ptr<Call>)>;

struct CommandEntry {
  std::string name;
  CommandKind kind = CommandKind::Async;
  SyncBody sync;
  AsyncBody async;
};

class CommandTable {
 public:
  // False (and nothing changes) when the name is already registered.
  bool add_sync(std::string name, SyncBody body);
  bool add_async(std::string name, AsyncBody body);

  // The invoke handler: false for a name outside the table (the shell answers it); otherwise
  // runs the command as its kind says and returns true, whatever the command's outcome.
  bool dispatch(shell::App& app, shell::Invoke&& invoke) const;

  // Registered names with their kinds, in byte order.
  std::vector<std::pair<std::string, CommandKind>> entries() const;
  const CommandEntry* find(std::string_view name) const;
  // Names whose registration was refused because they were already taken.
  std::vector<std::string> refused() const;

 private:
  bool add(CommandEntry entry);

  mutable std::mutex mutex_;
  // Entries are never removed, so a found entry stays valid without the lock.
  std::map<std::string, std::unique_ptr<CommandEntry>, std::less<>> entries_;
  std::vector<std::string> refused_;
};

// A failure answered with `text` as a JSON string (argument errors, a command's own texts).
std::unexpected<std::string> fail_text(std::string_view text);

// Writes a command's value or failure as the call's answer.
void answer(shell::Responder& responder, Outcome outcome);

// The failure answer of a command that ended with an exception.
std::string command_exception_text(std::string_view command, std::string_view what);

}  // namespace app::ipc
