// A damaged event cache between two starts of the application: every cached event's row holds
// random bytes, an empty blob, text or a number where its encrypted value was, in the current
// schema and in the one before the index of encrypted events. The session is restored, and
// each room's timeline and preview come back from the server. With only the newest event's row
// damaged and a server that cannot give it again, the room shows the events cached before it.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>

#include "account_cmds_fixture.hpp"
#include "base/sqlite/sqlite.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/accounts/store_config.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

struct CacheShape {
  std::string_view name;
  // The file brought back to the schema before the index of encrypted events.
  bool older_schema;
  friend void PrintTo(const CacheShape& c, std::ostream* os) { *os << c.name; }
};

class DamagedEventCacheTest : public AccountCommandsTest,
                              public ::testing::WithParamInterface<CacheShape> {
 protected:
  std::filesystem::path cache_file() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
      if (entry.path().filename() == matrix_core::accounts::kEventCacheFileName) {
        return entry.path();
      }
    }
    return {};
  }

  // Every cached event's value damaged, one way after another, row by row.
  void damage_every_row() {
    const auto file = cache_file();
    ASSERT_FALSE(file.empty());
    auto db = base::sqlite::Database::open(file);
    ASSERT_TRUE(db) << db.error().message;
    auto rows = db->query_row<std::int64_t>("SELECT COUNT(*) FROM event");
    ASSERT_TRUE(rows && *rows);
    ASSERT_GE(**rows, 12) << "the rooms' events were cached";
    ASSERT_TRUE(db->exec(
        "UPDATE event SET value = CASE rowid % 4 "
        "WHEN 0 THEN randomblob(48) WHEN 1 THEN x'' WHEN 2 THEN 'not an event' ELSE 42 END"));
    ASSERT_NO_FATAL_FAILURE(into_shape(*db));
  }

  // The newest event of the room's timeline damaged: the last one of its newest chunk. (Not the
  // last row stored: a first sync that left a gap has its older events stored after it.)
  void damage_newest_row() {
    const auto file = cache_file();
    ASSERT_FALSE(file.empty());
    auto db = base::sqlite::Database::open(file);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec(
        "UPDATE event SET value = randomblob(48) WHERE rowid = (SELECT e.rowid FROM event e "
        "JOIN chunk c ON c.id = e.chunk WHERE c.next IS NULL ORDER BY e.idx DESC LIMIT 1)"));
    ASSERT_EQ(db->changes(), 1);
    ASSERT_NO_FATAL_FAILURE(into_shape(*db));
  }

  void into_shape(base::sqlite::Database& db) {
    if (GetParam().older_schema) {
      ASSERT_TRUE(db.exec("DROP TABLE sealed"));
      ASSERT_TRUE(db.set_user_version(1));
    }
  }

  std::vector<std::string> bodies(shell::FakeApp& app, const std::string& room) {
    std::vector<std::string> out;
    auto c = call(app, "matrix_get_room_timeline", Value::object({{"roomId", room}}).to_string());
    EXPECT_TRUE(c.ok()) << c.json();
    auto records = answer_value(c);
    if (!records.as_array()) return out;
    for (const Value& m : *records.as_array()) {
      const Value* body = m.find("body");
      if (body && body->as_string()) out.emplace_back(*body->as_string());
    }
    return out;
  }

  // Whether the client asked for a sync from `position` or later: it stores a response's token
  // before it asks with it.
  bool synced_past(std::uint64_t position) {
    for (const auto& r : hs_->requests_to("GET", "/_matrix/client/v3/sync")) {
      const auto since = r.params.find("since");
      if (since == r.params.end() || !since->second.starts_with('s')) continue;
      std::uint64_t at = 0;
      const auto* first = since->second.data() + 1;
      const auto* last = since->second.data() + since->second.size();
      if (std::from_chars(first, last, at).ptr == last && at >= position) return true;
    }
    return false;
  }

  std::string latest_body(shell::FakeApp& app, const std::string& room) {
    auto c = call(app, "matrix_get_room", Value::object({{"roomId", room}}).to_string());
    auto v = answer_value(c);
    const Value* latest = v.is_object() ? v.find("latestBody") : nullptr;
    return latest && latest->as_string() ? std::string(*latest->as_string()) : std::string();
  }
};

TEST_P(DamagedEventCacheTest, TheSessionAndEveryRoomComeBack) {
  std::string plans, notes;
  const std::vector<std::string> plan_bodies{"plan 0", "plan 1", "plan 2", "plan 3", "plan 4"};
  with_app([&](shell::FakeApp& app) {
    plans = bobs_room_with_alice(app, Value::object({{"name", "Plans"}}));
    notes = bobs_room_with_alice(app, Value::object({{"name", "Notes"}}));
    ASSERT_FALSE(plans.empty() || notes.empty());
    for (const auto& body : plan_bodies) ASSERT_TRUE(hs_->send_text("@bob:localhost", plans, body));
    ASSERT_TRUE(hs_->send_text("@bob:localhost", notes, "a note"));
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = bodies(app, plans);
      return std::ranges::find(shown, "plan 4") != shown.end() && !bodies(app, notes).empty();
    }));
  });
  ASSERT_NO_FATAL_FAILURE(damage_every_row());

  run_with([&](shell::FakeApp& app) {
    // The session is restored, not sent to sign in.
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    EXPECT_EQ(call(app, "matrix_restore_session").json().find(R"("hasSession":true)") !=
                  std::string::npos,
              true);
    EXPECT_TRUE(wait_room_synced(app, plans, "Plans"));
    EXPECT_TRUE(wait_room_synced(app, notes, "Notes"));
    services_ = start_ui_services(app);
    EXPECT_TRUE(services_);
    matrix_core::testing::follow_room_list(*services_);
    // Each timeline opens and its messages come back from the server.
    EXPECT_TRUE(pump_until(app, [&] {
      auto shown = bodies(app, plans);
      return std::ranges::all_of(plan_bodies, [&](const std::string& b) {
        return std::ranges::find(shown, b) != shown.end();
      });
    })) << ::testing::PrintToString(bodies(app, plans));
    EXPECT_TRUE(pump_until(app, [&] {
      auto shown = bodies(app, notes);
      return std::ranges::find(shown, "a note") != shown.end();
    })) << ::testing::PrintToString(bodies(app, notes));
    // And so do the previews.
    EXPECT_TRUE(pump_until(app, [&] { return latest_body(app, plans) == "plan 4"; }))
        << latest_body(app, plans);
    EXPECT_TRUE(pump_until(app, [&] { return latest_body(app, notes) == "a note"; }))
        << latest_body(app, notes);
    if (services_) stop_ui_services(app, services_);
    return 0;
  });
}

TEST_P(DamagedEventCacheTest, TheNewestEventLostWhileTheServerCannotGiveItLeavesTheOlderOnesShown) {
  std::string plans;
  const std::vector<std::string> plan_bodies{"plan 0", "plan 1", "plan 2", "plan 3", "plan 4"};
  with_app([&](shell::FakeApp& app) {
    // Alice joins without an invite: her client accepts an invite from bob by itself, and a
    // join of its own that comes after the messages would be the newest event.
    auto room = hs_->create_room("@bob:localhost",
                                 Value::object({{"name", "Plans"}, {"preset", "public_chat"}}));
    ASSERT_TRUE(room) << room.error();
    plans = *room;
    ASSERT_TRUE(hs_->join_room("@alice:localhost", plans));
    ASSERT_TRUE(wait_room_synced(app, plans));
    for (const auto& body : plan_bodies) ASSERT_TRUE(hs_->send_text("@bob:localhost", plans, body));
    ASSERT_TRUE(pump_until(app, [&] { return bodies(app, plans) == plan_bodies; }))
        << ::testing::PrintToString(bodies(app, plans));
    // The timeline shows a sync's events before its token is stored. The next start must not
    // sync from before the newest event, or the server gives it again.
    ASSERT_TRUE(pump_until(app, [&] { return synced_past(hs_->stream_position()); }));
  });
  ASSERT_NO_FATAL_FAILURE(damage_newest_row());
  for (const char* path :
       {"/_matrix/client/v3/rooms/.*/context/.*", "/_matrix/client/v3/rooms/.*/messages"}) {
    hs_->fail_with_error("GET", path, 502, "M_UNKNOWN", "down", 1000);
  }

  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(wait_room_synced(app, plans, "Plans"));
    services_ = start_ui_services(app);
    EXPECT_TRUE(services_);
    if (services_) matrix_core::testing::follow_room_list(*services_);
    // The room list's preview, before the room is opened, and the timeline.
    EXPECT_TRUE(pump_until(app, [&] { return latest_body(app, plans) == "plan 3"; }))
        << latest_body(app, plans);
    const std::vector<std::string> older(plan_bodies.begin(), plan_bodies.end() - 1);
    EXPECT_TRUE(pump_until(app, [&] { return bodies(app, plans) == older; }))
        << ::testing::PrintToString(bodies(app, plans));
    if (services_) stop_ui_services(app, services_);
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Shapes, DamagedEventCacheTest,
                         ::testing::Values(CacheShape{"CurrentSchema", false},
                                           CacheShape{"OlderSchema", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app::testing
