// A room's bound workspaces in the room list: the room's synced "tamsi.workspaces" state, bound by
// any member, shown after a flush of the list, kept through later flushes, and gone once unbound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "base/sqlite/database.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

// Follows a room's workspaces in both directions: state events that Bob's own client sends, and
// changes made through rooms_people::set_room_bridge_workspace on the core. Results are read from
// the read model, and from the homeserver where a test must know what was really written. Tests of
// such changes first follow the list, sync, wait until both rooms are listed and make Alice's
// client the active one. The second room exists to cause flushes: a sync filtered to it moves the
// list on while the first room's newest state is still unsynced.
class RoomWorkspacesStreamTest : public UiStreamsTest {
 protected:
  // The names of the room's workspaces as the room list holds them, and the first one's.
  std::vector<std::string> shown(const std::string& room) {
    // A room that is not listed and a room without workspaces both give an empty vector, so a test
    // that expects emptiness first waits for the room to be listed.
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    std::vector<std::string> out;
    if (!summary) return out;
    for (const auto& w : summary->workspaces) out.push_back(w.name);
    // The summary's single workspace is added with a prefix, so one comparison covers both fields:
    // a room bound to Docs alone gives {"Docs", "first: Docs"}.
    if (summary->workspace) out.push_back("first: " + summary->workspace->name);
    return out;
  }

  // Alice's client as the account's commands find it: the core's active client.
  void activate() {
    // The client is set and the generation raised under one hold of the inner lock, so no other
    // holder of that lock sees one without the other.
    run([&]() -> base::Task<std::uint64_t> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      co_return ++inner->sync_generation;
    }());
  }

  // A room where Alice may bind workspaces, listed, and another one for flushes of the list that
  // leave the first one's state unsynced; Alice's client active.
  void open_rooms() {
    matrix_core::testing::follow_room_list(*services_);
    auto created = hs_->create_room("@alice:localhost", Value::object({}));
    ASSERT_TRUE(created) << created.error();
    room_ = *created;
    other_ = shared_room();
    sync();
    // Both rooms must be listed before a test compares workspaces, or an empty result could merely
    // mean that the room has not arrived.
    ASSERT_TRUE(eventually([&] {
      return core_->read_model()->read([&](const store::ReadModel& m) {
        return m.get_room(room_).has_value() && m.get_room(other_).has_value();
      });
    }));
    activate();
  }

  // A flush of the list with news in the other room only.
  void flush_other_room() {
    // The counter makes each body new ("news 1", "news 2"), so the wait below cannot be satisfied
    // by the message of an earlier flush.
    const std::string body = "news " + std::to_string(++news_);
    ASSERT_TRUE(hs_->send_text("@bob:localhost", other_, body));
    // The filter names the other room alone; an unfiltered sync would also bring the first room's
    // pending state and end the situation under test.
    sync(Value::object({{"room", Value::object({{"rooms", Value::array({other_})}})}}));
    // Once the new body is in the read model a flush has happened, so callers can compare the
    // first room's workspaces directly, without polling.
    ASSERT_TRUE(eventually([&] {
      auto summary =
          core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(other_); });
      return summary && summary->latest_body == body;
    }));
  }

  // Whether the list has flushed the room's synced workspaces event, so that a change made from
  // now on is made over it.
  bool synced_state_listed() {
    auto stored =
        run(client_->stored_state_event(*mxc::RoomId::parse(room_), "tamsi.workspaces", ""));
    // Without a stored event, or with one that has no event id, there is nothing to compare and
    // the answer is false at once, without waiting.
    if (!stored || !*stored || !(*stored)->event_id()) return false;
    const std::string event(*(*stored)->event_id());
    return eventually([&] {
      return core_->read_model()->read([&](const store::ReadModel& m) {
        auto seen = m.synced_room_workspaces_events.find(room_);
        // The last recorded id must be that of the stored event; a list that still ends in an
        // older event means the newest one has not been flushed.
        return seen != m.synced_room_workspaces_events.end() && !seen->second.empty() &&
               seen->second.back() == event;
      });
    });
  }

  // The ids of the workspaces the room's state holds on the server.
  std::vector<std::string> on_server() {
    // Asks the homeserver and not the client's store, so a change is seen here before any sync has
    // echoed it. A failed request gives an empty vector.
    auto content =
        run(client_->get_state_event(*mxc::RoomId::parse(room_), "tamsi.workspaces", ""));
    std::vector<std::string> out;
    if (!content) return out;
    for (const auto& w : mapping::room_workspace::all_from_state_content(*content)) {
      out.push_back(w.id);
    }
    return out;
  }

  // The ids of the room's workspaces as the room list holds them.
  std::vector<std::string> listed_ids() {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room_); });
    std::vector<std::string> out;
    if (summary) {
      for (const auto& w : summary->workspaces) out.push_back(w.id);
    }
    return out;
  }

  // The id goes into two fields and is therefore copied, while the bridge is used once and moved.
  // bind("w1", "acme") names the workspace "Name of w1".
  static rooms_people::WorkspaceChange bind(std::string id, std::string bridge) {
    return {.workspace_id = id,
            .workspace_name = "Name of " + id,
            .bridge_provider = std::move(bridge),
            .tunnel_id = std::nullopt,
            .source_type = std::nullopt,
            .source_id = std::nullopt,
            .remove = false};
  }
  // Starts from the matching bind, so id and bridge are the same; only the name is dropped and the
  // remove flag set.
  static rooms_people::WorkspaceChange unbind(std::string id, std::string bridge) {
    auto change = bind(std::move(id), std::move(bridge));
    change.workspace_name = std::nullopt;
    change.remove = true;
    return change;
  }

  // Filled by open_rooms(); tests that create their own rooms leave both ids empty and must not
  // call the helpers that use them.
  std::string room_;
  std::string other_;
  int news_ = 0;
};

TEST_F(RoomWorkspacesStreamTest, AWorkspaceAnotherMemberBoundShowsStaysAndGoesWithTheRoomsState) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = shared_room();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary.has_value();
  }));
  EXPECT_TRUE(shown(room).empty());

  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  // Hides the fixture's bind(). The state event carries the whole list, so each call replaces what
  // the room had, and an empty array unbinds everything.
  auto bind = [&](Value workspaces) {
    auto sending = bob->send_state_event(*mxc::RoomId::parse(room), "tamsi.workspaces",
                                         Value::object({{"workspaces", std::move(workspaces)}}));
    ASSERT_TRUE(run(std::move(sending)));
    sync();
  };
  bind(Value::array(
      {Value::object({{"id", "w1"}, {"name", "Design repo"}, {"bridge_provider", "code-bridge"}}),
       Value::object({{"id", "w2"}, {"name", "Website"}})}));
  // Names come in the event's order and the first entry is also the summary's single workspace.
  // The second entry has no bridge provider and is listed all the same.
  const std::vector<std::string> both{"Design repo", "Website", "first: Design repo"};
  EXPECT_TRUE(eventually([&] { return shown(room) == both; }));

  // A flush for a message keeps them.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "news"));
  sync();
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary && summary->latest_body == "news";
  }));
  // A plain comparison is enough: the awaited "news" body shows that the list has already been
  // updated for the message.
  EXPECT_EQ(shown(room), both);

  bind(Value::array({}));
  EXPECT_TRUE(eventually([&] { return shown(room).empty(); }));
}

TEST_F(RoomWorkspacesStreamTest, AHugeWorkspacesEventReachesTheListBounded) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = shared_room();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary.has_value();
  }));
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  // An over-long entry, a duplicate, then many more than the list keeps.
  base::json::Array entries{
      Value::object(
          {{"id", "long"}, {"name", std::string(mapping::room_workspace::kMaxNameBytes + 1, 'n')}}),
      Value::object({{"id", "w0"}, {"name", "first"}}),
      Value::object({{"id", "w0"}, {"name", "again"}})};
  // Adds w1 to w999 to the three entries above, 1002 in all.
  for (std::size_t i = 1; i < 1000; ++i) {
    entries.push_back(Value::object({{"id", "w" + std::to_string(i)}, {"name", "W"}}));
  }
  auto sending = bob->send_state_event(*mxc::RoomId::parse(room), "tamsi.workspaces",
                                       Value::object({{"workspaces", Value(std::move(entries))}}));
  ASSERT_TRUE(run(std::move(sending)));
  sync();
  auto listed = [&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary ? summary->workspaces : std::vector<RoomWorkspace>{};
  };
  ASSERT_TRUE(eventually([&] { return !listed().empty(); }));
  auto kept = listed();
  // The size must equal the bound exactly: fewer would mean that valid entries were lost, more
  // that the list is not limited.
  ASSERT_EQ(kept.size(), mapping::room_workspace::kMaxWorkspaces);
  // Entries are kept as the event lists them, a repeated id included, up to the bound.
  EXPECT_EQ(kept.front().id, "w0");
  EXPECT_EQ(kept.front().name, "first");
  EXPECT_EQ(kept.at(1).id, "w0");
  EXPECT_EQ(kept.at(1).name, "again");
  // The entry whose name is one byte too long is dropped and takes no place. The two w0 entries
  // fill indices 0 and 1, so index i from 2 on holds w(i-1), and the last index, kMaxWorkspaces -
  // 1, holds w(kMaxWorkspaces - 2). With a bound of 10 that would be w8.
  EXPECT_EQ(kept.back().id, "w" + std::to_string(mapping::room_workspace::kMaxWorkspaces - 2));
}

TEST_F(RoomWorkspacesStreamTest, ABindingMadeHereStandsThroughFlushesBeforeItsEcho) {
  matrix_core::testing::follow_room_list(*services_);
  // Alice and Bob both get power level 100, so that each of them may write the room's workspaces
  // state.
  auto created = hs_->create_room(
      "@alice:localhost",
      Value::object({{"invite", Value::array({"@bob:localhost"})},
                     {"power_level_content_override",
                      Value::object({{"users", Value::object({{"@alice:localhost", 100},
                                                              {"@bob:localhost", 100}})}})}}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  const std::string other = shared_room();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto rooms = core_->read_model()->read([&](const store::ReadModel& m) {
      return m.get_room(room).has_value() && m.get_room(other).has_value();
    });
    return rooms;
  }));
  activate();
  // A flush of the list while the change is not synced yet: only the other room has news.
  int news = 0;
  // Does the work of the fixture's helper of the same name, but on this test's local rooms, since
  // room_ and other_ are not set here.
  auto flush_other_room = [&] {
    const std::string body = "news " + std::to_string(++news);
    ASSERT_TRUE(hs_->send_text("@bob:localhost", other, body));
    sync(Value::object({{"room", Value::object({{"rooms", Value::array({other})}})}}));
    ASSERT_TRUE(eventually([&] {
      auto summary =
          core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(other); });
      return summary && summary->latest_body == body;
    }));
  };
  // Runs the change to its end before returning, so the checks that follow need no polling and no
  // sync: the list must already show the outcome.
  auto change = [&](rooms_people::WorkspaceChange c) {
    return run(rooms_people::set_room_bridge_workspace(*core_, room, std::move(c)));
  };
  const rooms_people::WorkspaceChange docs{.workspace_id = "w1",
                                           .workspace_name = "Docs",
                                           .bridge_provider = "acme",
                                           .tunnel_id = std::nullopt,
                                           .source_type = std::nullopt,
                                           .source_id = std::nullopt,
                                           .remove = false};
  const std::vector<std::string> bound{"Docs", "first: Docs"};

  auto bind = change(docs);
  ASSERT_TRUE(bind) << bind.error().display();
  EXPECT_EQ(shown(room), (std::vector<std::string>{"Docs", "first: Docs"})) << "shown at once";
  flush_other_room();
  EXPECT_EQ(shown(room), (std::vector<std::string>{"Docs", "first: Docs"}))
      << "the synced state does not know the binding yet";

  // Bob binds another one after; the sync brings his binding, which wins.
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  // Bob's event lists w2 alone. State is replaced as a whole, so Docs must disappear from the list
  // together with Alice's local change.
  auto sending = bob->send_state_event(
      *mxc::RoomId::parse(room), "tamsi.workspaces",
      Value::object(
          {{"workspaces", Value::array({Value::object(
                              {{"id", "w2"}, {"name", "Code"}, {"bridge_provider", "acme"}})})}}));
  ASSERT_TRUE(run(std::move(sending)));
  sync();
  const std::vector<std::string> code{"Code", "first: Code"};
  ASSERT_TRUE(eventually([&] { return shown(room) == code; }));

  // A refused change leaves the list as it was.
  const rooms_people::WorkspaceChange unbind_code{.workspace_id = "w2",
                                                  .workspace_name = std::nullopt,
                                                  .bridge_provider = "acme",
                                                  .tunnel_id = std::nullopt,
                                                  .source_type = std::nullopt,
                                                  .source_id = std::nullopt,
                                                  .remove = true};
  // The test counts on this fault being used up by the one refused change: the same unbinding is
  // sent again below, without clearing faults, and must succeed.
  hs_->fail_with_error("PUT", "/_matrix/client/v3/rooms/.*/state/tamsi.workspaces.*", 403,
                       "M_FORBIDDEN", "not allowed");
  auto refused = change(unbind_code);
  ASSERT_FALSE(refused);
  EXPECT_EQ(shown(room), code);
  // The list is checked again after a flush, because a refused change that was still remembered
  // somewhere could surface only then.
  flush_other_room();
  EXPECT_EQ(shown(room), code);

  // The same change as the refused one, now accepted. The synced state still holds Code, so the
  // flush that follows must not bring it back.
  auto unbind = change(unbind_code);
  ASSERT_TRUE(unbind) << unbind.error().display();
  EXPECT_TRUE(shown(room).empty()) << "gone at once";
  flush_other_room();
  EXPECT_TRUE(shown(room).empty()) << "the synced state does not know the unbinding yet";
}

// Changes made one after the other before the synced state carries any of them: each starts from
// the one before, and a refused one leaves the one before standing.
TEST_F(RoomWorkspacesStreamTest, ChangesMadeBeforeTheEchoOfTheLastOneBuildOnIt) {
  struct Step {
    rooms_people::WorkspaceChange change;
    // False by default, so a step in the table can be written as a change alone.
    bool refused = false;
  };
  struct Case {
    const char* name;
    // Changes that are made, synced and listed one by one before the steps start, so the steps
    // begin from a room whose synced state already holds them.
    std::vector<rooms_people::WorkspaceChange> synced_first;
    std::vector<Step> steps;
    // Workspace ids in order, expected both on the server and in the list, before and after the
    // echo.
    std::vector<std::string> expected;
  };
  // In the third case the synced state holds w1 and w2. The unbinding leaves w2, and the next bind
  // must start from that to give w2, w3; starting from the synced state it would bring w1 back. In
  // the last case w1 and w2 share the bridge acme, so w2 takes the place of w1 and w3 joins it on
  // zeta.
  const std::vector<Case> cases{
      {"bind, then bind on another bridge",
       {},
       {{bind("w1", "acme")}, {bind("w2", "zeta")}},
       {"w1", "w2"}},
      {"bind, then unbind it", {}, {{bind("w1", "acme")}, {unbind("w1", "acme")}}, {}},
      {"unbind a synced one, then bind another",
       {bind("w1", "acme"), bind("w2", "zeta")},
       {{unbind("w1", "acme")}, {bind("w3", "omega")}},
       {"w2", "w3"}},
      {"bind, a refused bind, then bind again",
       {},
       {{bind("w1", "acme")}, {bind("w2", "zeta"), true}, {bind("w3", "omega")}},
       {"w1", "w3"}},
      {"bind twice on one bridge, then on another",
       {},
       {{bind("w1", "acme")}, {bind("w2", "acme")}, {bind("w3", "zeta")}},
       {"w2", "w3"}},
  };
  // All cases share these two rooms, which is why each one clears faults and workspaces before it
  // begins.
  open_rooms();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a room with no workspaces, synced.
    hs_->clear_faults();
    auto empty = client_->send_state_event(*mxc::RoomId::parse(room_), "tamsi.workspaces",
                                           Value::object({{"workspaces", Value::array({})}}));
    ASSERT_TRUE(run(std::move(empty)));
    sync();
    // The emptied state must have reached the list before the steps run; otherwise a change could
    // start from what the previous case left behind.
    ASSERT_TRUE(synced_state_listed());
    ASSERT_TRUE(listed_ids().empty());
    for (const auto& change : c.synced_first) {
      ASSERT_TRUE(run(rooms_people::set_room_bridge_workspace(*core_, room_, change)));
      sync();
      ASSERT_TRUE(synced_state_listed());
    }

    for (const auto& step : c.steps) {
      if (step.refused) {
        hs_->fail_with_error("PUT", "/_matrix/client/v3/rooms/.*/state/tamsi.workspaces.*", 403,
                             "M_FORBIDDEN", "not allowed");
      }
      auto changed = run(rooms_people::set_room_bridge_workspace(*core_, room_, step.change));
      // A refused step must report failure and each other step success, so a refusal that is
      // swallowed shows up at the step itself.
      EXPECT_EQ(changed.has_value(), !step.refused);
      // Flushes between the steps too, so that the next change is made after the list has been
      // rebuilt with this room's state still unsynced.
      flush_other_room();
    }
    // The server is read first: it shows what the changes really wrote, while the list could be
    // right only through what is kept locally.
    EXPECT_EQ(on_server(), c.expected);
    EXPECT_EQ(listed_ids(), c.expected) << "before the echo";
    // Unfiltered, so it brings the room's own state. The flush after it waits for a message sent
    // later still, so the list is compared once the echo has arrived.
    sync();
    flush_other_room();
    EXPECT_EQ(listed_ids(), c.expected) << "after the echo";
  }
}

TEST_F(RoomWorkspacesStreamTest, TwoBindsStartedTogetherBothReachTheRoomsState) {
  open_rooms();
  // Each change's state request is held, so that both have started before either is sent.
  hs_->delay("PUT", "/_matrix/client/v3/rooms/.*/state/tamsi.workspaces.*",
             std::chrono::milliseconds(300), 2);
  // Both changes are spawned before either is joined; awaiting the first here would turn the test
  // into two changes in sequence.
  auto first =
      base::spawn(rt_, rooms_people::set_room_bridge_workspace(*core_, room_, bind("w1", "acme")));
  auto second =
      base::spawn(rt_, rooms_people::set_room_bridge_workspace(*core_, room_, bind("w2", "zeta")));
  auto one = run(first.join());
  auto two = run(second.join());
  // Two results are checked for each task: that the join delivered one, and that the change itself
  // succeeded.
  ASSERT_TRUE(one && *one) << "first bind";
  ASSERT_TRUE(two && *two) << "second bind";
  auto both = on_server();
  // Either bind may be written first, so the ids are sorted and only the set counts. A change that
  // ignored the other one would overwrite it and leave a single id.
  std::ranges::sort(both);
  EXPECT_EQ(both, (std::vector<std::string>{"w1", "w2"}));
  sync();
  EXPECT_TRUE(eventually([&] {
    auto listed = listed_ids();
    std::ranges::sort(listed);
    return listed == both;
  }));
}

TEST_F(RoomWorkspacesStreamTest, AWorkspacesStateThatCannotBeReadFailsTheChangeAndStaysUnwritten) {
  open_rooms();
  // The client's state store loses a table under it: the room's workspaces can no longer be read.
  auto db = base::sqlite::Database::open(data_ / ("store-alice" + std::to_string(logins_ - 1)) /
                                         "matrix-sdk-state.sqlite3");
  ASSERT_TRUE(db);
  // Renamed and not dropped, so the rows survive and the last line of the test can put the table
  // back.
  ASSERT_TRUE(db->exec("ALTER TABLE stripped_state RENAME TO stripped_state_away"));

  auto changed = run(rooms_people::set_room_bridge_workspace(*core_, room_, bind("w1", "acme")));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().code(), "Matrix");
  // The prefix shows that the change failed while reading the current workspaces, before anything
  // was sent. Error code "Matrix" alone would not tell the two apart.
  EXPECT_TRUE(changed.error().text().starts_with("read room workspaces: "))
      << changed.error().display();
  // The failed change must not appear locally either, although an accepted one is listed at once.
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_TRUE(on_server().empty()) << "nothing was written over the state";
  // Gives the client's store its table back before the fixture is torn down.
  ASSERT_TRUE(db->exec("ALTER TABLE stripped_state_away RENAME TO stripped_state"));
}

}  // namespace
}  // namespace matrix_core::ui_services
