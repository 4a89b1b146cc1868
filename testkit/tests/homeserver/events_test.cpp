// Reading events: bundled aggregations, /relations, /threads, /context, and redaction by room
// version.

#include "client.hpp"

namespace testkit::hs_test {
namespace {

const std::string kV1 = "/_matrix/client/v1";

// Only the room ID is encoded here, as one path segment. Callers bring the slash that follows and
// encode the event IDs they append themselves.
std::string room_path(const std::string& room) {
  return kC + "/rooms/" + encode(room);
}

// Gives only the relation itself. It takes effect once the caller puts it under m.relates_to, and
// a reaction first adds its key to it.
Value rel(const std::string& type, const std::string& parent) {
  return Value::object({{"rel_type", type}, {"event_id", parent}});
}

// The helpers build on one another: text() and edit() make the content and pass it to send(),
// which returns the new event's ID. Tests keep those IDs to relate later events to earlier ones
// and to compare them with what the server lists.
class EventsTest : public HomeserverTest {
 protected:
  // Each call takes the next transaction ID, t1, t2 and so on, from a counter shared by both
  // users, so two sends with equal content still make two events. The status check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::string send(Client& who, const std::string& room, const std::string& type, Value content) {
    Reply r =
        who.put(room_path(room) + "/send/" + encode(type) + "/t" + std::to_string(++txn_), content);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.str("event_id");
  }
  std::string text(Client& who, const std::string& room, const std::string& body,
                   std::optional<Value> relates_to = {}) {
    Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
    // Without a relation the field is left out altogether instead of being sent as null.
    if (relates_to) content.set("m.relates_to", *relates_to);
    return send(who, room, "m.room.message", std::move(content));
  }
  // An edit carries its text twice: "root v2" is sent as body "* root v2", for clients that do not
  // know edits, and plainly in m.new_content, which is the replacement proper.
  std::string edit(Client& who, const std::string& room, const std::string& target,
                   const std::string& body) {
    return send(
        who, room, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "* " + body},
                       {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", body}})},
                       {"m.relates_to", rel("m.replace", target)}}));
  }
  // Keeps the order of the answer, so comparing the result checks the order as well as the
  // membership. The reply must hold an array under the key; an empty array gives an empty list.
  static std::vector<std::string> ids(const Reply& r, const char* key = "chunk") {
    std::vector<std::string> out;
    for (const Value& e : *r.json.find(key)->as_array())
      out.push_back(*e.find("event_id")->as_string());
    return out;
  }
  // Gives null both when the event has no unsigned part and when that part has no relations. The
  // result points into the event, so the reply it came from must outlive it and must not be
  // assigned anew while it is in use.
  static const Value* relations(const Value& event) {
    const Value* u = event.find("unsigned");
    return u != nullptr ? u->find("m.relations") : nullptr;
  }
  int txn_ = 0;
};

using Ids = std::vector<std::string>;

// Bundles are built by the server from events sent later, so the test first sends all that relates
// to the root and only then reads the root back.
TEST_F(EventsTest, BundlesThreadsEditsAndReferences) {
  std::string room = shared_room();
  std::string root = text(*alice, room, "root");
  std::string r1 = text(*bob, room, "first", rel("m.thread", root));
  std::string r2 = text(*bob, room, "second", rel("m.thread", root));
  std::string e1 = edit(*alice, room, root, "root v2");
  std::string e2 = edit(*alice, room, root, "root v3");
  // Not an edit: another sender.
  edit(*bob, room, root, "hijack");
  std::string ref = send(*bob, room, "tamsi.thread_topic",
                         Value::object({{"m.relates_to", rel("m.reference", root)}}));

  // Bob is the one who reads, so current_user_participated below speaks of him. He sent both
  // replies, which makes it true.
  Reply got = bob->get(room_path(room) + "/event/" + encode(root));
  ASSERT_EQ(got.status, 200) << got.body;
  const Value* agg = relations(got.json);
  ASSERT_NE(agg, nullptr) << got.body;
  const Value* thread = agg->find("m.thread");
  ASSERT_NE(thread, nullptr);
  // The count takes in the replies and not the root: r1 and r2 give 2.
  EXPECT_EQ(*thread->find("count"), Value(2));
  EXPECT_EQ(*thread->find("latest_event")->find("event_id"), Value(r2));
  EXPECT_EQ(*thread->find("current_user_participated"), Value(true));
  // The newest edit: the later origin_server_ts, two edits of one millisecond ordered by their
  // event ids.
  auto key = [&](const std::string& id) {
    // Pairs compare by time first and by ID only on a tie. With e1 at 1000 and e2 at 1001, e2
    // wins; with both at 1000, the greater event ID wins, so the test does not depend on how fast
    // the two edits were sent.
    Reply event = bob->get(room_path(room) + "/event/" + encode(id));
    return std::pair(event.json.find("origin_server_ts")->as_i64().value_or(0), id);
  };
  EXPECT_EQ(*agg->find("m.replace")->find("event_id"), Value(key(e1) > key(e2) ? e1 : e2));
  // Comparing the whole text also shows that each entry of the chunk holds the event ID and
  // nothing more.
  EXPECT_EQ(
      agg->find("m.reference")->to_string(),
      Value::object({{"chunk", Value::array({Value::object({{"event_id", ref}})})}}).to_string());
  // The content stays the original's.
  EXPECT_EQ(*got.json.find("content")->find("body"), Value("root"));
  (void)r1;

  // Bob's own thread, where Alice took no part; the same bundles come through /messages.
  std::string bobs = text(*bob, room, "bob's root");
  text(*bob, room, "reply", rel("m.thread", bobs));
  Reply page = alice->get(room_path(room) + "/messages?dir=b&limit=50");
  ASSERT_EQ(page.status, 200);
  // The page lists the whole room's recent events, so all but Bob's root are passed over. Alice
  // reads this time, and as she sent neither the root nor the reply, the flag is false.
  for (const Value& e : *page.json.find("chunk")->as_array()) {
    if (*e.find("event_id") != Value(bobs)) continue;
    EXPECT_EQ(*relations(e)->find("m.thread")->find("current_user_participated"), Value(false));
  }

  // A redacted event carries no edit, and a redacted reply leaves the thread.
  ASSERT_EQ(
      alice->put(room_path(room) + "/redact/" + encode(root) + "/x1", Value::empty_object()).status,
      200);
  // Bob redacts his own latest reply, so the count must fall from 2 to 1 and the latest event must
  // go back to r1.
  ASSERT_EQ(
      bob->put(room_path(room) + "/redact/" + encode(r2) + "/x2", Value::empty_object()).status,
      200);
  got = bob->get(room_path(room) + "/event/" + encode(root));
  // The pointer taken earlier led into the reply that has just been replaced, so it has to be
  // looked up again.
  agg = relations(got.json);
  ASSERT_NE(agg, nullptr);
  EXPECT_EQ(agg->find("m.replace"), nullptr);
  EXPECT_EQ(*agg->find("m.thread")->find("count"), Value(1));
  EXPECT_EQ(*agg->find("m.thread")->find("latest_event")->find("event_id"), Value(r1));
}

// Three events relate to the root directly, sent in the order a1, t1, a2. The fourth, nested,
// relates to t1 and so reaches the root only through it.
TEST_F(EventsTest, RelationsFilterPageAndRecurse) {
  std::string room = shared_room();
  std::string root = text(*alice, room, "root");
  auto react = [&](Client& who, const std::string& target, const std::string& key) {
    Value r = rel("m.annotation", target);
    r.set("key", key);
    return send(who, room, "m.reaction", Value::object({{"m.relates_to", r}}));
  };
  std::string a1 = react(*bob, root, "👍");
  std::string t1 = text(*bob, room, "in thread", rel("m.thread", root));
  std::string a2 = react(*alice, root, "🎉");
  std::string nested = react(*alice, t1, "👀");
  std::string path = kV1 + "/rooms/" + encode(room) + "/relations/" + encode(root);

  Reply all = bob->get(path);
  ASSERT_EQ(all.status, 200) << all.body;
  // The default order is newest first, and nested is absent because it does not point at the root
  // itself.
  EXPECT_EQ(ids(all), (Ids{a2, t1, a1}));
  EXPECT_EQ(all.json.find("recursion_depth"), nullptr);

  // Three relations at two to a page give a2 and t1, then a1. The last page has no next_batch,
  // which is how a client knows to stop, and its prev_batch is the token it was asked with.
  Reply first = bob->get(path + "?limit=2");
  EXPECT_EQ(ids(first), (Ids{a2, t1}));
  ASSERT_FALSE(first.str("next_batch").empty());
  Reply second = bob->get(path + "?limit=2&from=" + encode(first.str("next_batch")));
  EXPECT_EQ(ids(second), (Ids{a1}));
  EXPECT_EQ(second.json.find("next_batch"), nullptr);
  EXPECT_EQ(second.str("prev_batch"), first.str("next_batch"));

  // The path narrows first by relation type and then by event type. With dir=f the order turns to
  // oldest first, and a pair that matches nothing gives an empty chunk instead of an error.
  EXPECT_EQ(ids(bob->get(path + "/m.thread")), (Ids{t1}));
  EXPECT_EQ(ids(bob->get(path + "/m.annotation/m.reaction?dir=f")), (Ids{a1, a2}));
  EXPECT_TRUE(ids(bob->get(path + "/m.annotation/m.room.message")).empty());

  // The limit of 10 is above the four events expected, so paging plays no part. As nested was sent
  // last, it comes first although it lies one level deeper.
  Reply deep = bob->get(path + "?recurse=true&limit=10");
  EXPECT_EQ(ids(deep), (Ids{nested, a2, t1, a1}));
  EXPECT_EQ(*deep.json.find("recursion_depth"), Value(3));

  // A thread cannot grow from an event that relates to another.
  Reply nested_thread = bob->put(
      room_path(room) + "/send/m.room.message/nested",
      Value::object({{"msgtype", "m.text"}, {"body", "x"}, {"m.relates_to", rel("m.thread", t1)}}));
  // The target t1 is itself a reply in the root's thread, so it cannot be the root of another.
  EXPECT_EQ(nested_thread.status, 400);
  EXPECT_EQ(nested_thread.errcode(), "M_UNKNOWN");

  EXPECT_EQ(bob->get(kV1 + "/rooms/" + encode(room) + "/relations/" + encode("$nope")).errcode(),
            "M_NOT_FOUND");
  // A limit that is no number and a token the server never gave are refused instead of being
  // replaced by defaults.
  EXPECT_EQ(bob->get(path + "?limit=x").errcode(), "M_INVALID_PARAM");
  EXPECT_EQ(bob->get(path + "?from=bogus").errcode(), "M_INVALID_PARAM");
}

// The roots are made in the order a, b, c but answered in the order a, c, b. The expected list b,
// c, a is therefore that of the latest replies, newest first, and not that of the roots.
TEST_F(EventsTest, ThreadsByLatestActivityAndParticipation) {
  std::string room = shared_room();
  std::string a = text(*alice, room, "alice's thread");
  std::string b = text(*bob, room, "bob's thread");
  std::string c = text(*alice, room, "alice alone");
  text(*bob, room, "bob in a", rel("m.thread", a));
  text(*alice, room, "alice in c", rel("m.thread", c));
  text(*alice, room, "alice in b", rel("m.thread", b));
  std::string threads = kV1 + "/rooms/" + encode(room) + "/threads";

  Reply all = bob->get(threads);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(ids(all), (Ids{b, c, a}));
  EXPECT_NE(relations(all.json.find("chunk")->as_array()->front())->find("m.thread"), nullptr);
  // Bob replied in a and wrote the root of b, so both ways of taking part count. Thread c is
  // Alice's alone and drops out.
  EXPECT_EQ(ids(bob->get(threads + "?include=participated")), (Ids{b, a}));

  Reply page = bob->get(threads + "?limit=2");
  EXPECT_EQ(ids(page), (Ids{b, c}));
  ASSERT_FALSE(page.str("next_batch").empty());
  EXPECT_EQ(ids(bob->get(threads + "?limit=2&from=" + encode(page.str("next_batch")))), (Ids{a}));
  EXPECT_EQ(bob->get(threads + "?include=mine").errcode(), "M_INVALID_PARAM");

  // Servers before version 1.4 have no thread list.
  server->set_versions({"v1.1", "v1.2", "v1.3"});
  // This comes last because the running server refuses the endpoint from here on.
  EXPECT_EQ(bob->get(threads).errcode(), "M_UNRECOGNIZED");
}

// Of the messages m0 to m5 the request asks around m2 with a limit of 4, which gives two on each
// side. Events before are listed backwards, m1 then m0, and events after forwards, m3 then m4, so
// both lists start next to the event.
TEST_F(EventsTest, ContextSplitsTheLimitAroundTheEvent) {
  std::string room = shared_room();
  std::vector<std::string> m;
  for (int i = 0; i < 6; ++i) m.push_back(text(*alice, room, "m" + std::to_string(i)));
  Reply got = bob->get(room_path(room) + "/context/" + encode(m[2]) + "?limit=4");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(*got.json.find("event")->find("event_id"), Value(m[2]));
  EXPECT_EQ(ids(got, "events_before"), (Ids{m[1], m[0]}));
  EXPECT_EQ(ids(got, "events_after"), (Ids{m[3], m[4]}));
  // The tokens go on from either end.
  Reply older =
      bob->get(room_path(room) + "/messages?dir=b&limit=1&from=" + encode(got.str("start")));
  ASSERT_EQ(older.status, 200);
  // Going back from start must not give m0 again, as the context already held it. What comes
  // instead is some event from before the first message.
  EXPECT_NE(ids(older).front(), m[0]);
  Reply newer =
      bob->get(room_path(room) + "/messages?dir=f&limit=5&from=" + encode(got.str("end")));
  // The limit leaves room for five, but only m5 lies beyond m4, so the answer shows that the end
  // token neither repeats nor skips an event.
  EXPECT_EQ(ids(newer), (Ids{m[5]}));
  // A filtered context skips what the filter refuses.
  Value filter = Value::object({{"not_senders", Value::array({alice_user.user_id})}});
  // Everything after m2 was sent by Alice, whom the filter excludes, so that side is empty.
  Reply none = bob->get(room_path(room) + "/context/" + encode(m[2]) +
                        "?filter=" + encode(filter.to_string()));
  EXPECT_TRUE(ids(none, "events_after").empty());
  EXPECT_EQ(bob->get(room_path(room) + "/context/" + encode("$nope")).errcode(), "M_NOT_FOUND");
}

// The same redaction is run in two room versions. Both keep ban and drop notifications, while
// invite is kept by version 11 alone.
TEST_F(EventsTest, RedactionKeepsWhatTheRoomVersionKeeps) {
  for (const char* version : {"10", "11"}) {
    std::string room = shared_room(Value::object({{"room_version", version}}));
    // The new content replaces the old power levels as a whole, so Alice has to be listed at 100
    // again to keep her standing in the room.
    Value levels = Value::object({{"ban", 50},
                                  {"invite", 0},
                                  {"notifications", Value::object({{"room", 50}})},
                                  {"users", Value::object({{alice_user.user_id, 100}})}});
    Reply set = alice->put(room_path(room) + "/state/m.room.power_levels/", levels);
    ASSERT_EQ(set.status, 200) << set.body;
    std::string id = set.str("event_id");
    ASSERT_EQ(
        alice
            ->put(room_path(room) + "/redact/" + encode(id) + "/r" + version, Value::empty_object())
            .status,
        200);
    Reply got = bob->get(room_path(room) + "/event/" + encode(id));
    const Value* content = got.json.find("content");
    EXPECT_NE(content->find("ban"), nullptr) << version;
    EXPECT_EQ(content->find("notifications"), nullptr) << version;
    // Comparing two booleans checks both directions: invite must be gone in version 10 and must be
    // there in version 11.
    EXPECT_EQ(content->find("invite") != nullptr, std::string(version) == "11") << version;
  }
}

}  // namespace
}  // namespace testkit::hs_test
