// Schedule relay displays without the network: the body digest, the cache key and its
// fingerprint, the cache's lifetime, the choice of messages to check, the check of a service
// projection against the message, and putting verified displays on stored messages.
#include "matrix_core/ui_services/schedule_relay.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <functional>

#include "ui_services/services/schedule_relay_messages.hpp"

namespace matrix_core::ui_services {
namespace {

using namespace schedule_relay_testing;

// No thread root stands for the main timeline.
const std::optional<std::string> kMain = std::nullopt;

// The creator comes from the claim, so the message must have one. Two calls with the same message
// and name give equal displays, which lets the tests compare whole values.
ScheduleRelayDisplay display_for(const TimelineMessage& m, std::string creator_name = "Carol") {
  return ScheduleRelayDisplay{m.schedule_relay_claim->created_by, std::move(creator_name),
                              std::nullopt, m.sender, m.sender_display_name, m.sender_avatar_url};
}

std::vector<TimelineItemDto> items_of(std::vector<TimelineMessage> messages) {
  std::vector<TimelineItemDto> items;
  for (auto& m : messages) items.emplace_back(timeline_item::Message{std::move(m)});
  return items;
}

// Throws when the index is out of range or the item is not a message, so a wrong list fails
// loudly.
const TimelineMessage& message_at(const std::vector<TimelineItemDto>& items, std::size_t i) {
  return std::get<timeline_item::Message>(items.at(i)).message;
}

TEST(ScheduleRelayDigest, IsUrlSafeBase64OfSha256WithoutPadding) {
  EXPECT_EQ(sha256_text(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  EXPECT_EQ(sha256_text("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  // SHA-256 gives 32 bytes, which base64 writes as 44 characters with one '=' at the end; without
  // the padding 43 remain. The text has a character of three UTF-8 bytes, which does not change
  // that length.
  EXPECT_EQ(sha256_text("\xE2\x98\x83 snow").size(), 43u);
}

TEST(ScheduleRelayCacheKeys, FingerprintNamesEverythingTheCheckDependsOn) {
  TimelineMessage m = relay();
  auto key = schedule_relay_cache_key(kUser, kRoom, kMain, m);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->user_id, "@me:example.org");
  EXPECT_EQ(key->event_id, "$relay");
  // Fields are parted by '|', and the ids within a list of mentions by the byte 1F. The claim's
  // mentions come before the message's own, and the whole-room flag is last. A change of order or
  // separator changes the key of every relay.
  EXPECT_EQ(key->fingerprint, "@schedule-bot:example.org|ad|" + sha256_text("standup") +
                                  "|!room:example.org|@carol:example.org|s1|o1|3|@a:x\x1f@b:x|"
                                  "@a:x\x1f@b:x|false");

  TimelineMessage bare = relay();
  bare.mentions.reset();
  // Without mentions the message's own list is empty and the flag reads false, so two bars stand
  // side by side. The claim's list before them is still there.
  EXPECT_TRUE(schedule_relay_cache_key(kUser, kRoom, kMain, bare)->fingerprint.ends_with("||false"));

  // The same message in a thread and in the main timeline: two keys.
  auto in_thread = schedule_relay_cache_key(kUser, kRoom, std::string("$root"), m);
  ASSERT_TRUE(in_thread);
  EXPECT_NE(*in_thread, *key);
  // Unequal keys may share a hash in general; this pair shows that the thread root goes into the
  // hash as well.
  EXPECT_NE(ScheduleRelayCacheKeyHash{}(*in_thread), ScheduleRelayCacheKeyHash{}(*key));
  // A changed body is a new key.
  EXPECT_NE(schedule_relay_cache_key(kUser, kRoom, kMain, relay("$relay", "other"))->fingerprint,
            key->fingerprint);
}

TEST(ScheduleRelayCacheKeys, NoKeyForMessagesThatCannotBeRelays) {
  struct Case {
    const char* name;
    std::function<void(TimelineMessage&)> change;
    // A case that names no user gets kUser, so the one about the missing user has to give nullopt
    // itself.
    std::optional<std::string> user = kUser;
  };
  const Case cases[] = {
      {"no signed-in user", [](TimelineMessage&) {}, std::nullopt},
      {"formatted body", [](TimelineMessage& m) { m.formatted_body = "<b>x</b>"; }},
      {"edited", [](TimelineMessage& m) { m.edited = true; }},
      {"whole-room mention", [](TimelineMessage& m) { m.mentions->room = true; }},
      {"no claim", [](TimelineMessage& m) { m.schedule_relay_claim.reset(); }},
  };
  for (const Case& c : cases) {
    TimelineMessage m = relay();
    c.change(m);
    EXPECT_FALSE(schedule_relay_cache_key(c.user, kRoom, kMain, m)) << c.name;
  }
}

// Gives each test an empty cache and a clock that moves when the test advances it. The helpers fix
// the user and the room, and leaving out the thread means the main timeline. io is declared first
// because enrichment is built from its executor, and clock likewise comes before it.
struct EnrichmentFixture : ::testing::Test {
  asio::io_context io;
  base::VirtualClock clock;
  ScheduleRelayEnrichment enrichment =
      ScheduleRelayEnrichment::make(nullptr, AccountTaskSupervisor(io.get_executor()), clock);

  std::int64_t now() const { return schedule_relay_now_ms(clock); }
  void apply(std::vector<TimelineItemDto>& items, std::optional<std::string> thread = {}) {
    // The time is read at the moment of the call, so advancing the clock between two calls ages
    // the cached entries.
    apply_cached_schedule_relay_displays(enrichment.displays, now(), kUser, kRoom, thread, items);
  }
  std::vector<ScheduleRelayCandidate> take(const std::vector<TimelineItemDto>& items,
                                           std::optional<std::string> thread = {}) {
    return take_schedule_relay_candidates(enrichment, kUser, kRoom, thread, items);
  }
  // Dereferences without a check, so it is meant for messages that do get a key, not for edited or
  // formatted ones.
  ScheduleRelayCacheKey key(const TimelineMessage& m, std::optional<std::string> thread = {}) {
    return *schedule_relay_cache_key(kUser, kRoom, thread, m);
  }
};

TEST_F(EnrichmentFixture, CachedDisplaysApplyForFiveMinutesThenTheMessageIsCheckedAgain) {
  TimelineMessage m = relay();
  cache_schedule_relay_display(enrichment, key(m), display_for(m));

  auto items = items_of({m});
  apply(items);
  EXPECT_EQ(message_at(items, 0).schedule_relay_display, display_for(m));
  EXPECT_TRUE(take(items_of({m})).empty()) << "a cached outcome spawns no check";

  // One millisecond short of the lifetime the display still applies; one more and it is gone, so
  // the limit itself already counts as expired.
  clock.advance(std::chrono::milliseconds(kScheduleRelayCacheLifetimeMs - 1));
  // The list is built afresh because apply writes the display into the items. With the old list
  // the check would pass without the cache.
  items = items_of({m});
  apply(items);
  EXPECT_TRUE(message_at(items, 0).schedule_relay_display);

  clock.advance(std::chrono::milliseconds(1));
  items = items_of({m});
  apply(items);
  EXPECT_FALSE(message_at(items, 0).schedule_relay_display);
  // These items have no display and their entry is too old, so the message is taken even though
  // its key was cached before.
  EXPECT_EQ(take(items).size(), 1u) << "expired: checked again";
}

TEST_F(EnrichmentFixture, ANegativeOutcomeAddsNothingAndSuppressesChecks) {
  TimelineMessage m = relay();
  // An entry holding nullopt differs from having no entry: it records that the check was made and
  // gave no display.
  cache_schedule_relay_display(enrichment, key(m), std::nullopt);
  auto items = items_of({m});
  apply(items);
  EXPECT_FALSE(message_at(items, 0).schedule_relay_display);
  EXPECT_TRUE(take(items).empty());
}

TEST_F(EnrichmentFixture, ADisplayIsKeptApartByTimelineAndByContent) {
  TimelineMessage m = relay();
  cache_schedule_relay_display(enrichment, key(m), display_for(m));
  auto thread_items = items_of({m});
  apply(thread_items, std::string("$root"));
  EXPECT_FALSE(message_at(thread_items, 0).schedule_relay_display) << "other timeline";
  // The other body changes the digest, hence the fingerprint and the key, although the event id is
  // the same.
  auto changed = items_of({relay("$relay", "standup!")});
  apply(changed);
  EXPECT_FALSE(message_at(changed, 0).schedule_relay_display) << "other body";
}

TEST_F(EnrichmentFixture, CandidatesAreTakenOnceWhileInFlight) {
  TimelineMessage shown = relay("$shown");
  shown.schedule_relay_display = display_for(shown);
  TimelineMessage plain = relay("$plain");
  plain.schedule_relay_claim.reset();
  // With the state event added below, two of five items are taken: $shown has its display already,
  // $plain has no claim and the state event is not a message.
  auto items = items_of({relay("$a"), shown, plain, relay("$b")});
  items.emplace_back(timeline_item::StateEvent{});

  auto first = take(items);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].second.event_id, "$a");
  EXPECT_EQ(first[1].second.event_id, "$b");
  // A candidate is a pair of cache key and message, and the key is the same one that the cache is
  // asked with.
  EXPECT_EQ(first[0].first, key(relay("$a")));
  EXPECT_TRUE(take(items).empty()) << "the second snapshot finds them in flight";
  EXPECT_EQ(take(items, std::string("$root")).size(), 2u) << "a thread timeline has its own keys";
  // Without a user there is no cache key, so even a message not seen before is left out.
  EXPECT_TRUE(take_schedule_relay_candidates(enrichment, std::nullopt, kRoom, kMain,
                                             items_of({relay("$c")}))
                  .empty());
}

TEST(ScheduleRelayVerification, EveryDisagreementRefusesTheRelay) {
  struct Case {
    const char* name;
    std::function<void(TimelineMessage&, ScheduleRelayProjectionDto&)> change;
  };
  // Each case starts from a pair that verifies, so a refusal comes from its own change.
  // Comparisons are exact: capitals in the status or another order of the mentions are enough to
  // refuse.
  const Case cases[] = {
      {"status pending", [](auto&, auto& p) { p.verification_status = "pending"; }},
      {"status in capitals", [](auto&, auto& p) { p.verification_status = "VERIFIED"; }},
      {"other event", [](auto&, auto& p) { p.event_id = "$other"; }},
      {"sent by someone else", [](auto& m, auto&) { m.sender = "@mallory:example.org"; }},
      {"edited", [](auto& m, auto&) { m.edited = true; }},
      {"formatted body", [](auto& m, auto&) { m.formatted_body = "<p>standup</p>"; }},
      {"whole-room mention", [](auto& m, auto&) { m.mentions->room = true; }},
      {"claim for another room", [](auto& m, auto&) { m.schedule_relay_claim->room_id = "!o:x"; }},
      {"other creator", [](auto&, auto& p) { p.created_by = "@mallory:example.org"; }},
      {"other schedule", [](auto&, auto& p) { p.schedule_id = "s2"; }},
      {"other occurrence", [](auto&, auto& p) { p.occurrence_id = "o2"; }},
      {"other revision", [](auto&, auto& p) { p.schedule_revision = 4; }},
      {"other message digest", [](auto&, auto& p) { p.message_digest = "x"; }},
      {"mentions in another order",
       [](auto&, auto& p) { p.mention_user_ids = {"@b:x", "@a:x"}; }},
      {"no authorization digest", [](auto&, auto& p) { p.authorization_digest.reset(); }},
      {"other authorization digest", [](auto&, auto& p) { p.authorization_digest = "ae"; }},
      {"body digest off by one character",
       [](auto& m, auto& p) {
         // Claim and projection get the same altered digest, so they still agree with each other
         // and the digest of the body itself has to give the mismatch. Switching between 'A' and
         // 'B' makes sure that the last character really differs.
         std::string d = m.schedule_relay_claim->message_digest;
         d.back() = d.back() == 'A' ? 'B' : 'A';
         m.schedule_relay_claim->message_digest = d;
         p.message_digest = d;
       }},
      {"message mentions differ from the claim",
       [](auto& m, auto&) { m.mentions->user_ids = {"@a:x"}; }},
      {"no claim", [](auto& m, auto&) { m.schedule_relay_claim.reset(); }},
  };
  {
    TimelineMessage m = relay();
    // Without this check the refusals below would prove little, since a function that refuses
    // everything would pass them too.
    EXPECT_TRUE(schedule_relay_projection_verifies(m, projection_of(m), kBot));
  }
  for (const Case& c : cases) {
    TimelineMessage m = relay();
    // Made before the change, so altering the claim in m leaves p as it was. It also has to come
    // first because projection_of needs the claim that one case removes.
    ScheduleRelayProjectionDto p = projection_of(m);
    c.change(m, p);
    EXPECT_FALSE(schedule_relay_projection_verifies(m, p, kBot)) << c.name;
  }
  // Without mentions, the claim must list none.
  TimelineMessage quiet = relay();
  quiet.mentions.reset();
  // Cleared before projection_of copies the list, so message, claim and projection all name
  // nobody.
  quiet.schedule_relay_claim->mention_user_ids.clear();
  auto p = projection_of(quiet);
  EXPECT_TRUE(schedule_relay_projection_verifies(quiet, p, kBot));
}

TEST(ScheduleRelayDisplayUpdates, OnlyTheUnchangedMessageGetsTheDisplay) {
  TimelineMessage m = relay();
  // The update is made from the message as it was checked, and the cases then change the stored
  // copy, as an edit arriving during the check would.
  auto update = ScheduleRelayDisplayUpdate::of(m, display_for(m));

  struct Case {
    const char* name;
    std::function<void(TimelineMessage&)> change;
    bool applied;
  };
  const Case cases[] = {
      {"unchanged", [](TimelineMessage&) {}, true},
      {"body edited since", [](TimelineMessage& x) { x.body = "changed"; }, false},
      {"now edited", [](TimelineMessage& x) { x.edited = true; }, false},
      {"now formatted", [](TimelineMessage& x) { x.formatted_body = "<b>s</b>"; }, false},
      {"other mentions", [](TimelineMessage& x) { x.mentions->user_ids.pop_back(); }, false},
      {"other sender", [](TimelineMessage& x) { x.sender = "@mallory:example.org"; }, false},
      {"no claim", [](TimelineMessage& x) { x.schedule_relay_claim.reset(); }, false},
      {"other claim", [](TimelineMessage& x) { x.schedule_relay_claim->occurrence_id = "o9"; },
       false},
  };
  for (const Case& c : cases) {
    TimelineMessage stored = relay();
    c.change(stored);
    // The unrelated message stands first, so an update applied by position instead of by event
    // would show up at index 0.
    auto items = items_of({relay("$unrelated"), stored});
    // The result tells whether an item was changed, so it must agree with the display found on the
    // item.
    EXPECT_EQ(apply_schedule_relay_display_updates(items, {update}), c.applied) << c.name;
    EXPECT_EQ(message_at(items, 1).schedule_relay_display.has_value(), c.applied) << c.name;
    EXPECT_FALSE(message_at(items, 0).schedule_relay_display) << c.name;
  }

  // A message already showing that display is no change; a different display is replaced.
  TimelineMessage shown = relay();
  shown.schedule_relay_display = display_for(shown);
  auto items = items_of({shown});
  // The same display is already there, so the answer is false although the event and its content
  // match.
  EXPECT_FALSE(apply_schedule_relay_display_updates(items, {update}));
  shown.schedule_relay_display = display_for(shown, "Old name");
  items = items_of({shown});
  EXPECT_TRUE(apply_schedule_relay_display_updates(items, {update}));
  // The stored name was "Old name"; the update carries the default "Carol", which must have
  // replaced it.
  EXPECT_EQ(message_at(items, 0).schedule_relay_display, display_for(shown));
}

}  // namespace
}  // namespace matrix_core::ui_services
