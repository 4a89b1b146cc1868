#pragma once
// The application on the fake shell with the commands a meeting test registers, a runtime for
// the asynchronous ones, a settings folder of the test's own and the application state.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/commands/core/app_state.hpp"
#include "app/ipc/command_table.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {

class MeetingAppTest : public ::testing::Test {
 protected:
  // Registers the commands the test calls.
  virtual void register_commands(ipc::CommandTable& table) = 0;

  void SetUp() override {
    auto table = std::make_shared<ipc::CommandTable>();
    register_commands(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    data_ = std::filesystem::temp_directory_path() /
            ("app-meeting-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(data_);
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_}));
    state_ = std::make_shared<AppState>(*app_, nullptr, false);
    app_->manage(state_);
  }
  // The runtime goes first: a task of a command still on its way (a window to open on the main
  // thread) holds the application and must not outlive it.
  void TearDown() override {
    runtime_->shutdown();
    app_.reset();
    std::filesystem::remove_all(data_);
  }

  std::filesystem::path data_;
  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<AppState> state_;
};

}  // namespace app::commands
