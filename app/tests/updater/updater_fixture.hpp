// The fixture of the updater tests: an update feed on loopback (HTTPS with a test CA), a
// minisign key pair, an executable to replace (/bin/true, replaced by /bin/echo) and the
// updater's environment around them.
#pragma once

#include <asio/io_context.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/updater.hpp"
#include "support/settings_app.hpp"
#include "testkit/update_server.hpp"

namespace app::updater::updater_testing {

// The whole file.
std::string read_all(const std::filesystem::path& p);

// Runs the program with no arguments; true when it started and exited 0.
bool starts(const std::filesystem::path& program);

class UpdaterTest : public app::testing::SettingsAppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  testkit::PublishedRelease release(std::string version, std::string package);
  UpdaterState check();
  std::expected<void, CoreError> apply(std::optional<std::string> version = std::nullopt);
  std::vector<UpdaterState> published();
  void expect_untouched();

  asio::io_context io_;
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::UpdateServer> server_;
  std::optional<testkit::MinisignSigner> signer_;
  std::string old_program_, new_program_;
  std::filesystem::path executable_;
  std::shared_ptr<base::http::Client> client_;
  std::shared_ptr<UpdaterEnvironment> env_;
  std::shared_ptr<UpdaterManager> manager_;
  int restarts_ = 0;
};

}  // namespace app::updater::updater_testing
