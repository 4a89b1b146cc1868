// The thread helpers that work on the read model and the account's caches alone: participation,
// root senders, agent turns of recovered events, sender profiles and cached first replies.
#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/agent_turn_events.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;

constexpr std::string_view kRoom = "!room:localhost";
constexpr std::string_view kRoot = "$root:localhost";

// GoogleTest builds a new fixture for each test, so the read model, the lists and the pending set
// start empty every time. Within one test they persist, which is why the table test below resets
// them per case.
class ThreadHelpersTest : public ::testing::Test {
 protected:
  SharedReadModel model_ = std::make_shared<store::AccountState>();
  ParticipatedThreadLists lists_ =
      make_shared_locked<std::unordered_map<std::string, ParticipatedThreadListState>>();
  SharedLocked<std::set<ThreadKey>> pending_ = make_shared_locked<std::set<ThreadKey>>();
};

TEST_F(ThreadHelpersTest, MarkingParticipationResetsTheParticipatedListOnlyWhenSomethingChanged) {
  // Differs from a default-constructed state, so the check at the end of each case can tell a
  // reset list from one left alone.
  const ParticipatedThreadListState paged{"token", true, true};
  struct Case {
    const char* name;
    // Three states: no value means participation is undecided and no entry is stored, while false
    // is a stored answer.
    std::optional<bool> before;
    bool pending;
    bool expected;
  };
  // The last two cases differ only in the pending mark. Participation is already true in both, so
  // the mark alone makes the call report a change and reset the list.
  const Case cases[] = {
      {"undecided", std::nullopt, false, true},
      {"known not to take part", false, false, true},
      {"already taking part", true, false, false},
      {"already taking part, pending from a send", true, true, true},
  };
  for (const auto& c : cases) {
    store::AccountStateTestAccess::write(*model_, [&](store::ReadModel& m) {
      m.participation.clear();
      if (c.before) m.participation[std::string(kRoom)][std::string(kRoot)] = *c.before;
    });
    pending_->with([&](auto& s) {
      s.clear();
      if (c.pending) s.insert({std::string(kRoom), std::string(kRoot)});
    });
    lists_->with([&](auto& m) { m.insert_or_assign(std::string(kRoom), paged); });
    std::vector<store::StateChange> announced;
    // Subscribing after the setup keeps the setup's own writes out of the record. The callback
    // refers to a local of this loop pass, so it must be unsubscribed before the pass ends.
    auto id = model_->subscribe([&](const store::StateChange& c) { announced.push_back(c); });
    EXPECT_EQ(mark_thread_participated_and_invalidate(model_, lists_, pending_, std::string(kRoom),
                                                      std::string(kRoot)),
              c.expected)
        << c.name;
    model_->unsubscribe(id);
    // Whatever changed, the room and its threads are announced once, so the page loads the
    // participated list again.
    std::vector<store::StateChange> expected_announced;
    if (c.expected) {
      expected_announced = {store::RoomsChanged{{std::string(kRoom)}},
                            store::ThreadsChanged{std::string(kRoom)}};
    }
    EXPECT_EQ(announced, expected_announced) << c.name;
    model_->read([&](const store::ReadModel& m) {
      EXPECT_EQ(m.thread_participation(std::string(kRoom), std::string(kRoot)),
                std::optional<bool>(true))
          << c.name;
    });
    // The pending mark is gone in every case, so a second call for the same thread would find
    // nothing left to change.
    EXPECT_TRUE(pending_->with([](const auto& s) { return s.empty(); })) << c.name;
    // The state is copied out while the lock is held and compared after it is released.
    auto state = lists_->with([&](auto& m) { return m.at(std::string(kRoom)); });
    EXPECT_EQ(state, c.expected ? ParticipatedThreadListState{} : paged) << c.name;
  }
  // A room without a participated list is left without one.
  EXPECT_TRUE(mark_thread_participated_and_invalidate(model_, lists_, pending_, "!other:localhost",
                                                      std::string(kRoot)));
  // The call above does report a change for this room, but resetting must not create a list entry
  // where there was none.
  EXPECT_FALSE(lists_->with([](auto& m) { return m.contains("!other:localhost"); }));
}

TEST_F(ThreadHelpersTest, TheRootSenderComesFromTheThreadSummaryElseTheMainTimeline) {
  // With neither a summary nor a root message in the model there is no sender to return.
  EXPECT_FALSE(known_thread_root_sender(model_, std::string(kRoom), std::string(kRoot)));
  // The root message names @bob and the summary names nobody, so the answer can only come from the
  // main timeline.
  store::AccountStateTestAccess::write(*model_, [&](store::ReadModel& m) {
    TimelineMessage root;
    root.item_id = std::string(kRoot);
    root.event_id = std::string(kRoot);
    root.room_id = std::string(kRoom);
    root.sender = "@bob:localhost";
    m.set_timeline_items(std::string(kRoom), {TimelineItemDto(timeline_item::Message{root})});
    RoomThreadSummary summary;
    summary.room_id = std::string(kRoom);
    summary.thread_root_event_id = std::string(kRoot);
    m.set_threads(std::string(kRoom), {summary});
  });
  EXPECT_EQ(known_thread_root_sender(model_, std::string(kRoom), std::string(kRoot)),
            std::optional<std::string>("@bob:localhost"))
      << "a summary without a root sender falls back to the main timeline";
  // The root message still says @bob while the new summary says @carol, so this shows which source
  // wins when both have a sender.
  store::AccountStateTestAccess::write(*model_, [&](store::ReadModel& m) {
    RoomThreadSummary summary;
    summary.room_id = std::string(kRoom);
    summary.thread_root_event_id = std::string(kRoot);
    summary.root_sender = "@carol:localhost";
    m.set_threads(std::string(kRoom), {summary});
  });
  EXPECT_EQ(known_thread_root_sender(model_, std::string(kRoom), std::string(kRoot)),
            std::optional<std::string>("@carol:localhost"));
}

// Recovered events go through the same classification as in the tests of agent turn events, but
// the result is applied only under the key of a thread.
TEST_F(ThreadHelpersTest, ARecoveredResetEventCountsOnlyForAThreadKey) {
  auto own_message = Value::object(
      {{"type", Value("m.room.message")},
       {"event_id", Value("$own:localhost")},
       {"sender", Value("@alice:localhost")},
       {"origin_server_ts", Value(std::int64_t{2000})},
       {"content",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value("go on")},
                       {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                       {"event_id", Value(kRoot)}})}})}});
  // A default policy is enough here, as the sender is the own user and no agent has to be
  // recognised.
  trust::SenderTrustPolicy policy;
  auto classified = classify_agent_turn_event(own_message, "@alice:localhost", policy);
  ASSERT_TRUE(std::holds_alternative<AgentTurnReset>(classified))
      << "the own user's message in a thread resets its turn";
  auto key = TimelineKey::thread(kRoom, kRoot);
  // The turn is completed at 1000, and the message carries the later time 2000, so it can set the
  // turn going again.
  model_->update_current_agent_turn(key, AgentTurnStatus::Completed, std::nullopt, 1000);
  // The refused call comes first, so the completed turn is still there for the thread key to
  // change.
  EXPECT_FALSE(apply_recovered_agent_thread_turn_event(*model_, TimelineKey::main(kRoom), own_message,
                                                       "@alice:localhost", policy));
  EXPECT_TRUE(
      apply_recovered_agent_thread_turn_event(*model_, key, own_message, "@alice:localhost", policy));
  model_->read([&](const store::ReadModel& m) {
    EXPECT_EQ(m.agent_turns.at(key).status, AgentTurnStatus::InProgress);
  });
}

// The three slots cover the three outcomes: @bob has a profile, @carol has a sender but no
// profile, and the first reply has a name but no sender.
TEST_F(ThreadHelpersTest, SenderProfilesFillEverySlotWithASenderAndClearUnknownOnes) {
  RoomThreadSummary s;
  s.root_sender = "@bob:localhost";
  s.root_sender_display_name = "Old Bob";
  s.root_sender_avatar_url = "mxc://localhost/old";
  s.latest_sender = "@carol:localhost";
  s.latest_sender_display_name = "Carol";
  s.first_reply_sender_display_name = "kept: no sender";
  // For @bob both the old name and the old avatar are replaced. @carol is missing from the map, so
  // her old name is cleared instead of being kept as stale text.
  apply_thread_sender_profiles(s, {{"@bob:localhost", {"Bob", "/media/bob.bin"}}});
  EXPECT_EQ(s.root_sender_display_name, std::optional<std::string>("Bob"));
  EXPECT_EQ(s.root_sender_avatar_url, std::optional<std::string>("/media/bob.bin"));
  EXPECT_FALSE(s.latest_sender_display_name) << "no profile: the name goes";
  EXPECT_FALSE(s.latest_sender_avatar_url);
  EXPECT_EQ(s.first_reply_sender_display_name, std::optional<std::string>("kept: no sender"));

  // A cached first reply keeps the name the summary already shows.
  s.first_reply_sender_display_name = "Dan";
  // The cached reply supplies the sender, the relay owner and the own flag but no display name, so
  // the name set just before must survive.
  apply_cached_thread_first_reply(s, ThreadFirstReply{"@dan:localhost", "relay-owner", true});
  EXPECT_EQ(s.first_reply_sender, std::optional<std::string>("@dan:localhost"));
  EXPECT_EQ(s.first_reply_dingtalk_relay_owner_id, std::optional<std::string>("relay-owner"));
  EXPECT_TRUE(s.first_reply_is_own);
  EXPECT_EQ(s.first_reply_sender_display_name, std::optional<std::string>("Dan"));
}

// The key joins room and root, so the same root id in two rooms gives two entries.
TEST_F(ThreadHelpersTest, CachesKeepRoomsApartAndALaterStoreWins) {
  // The optional value lets the cache store that a thread has no topic, which differs from having
  // no entry for it.
  auto topics = make_shared_locked<std::map<ThreadKey, std::optional<ThreadTopic>>>();
  cache_thread_topic(topics, {"!a:localhost", std::string(kRoot)},
                     ThreadTopic{"@bob:localhost", "A", 1});
  cache_thread_topic(topics, {"!b:localhost", std::string(kRoot)}, std::nullopt);
  // This store follows an empty one under the same key. A plain insert would keep the first value,
  // so the cache has to overwrite.
  cache_thread_topic(topics, {"!b:localhost", std::string(kRoot)},
                     ThreadTopic{"@bob:localhost", "B", 2});
  // ASSERT_EQ is allowed here because the lambda returns nothing; on failure it leaves only the
  // lambda.
  topics->with([&](const auto& m) {
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at({"!a:localhost", std::string(kRoot)})->topic, "A");
    EXPECT_EQ(m.at({"!b:localhost", std::string(kRoot)})->topic, "B");
  });
}

}  // namespace
}  // namespace matrix_core::ui_services
