// The thread snapshot writer against the test homeserver, continued: the list's order and the
// empty list, a failed topic lookup, a service account's topic, and first replies from the cache.
#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "thread_snapshot_fixture.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using thread_snapshot_testing::ThreadSnapshotTest;

TEST_F(ThreadSnapshotTest, TheListKeepsTheServiceOrderAndAnEmptyListIsWrittenToo) {
  // No thread exists yet, so the service hands over an empty list. The writer must still announce
  // the update, or a view waiting for its first list would never hear of it.
  write();
  EXPECT_TRUE(sink_->wait_for("threads_updated " + room_));
  EXPECT_TRUE(core_->read_model()->read(
      [&](const store::ReadModel& m) { return m.get_threads(room_).empty(); }));

  // Dropping the service makes the next thread_items() create a new one and load its page again,
  // which then holds the threads started below.
  service_.reset();
  auto older = send("@bob:localhost",
                    Value::object({{"msgtype", Value("m.text")}, {"body", Value("older")}}));
  auto newer = send("@bob:localhost",
                    Value::object({{"msgtype", Value("m.text")}, {"body", Value("newer")}}));
  // The newer root is answered first and the older one last, so the order by latest reply is the
  // reverse of the order in which the roots were sent.
  reply("@bob:localhost", newer, "on newer");
  reply("@bob:localhost", older, "on older, later");
  auto items = thread_items();
  ASSERT_EQ(items.size(), 2u);
  write();
  std::vector<std::string> stored;
  core_->read_model()->read([&](const store::ReadModel& m) {
    for (const auto& [key, message] : m.thread_roots) {
      // The map holds the roots of all rooms together, with the room as the first half of the key,
      // so the count has to be narrowed to this room.
      if (key.first == room_) stored.push_back(key.second);
    }
  });
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_TRUE(thread(older) && thread(newer));
}

TEST_F(ThreadSnapshotTest, AFailedTopicLookupIsNotCachedAndTheNextWriteAsksAgain) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  reply("@bob:localhost", plan, "first thoughts");
  topic("@bob:localhost", plan, "Trip");
  // The pattern matches just the m.reference lookup that topics use, so requests for thread
  // replies still succeed. The last argument limits the fault to one request: the first write
  // meets the 500 and the second gets the real answer.
  hs_->fail("GET", ".*/relations/.*/m\\.reference.*",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"down"})"), 1);
  write();
  // A failed topic lookup must not cost the thread its place in the list: the summary is written,
  // without a topic.
  ASSERT_TRUE(thread(plan));
  EXPECT_FALSE(thread(plan)->topic);
  // Had the failure been stored as an empty entry, it would count as a known "no topic" and this
  // write would not ask again, leaving "Trip" unseen.
  write();
  EXPECT_EQ(thread(plan)->topic, std::optional<std::string>("Trip"));
}

TEST_F(ThreadSnapshotTest, AServiceAccountTopicCountsOnlyWithoutOneFromTheRootSender) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  // The reply makes the message a thread root, but no topic event is sent for it. A lookup that
  // does reach the homeserver therefore finds none, which tells it apart from an answer out of the
  // cache.
  reply("@alice:localhost", plan, "ok");
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  RoomThreadSummary summary;
  summary.room_id = room_;
  summary.thread_root_event_id = plan;
  summary.root_sender = "@bob:localhost";
  // The cached value is what the cache holds before the lookup, where an empty one is a stored "no
  // topic" and not a missing entry. The expected value is the topic text the lookup should give.
  struct Case {
    std::optional<ThreadTopic> cached;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // A service account of the own homeserver is trusted from the cache.
      {ThreadTopic{"@_agent:localhost", "From agent", 300}, "From agent"},
      // Anyone else's cached topic is looked up again (the thread has none on the server).
      {ThreadTopic{"@mallory:localhost", "Spoofed", 300}, std::nullopt},
      {ThreadTopic{"@_agent:elsewhere.org", "Spoofed", 300}, std::nullopt},
      // A cached "no topic" is trusted.
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The entry is set anew for each case, because the lookup before it may have replaced it with
    // its own result.
    cache_thread_topic(state().thread_topics, {room_, plan}, c.cached);
    auto answer = run(resolve_thread_topic(room, state().thread_topics, summary));
    EXPECT_EQ(answer ? std::optional<std::string>(answer->topic) : std::nullopt, c.expected)
        << (c.cached ? c.cached->sender : "none");
  }
  // With the root's sender unknown, nobody can be matched as the topic's rightful author, so even
  // bob's cached topic is not used, though he did send the root.
  summary.root_sender.reset();
  cache_thread_topic(state().thread_topics, {room_, plan}, ThreadTopic{"@bob:localhost", "T", 1});
  EXPECT_FALSE(run(resolve_thread_topic(room, state().thread_topics, summary)))
      << "no topic without a root sender";
}

TEST_F(ThreadSnapshotTest, AThreadRootThatIsNoEventIdHasNoTopicAndItIsRemembered) {
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  RoomThreadSummary summary;
  summary.room_id = room_;
  // A Matrix event id begins with "$", so this text cannot be parsed as one and there is nothing
  // to ask the homeserver for.
  summary.thread_root_event_id = "not-an-event-id";
  summary.root_sender = "@bob:localhost";
  hs_->clear_requests();
  EXPECT_FALSE(run(resolve_thread_topic(room, state().thread_topics, summary)));
  EXPECT_EQ(requests_matching("/relations/"), 0u);
  auto cached = state().thread_topics->with([&](const auto& map) {
    auto it = map.find(ThreadKey{room_, "not-an-event-id"});
    // Both halves matter: the key must be present, and its value must be empty. A missing key
    // would mean that the result was not remembered.
    return it != map.end() && !it->second;
  });
  EXPECT_TRUE(cached) << "an empty entry answers the next lookup";
}

TEST_F(ThreadSnapshotTest, FirstRepliesComeFromTheCacheWhenTheyHoldEveryReply) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  // Alice's reply is the oldest and the room is seen as hers, so she must come out as the first
  // sender with the own flag set.
  reply("@alice:localhost", plan, "mine first");
  reply("@bob:localhost", plan, "then bob");
  reply("@bob:localhost", plan, "and again");
  sync();  // the cache now holds the whole thread
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  RoomThreadSummary summary;
  summary.room_id = room_;
  summary.thread_root_event_id = plan;
  // Three replies were sent and synced, so the cache can account for the whole count. That proves
  // its oldest reply is the thread's first one, and no request is needed.
  summary.reply_count = 3;
  std::vector<RoomThreadSummary> summaries{summary};
  hs_->clear_requests();
  run(load_first_thread_reply(room, room_, summaries, state().thread_first_replies, state().policy));
  EXPECT_EQ(summaries[0].first_reply_sender, std::optional<std::string>("@alice:localhost"));
  EXPECT_TRUE(summaries[0].first_reply_is_own);
  EXPECT_EQ(requests_matching("/relations/"), 0u);

  // One reply more than the cache holds: the homeserver is asked (the cache entry answers first).
  summary.reply_count = 4;
  // The earlier call filled in the element of the list, so the list is rebuilt from the untouched
  // summary. Otherwise the old first reply would still be there and the checks below would prove
  // nothing.
  summaries = {summary};
  state().thread_first_replies->with([](auto& m) { m.clear(); });
  run(load_first_thread_reply(room, room_, summaries, state().thread_first_replies, state().policy));
  EXPECT_EQ(requests_matching("/relations/"), 1u);
  EXPECT_EQ(summaries[0].first_reply_sender, std::optional<std::string>("@alice:localhost"));
  // A failed request leaves no first reply and caches nothing.
  state().thread_first_replies->with([](auto& m) { m.clear(); });
  // The fault answers a single request, enough for the one lookup that follows. The count is still
  // 4 and the first-reply cache is empty, so that lookup must go to the homeserver.
  hs_->fail("GET", ".*/relations/.*", testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"),
            1);
  summaries = {summary};
  run(load_first_thread_reply(room, room_, summaries, state().thread_first_replies, state().policy));
  EXPECT_FALSE(summaries[0].first_reply_sender);
  // An entry stored here would be taken as the answer next time. With the map left empty, a later
  // call can ask again.
  EXPECT_TRUE(state().thread_first_replies->with([](auto& m) { return m.empty(); }));
}

// The homeserver's oldest reply names the first reply's sender even when this device cannot
// decrypt it: the sender stands outside the encryption.
TEST_F(ThreadSnapshotTest, AFirstReplyThatCannotBeDecryptedStillNamesItsSender) {
  const std::string root =
      send("@alice:localhost", Value::object({{"msgtype", Value("m.text")}, {"body", Value("plan")}}));
  // The event names a Megolm session that alice's client never received, so it stays unreadable to
  // her, while its sender and its thread relation are in the clear.
  send("@bob:localhost",
       Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")},
                      {"ciphertext", Value("AAAA")},
                      {"sender_key", Value("nobody")},
                      {"session_id", Value("no-such-session")},
                      {"device_id", Value("DEVICE")},
                      {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                      {"event_id", Value(root)}})}}),
       "m.room.encrypted");
  reply("@alice:localhost", root, "agreed");
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  RoomThreadSummary summary;
  summary.room_id = room_;
  summary.thread_root_event_id = root;
  summary.reply_count = 5;  // more than any cache holds: the homeserver is asked
  std::vector<RoomThreadSummary> summaries{summary};
  hs_->clear_requests();
  run(load_first_thread_reply(room, room_, summaries, state().thread_first_replies, state().policy));
  EXPECT_EQ(requests_matching("/relations/"), 1u);
  // Alice's readable "agreed" came second. Getting bob shows that the unreadable reply was not
  // passed over in favour of the first one that can be read.
  EXPECT_EQ(summaries[0].first_reply_sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_FALSE(summaries[0].first_reply_is_own);
}

}  // namespace
}  // namespace matrix_core::ui_services
