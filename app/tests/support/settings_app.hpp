#pragma once
// A fake shell with its own data folder, where the settings store of the application lives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/settings/settings.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

class SettingsAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("app-settings-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    data_dir_ = root_;
    make_app();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A new fake shell over `data_dir_` (the store is shared by path, as in one process).
  void make_app() {
    shell::AppBuilder builder;
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_dir_}));
  }
  std::filesystem::path store_file() const { return data_dir_ / "app-settings.json"; }
  void write_file(const std::string& text) { std::ofstream(store_file()) << text; }
  std::string read_file() const {
    std::ifstream in(store_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::shared_ptr<shell::SettingsStore> store() { return *settings::open_store(*app_); }

  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::unique_ptr<shell::FakeApp> app_;
};

}  // namespace app::testing
