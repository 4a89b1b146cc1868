// The fixture of the SQLite wrapper's tests: a fresh folder per test and a database in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <expected>
#include <filesystem>
#include <string>

#include "base/sqlite/sqlite.hpp"

namespace base::sqlite::sqlite_testing {

namespace fs = std::filesystem;

// The value of a result, failing the test with the error's message when there is none.
template <class T>
T ok(std::expected<T, SqliteError> result) {
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return T{};
  }
  return std::move(*result);
}

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-sqlite-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  Database open(const OpenOptions& options = {}) {
    auto db = Database::open(dir_ / "test.db", options);
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return std::move(*db);
  }

  fs::path dir_;
};

}  // namespace base::sqlite::sqlite_testing
