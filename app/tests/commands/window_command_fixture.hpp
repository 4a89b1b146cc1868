#pragma once
// The fake shell with a main window and one group of window commands registered, for the tests
// of the commands that open auxiliary windows.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands::testing {

class WindowCommandFixture : public ::testing::Test {
 protected:
  explicit WindowCommandFixture(std::function<void(ipc::CommandTable&)> register_commands)
      : register_(std::move(register_commands)) {}
  void SetUp() override {
    auto table = std::make_shared<ipc::CommandTable>();
    register_(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    app_->manage(std::make_shared<AppState>(*app_, nullptr, false));
    shell::WindowOptions o;
    o.label = "main";
    o.inner_size = {1200, 800};
    EXPECT_TRUE(app_->build_window(o));
  }
  void TearDown() override {
    app_.reset();
    runtime_->shutdown();
  }
  // Calls `command` from the main window's page and runs the window work it hands to the main
  // thread until it answers: "ok: " or "error: " and the answer's JSON.
  std::string call_with(const std::string& command, const std::string& args) {
    auto c = app_->invoke("main", "tovra://localhost/index.html", command, args);
    for (int i = 0; i < 500 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(c.answer_count(), 1);
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }

  // One display of 1600 by 1000 whose capture is a tiny picture, for the screen capture.
  void give_one_display() {
    shell::Monitor m;
    m.geometry = {{0, 0}, {1600, 1000}};
    m.work_area = m.geometry;
    m.primary = true;
    app_->set_monitors({m});
    shell::MonitorCapture c;
    c.monitor = m;
    c.width = 1600;
    c.height = 1000;
    c.png = {1, 2, 3};
    app_->set_monitor_captures(std::vector<shell::MonitorCapture>{c});
  }

  std::function<void(ipc::CommandTable&)> register_;
  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  std::unique_ptr<shell::FakeApp> app_;
};

}  // namespace app::commands::testing
