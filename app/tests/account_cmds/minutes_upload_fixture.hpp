/*
 * Gives an upload test a temporary folder of its own and the helpers to drive the upload commands
 * from it. Files written there are set as the file dialog's choice and then named in the JSON
 * arguments of the add command. The statuses in a session's answer can be reduced to plain strings
 * for comparison. The folder exists from SetUp to TearDown, so files can be made only in between.
 */
#pragma once
// The fixture of the minutes upload command tests: picked audio files in a folder of their own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings/settings.hpp"
#include "minutes_commands_fixture.hpp"

namespace app::testing {

class MinutesUploadCommandsTest : public MinutesCommandsTest {
 protected:
  void SetUp() override {
    MinutesCommandsTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-picked-XXXXXX").string();
    // mkdtemp writes the generated name over the six X's in place, so the pattern is a mutable
    // string and picked_ is taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    picked_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(picked_);
    MinutesCommandsTest::TearDown();
  }
  std::string audio(const std::string& name, std::size_t size = 64) {
    const std::filesystem::path path = picked_ / name;
    // The content is just `size` letters, not decodable sound. The stream is a temporary, so the
    // file is flushed and closed before its path is returned; a repeated name overwrites the
    // earlier file.
    std::ofstream(path, std::ios::binary) << std::string(size, 'a');
    return path.string();
  }
  static std::string paths_args(const std::vector<std::string>& paths) {
    std::vector<base::json::Value> list;
    for (const auto& p : paths) list.emplace_back(p);
    return base::json::Value::object({{"paths", base::json::Value(std::move(list))}}).to_string();
  }
  // The files chosen in the file dialog, then handed to the add command as the page does.
  static shell::FakeCall add_picked(shell::FakeApp& app, const std::vector<std::string>& paths) {
    pick_files(app, paths);
    return call(app, "minutes_audio_upload_add_files", paths_args(paths));
  }
  static std::string file_args(std::string_view id) {
    return base::json::Value::object({{"clientFileId", base::json::Value(id)}}).to_string();
  }
  static std::vector<std::string> file_statuses(const base::json::Value& session) {
    std::vector<std::string> out;
    // The session must have a `files` array whose entries each carry a string `status`; the
    // statuses keep the order of that array.
    for (const base::json::Value& f : *session.find("files")->as_array()) out.push_back(*f.find("status")->as_string());
    return out;
  }
  static std::filesystem::path data_dir(shell::FakeApp& app) { return app.state<settings::SettingsLocation>()->data_dir; }

  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path picked_;
};

}  // namespace app::testing
