#pragma once
// Runs the real process entry against the in-process fake shell, with the application's
// folders in a temporary directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../support/saved_account.hpp"
#include "app/entry/entry.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tovra-entry-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    hooks_.getenv = [this](const char* name) -> std::optional<std::string> {
      std::string n = name;
      if (n == "XDG_DATA_HOME") return (root_ / "data").string();
      if (n == "XDG_STATE_HOME") return (root_ / "state").string();
      if (n == "NO_COLOR") return "1";
      return std::nullopt;
    };
    hooks_.write_stderr = [this](std::string_view text) { stderr_ += text; };
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Runs the entry; `body` gets the started fake application and gives the exit code.
  int run_with(std::function<int(shell::FakeApp&)> body) {
    hooks_.run_shell = [body](shell::AppBuilder builder) {
      shell::FakeApp app(std::move(builder));
      start_result_ = app.start();
      int code = body(app);
      // As at the application's exit: background tasks end before the shell goes away.
      if (auto runtime = app.state<base::Runtime>()) runtime->shutdown();
      return code;
    };
    return app::run(hooks_);
  }

  // Runs the entry with a shell that records whether it was reached.
  int run_expecting_no_shell() {
    shell_ran_ = false;
    hooks_.run_shell = [this](shell::AppBuilder) {
      shell_ran_ = true;
      return 0;
    };
    return app::run(hooks_);
  }

  std::filesystem::path data_dir() const { return root_ / "data" / "tamsi.messenger"; }

  // A saved account, so that the start needs no sign-in and shows the main window.
  void save_account_record() { ASSERT_TRUE(testing::save_account_record(data_dir())); }

  std::filesystem::path root_;
  EntryHooks hooks_;
  std::string stderr_;
  bool shell_ran_ = false;
  static inline shell::Result<void> start_result_;
};

}  // namespace app::testing
