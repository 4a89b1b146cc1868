/*
 * Checks when the push rules migration counts as done, judged by a small JSON marker file in a
 * directory. Each test gets its own directory and a logger that collects its lines in memory. That
 * way the tests can tell a missing marker, which is silent, from an unreadable or malformed one,
 * which logs a warning; all three count as not applied.
 */
#include "matrix_core/push_rules/migration_marker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "base/fs/fs.hpp"
#include "base/log/log.hpp"

namespace matrix_core::push_rules {
namespace {

class MarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. A process id can come round again, so
    // leftovers are removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("marker_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    base::log::LoggerOptions options;
    options.filter = base::log::Filter::default_filter();
    options.color = false;
    options.output = [this](std::string&& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
    };
    logger_ = std::make_shared<base::log::Logger>(options);
    base::log::install_logger(logger_);
  }
  void TearDown() override {
    // The logger's callback writes to this fixture's members, so it is uninstalled before they are
    // destroyed.
    base::log::uninstall_logger(logger_.get());
    std::filesystem::remove_all(dir_);
  }
  std::size_t logged(std::string_view text) {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }
  std::filesystem::path dir_;
  std::shared_ptr<base::log::Logger> logger_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(MarkerTest, MissingMarkerIsNotAppliedAndNotLogged) {
  EXPECT_FALSE(migration_applied(dir_));
  EXPECT_EQ(logged("push rules migration marker"), 0u);
}

TEST_F(MarkerTest, VersionDecides) {
  struct Case {
    const char* text;
    bool applied;
    // A missing version or 0 is valid but not applied, and 2 is applied as well as 1. A negative
    // number, 4294967296 (one more than 32 bits hold), a string and a repeated key are parse
    // failures.
    bool parse_warning;
  } cases[] = {{"{}", false, false},
               {R"({"version":2})", true, false},
               {R"({"version":0})", false, false},
               {R"({"version":-1})", false, true},
               {R"({"version":4294967296})", false, true},
               {R"({"version":"1"})", false, true},
               {R"({"version":1,"version":1})", false, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(base::fs::write_atomic(dir_ / kMigrationFileName, c.text));
    // Lines pile up over the whole loop, so each case compares with the count taken just before
    // it.
    auto before = logged("failed to parse push rules migration marker");
    EXPECT_EQ(migration_applied(dir_), c.applied) << c.text;
    EXPECT_EQ(logged("failed to parse push rules migration marker") - before,
              c.parse_warning ? 1u : 0u)
        << c.text;
  }
}

TEST_F(MarkerTest, DirectoryInPlaceOfTheFileIsAReadWarning) {
  // A directory under the marker's name exists but cannot be read as a file, and saving cannot
  // replace it.
  std::filesystem::create_directories(dir_ / kMigrationFileName);
  EXPECT_FALSE(migration_applied(dir_));
  EXPECT_EQ(logged("failed to read push rules migration marker"), 1u);
  EXPECT_FALSE(save_migration_marker(dir_));
}

TEST_F(MarkerTest, SavedMarkerIsThreeLinesAndApplied) {
  ASSERT_TRUE(save_migration_marker(dir_));
  // The text is compared exactly, with no newline at the end.
  EXPECT_EQ(*base::fs::read_file(dir_ / kMigrationFileName), "{\n  \"version\": 1\n}");
  EXPECT_TRUE(migration_applied(dir_));
}

}  // namespace
}  // namespace matrix_core::push_rules
