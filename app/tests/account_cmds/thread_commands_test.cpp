// Threads through the commands: a long thread opened and scrolled back to its start with a reply
// of bob's arriving live, the room's thread list paged to its end, the user's own threads, the
// summaries of named threads and thread topics, with bob writing through the test homeserver and
// alice reading in the application.

#include <set>

#include "account_cmds_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Drives the thread commands of a running app against a test homeserver and checks both the JSON
// answers and the requests that reach the server. The tests that need a room begin with
// shared_room, which fills room_ and starts the UI services; the sending and argument helpers then
// read room_, so none of them is useful before it. Messages enter through the homeserver and come
// back through commands, so a result that depends on syncing or background loading is polled with
// pump_until before it is compared. A test that started the services stops them at the end of its
// body.
class ThreadCommandsTest : public AccountCommandsTest {
 protected:
  // Bob's room with alice in it, synced into alice's room list.
  void shared_room(shell::FakeApp& app) {
    // The steps depend on each other: alice can join only after the invite, and the services start
    // once the room has reached her list. A failed ASSERT leaves only this helper, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    auto room = hs_->create_room("@bob:localhost", Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
    ASSERT_TRUE(wait_room_synced(app, room_, "Plans"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
  }

  // Returns the new event's id. A refused send is recorded with EXPECT, since ASSERT cannot be
  // used in a function that returns a value, and the caller then gets an empty id.
  std::string send_text(const std::string& user, const std::string& body) {
    auto sent = hs_->send_text(user, room_, body);
    EXPECT_TRUE(sent) << sent.error();
    return sent ? *sent : std::string();
  }

  // Sends a thread reply and returns its event id, or an empty string on failure. Both the thread
  // relation and m.in_reply_to name the root; is_falling_back marks the latter as a fallback for
  // clients without threads, not as a reply to that one message.
  std::string reply(const std::string& user, const std::string& root, const std::string& body) {
    auto content =
        Value::object({{"msgtype", "m.text"},
                       {"body", body},
                       {"m.relates_to",
                        Value::object({{"rel_type", "m.thread"},
                                       {"event_id", root},
                                       {"is_falling_back", true},
                                       {"m.in_reply_to", Value::object({{"event_id", root}})}})}});
    auto sent = hs_->send_event(user, room_, "m.room.message", content);
    EXPECT_TRUE(sent) << sent.error();
    return sent ? *sent : std::string();
  }

  // Without a limit the field is still sent, as an explicit null, so the commands have to accept
  // null as well as a number.
  std::string thread_args(const std::string& root, Value limit = Value()) {
    return Value::object({{"roomId", room_}, {"threadRootEventId", root}, {"limit", limit}})
        .to_string();
  }

  // Gathers the texts the thread holds now. A set drops order and repeats, so it answers only
  // whether a text is present. Inside pump_until a failed command is recorded by the EXPECT on
  // that very poll, even if a later poll succeeds.
  std::set<std::string> thread_bodies(shell::FakeApp& app, const std::string& root) {
    std::set<std::string> out;
    auto c = call(app, "matrix_get_thread_timeline", thread_args(root));
    EXPECT_TRUE(c.ok()) << c.json();
    auto records = answer_value(c);
    if (!records.as_array()) return out;
    for (const auto& m : *records.as_array()) {
      const Value* body = m.find("body");
      if (body && body->as_string()) out.insert(*body->as_string());
    }
    return out;
  }

  // Unlike the plain timeline, the snapshot also carries the paging state and latestLiveEventId,
  // which the tests use to decide when to stop scrolling and when a live reply has arrived.
  Value thread_snapshot(shell::FakeApp& app, const std::string& root) {
    auto c = call(app, "matrix_get_thread_timeline_snapshot", thread_args(root));
    EXPECT_TRUE(c.ok()) << c.json();
    return answer_value(c);
  }

  // One page of 20 older replies of the thread.
  auto page_back(shell::FakeApp& app, const std::string& root) {
    // The successful answer is a bare null, so callers see the effect of a page by reading the
    // snapshot or timeline again.
    return call(app, "matrix_paginate_thread_timeline",
                Value::object({{"roomId", room_},
                               {"threadRootEventId", root},
                               {"direction", "backward"},
                               {"limit", std::uint64_t{20}}})
                    .to_string());
  }

  std::string list_args(std::string_view filter) {
    return Value::object({{"roomId", room_}, {"filter", std::string(filter)}}).to_string();
  }

  Value room_threads(shell::FakeApp& app, std::string_view filter) {
    auto c = call(app, "matrix_get_room_threads", list_args(filter));
    EXPECT_TRUE(c.ok()) << c.json();
    return answer_value(c);
  }

  // Anything but an array gives an empty set, which lets a poll simply try again. Each entry must
  // have a string threadRootEventId, because it is dereferenced unchecked.
  static std::set<std::string> roots_of(const Value& threads) {
    std::set<std::string> out;
    if (!threads.as_array()) return out;
    for (const auto& t : *threads.as_array()) {
      out.insert(*t.find("threadRootEventId")->as_string());
    }
    return out;
  }

  // Id of the shared room, set by shared_room before the invite and read by the sending and
  // argument helpers.
  std::string room_;
};

TEST_F(ThreadCommandsTest, ALongThreadIsScrolledBackToItsStartAndAReplyArrivesLive) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    const std::string root = send_text("@bob:localhost", "the plan");
    // Sixty replies are three pages of 20, so the scrolling below has several pages' worth of
    // history to cover.
    for (int i = 0; i < 60; ++i) reply("@bob:localhost", root, "reply " + std::to_string(i));

    // The first read opens the thread; its newest replies come first.
    ASSERT_TRUE(pump_until(app, [&] { return thread_bodies(app, root).contains("reply 59"); }));
    // The bound of 20 pages keeps a thread that never reports its start from looping forever. The
    // start is checked before each request, so no page is asked for once it is reached.
    for (int page = 0; page < 20; ++page) {
      auto s = thread_snapshot(app, root);
      if (*s.find("pagination")->find("hasReachedStart")->as_bool()) break;
      auto p = page_back(app, root);
      ASSERT_TRUE(p.ok()) << p.json();
      EXPECT_EQ(p.json(), "null");
    }
    // The loop may also end at its bound, so the oldest reply is awaited here before the whole
    // range is compared.
    ASSERT_TRUE(pump_until(app, [&] { return thread_bodies(app, root).contains("reply 0"); }));
    auto bodies = thread_bodies(app, root);
    // Collects every absent number, so one failure names them all: with replies 3 and 17 lost the
    // text would be " 3 17".
    std::string missing;
    for (int i = 0; i < 60; ++i) {
      if (!bodies.contains("reply " + std::to_string(i))) missing += " " + std::to_string(i);
    }
    EXPECT_EQ(missing, "");
    EXPECT_TRUE(pump_until(app, [&] {
      return *thread_snapshot(app, root).find("pagination")->find("hasReachedStart")->as_bool();
    }));

    const std::string live = reply("@bob:localhost", root, "one more thing");
    ASSERT_TRUE(pump_until(app, [&] {
      auto s = thread_snapshot(app, root);
      // The field may be absent or hold no string until a live reply has come, so both are tested
      // before the comparison with the sent id.
      const Value* latest = s.find("latestLiveEventId");
      return latest && latest->as_string() && *latest->as_string() == live;
    }));
    EXPECT_TRUE(thread_bodies(app, root).contains("one more thing"));
    auto s = thread_snapshot(app, root);
    // With the history loaded back to the start and the live reply appended, no gap may be
    // reported between them.
    EXPECT_TRUE(s.find("gapAfterEventId")->is_null());
    // A limit of 1 keeps the newest reply, not the oldest: of the 61 replies only the live one is
    // returned.
    auto last = call(app, "matrix_get_thread_timeline", thread_args(root, Value(std::uint64_t{1})));
    ASSERT_EQ(answer_value(last).as_array()->size(), 1u);
    EXPECT_EQ(*answer_value(last).as_array()->front().find("body")->as_string(), "one more thing");
    // A limit of 0 is valid and empties the items, but the paging state still describes the whole
    // thread, so hasReachedStart stays true.
    auto none = call(app, "matrix_get_thread_timeline_snapshot",
                     thread_args(root, Value(std::uint64_t{0})));
    EXPECT_TRUE(answer_value(none).find("items")->as_array()->empty());
    EXPECT_TRUE(*answer_value(none).find("pagination")->find("hasReachedStart")->as_bool());
    stop_ui_services(app, services_);
  });
}

// A thread opened while alice's sync lags is read from the server and scrolled back to its start;
// the limited response that catches up carries replies the thread holds already. The thread keeps
// its replies and its start, and the next reply follows live.
TEST_F(ThreadCommandsTest, AThreadScrolledBackWhileTheSyncLagsKeepsItsStartWhenTheSyncCatchesUp) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    const std::string root = send_text("@bob:localhost", "the plan");
    // Waits until the root has been synced before the fault is set, so that what the held sync
    // keeps back is replies and not the root.
    ASSERT_TRUE(pump_until(app, [&] {
      auto listed = listed_room(app, room_);
      return listed && listed->latest_body == "the plan";
    }));
    // The next sync request waits at the server: the replies after the first few come in one
    // limited response once it is let go.
    const std::string sync_path = "/_matrix/client/v3/sync";
    // Shared between the test, which raises it later, and the fault, which holds the request until
    // then.
    auto release = std::make_shared<testkit::StopSignal>();
    hs_->fail("GET", sync_path, testkit::Fault::hold_until(release));
    // Forgets earlier requests, so the wait for one sync request below cannot be met by one made
    // before the hold was in place.
    hs_->clear_requests();
    for (int i = 0; i < 40; ++i) reply("@bob:localhost", root, "reply " + std::to_string(i));
    ASSERT_TRUE(hs_->wait_for_requests("GET", sync_path, 1, std::chrono::seconds(20)));

    // The newest reply is behind the held sync, so seeing it here shows the thread was read from
    // the server by another request.
    ASSERT_TRUE(pump_until(app, [&] { return thread_bodies(app, root).contains("reply 39"); }));
    // Serves as loop condition, as poll and, after the sync has caught up, as the final check that
    // the start was not forgotten.
    auto reached = [&] {
      return *thread_snapshot(app, root).find("pagination")->find("hasReachedStart")->as_bool();
    };
    // Forty replies fill two pages of 20; ten pages is only a bound against endless paging.
    for (int page = 0; page < 10 && !reached(); ++page) {
      auto p = page_back(app, root);
      ASSERT_TRUE(p.ok()) << p.json();
    }
    ASSERT_TRUE(pump_until(app, reached));
    ASSERT_TRUE(thread_bodies(app, root).contains("reply 0"));

    // The sync catches up (limited: most of the replies are behind), then a reply comes live.
    release->raise();
    const std::string live = reply("@bob:localhost", root, "one more thing");
    ASSERT_TRUE(pump_until(app, [&] {
      auto s = thread_snapshot(app, root);
      const Value* latest = s.find("latestLiveEventId");
      return latest && latest->as_string() && *latest->as_string() == live;
    }));
    // The limited response must not reset the paging state: the start reached before it still
    // counts.
    EXPECT_TRUE(reached());
    auto bodies = thread_bodies(app, root);
    std::string missing;
    for (int i = 0; i < 40; ++i) {
      if (!bodies.contains("reply " + std::to_string(i))) missing += " " + std::to_string(i);
    }
    EXPECT_EQ(missing, "");
    EXPECT_TRUE(bodies.contains("one more thing"));
    stop_ui_services(app, services_);
  });
}

TEST_F(ThreadCommandsTest, ThreadArgumentsAreCheckedInOrder) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    const std::string root = send_text("@bob:localhost", "root");
    // One bad call and its expected failure. With an empty code only the "invalid args" prefix is
    // checked and arg is unused; otherwise code and message must match exactly.
    struct Case {
      std::string command;
      Value args;
      std::string code;  // empty: an argument error
      std::string arg;
    };
    // Takes untyped values so that a case can pass a direction or limit the command cannot read,
    // such as "sideways" or -1.
    auto paginate = [&](Value direction, Value limit) {
      return Value::object({{"roomId", room_},
                            {"threadRootEventId", root},
                            {"direction", direction},
                            {"limit", limit}});
    };
    // The cases separate two stages. "sideways" fails while the arguments are read, whereas
    // "forward" is a readable direction that the command itself refuses with InvalidArgument. The
    // last case names no threads at all, yet the unknown room is still reported.
    const Case cases[] = {
        {"matrix_paginate_thread_timeline", paginate("sideways", std::uint64_t{10}), "", ""},
        {"matrix_paginate_thread_timeline", paginate("backward", std::int64_t{-1}), "", ""},
        {"matrix_paginate_thread_timeline", paginate("forward", std::uint64_t{10}),
         "InvalidArgument", "thread timeline forward pagination is not supported"},
        {"matrix_get_thread_timeline",
         Value::object({{"roomId", room_}, {"threadRootEventId", root}, {"limit", 1.5}}), "", ""},
        {"matrix_get_thread_timeline",
         Value::object({{"roomId", room_}, {"threadRootEventId", "not an id"}}), "InvalidArgument",
         "thread root event id: leading sigil is incorrect or missing"},
        {"matrix_get_room_threads", Value::object({{"roomId", room_}, {"filter", "mine"}}), "", ""},
        {"matrix_load_more_room_threads", Value::object({{"roomId", room_}}), "", ""},
        {"matrix_load_thread_summaries",
         Value::object(
             {{"roomId", "!nowhere:localhost"}, {"threadRootEventIds", Value::array({})}}),
         "RoomNotFound", "!nowhere:localhost"},
    };
    for (const Case& c : cases) {
      auto answered = call(app, c.command, c.args.to_string());
      ASSERT_FALSE(answered.ok()) << c.command << " " << answered.json();
      if (c.code.empty()) {
        EXPECT_NE(answered.json().find("invalid args `"), std::string::npos) << answered.json();
      } else {
        EXPECT_EQ(failure(answered), std::make_pair(c.code, c.arg)) << answered.json();
      }
    }
    stop_ui_services(app, services_);
  });
}

TEST_F(ThreadCommandsTest, TheThreadListPagesToItsEndAndTheOwnThreadsAreListedApart) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    std::vector<std::string> roots;
    for (int i = 0; i < 25; ++i) {
      // A root becomes a thread only with its first reply, so each topic gets one answer at once.
      roots.push_back(send_text("@bob:localhost", "topic " + std::to_string(i)));
      reply("@bob:localhost", roots.back(), "answer " + std::to_string(i));
    }
    // Alice's only message in the room, which makes roots[3] the one thread she takes part in.
    reply("@alice:localhost", roots[3], "mine too");

    // The list opens with the room's timeline and fills from the homeserver.
    ASSERT_TRUE(pump_until(app, [&] {
      // Waits for a first page and for loading to finish, so the paging below does not start in
      // the middle of a load.
      return !roots_of(*room_threads(app, "all").find("threads")).empty() &&
             !*room_threads(app, "all").find("pagination")->find("isLoadingMore")->as_bool();
    })) << room_threads(app, "all").to_string();
    for (int page = 0; page < 10; ++page) {
      auto list = room_threads(app, "all");
      if (*list.find("pagination")->find("hasReachedEnd")->as_bool()) break;
      auto more = call(app, "matrix_load_more_room_threads", list_args("all"));
      ASSERT_TRUE(more.ok()) << more.json();
      EXPECT_EQ(more.json(), "null");
    }
    // The sizes are polled first, 25 roots in all; the set comparison after it then proves they
    // are the right ones.
    ASSERT_TRUE(pump_until(app, [&] {
      return roots_of(*room_threads(app, "all").find("threads")).size() == roots.size();
    }));
    EXPECT_EQ(roots_of(*room_threads(app, "all").find("threads")),
              std::set<std::string>(roots.begin(), roots.end()));

    // The user's own threads: the first page once, then nothing more to load.
    hs_->clear_requests();
    // Read once without polling: the first answer must already hold the complete list with its
    // paging finished.
    auto mine = room_threads(app, "participated");
    ASSERT_EQ(roots_of(*mine.find("threads")), std::set<std::string>{roots[3]}) << mine.to_string();
    const Value* paging = mine.find("pagination");
    EXPECT_EQ(*paging->find("isLoadingMore")->as_bool(), false);
    EXPECT_EQ(*paging->find("hasReachedEnd")->as_bool(), true);
    EXPECT_TRUE(paging->find("loadMoreError")->is_null());
    // The answer is ignored. This read and the load-more call after it exist to show that neither
    // asks the homeserver again.
    room_threads(app, "participated");
    auto more = call(app, "matrix_load_more_room_threads", list_args("participated"));
    ASSERT_TRUE(more.ok()) << more.json();
    std::size_t own_pages = 0;
    for (const auto& r : hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads")) {
      // The path also matches requests for the full list, so the query picks out the participated
      // ones; each match adds 1.
      own_pages += r.query.find("include=participated") != std::string::npos;
    }
    EXPECT_EQ(own_pages, 1u);

    // Named threads: a root that is no event id is left out.
    auto summaries = call(
        app, "matrix_load_thread_summaries",
        Value::object({{"roomId", room_},
                       {"threadRootEventIds", Value::array({roots[0], "not an id", roots[24]})}})
            .to_string());
    ASSERT_TRUE(summaries.ok()) << summaries.json();
    // Three ids go in and two summaries come out: the malformed one neither fails the call nor
    // leaves an entry.
    EXPECT_EQ(roots_of(answer_value(summaries)), (std::set<std::string>{roots[0], roots[24]}));
    stop_ui_services(app, services_);
  });
}

TEST_F(ThreadCommandsTest, OnlyTheRootSenderSetsATopicAndItShowsInTheList) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    const std::string own = send_text("@alice:localhost", "my question");
    reply("@bob:localhost", own, "an answer");
    const std::string bobs = send_text("@bob:localhost", "his question");
    reply("@bob:localhost", bobs, "and his answer");
    ASSERT_TRUE(pump_until(
        app, [&] { return roots_of(*room_threads(app, "all").find("threads")).size() == 2; }));
    auto topic = [&](const std::string& root, const std::string& text) {
      return call(app, "matrix_set_thread_topic",
                  Value::object({{"roomId", room_}, {"threadRootEventId", root}, {"topic", text}})
                      .to_string());
    };
    // Exactly at the limit of 120 characters; appending one more gives the refused length of 121.
    const std::string longest(120, 'x');
    struct Case {
      std::string root;
      std::string topic;
      std::string refusal;
    };
    // An empty refusal means the topic is accepted. In the last case two of 121 bytes are replaced
    // by the two bytes of one character, leaving 1 + 119 = 120 characters in 121 bytes, so the
    // limit must count characters, not bytes.
    const Case refused[] = {
        {bobs, "Budget", "only the thread root sender can set the thread topic"},
        {own, "   ", "thread topic is required"},
        {own, longest + "y", "thread topic must be at most 120 characters"},
        {own, std::string(121, 'x').replace(0, 2, "\xc3\xa4"), ""},  // 120 scalar values
    };
    hs_->clear_requests();
    for (const Case& c : refused) {
      auto answered = topic(c.root, c.topic);
      if (c.refusal.empty()) {
        EXPECT_TRUE(answered.ok()) << answered.json();
      } else {
        EXPECT_EQ(failure(answered), std::make_pair(std::string("InvalidArgument"), c.refusal));
      }
    }
    // Of the four attempts only the accepted one was sent; the three refusals never reached the
    // homeserver.
    EXPECT_EQ(
        hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/tamsi.thread_topic/.*").size(),
        1u);
    // Surrounding spaces are trimmed before sending, so both the summary and the sent event must
    // hold "Travel dates".
    auto set = topic(own, "  Travel dates  ");
    ASSERT_TRUE(set.ok()) << set.json();
    EXPECT_EQ(set.json(), "null");
    // Read straight after the set, without polling, so the new topic has to show in the summary at
    // once.
    auto summary = call(app, "matrix_get_thread_summary",
                        Value::object({{"roomId", room_}, {"threadRootEventId", own}}).to_string());
    EXPECT_EQ(*answer_value(summary).find("topic")->as_string(), "Travel dates");
    // The requests were not cleared in between, so the count includes the accepted 120-character
    // topic; the last entry is the one just set.
    auto sent = hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/tamsi.thread_topic/.*");
    ASSERT_EQ(sent.size(), 2u);
    auto body = base::json::read<Value>(sent.back().body);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body->find("topic")->as_string(), "Travel dates");
    EXPECT_EQ(*body->find("m.relates_to")->find("event_id")->as_string(), own);
    stop_ui_services(app, services_);
  });
}

TEST_F(ThreadCommandsTest, SignedOutThreadsAnswerNotLoggedIn) {
  with_app(
      [&](shell::FakeApp& app) {
        // The closing false of with_app runs this body signed out, so shared_room is not used and
        // the ids are made up.
        const std::string thread = R"({"roomId":"!a:localhost","threadRootEventId":"$r"})";
        for (const char* command : {"matrix_get_thread_timeline_snapshot",
                                    "matrix_get_thread_timeline", "matrix_set_thread_topic"}) {
          // The topic command gets its extra field, so that its arguments are complete and the
          // sign-in check is what answers.
          auto args = std::string(command) == "matrix_set_thread_topic"
                          ? R"({"roomId":"!a:localhost","threadRootEventId":"$r","topic":"t"})"
                          : thread;
          EXPECT_EQ(failure(call(app, command, args)).first, "NotLoggedIn") << command;
        }
        // Signed in, "forward" is refused with InvalidArgument; here NotLoggedIn wins, so the
        // sign-in check comes before that refusal.
        EXPECT_EQ(failure(call(app, "matrix_paginate_thread_timeline",
                               R"({"roomId":"!a:localhost","threadRootEventId":"$r",)"
                               R"("direction":"forward","limit":5})"))
                      .first,
                  "NotLoggedIn");
        EXPECT_EQ(failure(call(app, "matrix_get_room_threads",
                               R"({"roomId":"!a:localhost","filter":"all"})"))
                      .first,
                  "NotLoggedIn");
        // Even an empty list of threads, which leaves nothing to load, must answer NotLoggedIn
        // rather than an empty result.
        EXPECT_EQ(failure(call(app, "matrix_load_thread_summaries",
                               R"({"roomId":"!a:localhost","threadRootEventIds":[]})"))
                      .first,
                  "NotLoggedIn");
      },
      false);
}

}  // namespace
}  // namespace app::testing
