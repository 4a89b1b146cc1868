/*
 * Checks how damage to a state store file is detected and how such a file is moved out of the way.
 * The parameterized cases build a healthy store, let a function damage the closed file, then
 * compare two verdicts: the file check's own, and the error from opening the store and reading its
 * rooms. The remaining cases work on the file path directly, with no store behind it. Each test
 * gets its own temporary directory through the fixture.
 */
#include "mxc/store/damaged_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs/fs.hpp"
#include "base/sqlite/sqlite.hpp"
#include "mxc/store/state_store.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

class DamagedStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "state.sqlite3"; }

  // A state store with a room in it, closed.
  void healthy_store() {
    auto s = StateStore::open(file(), RawKey{{1, 2, 3}});
    ASSERT_TRUE(s) << s.error().full_message();
    StateChanges ch;
    ch.room_infos["!r:x"] = R"({"room_id":"!r:x"})";
    ASSERT_TRUE((*s)->save(ch));
  }

  testkit::TempDir dir_{"mxc-damaged-store"};
};

struct Damage {
  std::string_view name;
  // A plain function pointer, so the lambdas given here cannot capture; the file to damage comes
  // in as the argument.
  void (*damage)(const std::filesystem::path& file);
  bool damaged;
};

class DamageTest : public DamagedStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamageTest, TheCheckTellsADamagedFileFromAHealthyOne) {
  healthy_store();
  GetParam().damage(file());
  auto checked = check_store_file(file());
  ASSERT_TRUE(checked) << checked.error().full_message();
  EXPECT_EQ(*checked, GetParam().damaged);
  // Reading a damaged store fails as damaged, not as any store failure.
  auto opened = StateStore::open(file(), RawKey{{1, 2, 3}});
  // An error from opening is carried over into the result, so damage counts whether it shows at
  // open or only at the first read.
  auto rooms = opened ? (*opened)->room_infos() : std::unexpected(opened.error());
  EXPECT_EQ(!rooms && is_damaged(rooms.error()), GetParam().damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamageTest,
    ::testing::Values(Damage{"Untouched", [](const std::filesystem::path&) {}, false},
                      Damage{"Garbage",
                             [](const std::filesystem::path& f) {
                               // Two pages' worth of 'x' leave no valid SQLite header, so the file
                               // is not recognisable as a database at all.
                               ASSERT_TRUE(base::fs::write_atomic(f, std::string(8192, 'x')));
                             },
                             true},
                      Damage{"RoomTableOverwritten",
                             [](const std::filesystem::path& f) {
                               std::int64_t page = 0;
                               {
                                 // The inner scope closes this connection before the file is
                                 // written to behind SQLite's back.
                                 auto db = *base::sqlite::Database::open(f);
                                 page = **db.query_row<std::int64_t>(
                                     "SELECT rootpage FROM sqlite_master WHERE name = 'room_info'");
                               }
                               // Opening with both in and out keeps the existing contents; out
                               // alone would truncate the file, and the header would be lost too.
                               std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
                               // SQLite numbers pages from 1, so with 4096-byte pages a root page
                               // of 5 starts at byte 16384.
                               out.seekp((page - 1) * 4096);
                               out << std::string(4096, 'Z');
                             },
                             true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DamagedStoreTest, AMissingFileIsNotDamaged) {
  auto checked = check_store_file(file());
  ASSERT_TRUE(checked);
  EXPECT_FALSE(*checked);
  // The check itself must not create the file, which SQLite's default open would do.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(DamagedStoreTest, SetAsideKeepsTheFileWithItsLogAndNeverOverwrites) {
  ASSERT_TRUE(base::fs::write_atomic(file(), "first"));
  ASSERT_TRUE(base::fs::write_atomic(file().string() + "-wal", "log"));
  ASSERT_TRUE(base::fs::write_atomic(file().string() + "-shm", "index"));
  auto first = set_aside_store_file(file());
  ASSERT_TRUE(first) << first.error().full_message();
  EXPECT_TRUE(first->filename().string().starts_with("state.sqlite3.corrupt-"));
  EXPECT_EQ(*base::fs::read_file(*first), "first");
  EXPECT_EQ(*base::fs::read_file(first->string() + "-wal"), "log");
  // The empty suffix stands for the main file.
  for (std::string suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(file().string() + suffix)) << suffix;
  }
  // A second damaged file in the same second gets a name of its own.
  ASSERT_TRUE(base::fs::write_atomic(file(), "second"));
  auto second = set_aside_store_file(file());
  ASSERT_TRUE(second) << second.error().full_message();
  EXPECT_NE(*second, *first);
  EXPECT_EQ(*base::fs::read_file(*first), "first");
  EXPECT_EQ(*base::fs::read_file(*second), "second");
}

}  // namespace
}  // namespace mxc::store
