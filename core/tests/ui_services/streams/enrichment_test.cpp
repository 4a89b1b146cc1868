// What the timeline snapshot writer adds to the mapped items, against the test homeserver:
// sender avatars as files of the media store, agent acknowledgements and replied-to messages.
// Room pictures, thread previews and focused snapshots in enrichment_previews_test.cpp.
#include <gtest/gtest.h>

#include <thread>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "enrichment_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::SnapshotEnrichmentTest;
using testing::eventually;

// Bob's picture goes up before Alice's first sync, so his profile already carries the address when
// the message arrives. The test then follows that address through the snapshot to a file on disk
// and compares the bytes with those uploaded.
TEST_F(SnapshotEnrichmentTest, SenderAvatarsBecomeFilesOfTheMediaStore) {
  auto room = shared_room();
  auto uploaded = run(bob()->upload("image/png", "bob face"));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  ASSERT_TRUE(run(bob()->set_avatar_url(uploaded->content_uri)));
  sync();
  open_timeline(room);
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "with a face"));
  sync();
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "with a face");
    return m && m->sender_avatar_url && !m->sender_avatar_url->starts_with("mxc://");
  }));
  auto m = *message_with_body(room, "with a face");
  EXPECT_EQ(m.sender_display_name, "Bob");
  auto path = std::filesystem::path(*m.sender_avatar_url);
  EXPECT_TRUE(path.is_absolute());
  // An unreadable file gives an empty string here, which fails the comparison instead of reading
  // an empty result.
  EXPECT_EQ(base::fs::read_file(path).value_or(""), "bob face");
  EXPECT_TRUE(path.string().starts_with(services_->media_store.root().string()));
}

// Three messages differ in one point each: Alice's with an acknowledging reaction, Bob's own with
// the same reaction, and Alice's with a plain one. Only the first may gain the flag, and only the
// last may keep a visible reaction.
TEST_F(SnapshotEnrichmentTest, AnAgentsEyesReactionBecomesTheAcknowledgedFlag) {
  // Bob's full id is made a trusted prefix before the timeline opens, so the policy is in place
  // for every snapshot of it.
  services_->sender_trust_policy->replace(
      trust::SenderTrustPolicy{.trusted_prefixes = {"@bob:localhost"}, .server_name = "localhost"});
  auto room = shared_room();
  sync();
  open_timeline(room);
  auto own = hs_->send_text("@alice:localhost", room, "please look");
  auto theirs = hs_->send_text("@bob:localhost", room, "my own note");
  auto plain = hs_->send_text("@alice:localhost", room, "just watched");
  ASSERT_TRUE(own && theirs && plain);
  auto react = [&](const std::string& target, bool ack) {
    auto content =
        Value::object({{"m.relates_to", Value::object({{"rel_type", Value("m.annotation")},
                                                       {"event_id", Value(target)},
                                                       {"key", Value("\xF0\x9F\x91\x80")}})}});
    // The marker sits beside m.relates_to in the content, and its presence counts, not its value:
    // an empty object is enough. Relation and key are the same in all three reactions.
    if (ack) content.set("tamsi.agent_ack", Value::object({}));
    ASSERT_TRUE(hs_->send_event("@bob:localhost", room, "m.reaction", content));
  };
  react(*own, true);
  react(*theirs, true);
  react(*plain, false);
  sync();
  // Both effects are awaited together, as either may show first. Looking into "please look"
  // without a check relies on it being present once "just watched" is, since it was sent earlier.
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "just watched");
    return m && !m->reactions.empty() && message_with_body(room, "please look")->agent_acknowledged;
  }));
  auto acknowledged = *message_with_body(room, "please look");
  EXPECT_TRUE(acknowledged.reactions.empty()) << "the acknowledgement is no reaction";
  auto note = *message_with_body(room, "my own note");
  EXPECT_TRUE(note.reactions.empty());
  EXPECT_FALSE(note.agent_acknowledged) << "only the user's own messages carry the flag";
  auto watched = *message_with_body(room, "just watched");
  // The size has to be asserted, because the next line indexes the first reaction.
  ASSERT_EQ(watched.reactions.size(), 1u) << "an eyes reaction without the ack key stays";
  EXPECT_EQ(watched.reactions[0].sender_ids, std::vector<std::string>{"@bob:localhost"});
  EXPECT_FALSE(watched.agent_acknowledged);
}

// The room ends up as the original, its edit, four fillers and three replies. With a limit of
// three the sync brings just the replies, so the summary of the original has to come from the
// server.
TEST_F(SnapshotEnrichmentTest, RepliesToMessagesOutsideTheSnapshotAreCompletedOnceAndCached) {
  auto room = shared_room();
  sync();
  auto original = hs_->send_text("@bob:localhost", room, "the original plan");
  ASSERT_TRUE(original);
  // The outer body with its star is the fallback for clients that don't know edits. The summary is
  // expected to read "the final plan" without the star, which shows that m.new_content was used.
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("* the final plan")},
                     {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                      {"body", Value("the final plan")}})},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                     {"event_id", Value(*original)}})}})));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "filler"));
  reply_to(room, *original, "first answer");
  reply_to(room, *original, "second answer");
  // A Matrix event id starts with "$", so this target can't be one. The reply still takes one of
  // the three places in the limited sync.
  auto bad = reply_to(room, "not-an-event-id", "odd answer");
  // Clearing here keeps the requests of the setup out of the load counts below.
  hs_->clear_requests();
  // Only the newest three events reach the timeline: the original stays outside it.
  sync(Value::object(
      {{"room", Value::object({{"timeline", Value::object({{"limit", Value(3)}})}})}}));
  auto timeline = open_timeline(room);
  // A summary can exist with only its event id, so the wait is for the sender, which arrives once
  // the original is resolved.
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "second answer");
    return m && m->reply_summary && m->reply_summary->sender;
  }));
  for (const char* body : {"first answer", "second answer"}) {
    auto m = *message_with_body(room, body);
    ASSERT_TRUE(m.reply_summary) << body;
    EXPECT_EQ(m.reply_summary->event_id, *original);
    EXPECT_EQ(m.reply_summary->sender, "@bob:localhost");
    EXPECT_EQ(m.reply_summary->sender_display_name, "Bob");
    EXPECT_EQ(m.reply_summary->body, "the final plan") << "the edit is applied";
  }
  auto odd = *message_with_body(room, "odd answer");
  ASSERT_TRUE(odd.reply_summary);
  EXPECT_FALSE(odd.reply_summary->sender) << "an invalid target stays unresolved";
  // Three replies name two targets: the shared original accounts for the one load, and the invalid
  // id adds none.
  EXPECT_EQ(event_loads(), 1u) << "two replies to one message cost one load";

  // Counted before the refresh: its snapshot may be written before the call returns.
  const auto lines = sink_->count("timeline_updated " + room);
  services_->refresh_timeline_snapshot(TimelineKey::main(room));
  // Without waiting for a new line in the sink, the count below could be read before the refreshed
  // snapshot is written and would prove nothing.
  ASSERT_TRUE(eventually([&] { return sink_->count("timeline_updated " + room) > lines; }));
  EXPECT_EQ(event_loads(), 1u) << "the next snapshot takes the summary from the cache";
  (void)bad;
}

// The counterpart of the test above: an unlimited sync brings both the original and the reply
// before the timeline opens, so the summary can be filled from the snapshot itself.
TEST_F(SnapshotEnrichmentTest, ARepliedToMessageInsideTheMainSnapshotIsNotLoaded) {
  auto room = shared_room();
  sync();
  auto original = hs_->send_text("@bob:localhost", room, "right here");
  ASSERT_TRUE(original);
  reply_to(room, *original, "answer below");
  sync();
  // The sync is finished by now, so the count covers what opening the timeline causes.
  hs_->clear_requests();
  open_timeline(room);
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "answer below").has_value(); }));
  auto m = *message_with_body(room, "answer below");
  ASSERT_TRUE(m.reply_summary);
  EXPECT_EQ(m.reply_summary->event_id, *original);
  EXPECT_EQ(event_loads(), 0u);
}

}  // namespace
}  // namespace matrix_core::ui_services
