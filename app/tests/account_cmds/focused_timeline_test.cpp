// Jumping to an event through the commands: a focused timeline opens around it, pages towards the
// present until it meets the live timeline, and closing it leaves the live timeline as it was;
// an earlier opening of the same room answers "focused timeline expired".

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>

#include "account_cmds_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "synced_rooms.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

class FocusedTimelineTest : public AccountCommandsTest {
 protected:
  // Bob's room with alice in it and `messages` texts of bob's. Behind a gap: alice's sync is
  // held at the server while bob sends them, so they come in one limited response and the live
  // timeline holds only the newest of them, and what the room list's preview reads back (one
  // page through the gap) when it comes first.
  void shared_room(shell::FakeApp& app, int messages, bool behind_a_gap = false) {
    room_ = bobs_room_with_alice(app, Value::object({{"name", "Plans"}}));
    ASSERT_FALSE(room_.empty());
    auto release = std::make_shared<testkit::StopSignal>();
    if (behind_a_gap) {
      ASSERT_TRUE(wait_room_synced(app, room_, "Plans"));
      // The sync that is waiting now ends with the first message; the next one is held.
      // Every sync from now on is held until the release: the request that the server holds
      // is then the one the wait below sees, whenever it came.
      const std::string sync_path = "/_matrix/client/v3/sync";
      hs_->clear_requests();
      hs_->fail("GET", sync_path, testkit::Fault::hold_until(release), SIZE_MAX);
      auto first = hs_->send_text("@bob:localhost", room_, "before the gap");
      ASSERT_TRUE(first) << first.error();
      ASSERT_TRUE(hs_->wait_for_requests("GET", sync_path, 1, std::chrono::seconds(60)));
    }
    for (int i = 0; i < messages; ++i) {
      auto sent = hs_->send_text("@bob:localhost", room_, "message " + std::to_string(i));
      ASSERT_TRUE(sent) << sent.error();
      events_.push_back(*sent);
    }
    release->raise();
    ASSERT_TRUE(wait_room_synced(app, room_, "Plans"));
    // The room is known from before the gap: wait for the held sync's messages themselves.
    ASSERT_TRUE(pump_until(app, [&] {
      return std::ranges::count(cached_room_events(app, room_), events_.back()) > 0;
    }));
    // The room is known from before the gap: wait for the held sync's messages themselves.
    // Were they still to come when a timeline opens, the live timeline would see the limited
    // batch arrive while it already holds the older messages, and page through the gap at once.
    ASSERT_TRUE(pump_until(app, [&] {
      return std::ranges::count(cached_room_events(app, room_), events_.back()) > 0;
    }));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
  }

  std::string create(const std::string& target, std::uint64_t request_id,
                     std::uint32_t context = 4) const {
    return Value::object({{"roomId", room_},
                          {"targetEventId", target},
                          {"contextEvents", static_cast<std::int64_t>(context)},
                          {"requestId", static_cast<std::int64_t>(request_id)}})
        .to_string();
  }
  std::string focus(const Value& focus_id) const {
    return Value::object({{"roomId", room_}, {"focusId", focus_id}}).to_string();
  }
  std::string page(const Value& focus_id, const char* direction, int limit) const {
    return Value::object({{"roomId", room_},
                          {"focusId", focus_id},
                          {"direction", direction},
                          {"limit", limit}})
        .to_string();
  }

  // The live timeline as the user sees it: the messages it holds, in order, and how far back it
  // reaches.
  std::pair<std::vector<std::string>, std::string> live_view(shell::FakeApp& app) const {
    auto live = live_snapshot(app);
    return {bodies(live), live.find("pagination")->to_string()};
  }

  // The message bodies of a snapshot, in order.
  static std::vector<std::string> bodies(const Value& snapshot) {
    std::vector<std::string> out;
    for (const Value& item : *snapshot.find("items")->as_array()) {
      const Value* message = item.find("message");
      const Value* body = message ? message->find("body") : nullptr;
      if (body && body->as_string()) out.push_back(*body->as_string());
    }
    return out;
  }

  Value live_snapshot(shell::FakeApp& app) const {
    auto c = call(app, "matrix_get_room_timeline_snapshot",
                  Value::object({{"roomId", room_}, {"limit", Value()}}).to_string());
    EXPECT_TRUE(c.ok()) << c.json();
    return answer_value(c);
  }

  std::string room_;
  std::vector<std::string> events_;
};

TEST_F(FocusedTimelineTest, EveryCommandNeedsASignedInAccountAndReadsItsArgumentsFirst) {
  with_app(
      [&](shell::FakeApp& app) {
        const std::string room = R"("roomId":"!a:localhost")";
        for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
                 {"matrix_create_focused_timeline",
                  "{" + room + R"(,"targetEventId":"$e","contextEvents":5,"requestId":1})"},
                 {"matrix_paginate_focused_timeline",
                  "{" + room + R"(,"focusId":1,"direction":{"forward":null},"limit":5})"},
                 {"matrix_get_focused_timeline_snapshot", "{" + room + R"(,"focusId":1})"},
                 {"matrix_close_focused_timeline", "{" + room + R"(,"focusId":1})"}}) {
          EXPECT_EQ(failure(call(app, command, args)).first, "NotLoggedIn") << command;
        }
        for (const std::string& args :
             {"{" + room + R"(,"targetEventId":"$e","contextEvents":5,"requestId":-1})",
              "{" + room + R"(,"targetEventId":"$e","contextEvents":5,"requestId":1.5})",
              "{" + room + R"(,"targetEventId":"$e","requestId":1})"}) {
          auto answer = call(app, "matrix_create_focused_timeline", args);
          EXPECT_FALSE(answer.ok());
          EXPECT_EQ(answer.json().find("NotLoggedIn"), std::string::npos) << answer.json();
        }
        // The count is read before the request id, so it is the one named when both are bad.
        auto both_bad = call(app, "matrix_create_focused_timeline",
                             "{" + room + R"(,"targetEventId":"$e","contextEvents":-1,"requestId":-1})");
        EXPECT_NE(both_bad.json().find("invalid args `contextEvents` for command "
                                       "`matrix_create_focused_timeline`"),
                  std::string::npos)
            << both_bad.json();
        auto sideways = call(app, "matrix_paginate_focused_timeline",
                             "{" + room + R"(,"focusId":1,"direction":"up","limit":5})");
        EXPECT_EQ(sideways.json().find("NotLoggedIn"), std::string::npos) << sideways.json();
      },
      false);
}

TEST_F(FocusedTimelineTest, AJumpOpensAroundTheEventPagesToTheLiveEndAndClosesCleanly) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 60, /*behind_a_gap=*/true));
    const std::string target = events_[10];
    auto opened = call(app, "matrix_create_focused_timeline", create(target, 7));
    ASSERT_TRUE(opened.ok()) << opened.json();
    auto snapshot = answer_value(opened);
    const Value focus_id = *snapshot.find("focusId");
    EXPECT_EQ(*snapshot.find("roomId"), Value(room_));
    EXPECT_EQ(*snapshot.find("targetEventId"), Value(target));
    EXPECT_TRUE(snapshot.find("threadRootEventId")->is_null());
    auto around = bodies(snapshot);
    EXPECT_NE(std::find(around.begin(), around.end(), "message 10"), around.end());
    EXPECT_EQ(std::find(around.begin(), around.end(), "message 59"), around.end());
    EXPECT_EQ(*snapshot.find("bridgeState"), Value("seeking"));

    // The same request number again is stale; the opening it found stays.
    EXPECT_EQ(failure(call(app, "matrix_create_focused_timeline", create(events_[20], 7))),
              (std::pair<std::string, std::string>{"InvalidArgument",
                                                   "focused timeline request was superseded"}));
    ASSERT_TRUE(call(app, "matrix_get_focused_timeline_snapshot", focus(focus_id)).ok());

    // Towards the present until the end: the focused items meet the live ones.
    Value last;
    for (int i = 0; i < 10; ++i) {
      auto paged = call(app, "matrix_paginate_focused_timeline", page(focus_id, "forward", 20));
      ASSERT_TRUE(paged.ok()) << paged.json();
      last = answer_value(paged);
      if (*last.find("pagination")->find("hasReachedEnd") == Value(true)) break;
    }
    EXPECT_EQ(*last.find("pagination")->find("hasReachedEnd"), Value(true));
    // The live timeline may still be taking in the newest messages from the sync.
    for (int i = 0; i < 1200 && (*last.find("bridgeState") != Value("bridged") ||
                                 *last.find("latestLiveEventId") != Value(events_.back()));
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      last = answer_value(call(app, "matrix_get_focused_timeline_snapshot", focus(focus_id)));
    }
    EXPECT_EQ(*last.find("bridgeState"), Value("bridged")) << last.to_string();
    auto joined = bodies(last);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.back(), "message 59");
    EXPECT_EQ(*last.find("latestLiveEventId"), Value(events_.back()));

    // Closing with another opening's id keeps it; closing it leaves the live timeline alone.
    // The live timeline once it has settled: its stream starts with the first read of it and
    // then pages back until it holds the messages the account knows (all of them, the jump
    // brought the older ones), which on a loaded machine can come later than two equal reads a
    // moment apart. Or it stops at a gap (the messages the jump brought, then the sync's, with
    // none between), which it pages through only when the user scrolls there. Or, when the
    // account's sync brought the room limited before the timeline was first read, it holds the
    // newest page and pages back only when the user scrolls up: settled once nothing has paged
    // or changed for two seconds.
    auto settled = [&] {
      const Value live = live_snapshot(app);
      if (*live.find("pagination")->find("isBackPaginating") != Value(false)) return false;
      auto held = bodies(live);
      const Value* gap = live.find("gapAfterEventId");
      return std::find(held.begin(), held.end(), "message 0") != held.end() ||
             (gap != nullptr && !gap->is_null());
    };
    auto seen = live_view(app);
    auto quiet_since = std::chrono::steady_clock::now();
    for (int i = 0; i < 1200 && !settled(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto now_seen = live_view(app);
      const bool paging =
          *live_snapshot(app).find("pagination")->find("isBackPaginating") != Value(false);
      if (paging || now_seen != seen) {
        seen = std::move(now_seen);
        quiet_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(2)) {
        break;
      }
    }
    ASSERT_EQ(*live_snapshot(app).find("pagination")->find("isBackPaginating"), Value(false))
        << live_snapshot(app).to_string();
    auto live_before = live_view(app);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto again = live_view(app);
      if (again == live_before) break;
      live_before = std::move(again);
    }
    ASSERT_FALSE(live_before.first.empty());
    EXPECT_EQ(call(app, "matrix_close_focused_timeline", focus(Value(std::int64_t{999}))).json(),
              "null");
    ASSERT_TRUE(call(app, "matrix_get_focused_timeline_snapshot", focus(focus_id)).ok());
    EXPECT_EQ(call(app, "matrix_close_focused_timeline", focus(focus_id)).json(), "null");
    EXPECT_EQ(failure(call(app, "matrix_get_focused_timeline_snapshot", focus(focus_id))),
              (std::pair<std::string, std::string>{"InvalidArgument", "focused timeline expired"}));
    EXPECT_EQ(failure(call(app, "matrix_paginate_focused_timeline", page(focus_id, "backward", 5))),
              (std::pair<std::string, std::string>{"InvalidArgument", "focused timeline expired"}));
    EXPECT_EQ(live_view(app), live_before);
    stop_ui_services(app, services_);
  });
}

TEST_F(FocusedTimelineTest, AMessageReachedByAJumpCanBeReactedTo) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 60, /*behind_a_gap=*/true));
    const std::string target = events_[3];
    auto live = bodies(live_snapshot(app));
    ASSERT_EQ(std::find(live.begin(), live.end(), "message 3"), live.end())
        << "the live timeline does not reach that far back";
    auto opened = call(app, "matrix_create_focused_timeline", create(target, 9));
    ASSERT_TRUE(opened.ok()) << opened.json();
    const Value focus_id = *answer_value(opened).find("focusId");

    auto toggle = Value::object(
        {{"roomId", room_}, {"threadRootEventId", Value()}, {"eventId", target}, {"key", "+1"}});
    auto added = call(app, "matrix_toggle_timeline_reaction", toggle.to_string());
    ASSERT_TRUE(added.ok()) << added.json();
    EXPECT_EQ(added.json(), "true");
    EXPECT_TRUE(hs_->wait_for_requests("PUT", "/_matrix/client/v3/rooms/.*/send/m.reaction/.*", 1,
                                       std::chrono::seconds(10)));
    auto reacted = [&] {
      auto snapshot =
          answer_value(call(app, "matrix_get_focused_timeline_snapshot", focus(focus_id)));
      for (const Value& item : *snapshot.find("items")->as_array()) {
        const Value* message = item.find("message");
        if (!message || *message->find("eventId") != Value(target)) continue;
        return message->to_string().find(R"("+1")") != std::string::npos;
      }
      return false;
    };
    EXPECT_TRUE(reacted()) << "the focused snapshot shows the reaction at once";

    // Toggled again, the reaction is taken back.
    auto removed = call(app, "matrix_toggle_timeline_reaction", toggle.to_string());
    ASSERT_TRUE(removed.ok()) << removed.json();
    EXPECT_EQ(removed.json(), "false");

    // An event in neither timeline is not found.
    toggle.set("eventId", "$missing:localhost");
    EXPECT_EQ(
        failure(call(app, "matrix_toggle_timeline_reaction", toggle.to_string())),
        (std::pair<std::string, std::string>{"InvalidArgument", "message event was not found"}));
    stop_ui_services(app, services_);
  });
}

TEST_F(FocusedTimelineTest, AReactionInAFocusedTimelineHoldsTheCoreUntilItsAnswer) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 60, /*behind_a_gap=*/true));
    const std::string target = events_[3];
    auto opened = call(app, "matrix_create_focused_timeline", create(target, 9));
    ASSERT_TRUE(opened.ok()) << opened.json();
    const Value focus_id = *answer_value(opened).find("focusId");

    const std::string reaction = "/_matrix/client/v3/rooms/.*/send/m.reaction/.*";
    auto release = std::make_shared<testkit::StopSignal>();
    hs_->fail("PUT", reaction, testkit::Fault::hold_until(release));
    auto toggle = Value::object(
        {{"roomId", room_}, {"threadRootEventId", Value()}, {"eventId", target}, {"key", "+1"}});
    auto toggling = app.invoke("main", "tovra://localhost/index.html",
                               "matrix_toggle_timeline_reaction", toggle.to_string());
    ASSERT_TRUE(hs_->wait_for_requests("PUT", reaction, 1, std::chrono::seconds(20)));
    // A read asked for while the server holds the reaction's answer waits for the toggle, and
    // then finds the focused snapshot rebuilt with the reaction.
    auto reading = app.invoke("main", "tovra://localhost/index.html",
                              "matrix_get_focused_timeline_snapshot", focus(focus_id));
    release->raise();
    bool read_first = false;
    ASSERT_TRUE(pump_until(app, [&] {
      if (reading.answered() && !toggling.answered()) read_first = true;
      return reading.answered() && toggling.answered();
    }));
    EXPECT_FALSE(read_first) << "the read got the core while the reaction was on its way";
    ASSERT_TRUE(toggling.ok()) << toggling.json();
    EXPECT_EQ(toggling.json(), "true");
    ASSERT_TRUE(reading.ok()) << reading.json();
    const Value snapshot = answer_value(reading);
    bool reacted = false;
    for (const Value& item : *snapshot.find("items")->as_array()) {
      const Value* message = item.find("message");
      if (message && *message->find("eventId") == Value(target)) {
        reacted = message->to_string().find(R"("+1")") != std::string::npos;
      }
    }
    EXPECT_TRUE(reacted);
    stop_ui_services(app, services_);
  });
}

// The pagination's closing record names its outcome in the error's debug form: the code, and
// the text quoted.
TEST_F(FocusedTimelineTest, ThePaginationRecordNamesItsOutcome) {
  // Installed before the application, which otherwise installs its own.
  matrix_core::testing::LogCapture logs("off,matrix_core::client::ui_facade=debug");
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 3));
    auto opened = answer_value(call(app, "matrix_create_focused_timeline", create(events_[1], 1)));
    const Value focus_id = *opened.find("focusId");
    ASSERT_TRUE(call(app, "matrix_paginate_focused_timeline", page(focus_id, "backward", 5)).ok());
    ASSERT_TRUE(call(app, "matrix_close_focused_timeline", focus(focus_id)).ok());
    EXPECT_FALSE(call(app, "matrix_paginate_focused_timeline", page(focus_id, "forward", 5)).ok());
    auto lines = logs.lines_with("focused pagination released core lock");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"(result="ok")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"(InvalidArgument(\"focused timeline expired\"))"), std::string::npos)
        << lines[1];
    stop_ui_services(app, services_);
  });
}

TEST_F(FocusedTimelineTest, ALaterRequestReplacesTheRoomsOpeningAndBadTargetsLeaveItInPlace) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 12));
    auto first = answer_value(call(app, "matrix_create_focused_timeline", create(events_[3], 1)));
    const Value first_id = *first.find("focusId");

    EXPECT_EQ(failure(call(app, "matrix_create_focused_timeline", create("not-an-event", 2))).first,
              "InvalidArgument");
    auto missing =
        failure(call(app, "matrix_create_focused_timeline", create("$missing:localhost", 3)));
    EXPECT_EQ(missing.first, "Matrix");
    EXPECT_TRUE(missing.second.starts_with("load focused event: ")) << missing.second;
    ASSERT_TRUE(call(app, "matrix_get_focused_timeline_snapshot", focus(first_id)).ok());

    // contextEvents 0 still opens around the event.
    auto second = call(app, "matrix_create_focused_timeline", create(events_[8], 4, 0));
    ASSERT_TRUE(second.ok()) << second.json();
    auto replaced = answer_value(second);
    EXPECT_NE(*replaced.find("focusId"), first_id);
    auto shown = bodies(replaced);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "message 8"), shown.end());
    EXPECT_EQ(failure(call(app, "matrix_get_focused_timeline_snapshot", focus(first_id))).second,
              "focused timeline expired");
    // A limit above what the library takes loads the whole history in one step; the start is
    // known once the server has no older page.
    auto back = call(app, "matrix_paginate_focused_timeline",
                     page(*replaced.find("focusId"), "backward", 70000));
    ASSERT_TRUE(back.ok()) << back.json();
    auto older = answer_value(back);
    auto all = bodies(older);
    EXPECT_NE(std::find(all.begin(), all.end(), "message 0"), all.end());
    // A step asked for while the live timeline is still loading a page of its own is skipped,
    // so the steps go on (for a bounded time) until the start is known.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (*older.find("pagination")->find("hasReachedStart") != Value(true) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      older = answer_value(call(app, "matrix_paginate_focused_timeline",
                                page(*replaced.find("focusId"), "backward", 70000)));
    }
    EXPECT_EQ(*older.find("pagination")->find("hasReachedStart"), Value(true)) << older.to_string();
    // Paging on to the start repeats nothing and loses nothing that the first page held (a first
    // page may stop short of some messages; the later pages bring them).
    const auto final_bodies = bodies(older);
    EXPECT_EQ(std::set<std::string>(final_bodies.begin(), final_bodies.end()).size(),
              final_bodies.size())
        << older.to_string();
    for (const auto& body : all) {
      EXPECT_NE(std::find(final_bodies.begin(), final_bodies.end(), body), final_bodies.end())
          << body;
    }
    stop_ui_services(app, services_);
  });
}

TEST_F(FocusedTimelineTest, AJumpToAThreadReplyFocusesWithinTheThread) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 3));
    auto reply = hs_->send_event(
        "@bob:localhost", room_, "m.room.message",
        Value::object(
            {{"msgtype", "m.text"},
             {"body", "in the thread"},
             {"m.relates_to",
              Value::object({{"rel_type", "m.thread"},
                             {"event_id", events_[1]},
                             {"is_falling_back", true},
                             {"m.in_reply_to", Value::object({{"event_id", events_[1]}})}})}}));
    ASSERT_TRUE(reply) << reply.error();
    auto opened = call(app, "matrix_create_focused_timeline", create(*reply, 1));
    ASSERT_TRUE(opened.ok()) << opened.json();
    auto snapshot = answer_value(opened);
    EXPECT_EQ(*snapshot.find("threadRootEventId"), Value(events_[1]));
    auto shown = bodies(snapshot);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "in the thread"), shown.end());
    stop_ui_services(app, services_);
  });
}

}  // namespace
}  // namespace app::testing
