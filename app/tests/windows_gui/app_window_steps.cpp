/*
 * Builds steps that act through the main window's page or directly on the application's state, to
 * be queued in a `Steps` and run in turn. A step keeps its own copies of its arguments and ends by
 * calling `next` or by failing the run. A command goes out as a script that leaves its answer in a
 * page global, which is then polled, because the command's promise settles after the script has
 * returned.
 */
#include "app_window_steps.hpp"

#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

#include "app/commands/core/app_state.hpp"
#include "app/html_preview/html_preview_store.hpp"
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "client/testing/recording_sink.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"

namespace app::testing {

std::string invoke_script(std::string_view command, std::string_view args) {
  // Clearing the global first keeps a poll from taking the previous command's answer for this
  // one's. `args` is spliced in as a JavaScript expression, so JSON text works as it is.
  return "window.__probeAnswer = null; window.__TOVRA__.invoke(" + js_string(command) + ", " +
         std::string(args) +
         ").then(() => { window.__probeAnswer = 'ok'; }, (e) => { window.__probeAnswer = "
         "String(e && (e.message || e)); });";
}

std::expected<std::filesystem::path, std::string> root_with_alice_signed_in(
    const std::string& name, const std::string& homeserver_url) {
  auto root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id would bring its old account along.
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", homeserver_url, "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) return std::unexpected(signed_in.error());
  return root;
}

Steps::Step AppWindowSteps::call(std::string command, std::string args) const {
  return [app = app, steps = steps, command = std::move(command),
          args = std::move(args)](std::function<void()> next) {
    auto main = app->window("main");
    if (!main) return steps->fail("no main window");
    (void)main->evaluate_script(invoke_script(command, args));
    shell::testing::poll_global(*app, main, "window.__probeAnswer", [steps, next](std::string r) {
      // The polled value arrives as JSON, so the string ok carries its quotes.
      if (r != "\"ok\"") return steps->fail("the command answered " + r);
      next();
    });
  };
}

Steps::Step AppWindowSteps::signed_in() const {
  // Each evaluation starts a new query and yields what an earlier one found; null keeps the wait
  // going.
  return wait_in("main",
                 "(window.__TOVRA__.invoke('matrix_get_login_state', {}).then((s) => "
                 "{ window.__signedIn = !!(s && s.hasSession); }), "
                 "window.__signedIn ? true : null)",
                 nullptr);
}

Steps::Step AppWindowSteps::store_html_preview_document(std::uint64_t id, std::string html) const {
  return [app = app, steps = steps, id, html = std::move(html)](std::function<void()> next) {
    auto state = app->state<commands::AppState>();
    if (!state || !state->html_preview_documents) return steps->fail("no preview store");
    state->html_preview_documents->insert(id, html);
    next();
  };
}

}  // namespace app::testing
