// Commands called from a page of the real application window (X11; Xvfb in CI): a synchronous
// and an asynchronous command answer through the page's invoke, failures arrive as the page's
// rejections with their error values, and unknown names are refused by the shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../support/gui_entry.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/value.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using app::ipc::Call;
using app::ipc::Outcome;

// Answers n + 1, or an invalid argument for a negative n.
base::Task<Outcome> increment(std::shared_ptr<Call> call) {
  auto n = call->args.required<std::int64_t>("n");
  if (!n) co_return app::ipc::fail_text(n.error());
  if (*n < 0) {
    co_return std::unexpected(app::ipc::error_object_json(
        matrix_core::CoreError::invalid_argument("n must not be negative")));
  }
  co_return std::to_string(*n + 1);
}

// Answers its text argument and the request's "x-test" header, as they arrived.
Outcome echo(Call& call) {
  auto text = call.args.required<std::string>("s");
  if (!text) return app::ipc::fail_text(text.error());
  std::string header = "none";
  for (const auto& [name, value] : call.request.headers) {
    if (name == "x-test") header = value;
  }
  base::json::Value out = base::json::Value::object({{"s", *text}, {"h", header}});
  return out.to_string();
}

constexpr const char* kCalls = R"((() => {
  if (location.protocol !== 'tovra:' || document.readyState !== 'complete') return null;
  if (!window.__ipc) {
    window.__ipc = {};
    const settle = (name, p) => p.then((v) => { window.__ipc[name] = { ok: v }; },
                                       (e) => { window.__ipc[name] = { err: e }; });
    const t = window.__TOVRA__;
    settle('sync', t.invoke('app_log_frontend', { level: 'info', message: 'from the page' }));
    settle('syncError', t.invoke('app_log_frontend', { level: 'info' }));
    settle('async', t.invoke('test_increment', { n: 41 }));
    settle('asyncError', t.invoke('test_increment', { n: -1 }));
    settle('unknown', t.invoke('no_such_command', {}));
    settle('echo', t.invoke('test_echo', { s: 'a"b\\\n\u00e9\u2028\ud83d\ude00' },
                            { headers: { 'x-test': 'h "1"' } }));
  }
  return Object.keys(window.__ipc).length === 6 ? JSON.stringify(window.__ipc) : null;
})())";

TEST(IpcWindow, PageCallsSynchronousAndAsynchronousCommands) {
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-ipc-gui-" + std::to_string(getpid()));
  std::string result;

  int code = app::testing::run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
    auto w = app.window("main");
    if (!w) return shell::fail("no main window");
    shell::testing::poll_global(
        app, w, kCalls,
        [&](std::string r) {
          result = r;
          app.exit(0);
        },
        /*tries=*/400);
    return {};
  },
      /*signed_in=*/false, std::chrono::seconds(30), {}, std::nullopt,
      [](app::ipc::CommandTable& table) {
        table.add_async("test_increment", increment);
        table.add_sync("test_echo", echo);
      });
  ASSERT_EQ(code, 0) << result;
  // The script's answer is a JSON string holding the settled calls.
  auto outer = base::json::parse(result);
  ASSERT_TRUE(outer && outer->as_string()) << result;
  auto calls = base::json::parse(*outer->as_string());
  ASSERT_TRUE(calls) << result;
  EXPECT_EQ(calls->to_string(),
            "{\"async\":{\"ok\":42},"
            R"("asyncError":{"err":{"arg":"n must not be negative","code":"InvalidArgument",)"
            R"("message":"invalid argument: n must not be negative"}},)"
            // Texts and headers cross the bridge unchanged.
            "\"echo\":{\"ok\":{\"h\":\"h \\\"1\\\"\",\"s\":\"a\\\"b\\\\\\n\u00e9\u2028\U0001F600\"}},"
            R"("sync":{"ok":null},)"
            R"("syncError":{"err":"invalid args `message` for command `app_log_frontend`: )"
            R"(command app_log_frontend missing required key message"},)"
            R"("unknown":{"err":"Command no_such_command not found"}})");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
