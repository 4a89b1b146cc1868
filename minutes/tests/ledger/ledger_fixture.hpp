// The fixture of the runtime ledger's tests: a fresh archive root per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "minutes/ledger/runtime_ledger.hpp"
#include "base/sqlite/sqlite.hpp"

namespace minutes::ledger::testing {

namespace fs = std::filesystem;

// The value of a ledger result, failing the test with the error's display when there is none.
template <class T>
T ok(LedgerResult<T> result) {
  if (!result) {
    ADD_FAILURE() << result.error().display();
    if constexpr (!std::is_void_v<T>) return T{};
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-ledger-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    root_ = dir_ / "archive";
  }
  void TearDown() override { fs::remove_all(dir_); }

  RuntimeLedger open() {
    auto ledger = RuntimeLedger::open(root_);
    EXPECT_TRUE(ledger.has_value()) << ledger.error().display();
    return std::move(*ledger);
  }
  // A plain connection to the ledger's file, for looking under the ledger and for building
  // files of older versions.
  base::sqlite::Database raw() {
    fs::create_directories(root_);
    auto db = base::sqlite::Database::open(root_ / "runtime.sqlite3");
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return std::move(*db);
  }

  fs::path dir_, root_;
};

}  // namespace minutes::ledger::testing
