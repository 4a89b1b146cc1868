#pragma once
// Runs the real process entry against the in-process fake shell, with the application's
// folders in a temporary directory. The members are defined in entry_fixture.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../support/saved_account.hpp"
#include "app/entry/entry.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

// Runs the fake main thread until `done` holds; false after a generous guard time.
bool pump_fake_main_until(shell::FakeApp& app, const std::function<bool()>& done);

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the entry; `body` gets the started fake application and gives the exit code.
  int run_with(std::function<int(shell::FakeApp&)> body);

  // Runs the entry with a shell that records whether it was reached.
  int run_expecting_no_shell();

  std::filesystem::path data_dir() const { return root_ / "data" / "tamsi.messenger"; }

  // A saved account, so that the start needs no sign-in and shows the main window.
  void save_account_record();

  std::filesystem::path root_;
  EntryHooks hooks_;
  std::string stderr_;
  bool shell_ran_ = false;
  static inline shell::Result<void> start_result_;
};

}  // namespace app::testing
