// Pinned rooms through the commands: the list the front end sends is stored cleaned in the
// account data another device reads, and a list stored by an older client reads back in the
// current order and is written back once.

#include "account_cmds_fixture.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/pinned.hpp"

namespace app::testing {
namespace {

using base::json::Value;

const std::string kPath =
    "/_matrix/client/v3/user/@alice:localhost/account_data/tamsi.pinned_rooms";

// The stored list as the commands write it: keys in their order.
std::string stored_list(const httplib::Result& stored) {
  auto content = base::json::read<matrix_core::PinnedRoomsContent>(stored->body);
  return content ? base::json::to_json(*content) : stored->body;
}

TEST_F(AccountCommandsTest, PinnedRoomArgumentsAreCheckedBeforeTheSignInCheck) {
  with_app(
      [&](shell::FakeApp& app) {
        for (const char* bad : {R"({"content":{"rooms":[{"roomId":"!a:x"}]}})",
                                R"({"content":{"orderVersion":256}})",
                                R"({"content":{"rooms":{}}})", R"({})"}) {
          auto c = call(app, "matrix_set_pinned_rooms", bad);
          EXPECT_FALSE(c.ok()) << bad;
          EXPECT_EQ(c.json().find("NotLoggedIn"), std::string::npos) << bad << " " << c.json();
        }
        auto missing = call(app, "matrix_set_pinned_rooms", R"({"content":{"rooms":[{"roomId":"!a:x"}]}})");
        EXPECT_NE(missing.json().find("missing field `pinnedAt`"), std::string::npos)
            << missing.json();
        EXPECT_EQ(failure(call(app, "matrix_set_pinned_rooms", R"({"content":{}})")).first,
                  "NotLoggedIn");
        EXPECT_EQ(failure(call(app, "matrix_get_pinned_rooms")).first, "NotLoggedIn");
      },
      false);
}

TEST_F(AccountCommandsTest, PinnedRoomsSetAreStoredCleanedAndReadBackInTheirOrder) {
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), R"({"orderVersion":0,"rooms":[]})");

    // An old front end's list: no version, so it is ordered by pin time; a repeat and a blank go.
    auto set = call(app, "matrix_set_pinned_rooms",
                    R"({"content":{"rooms":[{"roomId":" !a:localhost ","pinnedAt":1},
                        ["!b:localhost",3,0],{"roomId":"!a:localhost","pinnedAt":9},
                        {"roomId":"  ","pinnedAt":5}]}})");
    ASSERT_TRUE(set.ok()) << set.json();
    EXPECT_EQ(set.json(), "null");
    const std::string cleaned =
        R"({"orderVersion":2,"rooms":[{"roomId":"!b:localhost","pinnedAt":3,"position":0},{"roomId":"!a:localhost","pinnedAt":1,"position":1}]})";
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored && stored->status == 200);
    EXPECT_EQ(stored_list(stored), cleaned);

    // A current list keeps the order and the positions the front end gave.
    const std::string reordered =
        R"({"orderVersion":2,"rooms":[{"roomId":"!a:localhost","pinnedAt":1,"position":0},{"roomId":"!b:localhost","pinnedAt":3,"position":1}]})";
    ASSERT_TRUE(call(app, "matrix_set_pinned_rooms", R"({"content":)" + reordered + "}").ok());
    hs_->clear_requests();
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), reordered);
    EXPECT_TRUE(hs_->requests_to("PUT", kPath).empty());
  });
}

TEST_F(AccountCommandsTest, APinnedListInTheOldOrderIsAnsweredMigratedAndWrittenBackOnce) {
  const std::string legacy =
      R"({"orderVersion":1,"rooms":[{"roomId":"!A:localhost","pinnedAt":5,"position":0},
          {"roomId":"!B:localhost","pinnedAt":9,"position":1},
          {"roomId":"!A:localhost","pinnedAt":7,"position":2}]})";
  auto put = http("PUT", kPath, legacy);
  ASSERT_TRUE(put && put->status == 200);
  const std::string migrated =
      R"({"orderVersion":2,"rooms":[{"roomId":"!B:localhost","pinnedAt":9,"position":0},{"roomId":"!A:localhost","pinnedAt":5,"position":1}]})";
  with_app([&](shell::FakeApp& app) {
    hs_->clear_requests();
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), migrated);
    EXPECT_EQ(call(app, "matrix_get_pinned_rooms").json(), migrated);
    EXPECT_EQ(hs_->requests_to("PUT", kPath).size(), 1u);
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored && stored->status == 200);
    EXPECT_EQ(stored_list(stored), migrated);

    hs_->fail_with_error("GET", kPath, 403, "M_FORBIDDEN", "not yours");
    auto refused = failure(call(app, "matrix_get_pinned_rooms"));
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_TRUE(refused.second.starts_with("get pinned rooms: ")) << refused.second;
  });
}

}  // namespace
}  // namespace app::testing
