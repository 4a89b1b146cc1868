/*
 * Checks the JSON pretty printer and the private file writing beneath it. The file tests work in a
 * fresh directory and use scoped faults to make a rename or a write fail. They show that a reader
 * of the target sees the old content until a commit succeeds.
 */
#include "matrix_core/json_file/json_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fs/fault_injection.hpp"

namespace matrix_core::json_file {
namespace {

TEST(PrettyJsonTest, LaysOutNestedContainersWithTwoSpaces) {
  // Colons, commas and braces inside a string are not taken for structure, and empty containers
  // stay on one line.
  EXPECT_EQ(pretty(R"({"a":1,"b":[true,{"c":"x,y:{"}],"d":{},"e":[]})"),
            "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    {\n      \"c\": \"x,y:{\"\n    }\n  ],\n"
            "  \"d\": {},\n  \"e\": []\n}");
  EXPECT_EQ(pretty(R"({"q":"a\"b\\"})"), "{\n  \"q\": \"a\\\"b\\\\\"\n}");
  EXPECT_EQ(pretty("{}"), "{}");
}

class PrivateWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("json_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PrivateWriteTest, WritesAPrivateFileAndAFailedRenameKeepsTheOldOne) {
  auto target = dir_ / "x.json";
  ASSERT_TRUE(write_private(target, "old"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto temp = dir_ / "x.tmp";
  ASSERT_TRUE(base::fs::write_temp_file(temp, "new"));
  {
    // The fault ends with this block, so the second commit can succeed using the same temporary
    // file, which must therefore survive the failed rename.
    base::fs::testing::ScopedFault fault(base::fs::testing::FaultPoint::kRename);
    EXPECT_FALSE(base::fs::commit_temp_file(temp, target));
  }
  EXPECT_EQ(*base::fs::read_file(target), "old");
  ASSERT_TRUE(base::fs::commit_temp_file(temp, target));
  EXPECT_EQ(*base::fs::read_file(target), "new");
}

TEST_F(PrivateWriteTest, AFailedTemporaryWriteLeavesNothing) {
  auto temp = dir_ / "x.tmp";
  base::fs::testing::ScopedFault fault(base::fs::testing::FaultPoint::kWrite);
  EXPECT_FALSE(base::fs::write_temp_file(temp, "new"));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace matrix_core::json_file
