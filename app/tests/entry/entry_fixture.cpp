/*
 * Runs the application's entry inside the test process by replacing its hooks. SetUp points the
 * environment at a fresh temporary folder and collects the error output; each run method then
 * installs its own run_shell and calls app::run, whose exit code it returns. Tests change other
 * hooks between SetUp and the run, because the entry reads them when it starts.
 */
#include "entry/entry_fixture.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace app::testing {

bool pump_fake_main_until(shell::FakeApp& app, const std::function<bool()>& done) {
  // A minute: a loaded machine (the whole suite beside a browser run) can take a good part of it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The condition is tested before the clock, so work that is already done succeeds even when the
  // time is up.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    app.fake_main_thread().run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One more round runs what was queued while the condition became true.
  app.fake_main_thread().run_pending();
  return true;
}

void EntryTest::SetUp() {
  root_ = std::filesystem::temp_directory_path() /
          ("tovra-entry-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  hooks_.getenv = [this](const char* name) -> std::optional<std::string> {
    std::string n = name;
    if (n == "XDG_DATA_HOME") return (root_ / "data").string();
    if (n == "XDG_STATE_HOME") return (root_ / "state").string();
    if (n == "XDG_CACHE_HOME") return (root_ / "cache").string();
    if (n == "XDG_CONFIG_HOME") return (root_ / "config").string();
    if (n == "NO_COLOR") return "1";
    // Anything not listed reads as unset, which keeps the machine's own settings out.
    return std::nullopt;
  };
  hooks_.write_stderr = [this](std::string_view text) { stderr_ += text; };
}

void EntryTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

int EntryTest::run_with(std::function<int(shell::FakeApp&)> body) {
  hooks_.run_shell = [body](shell::AppBuilder builder) {
    shell::FakeApp app(std::move(builder));
    // The body runs even when the start failed, so tests can examine the failure. The result is
    // static, so lambdas without a capture can read it.
    start_result_ = app.start();
    int code = body(app);
    // As at the application's exit: background tasks end before the shell goes away.
    if (auto runtime = app.state<base::Runtime>()) runtime->shutdown();
    return code;
  };
  return app::run(hooks_);
}

int EntryTest::run_expecting_no_shell() {
  // Cleared first, so an earlier run in the same test cannot count.
  shell_ran_ = false;
  hooks_.run_shell = [this](shell::AppBuilder) {
    shell_ran_ = true;
    return 0;
  };
  return app::run(hooks_);
}

void EntryTest::save_account_record() {
  ASSERT_TRUE(testing::save_account_record(data_dir()));
}

}  // namespace app::testing
