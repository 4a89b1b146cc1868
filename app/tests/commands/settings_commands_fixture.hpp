#pragma once
// A fake application whose invoke handler is a command table, with a runtime and the settings
// store in a data folder of its own; calls come from the main window's page.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

class SettingsCommandsTest : public ::testing::Test {
 protected:
  using Register = std::function<void(ipc::CommandTable&)>;

  void SetUp() override {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("app-settings-commands-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    data_dir_ = root_;
  }
  void TearDown() override {
    app_.reset();
    runtime_->shutdown();
    std::filesystem::remove_all(root_);
  }

  // A new application over `data_dir_` with the commands `registers` adds.
  void start(const std::vector<Register>& registers) {
    auto table = std::make_shared<ipc::CommandTable>();
    for (const auto& r : registers) r(*table);
    shell::AppBuilder builder;
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    app_->manage(
        std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_dir_}));
  }

  // Runs the work the command hands to the main thread until it answers.
  shell::FakeCall call(std::string command, std::string args = "{}") {
    auto c =
        app_->invoke("main", "tovra://localhost/index.html", std::move(command), std::move(args));
    for (int i = 0; i < 2000 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(c.answered()) << "no answer";
    EXPECT_EQ(c.answer_count(), 1);
    return c;
  }
  // The answer of a call that must succeed.
  std::string ok(std::string command, std::string args = "{}") {
    auto c = call(command, std::move(args));
    EXPECT_TRUE(c.ok()) << command << ": " << c.json();
    return c.json();
  }

  // Broadcast events (event, payload) in the order emitted, and forgetting them.
  std::vector<std::pair<std::string, std::string>> take_broadcasts() {
    std::vector<std::pair<std::string, std::string>> out;
    auto all = app_->emitted();
    for (std::size_t i = seen_; i < all.size(); ++i) {
      if (all[i].target.empty()) out.emplace_back(all[i].event, all[i].payload);
    }
    seen_ = all.size();
    return out;
  }

  std::filesystem::path store_file() const { return data_dir_ / "app-settings.json"; }
  std::string read_file() const {
    std::ifstream in(store_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_file(const std::string& text) { std::ofstream(store_file()) << text; }
  // A data folder that is a file: the store cannot be saved.
  void block_saving() {
    data_dir_ = root_ / "blocker";
    std::ofstream(data_dir_) << "x";
  }

  std::shared_ptr<base::Runtime> runtime_ =
      std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 2});
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::unique_ptr<shell::FakeApp> app_;
  std::size_t seen_ = 0;
};

}  // namespace app::testing
