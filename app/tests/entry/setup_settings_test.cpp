// What the settings file does not reach at start: the update feed stays the build's own, and the
// set-up's log holds its own steps' lines only.

#include <fstream>
#include <string>
#include <vector>

#include "app/context/config.hpp"
#include "app/updater/updater.hpp"
#include "entry_fixture.hpp"

namespace app {
namespace {

using testing::EntryTest;

// Joins the contents of every regular file below the state directory, in whatever order the
// iterator gives. If the directory cannot be opened, the error code makes the loop empty and the
// result is an empty string.
std::string log_text(const std::filesystem::path& root) {
  std::string text;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root / "state" / "tamsi.messenger", ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST_F(EntryTest, TheUpdateFeedIsTheBuildsOwnWhateverTheSettingsFileSays) {
  save_account_record();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // run_with starts the application.
  std::ofstream(data_dir() / "app-settings.json")
      << R"({"updateServer":"https://updates.example.org","developerCertificate":"cert.pem"})";
  run_with([](shell::FakeApp& app) {
    EXPECT_TRUE(start_result_) << start_result_.error().message;
    auto env = app.state<updater::UpdaterEnvironment>();
    EXPECT_NE(env, nullptr);
    // ASSERT macros cannot be used in a lambda that returns a value, so a null environment leaves
    // through a non-zero code before it is dereferenced.
    if (!env) return 1;
    EXPECT_EQ(env->config.endpoints, std::vector<std::string>{"https://updates.tovra.chat" +
                                                              std::string(kUpdatePathTemplate)});
    return 0;
  });
  const std::string log = log_text(root_);
  for (const char* line : {"application set up", "developer certificate", "update server"}) {
    EXPECT_EQ(log.find(line), std::string::npos) << line << " in\n" << log;
  }
}

}  // namespace
}  // namespace app
