// The thread snapshot writer against the test homeserver: bob's room with threads, alice's client
// with its thread list service, and the recording sink. Topics, first replies and previews here;
// the list's order, failed lookups, service accounts and the cache in
// thread_snapshot_list_test.cpp.
#include "matrix_core/ui_services/thread_snapshot.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "thread_snapshot_fixture.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using thread_snapshot_testing::ThreadSnapshotTest;

// The wall clock in whole milliseconds, rounded down, and 0 before the epoch.
TEST(CurrentTimestampMillis, CountsWholeMillisecondsAndNothingBeforeTheEpoch) {
  using namespace std::chrono;
  // The time is kept as a distance from the epoch in the system clock's own unit, so a case can
  // lie before the epoch or between two milliseconds.
  struct Case {
    const char* name;
    system_clock::duration since_epoch;
    std::int64_t millis;
  };
  // In the second case 123,999 microseconds are 123.999 milliseconds. The fraction is cut and not
  // rounded up, so the result ends in 123 and not 124. In the last case minus 5 milliseconds gives
  // 0, not a negative number.
  const Case cases[] = {
      {"epoch", system_clock::duration::zero(), 0},
      {"sub-millisecond part dropped",
       duration_cast<system_clock::duration>(seconds(1'700'000'000) + microseconds(123'999)),
       1'700'000'000'123},
      {"before the epoch", duration_cast<system_clock::duration>(-milliseconds(5)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::VirtualClock clock(system_clock::time_point(c.since_epoch));
    EXPECT_EQ(current_timestamp_millis(clock), c.millis);
  }
}

// The preview lookup answers the thread's events as the homeserver gave them, newest first: one
// that cannot be decrypted stays in the answer as it came.
TEST_F(ThreadSnapshotTest, APreviewLookupKeepsEveryEventOfTheThread) {
  const std::string root =
      send("@alice:localhost", Value::object({{"msgtype", Value("m.text")}, {"body", Value("plan")}}));
  // The session is one alice's client does not hold, so the event cannot be decrypted. Its id is
  // kept to find it again in the answer.
  const std::string sealed = send(
      "@bob:localhost",
      Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")},
                     {"ciphertext", Value("AAAA")},
                     {"sender_key", Value("nobody")},
                     {"session_id", Value("no-such-session")},
                     {"device_id", Value("DEVICE")},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                     {"event_id", Value(root)}})}}),
      "m.room.encrypted");
  const std::string plain = reply("@bob:localhost", root, "agreed");
  sync();
  // The room is a temporary that is gone once this statement ends, while the lookup is run in the
  // next one. The task must therefore hold its own copy and not a reference to the argument.
  auto loading = load_thread_relations_for_preview(
      ThreadRoom{client_, *mxc::RoomId::parse(room_), "@alice:localhost"}, root);
  auto events = run(std::move(loading));
  ASSERT_TRUE(events);
  std::vector<std::string> ids;
  for (const auto& e : *events) {
    const Value* id = e.find("event_id");
    // An event without a textual id adds an empty string instead of being skipped, so it would
    // show up as a difference in the comparison below.
    ids.push_back(id && id->as_string() ? std::string(*id->as_string()) : std::string());
  }
  // The readable reply was sent after the sealed one, so newest first puts it in front.
  EXPECT_EQ(ids, (std::vector<std::string>{plain, sealed}));
}

TEST_F(ThreadSnapshotTest, AWriteCompletesTopicsFirstRepliesAndNoticePreviews) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  reply("@bob:localhost", plan, "first thoughts");
  reply("@alice:localhost", plan, "sounds good");
  // The spaces around the text are there to be trimmed: the summary is expected to say "Trip".
  topic("@bob:localhost", plan, "  Trip  ");
  // Neither the root's sender nor a service account: ignored, though newer.
  topic("@alice:localhost", plan, "Hijacked");
  auto question =
      send("@alice:localhost",
           Value::object({{"msgtype", Value("m.text")}, {"body", Value("is it enough?")}}));
  // This reply is a plain notice, without the key that marks the service notice further down. No
  // preview can be made of it, so the thread's latest message stays its root, yet it still counts
  // as the thread's first reply.
  reply("@bob:localhost", question, "bot: checked", "m.notice");
  auto notified = send("@bob:localhost",
                       Value::object({{"msgtype", Value("m.text")}, {"body", Value("meeting")}}));
  // Sent by the same user with the same message type as the notice above. The added
  // tamsi.service_notification key is what lets its body become the preview.
  send("@bob:localhost",
       Value::object({{"msgtype", Value("m.notice")},
                      {"body", Value("minutes are ready")},
                      {"tamsi.service_notification", Value::empty_object()},
                      {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                      {"event_id", Value(notified)}})}}));

  // Alice's client holds none of it in its cache: everything comes from the homeserver.
  write();
  // The writer's event in the sink shows that the update was announced; the checks after it then
  // read what was stored.
  ASSERT_TRUE(sink_->wait_for("threads_updated " + room_));
  auto trip = thread(plan);
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->topic, std::optional<std::string>("Trip"));
  EXPECT_EQ(trip->first_reply_sender, std::optional<std::string>("@bob:localhost"));
  // Bob answered his own root before alice did, so the first reply is not hers although she wrote
  // in the thread too.
  EXPECT_FALSE(trip->first_reply_is_own);
  EXPECT_EQ(trip->root_sender_display_name, std::optional<std::string>("Bob"));
  auto asked = thread(question);
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->topic);
  EXPECT_EQ(asked->latest_body, std::optional<std::string>("is it enough?"))
      << "a notice of which no preview can be made leaves the root as the latest message";
  EXPECT_EQ(asked->latest_event_id, std::optional<std::string>(question));
  EXPECT_EQ(thread(notified)->latest_body, std::optional<std::string>("minutes are ready"))
      << "a service notice is previewed from the thread's events";
  EXPECT_EQ(asked->first_reply_sender, std::optional<std::string>("@bob:localhost"));
  ASSERT_TRUE(root_message(plan));
  EXPECT_EQ(root_message(plan)->body, "trip plan");
  EXPECT_EQ(root_message(plan)->sender_display_name, std::optional<std::string>("Bob"))
      << "the root at the top of the thread view names its sender";
  EXPECT_FALSE(root_message(plan)->reply_summary);

  // The caches answer the next write: no topic or first-reply request is asked again, and the
  // service notice is now in the room's cache; only the thread without a preview is asked again.
  hs_->clear_requests();
  write();
  EXPECT_EQ(requests_matching("/relations/"), 1u);
  EXPECT_EQ(thread(notified)->latest_body, std::optional<std::string>("minutes are ready"));
  EXPECT_EQ(thread(plan)->topic, std::optional<std::string>("Trip"));
  EXPECT_EQ(thread(plan)->first_reply_sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_EQ(thread(question)->latest_body, std::optional<std::string>("is it enough?"));
}

// Bob's "the budget", and alice's "is it enough?" that quotes it: their event ids.
class QuotingRootTest : public ThreadSnapshotTest {
 protected:
  std::pair<std::string, std::string> send_quoted_question() {
    // The quoted message goes first because the question has to carry its event id.
    auto quoted = send("@bob:localhost",
                       Value::object({{"msgtype", Value("m.text")}, {"body", Value("the budget")}}));
    // The relation is a bare m.in_reply_to without a rel_type. The question is thus an ordinary
    // reply in the main timeline that can itself be a thread root, and not a reply inside a
    // thread.
    auto question = send(
        "@alice:localhost",
        Value::object(
            {{"msgtype", Value("m.text")},
             {"body", Value("is it enough?")},
             {"m.relates_to",
              Value::object({{"m.in_reply_to", Value::object({{"event_id", Value(quoted)}})}})}}));
    return {quoted, question};
  }
};

TEST_F(QuotingRootTest, ARootThatRepliesToAMessageGetsItsQuoteLoadedOnce) {
  const auto [quoted, question] = send_quoted_question();
  auto plain = send("@bob:localhost",
                    Value::object({{"msgtype", Value("m.text")}, {"body", Value("plain")}}));
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  // Builds the three roots afresh with nothing but their event ids: one that quotes, one that
  // doesn't, and one the homeserver doesn't have. What each of them quotes has to be found out by
  // the lookup.
  auto roots = [&] {
    std::vector<TimelineMessage> out(3);
    out[0].event_id = question;
    out[1].event_id = plain;
    out[2].event_id = "$missing:localhost";
    return out;
  };
  auto messages = roots();
  // Two caches are filled on the way: one takes the quotes by the id of the quoted message, the
  // other the result for each root by the id of the root.
  run(hydrate_thread_root_reply_summaries(room, messages, state().reply_summaries,
                                          state().reply_summary_lookups, state().policy,
                                          state().sender_profiles));
  ASSERT_TRUE(messages[0].reply_summary);
  EXPECT_EQ(messages[0].reply_summary->event_id, quoted);
  EXPECT_EQ(messages[0].reply_summary->sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_EQ(messages[0].reply_summary->body, std::optional<std::string>("the budget"));
  EXPECT_EQ(messages[0].reply_summary->sender_display_name, std::optional<std::string>("Bob"));
  // The quote the main timeline shares is a named one.
  state().reply_summaries->with([&](const auto& m) {
    // The key is the quoted message and not the question, so another message that quotes the same
    // one can find the entry.
    auto it = m.find({room_, quoted});
    ASSERT_NE(it, m.end());
    EXPECT_EQ(it->second.sender_display_name, std::optional<std::string>("Bob"));
  });
  EXPECT_FALSE(messages[1].reply_summary);
  EXPECT_FALSE(messages[2].reply_summary);
  state().reply_summary_lookups->with([&](const auto& m) {
    // The two entries are the question, with its quote, and the plain root, with an empty value
    // that says it quotes nothing. The missing root has no entry, so it can still be loaded later.
    EXPECT_EQ(m.size(), 2u) << "a root that could not be loaded is not cached";
    EXPECT_FALSE(m.at({room_, plain}).has_value());
  });

  // The caches answer: only the root that failed to load is asked for again.
  hs_->clear_requests();
  // New messages are needed here: the old ones already carry their quote, which would hide whether
  // the caches gave it.
  messages = roots();
  run(hydrate_thread_root_reply_summaries(room, messages, state().reply_summaries,
                                          state().reply_summary_lookups, state().policy,
                                          state().sender_profiles));
  ASSERT_TRUE(messages[0].reply_summary);
  EXPECT_EQ(messages[0].reply_summary->body, std::optional<std::string>("the budget"));
  // The question and the plain root are answered from the cache, the latter by its empty entry, so
  // they add no request. The one left is for the missing root.
  EXPECT_EQ(requests_matching("/event/"), 1u);
}

// A root its sender withdrew quotes nothing, though its quote was loaded while it still stood.
TEST_F(QuotingRootTest, AWithdrawnRootLosesTheQuoteItWasGivenBefore) {
  const auto [quoted, question] = send_quoted_question();
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  std::vector<TimelineMessage> messages(1);
  messages[0].event_id = question;
  // This run gives the root its quote and also leaves it in the caches, so the second run below
  // could find it there.
  run(hydrate_thread_root_reply_summaries(room, messages, state().reply_summaries,
                                          state().reply_summary_lookups, state().policy,
                                          state().sender_profiles));
  ASSERT_TRUE(messages[0].reply_summary);

  std::vector<TimelineMessage> withdrawn(1);
  withdrawn[0].event_id = question;
  withdrawn[0].content = content::Redacted{};
  // The withdrawn root still carries the quote from before, and the caches hold it as well. The
  // lookup must clear the field itself; just leaving out the cached quote would let the old one
  // stand.
  withdrawn[0].reply_summary = messages[0].reply_summary;
  run(hydrate_thread_root_reply_summaries(room, withdrawn, state().reply_summaries,
                                          state().reply_summary_lookups, state().policy,
                                          state().sender_profiles));
  EXPECT_FALSE(withdrawn[0].reply_summary)
      << "the quote of " << withdrawn[0].reply_summary->event_id;
}

TEST_F(ThreadSnapshotTest, AProcessReplyOfATrustedAgentInTheRoomsCacheIsPreviewedAsProcess) {
  auto task = send("@alice:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("build it")}}));
  // The body is ordinary text and the tamsi.sse part marks it as an agent's process, so the same
  // event can be previewed in either way, depending on the cache and the policy.
  send("@bob:localhost",
       Value::object(
           {{"msgtype", Value("m.text")},
            {"body", Value("compiling step 3 of 9")},
            {"tamsi.sse",
             Value::object({{"kind", Value("agent-process")}, {"processId", Value("p-1")}})},
            {"m.relates_to",
             Value::object({{"rel_type", Value("m.thread")}, {"event_id", Value(task)}})}}));
  // The policy names bob on the local homeserver, which makes the sender of the reply above count
  // as an agent.
  const trust::SenderTrustPolicy trusted{{"@bob"}, "localhost"};
  struct Case {
    const char* name;
    bool synced;
    bool trusted;
    bool process;
  };
  // The order matters. A sync cannot be undone, so the case without the cached reply has to run
  // first; the other two then differ in the policy alone.
  const Case cases[] = {
      {"not in the room's cache", false, true, false},
      {"cached, from a trusted agent", true, true, true},
      {"cached, from an untrusted sender", true, false, false},
  };
  for (const auto& c : cases) {
    if (c.synced) sync();
    // The policy is swapped in the same state between writes, so the last case also shows that a
    // process preview given earlier does not stay once its sender is off the list.
    state().policy = c.trusted ? trusted : trust::SenderTrustPolicy{};
    write();
    auto summary = thread(task);
    ASSERT_TRUE(summary) << c.name;
    const bool process =
        summary->latest_preview &&
        std::holds_alternative<preview::Process>(*summary->latest_preview);
    EXPECT_EQ(process, c.process) << c.name;
    // A process preview stands in place of the text, so the body is empty then. In the other cases
    // the message falls back to its plain body.
    EXPECT_EQ(summary->latest_body,
              std::optional<std::string>(c.process ? "" : "compiling step 3 of 9"))
        << c.name;
  }
}

}  // namespace
}  // namespace matrix_core::ui_services
