// The command table against the contract's list of application commands, and the dispatcher's
// scheme: one answer per call, synchronous commands answered before dispatch returns,
// asynchronous ones on a worker thread, failures and exceptions as error answers.

#include "app/ipc/command_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <latch>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/registry.hpp"
#include "app/entry/ipc.hpp"
#include "app/ipc/contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::ipc {
namespace {

// The address of the calling page, passed with each fake call.
constexpr const char* kPage = "tovra://localhost/index.html";

// Gives the text as a JSON string with quotes and escapes, the form in which plain error texts and
// string results are answered.
std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}

TEST(CommandTable, HoldsOnlyKnownCommandsOnceAndOfTheirKind) {
  // The table the application serves, with the updater's and the login devices' commands.
  auto served = build_command_table();
  // The reference is just for shorter spelling; served must stay in scope as the owner.
  CommandTable& table = *served;
  std::map<std::string_view, contract::Kind> known;
  for (const auto& c : contract::kCommands) known.emplace(c.name, c.kind);
  // emplace() ignores a key it already holds, so a name listed twice leaves the map smaller than
  // the contract.
  ASSERT_EQ(known.size(), contract::kCommands.size()) << "a command listed twice in the contract";

  // The streamed front() is evaluated on failure alone, when the list has at least one entry.
  EXPECT_TRUE(table.refused().empty()) << "registered twice: " << table.refused().front();
  std::map<std::string_view, bool> registered;
  for (const auto& [name, kind] : table.entries()) {
    auto it = known.find(name);
    ASSERT_NE(it, known.end()) << "not an application command: " << name;
    // The table and the contract have separate enumerations, so the two are compared by whether
    // each says synchronous. A mismatch in either direction fails.
    EXPECT_EQ(kind == CommandKind::Sync, it->second == contract::Kind::Sync)
        << "wrong kind: " << name;
    registered.emplace(it->first, true);
  }
  // Contract commands without a handler are counted and printed but do not fail the test. Only the
  // opposite case, a handler the contract does not know, is an error.
  std::string to_come;
  std::size_t missing = 0;
  for (const auto& c : contract::kCommands) {
    if (registered.count(c.name)) continue;
    ++missing;
    to_come += ' ';
    to_come += c.name;
  }
  std::cout << "commands registered: " << registered.size() << ", still to come (" << missing
            << "):" << to_come << "\n";
}

// The served table is fixed once built: nothing registers into it while calls are dispatched.
TEST(CommandTable, TheServedTableTakesNoCommandOnceBuilt) {
  auto served = build_command_table();
  const auto before = served->entries().size();
  // Both ways of registering report the refusal by returning false, and the table must be left as
  // it was: same size, and the name not to be found.
  EXPECT_FALSE(served->add_sync("late_command", [](Call&) -> Outcome { return "null"; }));
  EXPECT_FALSE(served->add_async("late_async_command", [](std::shared_ptr<Call>) -> base::Task<Outcome> {
    co_return "null";
  }));
  EXPECT_EQ(served->entries().size(), before);
  EXPECT_EQ(served->find("late_command"), nullptr);
}

// The contract's names are snake_case and sorted (the lookup bisects), its argument keys
// camelCase identifiers, each once per command, and each declared type one the generated
// TypeScript module knows.
TEST(CommandTable, ContractNamesAndArgumentKeysAreWellFormed) {
  // Accepts a non-empty text that starts with a small letter and has nothing but allowed
  // characters. The first letter is checked apart because digits and, for one of the two styles,
  // underscores are allowed further on.
  auto made_of = [](std::string_view s, auto allowed) {
    if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
    for (char ch : s) {
      if (!allowed(ch)) return false;
    }
    return true;
  };
  auto lower_digit = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); };
  auto snake = [&](char ch) { return lower_digit(ch) || ch == '_'; };
  auto camel = [&](char ch) { return lower_digit(ch) || (ch >= 'A' && ch <= 'Z'); };
  // One "[]" is taken off before the comparison, so "string[]" passes as "string", while
  // "string[][]" leaves "string[]" and fails. An empty type is accepted, as an argument may be
  // declared without one.
  auto known_type = [](std::string_view type) {
    if (type.ends_with("[]")) type.remove_suffix(2);
    return type.empty() || type == "string" || type == "boolean" || type == "number" ||
           type == "object" || type == "JsonValue" || type == "unknown";
  };
  std::string_view previous;
  for (const auto& c : contract::kCommands) {
    EXPECT_TRUE(made_of(c.name, snake)) << c.name;
    // The comparison is strict, so it rules out equal neighbours as well as wrong order. The empty
    // starting value sorts before any real name and lets the first entry pass.
    EXPECT_LT(previous, c.name) << "out of order: " << c.name;
    previous = c.name;
    // Addresses are compared: the lookup has to return this very entry, not one that merely looks
    // the same. The loop variable must stay a reference for this to hold.
    EXPECT_EQ(contract::find_command(c.name), &c) << c.name;
    std::map<std::string_view, int> keys;
    contract::for_each_typed_arg(c, [&](std::string_view key, std::string_view type) {
      EXPECT_TRUE(made_of(key, camel)) << c.name << ": argument key `" << key << "`";
      // The counter starts at zero for a new key, so the first sight gives 1 and a repeat gives 2
      // and fails.
      EXPECT_EQ(++keys[key], 1) << c.name << ": argument key `" << key << "` twice";
      // A bare "[]" would be stripped to the empty type and pass known_type, so it is refused
      // separately.
      EXPECT_TRUE(known_type(type) && !type.starts_with("[]"))
          << c.name << ": argument `" << key << "` of type `" << type << "`";
    });
  }
  EXPECT_EQ(contract::find_command("no_such_command"), nullptr);

  // A hand-made entry shows the notation: arguments are separated by spaces, and a colon sets the
  // type apart from the key. The untyped "name" comes out with an empty type.
  const contract::CommandSpec spec{"x", contract::Async, "roomId:string name tags:string[]"};
  std::vector<std::pair<std::string_view, std::string_view>> args;
  contract::for_each_typed_arg(spec, [&](std::string_view key, std::string_view type) {
    args.emplace_back(key, type);
  });
  EXPECT_EQ(args, (std::vector<std::pair<std::string_view, std::string_view>>{
                      {"roomId", "string"}, {"name", ""}, {"tags", "string[]"}}));
  EXPECT_EQ(contract::find_arg(spec, "tags").type, "string[]");
  // An argument declared without a type is still found, so callers must look at found, not at an
  // empty type, to learn whether a key is declared.
  EXPECT_TRUE(contract::find_arg(spec, "name").found);
  EXPECT_FALSE(contract::find_arg(spec, "title").found);
}

// A fake application whose invoke handler is `table`, with a runtime of two workers.
struct Fixture {
  // The parameter is moved into the member first, so the handler below copies its share from
  // table; t of the constructor is empty by then.
  explicit Fixture(std::shared_ptr<CommandTable> t) : table(std::move(t)) {
    shell::AppBuilder builder;
    // The runtime is managed before the application exists, so asynchronous calls find it there
    // and need not make one.
    builder.manage(std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 2}));
    builder.invoke_handler([t = table](shell::App& app, shell::Invoke&& invoke) {
      // The result of dispatch is handed back to the shell, which answers for itself when the name
      // is not in the table.
      return t->dispatch(app, std::move(invoke));
    });
    app = std::make_unique<shell::FakeApp>(std::move(builder));
  }
  shell::FakeCall invoke(std::string command, std::string args = "{}") {
    return app->invoke("main", kPage, std::move(command), std::move(args));
  }
  // Declared before app, so the application is destroyed first and the table is still there while
  // it goes down.
  std::shared_ptr<CommandTable> table;
  std::unique_ptr<shell::FakeApp> app;
};

TEST(Dispatch, SynchronousCommandsAnswerBeforeDispatchReturns) {
  auto table = std::make_shared<CommandTable>();
  std::thread::id ran_on;
  table->add_sync("sync_echo", [&](Call& call) -> Outcome {
    // A plain variable is enough because the handler runs on the calling thread, which the test
    // then checks.
    ran_on = std::this_thread::get_id();
    auto text = call.args.required<std::string>("text");
    if (!text) return fail_text(text.error());
    return quote(*text);
  });
  Fixture f(table);
  auto call = f.invoke("sync_echo", R"({"text":"a\"b"})");
  // No wait comes before this check: the answer has to be there as soon as invoke() returns.
  ASSERT_TRUE(call.answered());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(call.json(), R"("a\"b")");
  auto missing = f.invoke("sync_echo", "{}");
  ASSERT_TRUE(missing.answered());
  // The text returned through fail_text reaches the page as an error answer whose JSON is a
  // string.
  EXPECT_EQ(missing.answer().kind, shell::Answer::Kind::Error);
  EXPECT_EQ(missing.json(),
            quote("invalid args `text` for command `sync_echo`: command sync_echo missing "
                  "required key text"));
}

TEST(Dispatch, AsynchronousCommandsRunOnAWorkerAndAnswerOnce) {
  auto table = std::make_shared<CommandTable>();
  // The handler runs on two workers at once, so what it shares with the test has to be atomic.
  std::atomic<int> runs = 0;
  std::atomic<bool> on_worker = false;
  // The call is taken by value as a shared pointer, so the coroutine keeps it alive after dispatch
  // has returned. The captures are reached through the lambda object, which must therefore outlive
  // each run.
  table->add_async("async_count", [&](std::shared_ptr<Call> call) -> base::Task<Outcome> {
    // current() gives a runtime on a worker thread and null on a thread that belongs to none.
    on_worker = base::Runtime::current() != nullptr;
    ++runs;
    auto n = call->args.required<std::uint32_t>("n");
    if (!n) co_return fail_text(n.error());
    co_return std::to_string(*n + 1);
  });
  Fixture f(table);
  std::vector<shell::FakeCall> calls;
  // All twenty calls are started before the first is waited for, so they can overlap on the
  // workers. Each adds one to its own 41, and the run counter shows that none was lost or run
  // twice.
  for (int i = 0; i < 20; ++i) calls.push_back(f.invoke("async_count", R"({"n":41})"));
  for (auto& call : calls) {
    ASSERT_TRUE(call.wait());
    EXPECT_EQ(call.json(), "42");
    EXPECT_EQ(call.answer_count(), 1);
  }
  EXPECT_EQ(runs, 20);
  EXPECT_TRUE(on_worker);
}

TEST(Dispatch, FailuresAndExceptionsAreAnsweredAsErrors) {
  auto table = std::make_shared<CommandTable>();
  table->add_sync("sync_throws", [](Call&) -> Outcome { throw std::runtime_error("boom"); });
  table->add_async("async_throws", [](std::shared_ptr<Call>) -> base::Task<Outcome> {
    throw std::logic_error("bad state");
    // Not reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // handler at the call itself and not come out of the task, which is the case meant here.
    co_return "null";
  });
  table->add_async("async_core_error", [](std::shared_ptr<Call>) -> base::Task<Outcome> {
    // An error of the core is answered as an object with its code and argument beside the message,
    // unlike the two exceptions, which become plain strings naming the command.
    co_return core_outcome(matrix_core::CoreResult<void>(
        std::unexpected(matrix_core::CoreError::room_not_found("!r"))));
  });
  table->add_async("async_nothing", [](std::shared_ptr<Call>) -> base::Task<Outcome> {
    // A successful result without a value is answered as null.
    co_return core_outcome(matrix_core::CoreResult<void>());
  });
  Fixture f(table);
  struct Case {
    std::string command;
    bool ok;
    std::string json;
  };
  for (const Case& c : std::vector<Case>{
           {"sync_throws", false, quote("command sync_throws failed: boom")},
           {"async_throws", false, quote("command async_throws failed: bad state")},
           {"async_core_error", false,
            R"({"arg":"!r","code":"RoomNotFound","message":"room not found: !r"})"},
           {"async_nothing", true, "null"},
       }) {
    auto call = f.invoke(c.command);
    // For the synchronous case the answer is already there, so the same wait serves all four.
    ASSERT_TRUE(call.wait()) << c.command;
    EXPECT_EQ(call.ok(), c.ok) << c.command;
    EXPECT_EQ(call.json(), c.json) << c.command;
    EXPECT_EQ(call.answer_count(), 1) << c.command;
  }
}

TEST(Dispatch, NamesOutsideTheTableAreLeftToTheShell) {
  auto table = std::make_shared<CommandTable>();
  commands::register_commands(*table);
  Fixture f(table);
  // Near misses of real names: another case, a trailing space, one letter less, one letter more,
  // and the empty name. The match has to be exact, with no trimming, folding or prefix search.
  for (std::string name : {"App_restart", "app_restart ", "", "app_restar", "app_restartx",
                           "settings_get_show_agent_thread_stage_conclusions_"}) {
    auto call = f.invoke(name);
    ASSERT_TRUE(call.answered()) << name;
    EXPECT_EQ(call.json(), quote("Command " + name + " not found"));
  }
  auto known = f.invoke("app_restart");
  ASSERT_TRUE(known.answered());
  EXPECT_EQ(known.json(), "null");
  // The flag shows that the command really ran and that its null is not just an empty answer.
  EXPECT_TRUE(f.app->restart_requested());
}

TEST(Dispatch, AnUnknownNameIsEchoedExactlyAsSent) {
  auto table = std::make_shared<CommandTable>();
  commands::register_commands(*table);
  Fixture f(table);
  // The third name puts a two-byte character at bytes 120 and 121, so a cut after 120 bytes would
  // split it. All three must come back whole.
  for (const std::string& name : std::vector<std::string>{
           std::string(120, 'a'),
           std::string(100'000, 'a'),
           std::string(119, 'b') + "\u00e9" + std::string(50, 'b'),
       }) {
    auto call = f.invoke(name);
    ASSERT_TRUE(call.answered());
    EXPECT_EQ(call.json(), quote("Command " + name + " not found"));
  }
  // The shell's own built-in commands, which any page may call, repeat only the start of a name.
  auto builtin = f.invoke("plugin:" + std::string(100'000, 'p'));
  ASSERT_TRUE(builtin.answered());
  // "plugin:" has 7 characters and 113 more are kept, so the echo is cut to 120 before the
  // ellipsis is added.
  EXPECT_EQ(builtin.json(),
            quote("Command plugin:" + std::string(113, 'p') + "\u2026" + " not found"));
}

TEST(Dispatch, PayloadsOnlyMatterToCommandsThatReadThem) {
  auto table = std::make_shared<CommandTable>();
  commands::register_commands(*table);
  // A command of the test's own, registered beside the application's, because one that reads an
  // argument is needed for comparison.
  table->add_sync("reads_text", [](Call& call) -> Outcome {
    auto text = call.args.required<std::string>("text");
    if (!text) return fail_text(text.error());
    return quote(*text);
  });
  Fixture f(table);
  // A command without arguments ignores even a bytes payload; one with arguments refuses it.
  auto restart = f.app->invoke_bytes("main", kPage, "app_restart", {1, 2, 3});
  ASSERT_TRUE(restart.answered());
  EXPECT_EQ(restart.json(), "null");
  // The payload kind is refused when the handler asks for its argument, not by the dispatcher
  // beforehand.
  auto bytes = f.app->invoke_bytes("main", kPage, "reads_text", {1});
  ASSERT_TRUE(bytes.answered());
  EXPECT_EQ(bytes.json(), quote("invalid args `text` for command `reads_text`: command reads_text "
                                "expected a value for key text but the IPC call used a bytes "
                                "payload"));
  // Members no parameter names are ignored.
  EXPECT_EQ(f.invoke("reads_text", R"({"text":"t","other":[1,2]})").json(), R"("t")");
}

// Holds the runtime's one worker until the test lets it go.
base::Task<void> hold_worker(std::shared_ptr<std::latch> started,
                             std::shared_ptr<std::latch> gate) {
  // started is counted down first to tell the test that the worker is taken. The wait that follows
  // blocks the thread itself and does not suspend the coroutine, so the worker can run nothing
  // else.
  started->count_down();
  gate->wait();
  co_return;
}

// The asynchronous commands that answer from memory start on a worker like every other: while
// the runtime's only worker is held, none of them answers, and the main thread is left free.
TEST(Dispatch, CommandsThatAnswerFromMemoryStillRunOnAWorker) {
  auto served = build_command_table();
  // A single worker, so that one blocked task is enough to hold up every asynchronous command.
  auto runtime = std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 1});
  shell::AppBuilder builder;
  builder.manage(runtime);
  builder.invoke_handler([served](shell::App& app, shell::Invoke&& invoke) {
    return served->dispatch(app, std::move(invoke));
  });
  shell::FakeApp app(std::move(builder));
  // The application state without a core: the read model's commands answer that it is missing.
  ASSERT_TRUE(app.manage(std::make_shared<commands::AppState>(app, nullptr, false)));
  const std::string no_core =
      error_object_json(matrix_core::CoreError::other("the core is not running"));
  struct Case {
    std::string name;
    std::string args;
    std::optional<std::string> json;  // none: whatever it answers, as long as it answers
  };
  const std::vector<Case> cases{
      {"app_get_info", "{}", std::nullopt},
      {"get_tool_call_detail_snapshot", R"({"sessionId":"s1"})", "null"},
      {"matrix_get_room", R"({"roomId":"!r:example.org"})", no_core},
      {"settings_get_thread_layout_mode", "{}", quote("stacking")},
      {"update_get_state", "{}", std::nullopt},
  };
  auto started = std::make_shared<std::latch>(1);
  auto gate = std::make_shared<std::latch>(1);
  // The latches are passed as shared pointers by value, so the detached task owns its share of
  // them.
  base::spawn(*runtime, hold_worker(started, gate)).detach();
  // The calls may not start earlier: a command that got to the worker before the holding task
  // could answer, and the check for unanswered calls would fail by chance.
  started->wait();
  std::vector<shell::FakeCall> calls;
  for (const Case& c : cases) {
    const CommandEntry* entry = served->find(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->kind, CommandKind::Async) << c.name;
    calls.push_back(app.invoke("main", kPage, c.name, c.args));
    // The worker is held, so an answer at this point could just come from the handler having run
    // inside invoke().
    EXPECT_FALSE(calls.back().answered()) << c.name << " ran on the main thread";
  }
  // The gate has to open before the first wait below, as no call can finish while the worker is
  // held.
  gate->count_down();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Calls were appended in the order of the cases, so the same index pairs them.
    const Case& c = cases[i];
    ASSERT_TRUE(calls[i].wait()) << c.name;
    EXPECT_EQ(calls[i].answer_count(), 1) << c.name;
    if (c.json) {
      EXPECT_EQ(calls[i].json(), *c.json) << c.name;
    }
  }
  runtime->shutdown();
}

// A type that is not handed to manage() in these tests, so looking it up must fail.
struct Unregistered {};

TEST(Dispatch, StateThatIsNotManagedIsAnErrorOfTheCommand) {
  auto table = std::make_shared<CommandTable>();
  table->add_sync("needs_state", [](Call& call) -> Outcome {
    // The failed lookup comes back as a text for the handler to answer with; nothing is thrown.
    auto state = call.state<Unregistered>();
    if (!state) return fail_text(state.error());
    return "null";
  });
  Fixture f(table);
  auto call = f.invoke("needs_state");
  EXPECT_EQ(call.json(), quote("state not managed for field `state` on command `needs_state`. You "
                               "must call `.manage()` before using this command"));
}

TEST(Dispatch, WithoutARuntimeTheFirstAsynchronousCallMakesOne) {
  // The handler refers to this local table without owning it. It is declared before the
  // application, so it is destroyed after it.
  CommandTable table;
  table.add_async("async_x", [](std::shared_ptr<Call>) -> base::Task<Outcome> { co_return "1"; });
  shell::AppBuilder builder;
  builder.invoke_handler([&table](shell::App& app, shell::Invoke&& invoke) {
    return table.dispatch(app, std::move(invoke));
  });
  shell::FakeApp app(std::move(builder));
  // Makes sure that the runtime found later was made by the call and was not there from the start.
  EXPECT_EQ(app.state<base::Runtime>(), nullptr);
  auto call = app.invoke("main", kPage, "async_x");
  ASSERT_TRUE(call.wait());
  EXPECT_EQ(call.json(), "1");
  auto runtime = app.state<base::Runtime>();
  ASSERT_NE(runtime, nullptr);
  auto again = app.invoke("main", kPage, "async_x");
  ASSERT_TRUE(again.wait());
  EXPECT_EQ(again.json(), "1");
  // The pointers are compared, so a second runtime made for the second call would fail even if the
  // answer were right.
  EXPECT_EQ(app.state<base::Runtime>(), runtime) << "later calls share the runtime";
  // The runtime is stopped while the table its tasks were started from still exists.
  runtime->shutdown();
}

}  // namespace
}  // namespace app::ipc
