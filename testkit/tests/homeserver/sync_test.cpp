// /sync: since tokens, long polling, timelines, invites and leaves, receipts and unread counts,
// account data, presence and to-device messages.

#include <algorithm>
#include <future>
#include <map>

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// The result has no trailing slash, so callers append "/join", "/messages" and the like.
std::string room_path(const std::string& room) {
  return kC + "/rooms/" + encode(room);
}

TEST_F(HomeserverTest, EachSeesTheOthersMessagesAfterTheirSince) {
  std::string room = shared_room();
  Reply a0 = sync(*alice);
  Reply b0 = sync(*bob);
  ASSERT_EQ(a0.status, 200) << a0.body;
  ASSERT_NE(joined(b0, room), nullptr) << b0.body;
  // Both tokens are taken before anything is sent, so each of them lies before both messages.
  std::string a_since = a0.str("next_batch"), b_since = b0.str("next_batch");

  send_text(*alice, room, "hi bob", "a1");
  send_text(*bob, room, "hi alice", "b1");

  Reply a1 = sync(*alice, a_since);
  Reply b1 = sync(*bob, b_since);
  ASSERT_NE(joined(a1, room), nullptr) << a1.body;
  // A sync includes the user's own messages, so both get the same two, in the order the room
  // received them.
  EXPECT_EQ(timeline_bodies(*joined(a1, room)), (std::vector<std::string>{"hi bob", "hi alice"}));
  EXPECT_EQ(timeline_bodies(*joined(b1, room)), (std::vector<std::string>{"hi bob", "hi alice"}));

  // The sender's own device sees its transaction id; others do not.
  const auto& a_events = *joined(a1, room)->find("timeline")->find("events")->as_array();
  EXPECT_EQ(*a_events[0].find("unsigned")->find("transaction_id"), Value("a1"));
  // The second event is bob's: it still has an unsigned member, but alice must not find his
  // transaction id in it.
  EXPECT_EQ(a_events[1].find("unsigned")->find("transaction_id"), nullptr);

  // Nothing new: the room is left out and the token stays put.
  Reply a2 = sync(*alice, a1.str("next_batch"));
  EXPECT_EQ(joined(a2, room), nullptr) << a2.body;
  // An unchanged token means that an idle client asks again from the same place; nothing was
  // skipped in between.
  EXPECT_EQ(a2.str("next_batch"), a1.str("next_batch"));
}

TEST_F(HomeserverTest, LongPollWakesWhenTheOtherUserSends) {
  std::string room = shared_room();
  std::string since = sync(*bob).str("next_batch");
  // The poll runs on a thread of its own with a client of its own, so bob's shared client is not
  // used from two threads. The token for the room's state before the message is taken first,
  // outside the thread.
  auto polled = std::async(std::launch::async, [&] {
    Client poller(server->port(), bob_user.access_token);
    return sync(poller, since, 60'000);
  });
  // Send only once the long poll has arrived (the first sync above is the other one).
  ASSERT_TRUE(server->wait_for_requests("GET", kC + "/sync", 2, std::chrono::seconds(10)));
  send_text(*alice, room, "wake up", "w1");
  // The poll may last 60 seconds but is given only 20 here, so a poll that merely ran out cannot
  // pass for one that was woken. If this fails, the future's destructor still waits for the poll
  // to end.
  ASSERT_EQ(polled.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  Reply r = polled.get();
  ASSERT_NE(joined(r, room), nullptr) << r.body;
  EXPECT_EQ(timeline_bodies(*joined(r, room)), (std::vector<std::string>{"wake up"}));
}

TEST_F(HomeserverTest, LongPollTimesOutEmpty) {
  std::string since = sync(*bob).str("next_batch");
  // A steady clock is used because changes to the system time must not affect the measured wait.
  auto started = std::chrono::steady_clock::now();
  Reply r = sync(*bob, since, 300);
  // Only the lower bound is checked: an answer before 300 ms would mean the server did not hold
  // the poll, while a slow machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(r.status, 200);
  // The join section is there but empty, and the request ends with 200: running out of time is not
  // an error.
  EXPECT_EQ(r.json.find("rooms")->find("join")->to_string(), "{}");
}

TEST_F(HomeserverTest, LimitedTimelineGivesStateAndAPrevBatch) {
  std::string room = shared_room();
  std::string since = sync(*bob).str("next_batch");
  // The topic is set before the messages on purpose. Five events follow the token, and a timeline
  // of two pushes the topic out of it.
  ASSERT_EQ(
      alice->put(room_path(room) + "/state/m.room.topic/", Value::object({{"topic", "T"}})).status,
      200);
  for (int i = 0; i < 4; ++i)
    send_text(*alice, room, "n" + std::to_string(i), "n" + std::to_string(i));
  std::string filter = R"({"room":{"timeline":{"limit":2}}})";
  Reply r = sync(*bob, since, 0, filter);
  const Value* section = joined(r, room);
  ASSERT_NE(section, nullptr) << r.body;
  // The limit keeps the newest events, still listed oldest first: of n0 to n3 these are n2 and n3.
  EXPECT_EQ(timeline_bodies(*section), (std::vector<std::string>{"n2", "n3"}));
  EXPECT_EQ(section->find("timeline")->find("limited")->to_string(), "true");
  // The topic changed in the gap, so it comes as state.
  bool topic = false;
  // The state may hold other events too, so it is searched for the topic instead of being compared
  // whole.
  for (const Value& e : *section->find("state")->find("events")->as_array()) {
    topic = topic || *e.find("type") == Value("m.room.topic");
  }
  EXPECT_TRUE(topic) << section->to_string();

  std::string prev = *section->find("timeline")->find("prev_batch")->as_string();
  // The previous batch token points just before n2. Going backwards from it gives n1 and then n0,
  // newest first, and the limit of 2 stops short of the topic event, whose content has no body to
  // read in the loop below.
  Reply older = bob->get(room_path(room) + "/messages?dir=b&limit=2&from=" + encode(prev));
  std::vector<std::string> bodies;
  for (const Value& e : *older.json.find("chunk")->as_array()) {
    bodies.push_back(*e.find("content")->find("body")->as_string());
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"n1", "n0"}));

  // A stored filter works the same way.
  Reply stored =
      bob->post(kC + "/user/" + encode(bob_user.user_id) + "/filter", *base::json::parse(filter));
  ASSERT_EQ(stored.status, 200);
  // The filter parameter takes either the JSON itself or the id of a stored filter; the same since
  // token gives the same two messages both ways.
  Reply by_id = sync(*bob, since, 0, stored.str("filter_id"));
  EXPECT_EQ(timeline_bodies(*joined(by_id, room)).size(), 2u);
  // No filter was stored under this id, and that is an error rather than a sync without a filter.
  EXPECT_EQ(sync(*bob, since, 0, "999").errcode(), "M_INVALID_PARAM");
}

TEST_F(HomeserverTest, InvitesAndLeavesHaveTheirOwnSections) {
  // Bob's token is taken before the room exists, so the invitation is news to his next sync.
  std::string since = sync(*bob).str("next_batch");
  Reply created = alice->post(
      kC + "/createRoom",
      Value::object(
          {{"name", "Secret"}, {"is_direct", true}, {"invite", Value::array({bob_user.user_id})}}));
  std::string room = created.str("room_id");
  Reply r = sync(*bob, since);
  const Value* invite = r.json.find("rooms")->find("invite")->find(room);
  ASSERT_NE(invite, nullptr) << r.body;
  // The stripped state is searched as text, so the order of its events does not matter. The room's
  // name lets bob see what he is invited to, and is_direct has been carried over from the
  // createRoom request.
  std::string stripped = invite->find("invite_state")->to_string();
  EXPECT_NE(stripped.find("Secret"), std::string::npos);
  EXPECT_NE(stripped.find(R"("is_direct":true)"), std::string::npos);

  ASSERT_EQ(bob->post(room_path(room) + "/join", Value::empty_object()).status, 200);
  // The syncs of this test are chained, each starting from the last one's token, so each answer
  // holds just the step made in between.
  Reply after_join = sync(*bob, r.str("next_batch"));
  const Value* section = joined(after_join, room);
  ASSERT_NE(section, nullptr);
  // Newly joined: the whole state comes along.
  EXPECT_NE(section->find("state")->to_string().find("m.room.create"), std::string::npos);
  EXPECT_EQ(section->find("summary")->find("m.joined_member_count")->to_string(), "2");

  ASSERT_EQ(
      alice->post(room_path(room) + "/kick", Value::object({{"user_id", bob_user.user_id}})).status,
      200);
  Reply after_kick = sync(*bob, after_join.str("next_batch"));
  // After the kick the room moves to the leave section, and its timeline still shows bob the event
  // that removed him.
  const Value* left = after_kick.json.find("rooms")->find("leave")->find(room);
  ASSERT_NE(left, nullptr) << after_kick.body;
  EXPECT_NE(left->find("timeline")->to_string().find(R"("membership":"leave")"), std::string::npos);
}

TEST_F(HomeserverTest, UnreadCountsFollowReceiptsAndMentions) {
  std::string room = shared_room();
  send_text(*alice, room, "one", "u1");
  std::string two = send_text(*alice, room, "two", "u2");
  send_text(*alice, room, "hey Bob, look", "u3");
  send_text(*alice, room, "ping @bob:localhost", "u4");
  auto counts = [&](const Reply& r) {
    return joined(r, room)->find("unread_notifications")->to_string();
  };
  Reply r = sync(*bob);
  // All four messages notify, and two of them also highlight: u3 holds bob's name, u4 his full
  // user id. The comparison is on the JSON text, so any further member would fail it.
  EXPECT_EQ(counts(r), R"({"highlight_count":2,"notification_count":4})");
  // The sender's own messages do not count for her.
  EXPECT_EQ(counts(sync(*alice)), R"({"highlight_count":0,"notification_count":0})");

  // The receipt is on the second message and covers everything up to it, so "one" is read as well.
  ASSERT_EQ(
      bob->post(room_path(room) + "/receipt/m.read/" + encode(two), Value::empty_object()).status,
      200);
  Reply after = sync(*bob, r.str("next_batch"));
  // Of the four, u3 and u4 are left. Both are mentions, so the highlights stay at 2 while the
  // notifications drop to 2.
  EXPECT_EQ(counts(after), R"({"highlight_count":2,"notification_count":2})");
  // The receipt reaches the other member as an ephemeral event.
  Reply seen = sync(*alice, r.str("next_batch"));
  // Alice was given the token of bob's sync here, so a token stands for a position on the server
  // and is not bound to one user.
  std::string ephemeral = joined(seen, room)->find("ephemeral")->to_string();
  EXPECT_NE(ephemeral.find("m.receipt"), std::string::npos);
  EXPECT_NE(ephemeral.find(two), std::string::npos);

  // A private receipt clears the counts but is seen by its owner only.
  std::string last = send_text(*alice, room, "last", "u5");
  ASSERT_EQ(
      bob->post(room_path(room) + "/receipt/m.read.private/" + encode(last), Value::empty_object())
          .status,
      200);
  Reply cleared = sync(*bob, after.str("next_batch"));
  // The receipt is on the latest message, so both counts fall to zero, just as they would after a
  // public one.
  EXPECT_EQ(counts(cleared), R"({"highlight_count":0,"notification_count":0})");
  Reply hidden = sync(*alice, seen.str("next_batch"));
  // The whole answer is searched, so the private receipt may not show up in any section.
  EXPECT_EQ(hidden.body.find("m.read.private"), std::string::npos) << hidden.body;

  // Turning off the message rule stops plain messages from counting.
  ASSERT_EQ(bob->put(kC + "/pushrules/global/underride/.m.rule.message/enabled",
                     Value::object({{"enabled", false}}))
                .status,
            200);
  // Reading the rule back first makes sure that it is off; otherwise the count below would prove
  // nothing.
  EXPECT_EQ(bob->get(kC + "/pushrules/global/underride/.m.rule.message/enabled").body,
            R"({"enabled":false})");
  send_text(*alice, room, "quiet", "u6");
  // In a room of two the one-to-one rule still notifies.
  Reply rules = sync(*bob, cleared.str("next_batch"));
  // Changing a push rule is itself news: the rules reach the client as account data in the next
  // sync.
  EXPECT_NE(rules.body.find("m.push_rules"), std::string::npos);
  // Everything before "quiet" was read through the private receipt, so the 1 is that message
  // alone.
  EXPECT_EQ(counts(rules), R"({"highlight_count":0,"notification_count":1})");
}

TEST_F(HomeserverTest, AUserRuleMutesARoomUntilItIsDeleted) {
  std::string room = shared_room();
  auto counts = [&](const Reply& r) {
    return joined(r, room)->find("unread_notifications")->to_string();
  };
  // The room's id serves as the rule's id, encoded because it becomes a single path segment.
  std::string rule = kC + "/pushrules/global/override/" + encode(room);
  // The condition matches every event of this room, and the empty list of actions is what mutes
  // it: the rule applies but does nothing. As an override it is tried before the rules that would
  // notify.
  Value mute = Value::object(
      {{"conditions", Value::array({Value::object(
                          {{"kind", "event_match"}, {"key", "room_id"}, {"pattern", room}})})},
       {"actions", Value::array({})}});
  ASSERT_EQ(bob->put(rule, mute).status, 200);
  Reply listed = bob->get(rule);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.str("rule_id"), room);
  EXPECT_NE(bob->get(kC + "/pushrules/").body.find(room), std::string::npos);
  // The rule is in place before this sync and the message, since counting depends on the rules in
  // force.
  Reply start = sync(*bob);
  send_text(*alice, room, "muted", "m1");
  Reply quiet = sync(*bob, start.str("next_batch"));
  EXPECT_EQ(counts(quiet), R"({"highlight_count":0,"notification_count":0})");

  ASSERT_EQ(bob->del(rule).status, 200);
  EXPECT_EQ(bob->get(rule).status, 404);
  send_text(*alice, room, "heard", "m2");
  Reply loud = sync(*bob, quiet.str("next_batch"));
  // Only a change from zero is asked for; the exact numbers depend on what the default rules make
  // of the message.
  EXPECT_NE(counts(loud), R"({"highlight_count":0,"notification_count":0})");

  // Server-default rules are the server's; a rule without actions is no rule.
  EXPECT_EQ(bob->put(kC + "/pushrules/global/override/.m.rule.mine", mute).status, 400);
  // The two ids begin with a dot, as the server's own rules do: a user can neither add such a rule
  // nor delete one. The body of the put is the one accepted above, so the id alone is refused.
  EXPECT_EQ(bob->del(kC + "/pushrules/global/override/.m.rule.master").status, 400);
  // An empty list of actions was fine above, but leaving the member out is refused.
  EXPECT_EQ(bob->put(rule, Value::object({{"conditions", Value::array({})}})).status, 400);
}

TEST_F(HomeserverTest, ThreadCountsAreSeparateWhenAsked) {
  std::string room = shared_room();
  std::string root = send_text(*alice, room, "root", "t0");
  // A thread reply is an ordinary message whose m.relates_to names the root event, so the root has
  // to be sent first.
  auto reply_in_thread = [&](const std::string& body, const std::string& txn) {
    Reply r = alice->put(
        room_path(room) + "/send/m.room.message/" + txn,
        Value::object(
            {{"msgtype", "m.text"},
             {"body", body},
             {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root}})}}));
    return r.str("event_id");
  };
  reply_in_thread("in thread 1", "t1");
  std::string second = reply_in_thread("in thread 2", "t2");
  std::string filter = R"({"room":{"timeline":{"unread_thread_notifications":true}}})";
  Reply r = sync(*bob, {}, 0, filter);
  const Value* section = joined(r, room);
  // Only the root counts for the main timeline; the two replies are counted under the root's event
  // id instead.
  EXPECT_EQ(section->find("unread_notifications")->find("notification_count")->to_string(), "1");
  EXPECT_EQ(section->find("unread_thread_notifications")->find(root)->to_string(),
            R"({"highlight_count":0,"notification_count":2})");
  // Without the filter nothing is split off, so the same three messages give one count of 3. A
  // client that does not know threads thus misses none.
  EXPECT_EQ(joined(sync(*bob), room)
                ->find("unread_notifications")
                ->find("notification_count")
                ->to_string(),
            "3");

  // With thread_id the receipt moves only that thread's read position, although the reply it names
  // is newer than the root.
  ASSERT_EQ(bob->post(room_path(room) + "/receipt/m.read/" + encode(second),
                      Value::object({{"thread_id", root}}))
                .status,
            200);
  Reply after = sync(*bob, r.str("next_batch"), 0, filter);
  section = joined(after, room);
  // A thread with nothing unread is dropped from the object instead of being listed with zeros.
  // The root message stays unread, so the main count is still 1.
  EXPECT_EQ(section->find("unread_thread_notifications")->to_string(), "{}");
  EXPECT_EQ(section->find("unread_notifications")->find("notification_count")->to_string(), "1");
  // The search text ends with the root id and leaves out the closing quote, so this looks for the
  // thread_id member starting with that id.
  EXPECT_NE(section->find("ephemeral")->to_string().find(R"("thread_id":")" + root),
            std::string::npos);
}

TEST_F(HomeserverTest, AServerBeforeThreadsKeepsEveryReceiptForTheWholeRoom) {
  struct Case {
    const char* name;
    std::vector<std::string> versions;
    std::map<std::string, bool> unstable_features;
    bool threaded;
  };
  // Two things vary separately. A receipt is threaded if the versions include it or the unstable
  // feature is on; a feature that is named but off changes nothing. The thread counts follow the
  // versions alone, so the last case has threaded receipts but no unread_thread_notifications.
  const std::vector<Case> cases = {
      {"current", default_matrix_versions(), {}, true},
      {"v1.2", matrix_versions_through("v1.2"), {}, false},
      {"v1.2, feature off",
       matrix_versions_through("v1.2"),
       {{"org.matrix.msc3771", false}},
       false},
      {"v1.2 with threaded receipts",
       matrix_versions_through("v1.2"),
       {{"org.matrix.msc3771", true}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HomeserverOptions options;
    options.versions = c.versions;
    options.unstable_features = c.unstable_features;
    // The server from the fixture or the previous case is gone before the next one starts, so no
    // rooms or receipts carry over between cases.
    server.reset();
    start(options);
    Value features = Value::empty_object();
    for (const auto& [name, on] : c.unstable_features) features.set(name, on);
    // The expected object is built from the case's map, so with no features the server must still
    // answer with an empty object.
    EXPECT_EQ(*bob->get("/_matrix/client/versions").json.find("unstable_features"), features);
    std::string room = shared_room();
    send_text(*alice, room, "before", "t0");
    std::string root = send_text(*alice, room, "root", "t1");
    Reply in_thread = alice->put(
        room_path(room) + "/send/m.room.message/t2",
        Value::object(
            {{"msgtype", "m.text"},
             {"body", "reply"},
             {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root}})}}));
    ASSERT_EQ(in_thread.status, 200) << in_thread.body;
    // The same request is sent in every case and accepted with 200 even by the server that ignores
    // thread_id.
    ASSERT_EQ(bob->post(room_path(room) + "/receipt/m.read/" + encode(in_thread.str("event_id")),
                        Value::object({{"thread_id", root}}))
                  .status,
              200);
    std::string filter = R"({"room":{"timeline":{"unread_thread_notifications":true}}})";
    Reply r = sync(*bob, {}, 0, filter);
    const Value* section = joined(r, room);
    ASSERT_NE(section, nullptr);
    // Threaded: the thread is read and the main timeline is not; otherwise the receipt is the
    // room's, and everything up to the reply is read.
    EXPECT_EQ(section->find("ephemeral")->to_string().find(R"("thread_id")") != std::string::npos,
              c.threaded);
    // "before" and "root" are the two messages of the main timeline, and a threaded receipt leaves
    // both unread. As a receipt for the whole room it covers them, because the reply came after
    // them, and the count is 0.
    EXPECT_EQ(section->find("unread_notifications")->find("notification_count")->to_string(),
              c.threaded ? "2" : "0");
    // Thread counts came with the same version.
    EXPECT_EQ(section->find("unread_thread_notifications") != nullptr,
              c.versions == default_matrix_versions());
  }
}

TEST_F(HomeserverTest, AccountDataArrivesInSync) {
  std::string room = shared_room();
  // The token is taken before the two writes, so the next sync has to bring both.
  std::string since = sync(*alice).str("next_batch");
  std::string user = kC + "/user/" + encode(alice_user.user_id);
  // The member's name is bob's user id, so the braces build an object keyed by a value known only
  // at run time.
  Value direct = Value::object({{bob_user.user_id, Value::array({room})}});
  ASSERT_EQ(alice->put(user + "/account_data/m.direct", direct).status, 200);
  ASSERT_EQ(alice
                ->put(user + "/rooms/" + encode(room) + "/account_data/m.tag",
                      Value::object({{"tags", Value::empty_object()}}))
                .status,
            200);
  EXPECT_EQ(alice->get(user + "/account_data/m.direct").json, direct);
  // A type that was never set is an error, not an empty object.
  EXPECT_EQ(alice->get(user + "/account_data/m.none").errcode(), "M_NOT_FOUND");

  Reply r = sync(*alice, since);
  EXPECT_NE(r.json.find("account_data")->to_string().find("m.direct"), std::string::npos);
  // The tag was set for a room, so it comes inside that room's section. It is also all that brings
  // the room into this sync, as no message was sent.
  EXPECT_NE(joined(r, room)->find("account_data")->to_string().find("m.tag"), std::string::npos);
  Reply quiet = sync(*alice, r.str("next_batch"));
  // Account data is sent once after it changes; with the newer token the list is there but empty.
  EXPECT_EQ(quiet.json.find("account_data")->to_string(), R"({"events":[]})");
}

std::string presence_path(const HomeserverUser& user) {
  return kC + "/presence/" + encode(user.user_id) + "/status";
}

// The senders of the presence events of a sync answer.
std::vector<std::string> presence_senders(const Reply& sync) {
  std::vector<std::string> out;
  const Value* presence = sync.json.find("presence");
  // A sync without a presence section counts as one without senders, so callers need not tell the
  // two apart.
  if (presence == nullptr) return out;
  for (const Value& e : *presence->find("events")->as_array()) {
    // This expectation does not stop the test, so a wrong type is reported and the senders are
    // still gathered.
    EXPECT_EQ(*e.find("type"), Value("m.presence"));
    out.push_back(*e.find("sender")->as_string());
  }
  return out;
}

TEST_F(HomeserverTest, PresenceReachesThoseWhoShareARoom) {
  shared_room();
  // Carol has an account but joins no room, which makes her the stranger in the checks below.
  auto carol_user = server->register_user("carol", "carol-password");
  ASSERT_TRUE(carol_user);
  Client carol(server->port(), carol_user->access_token);
  std::string since = sync(*bob).str("next_batch");
  EXPECT_TRUE(presence_senders(sync(*bob)).empty()) << "nobody has set a presence yet";

  Reply set = alice->put(presence_path(alice_user),
                         Value::object({{"presence", "unavailable"}, {"status_msg", "lunch"}}));
  ASSERT_EQ(set.status, 200) << set.body;
  Reply seen = alice->get(presence_path(alice_user));
  EXPECT_EQ(seen.str("presence"), "unavailable");
  EXPECT_EQ(seen.str("status_msg"), "lunch");
  EXPECT_EQ(bob->get(presence_path(alice_user)).str("presence"), "unavailable");
  // A presence that was never set reads as offline and is not an error.
  EXPECT_EQ(bob->get(presence_path(bob_user)).str("presence"), "offline") << "never set";
  EXPECT_EQ(carol.get(presence_path(alice_user)).status, 403) << "no room shared";

  Reply changed = sync(*bob, since);
  // Only alice set a presence after bob's token, so hers must be the single event, even though bob
  // shares the room.
  EXPECT_EQ(presence_senders(changed), std::vector<std::string>{alice_user.user_id});
  const Value& content =
      *changed.json.find("presence")->find("events")->as_array()->at(0).find("content");
  EXPECT_EQ(*content.find("presence"), Value("unavailable"));
  EXPECT_EQ(*content.find("status_msg"), Value("lunch"));
  EXPECT_EQ(*content.find("currently_active"), Value(false));
  // Presence follows the tokens as well: once seen, it is not repeated until it changes.
  EXPECT_TRUE(presence_senders(sync(*bob, changed.str("next_batch"))).empty());
  // This is a first sync without a token, so it gives the current presence, and alice's own is
  // part of it.
  EXPECT_EQ(presence_senders(sync(*alice)), std::vector<std::string>{alice_user.user_id});
  EXPECT_TRUE(presence_senders(sync(carol)).empty());

  struct Refused {
    Client* who;
    const HomeserverUser* whose;
    Value body;
    int status;
  };
  // Bob may read alice's presence but not set it. The other two are alice's own requests, refused
  // for an unknown state and for a missing one.
  for (const Refused& r :
       {Refused{bob.get(), &alice_user, Value::object({{"presence", "online"}}), 403},
        Refused{alice.get(), &alice_user, Value::object({{"presence", "busy"}}), 400},
        Refused{alice.get(), &alice_user, Value::empty_object(), 400}}) {
    EXPECT_EQ(r.who->put(presence_path(*r.whose), r.body).status, r.status) << r.body.to_string();
  }
  // The refused requests changed nothing: the state is still the one set at the start.
  EXPECT_EQ(alice->get(presence_path(alice_user)).str("presence"), "unavailable");
}

TEST_F(HomeserverTest, APresenceFilterChoosesByTypeAndSender) {
  shared_room();
  ASSERT_EQ(alice->put(presence_path(alice_user), Value::object({{"presence", "online"}})).status,
            200);
  // Bob sets his presence after alice; the case with a limit of 1 below relies on this order.
  ASSERT_EQ(bob->put(presence_path(bob_user), Value::object({{"presence", "online"}})).status, 200);
  const std::string a = alice_user.user_id, b = bob_user.user_id;
  struct Case {
    std::string filter;
    std::vector<std::string> senders;
  };
  // A missing list allows everything, while an empty types or senders list allows nothing. An
  // asterisk matches in the middle too, so "m.*ence" finds m.presence. A type that is both allowed
  // and excluded is excluded. Filters on rooms leave presence alone. The limit of 1 keeps bob, who
  // set his presence last.
  const std::vector<Case> cases = {
      {"{}", {a, b}},
      {R"({"room":{"rooms":[]}})", {a, b}},
      {R"({"presence":{}})", {a, b}},
      {R"({"presence":{"types":[]}})", {}},
      {R"({"presence":{"types":["m.presence"]}})", {a, b}},
      {R"({"presence":{"types":["m.*"]}})", {a, b}},
      {R"({"presence":{"types":["m.*ence"]}})", {a, b}},
      {R"({"presence":{"types":["m.room.*"]}})", {}},
      {R"({"presence":{"not_types":["*"]}})", {}},
      {R"({"presence":{"types":["m.presence"],"not_types":["m.presence"]}})", {}},
      {R"({"presence":{"senders":[]}})", {}},
      {R"({"presence":{"senders":[")" + a + R"("]}})", {a}},
      {R"({"presence":{"not_senders":[")" + a + R"("]}})", {b}},
      {R"({"presence":{"limit":1}})", {b}},
  };
  for (const Case& c : cases) {
    Reply r = sync(*alice, {}, 0, c.filter);
    ASSERT_EQ(r.status, 200) << c.filter << ": " << r.body;
    std::vector<std::string> senders = presence_senders(r);
    // The order of the events is not what is tested, so the senders are sorted; the cases list
    // alice before bob to match.
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(senders, c.senders) << c.filter;
  }
  // Wrong JSON types are refused outright: a string for a list, a number inside the list, a string
  // for the limit and a list for the whole presence filter.
  for (const char* bad : {R"({"presence":{"types":"m.presence"}})", R"({"presence":{"types":[1]}})",
                          R"({"presence":{"limit":"1"}})", R"({"presence":[]})"}) {
    Reply r = sync(*alice, {}, 0, bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.errcode(), "M_INVALID_PARAM") << bad;
  }
}

TEST_F(HomeserverTest, ToDeviceMessagesWaitUntilAcknowledged) {
  // Logging in again gives bob a second device, with its own id and access token, beside the one
  // his shared client uses.
  auto second = server->login(bob_user.user_id, "tablet");
  ASSERT_TRUE(second);
  Client tablet(server->port(), second->access_token);
  std::string since = sync(tablet).str("next_batch");
  // The token for the other device is taken before the message is sent, so the empty answer at the
  // end means that it was not addressed, not that it had already seen the message.
  std::string since_phone = sync(*bob).str("next_batch");

  // The messages are keyed by user and then by device; only the tablet's id is named.
  Value body = Value::object(
      {{"messages",
        Value::object({{bob_user.user_id,
                        Value::object({{second->device_id, Value::object({{"secret", 42}})}})}})}});
  // The transaction id tx1 is in the path. Sending it twice must be accepted twice but delivered
  // once, which is why a single event is expected below.
  ASSERT_EQ(alice->put(kC + "/sendToDevice/m.test/tx1", body).status, 200);
  ASSERT_EQ(alice->put(kC + "/sendToDevice/m.test/tx1", body).status, 200);  // a retry

  Reply first = sync(tablet, since);
  const auto& events = *first.json.find("to_device")->find("events")->as_array();
  ASSERT_EQ(events.size(), 1u) << first.body;
  // The device gets the content, the sender and the type and nothing else; comparing the text
  // would show any further member.
  EXPECT_EQ(events[0].to_string(),
            R"({"content":{"secret":42},"sender":"@alice:localhost","type":"m.test"})");
  // Not acknowledged yet: the same since gets it again; the next one does not.
  EXPECT_EQ(sync(tablet, since).json.find("to_device")->find("events")->as_array()->size(), 1u);
  // Syncing with the newer token is the acknowledgement: from then on the message is no longer
  // delivered.
  EXPECT_EQ(sync(tablet, first.str("next_batch")).json.find("to_device")->to_string(),
            R"({"events":[]})");
  // Only the addressed device got it.
  EXPECT_EQ(sync(*bob, since_phone).json.find("to_device")->to_string(), R"({"events":[]})");
}

}  // namespace
}  // namespace testkit::hs_test
