// The core's notifications as the front end hears them: one event per call, broadcast, with the
// payload keys in their documented order.

#include "app/event_sink/shell_event_sink.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <type_traits>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "app/event_sink/event_payloads.hpp"
#include "app/events/deep_link_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/ts_shape.hpp"
#include "shell/api/ipc.hpp"
#include "support/settings_app.hpp"

namespace app::event_sink {
namespace {

using matrix_core::SyncStatus;
using testing::SettingsAppTest;

// The sink is built on the application the base fixture makes, so each test starts with its own
// pair. As a member of the derived class, sink_ is destroyed before the members of the base.
class EventSinkTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: the next line dereferences app_.
    SettingsAppTest::SetUp();
    sink_ = std::make_shared<ShellEventSink>(*app_);
  }
  std::shared_ptr<ShellEventSink> sink_;
};

TEST(EventCatalogue, EveryNamePassesTheShellsRuleAndIsListedOnce) {
  // insert() reports false in its second member for a name already in the set, which is how a
  // repeated catalogue entry fails.
  std::set<std::string_view> seen;
  for (std::string_view name : events::kCatalogue) {
    EXPECT_TRUE(shell::is_valid_event_name(name)) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
    // A name has either a scope before a colon or one of the two fixed prefixes. For
    // "matrix:session-cleared" the colon is at index 6, so the letters are checked from index 7;
    // without a colon they are checked from index 0. A second colon, a digit or a capital in the
    // checked part fails.
    auto colon = name.find(':');
    bool prefixed = name.starts_with("minutes-") || name.starts_with("bridge-explorer-");
    EXPECT_TRUE(colon != std::string_view::npos || prefixed) << name;
    for (char c : name.substr(colon == std::string_view::npos ? 0 : colon + 1)) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << name;  // kebab case
    }
  }
}

TEST(EventCatalogue, TheTwoDeepLinkNavigationSourcesDifferOnlyInTheSourceKey) {
  EXPECT_EQ(events::deep_link_navigation_payload("!r:x", std::nullopt, std::nullopt),
            R"({"roomId":"!r:x","threadRootEventId":null})");
  // With no source given, as above, the key is left out altogether, while a missing thread root is
  // written as null.
  EXPECT_EQ(events::deep_link_navigation_payload("!r:x", "$t", "notification"),
            R"({"roomId":"!r:x","threadRootEventId":"$t","source":"notification"})");
  // Both forms are of the payload's declared type.
  for (const auto& payload : {events::deep_link_navigation_payload("!r:x", std::nullopt, std::nullopt),
                              events::deep_link_navigation_payload("!r:x", "$t", "notification")}) {
    auto value = base::json::read<base::json::Value>(payload);
    ASSERT_TRUE(value) << payload;
    auto mismatch = ipc::ts_shape_check<events::DeepLinkNavigationPayload>(*value);
    // The check returns the text of the first disagreement, or nothing when the value fits. The
    // streamed *mismatch is evaluated just when the expectation fails, so an empty optional is not
    // dereferenced.
    EXPECT_FALSE(mismatch) << payload << ": " << *mismatch;
  }
}

TEST_F(EventSinkTest, EachNotificationOfTheCoreBecomesOneBroadcastEvent) {
  // One call on the sink with the event name and the exact payload text it must produce. The table
  // is used twice: first to drive the sink, then to hold the same texts against the declared
  // payload types.
  struct Case {
    std::function<void(ShellEventSink&)> call;
    std::string_view event;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {[](auto& s) { s.sync_state(SyncStatus::Syncing, std::nullopt); }, events::kSyncState,
       R"({"status":"syncing","error":null})"},
      {[](auto& s) { s.sync_state(SyncStatus::Idle, std::nullopt); }, events::kSyncState,
       R"({"status":"idle","error":null})"},
      {[](auto& s) { s.sync_state(SyncStatus::Error, "M_UNKNOWN: \"bad\""); }, events::kSyncState,
       R"({"status":"error","error":"M_UNKNOWN: \"bad\""})"},
      {[](auto& s) { s.sync_state(SyncStatus::Offline, "timed out"); }, events::kSyncState,
       R"({"status":"offline","error":"timed out"})"},
      // A store out of space is an error like any other: its text, no code beside it.
      {[](auto& s) { s.sync_state(SyncStatus::Error, "database or disk is full"); },
       events::kSyncState, R"({"status":"error","error":"database or disk is full"})"},
      {[](auto& s) { s.rooms_updated({"!a:x", "!b:x"}); }, events::kRoomsUpdated,
       R"({"roomIds":["!a:x","!b:x"]})"},
      {[](auto& s) { s.rooms_updated({}); }, events::kRoomsUpdated, R"({"roomIds":[]})"},
      {[](auto& s) { s.timeline_updated("!a:x", std::nullopt); }, events::kTimelineUpdated,
       R"({"roomId":"!a:x","threadRootEventId":null})"},
      {[](auto& s) { s.timeline_updated("!a:x", "$root"); }, events::kTimelineUpdated,
       R"({"roomId":"!a:x","threadRootEventId":"$root"})"},
      {[](auto& s) {
         // Ann sets nothing but her id and name, which shows the defaults: the avatar is written
         // as null and the kind as "human", but the organization and agent source keys are left
         // out. The bot sets every optional field, so its entry has all six keys.
         matrix_core::ContactCandidate ann;
         ann.user_id = "@ann:x";
         ann.display_name = "Ann";
         matrix_core::ContactCandidate bot;
         bot.user_id = "@bot:x";
         bot.display_name = "Bot";
         bot.avatar_url = "mxc://x/b";
         bot.kind = matrix_core::ContactKind::Agent;
         bot.organization_id = "o1";
         bot.agent_source = "wexel_assistant";
         s.contacts_updated({ann, bot});
       },
       events::kContactsUpdated,
       R"({"contacts":[{"userId":"@ann:x","displayName":"Ann","avatarUrl":null,"kind":"human"},)"
       R"({"userId":"@bot:x","displayName":"Bot","avatarUrl":"mxc://x/b","kind":"agent",)"
       R"("organizationId":"o1","agentSource":"wexel_assistant"}]})"},
      {[](auto& s) { s.contacts_updated({}); }, events::kContactsUpdated, R"({"contacts":[]})"},
      {[](auto& s) { s.room_dissolve_progress("!a:x", "kicking", 1, 3); },
       events::kRoomDissolveProgress,
       R"({"roomId":"!a:x","phase":"kicking","completed":1,"total":3})"},
      {[](auto& s) { s.threads_updated("!a:x"); }, events::kThreadsUpdated, R"({"roomId":"!a:x"})"},
      {[](auto& s) { s.members_updated("!a:x"); }, events::kMembersUpdated, R"({"roomId":"!a:x"})"},
      {[](auto& s) { s.room_capabilities_updated("!a:x"); }, events::kRoomCapabilitiesUpdated,
       R"({"roomId":"!a:x"})"},
      {[](auto& s) { s.saved_phrases_updated("@u:x"); }, events::kSavedPhrasesUpdated,
       R"({"userId":"@u:x"})"},
      {[](auto& s) { s.feature_hints_updated("@u:x"); }, events::kFeatureHintsUpdated,
       R"({"userId":"@u:x"})"},
      {[](auto& s) { s.upstream_session_reauth_required(); },
       events::kUpstreamSessionReauthRequired, "null"},
      {[](auto& s) { s.session_cleared("session_expired"); }, events::kSessionCleared,
       R"({"reason":"session_expired"})"},
      {[](auto& s) { s.send_queue_recovered(2); }, events::kSendQueueRecovered, R"({"lost":2})"},
      {[](auto& s) { s.send_queue_recovered(std::nullopt); }, events::kSendQueueRecovered,
       R"({"lost":null})"},
  };
  for (const Case& c : cases) {
    // Events pile up in the application across the cases, so the count is taken before each call
    // and must grow by exactly one. A call that emitted nothing or two events would stop the test
    // here, before back() is read.
    auto before = app_->emitted().size();
    c.call(*sink_);
    auto emitted = app_->emitted();
    ASSERT_EQ(emitted.size(), before + 1) << c.event;
    EXPECT_EQ(emitted.back().event, c.event);
    // The payload is compared as text, so the order of the keys and the spelling of null count
    // too.
    EXPECT_EQ(emitted.back().payload, c.payload) << c.event;
    EXPECT_EQ(emitted.back().target, "") << c.event;  // every window
    EXPECT_TRUE(base::json::parse(emitted.back().payload)) << c.payload;
  }
  // Each payload has the type the contract module gives its event.
  std::map<std::string_view, ipc::TsShapeCheck> shapes;
  // The visitor is called with a differently typed value per event, and the payload type is read
  // from that type. The result is a table from event name to checking function, usable with the
  // plain strings of the cases.
  for_each_event_payload([&](auto event) {
    using P = typename decltype(event)::Payload;
    // An event declared with a void payload still carries JSON, namely null, so it gets a
    // hand-written check in place of the shape check, which needs a type.
    if constexpr (std::is_void_v<P>) {
      shapes.emplace(event.name, [](const base::json::Value& v) -> std::optional<std::string> {
        if (v.is_null()) return std::nullopt;
        return std::string("not null");
      });
    } else {
      shapes.emplace(event.name, &ipc::ts_shape_check<P>);
    }
  });
  std::set<std::string_view> checked;
  for (const Case& c : cases) {
    // The two lists are compared in both directions: a case whose event has no declared payload
    // type stops here, and a declared event without a case fails in the last loop. A new event
    // therefore needs an entry in both places.
    auto shape = shapes.find(c.event);
    ASSERT_NE(shape, shapes.end()) << c.event << " has no payload type";
    auto value = base::json::read<base::json::Value>(c.payload);
    ASSERT_TRUE(value) << c.payload;
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << c.event << " " << c.payload << ": " << *mismatch;
    checked.insert(c.event);
  }
  for (const auto& [event, shape] : shapes) EXPECT_TRUE(checked.count(event)) << event << " has no case";
}

TEST_F(EventSinkTest, SyncFailuresAreRecordedBeforeTheStateIsAnnounced) {
  // No recorder yet: the state is still announced.
  sink_->sync_state(SyncStatus::Error, "boom");
  ASSERT_EQ(app_->emitted().size(), 1u);

  std::vector<std::pair<bool, std::size_t>> recorded;  // offline, events emitted by then
  // The recorder notes how many events were out when it was called, which makes the order of
  // recording and announcing visible.
  app_->manage(std::make_shared<SyncFailureRecorder>(
      [&](bool offline) { recorded.emplace_back(offline, app_->emitted().size()); }));
  sink_->sync_state(SyncStatus::Offline, std::nullopt);
  sink_->sync_state(SyncStatus::Error, "boom");
  sink_->sync_state(SyncStatus::Syncing, std::nullopt);
  sink_->sync_state(SyncStatus::Idle, std::nullopt);
  // One event was out before the recorder existed. Offline is recorded as {true, 1} and then
  // announced as the second event; Error is recorded as {false, 2} and announced as the third.
  // Syncing and Idle add two more events but no record, giving five.
  EXPECT_EQ(recorded, (std::vector<std::pair<bool, std::size_t>>{{true, 1}, {false, 2}}));
  EXPECT_EQ(app_->emitted().size(), 5u);
}

TEST_F(EventSinkTest, NotificationSettingsAnswerTrueUnlessTurnedOff) {
  EXPECT_TRUE(sink_->desktop_notifications_enabled());
  EXPECT_TRUE(sink_->agent_desktop_notifications_enabled());
  ASSERT_TRUE(settings::write_message_notifications_enabled(*app_, false));
  ASSERT_TRUE(settings::write_agent_message_notifications_enabled(*app_, false));
  // The same sink object now answers false, so the settings are looked up per question and not
  // kept from its construction.
  EXPECT_FALSE(sink_->desktop_notifications_enabled());
  EXPECT_FALSE(sink_->agent_desktop_notifications_enabled());

  // A store that cannot be read counts as on.
  data_dir_ = root_ / "unreadable";
  // A directory is put at the path of the store file, so opening it as a file fails. data_dir_
  // must be changed first, and the application made afterwards to pick it up.
  std::filesystem::create_directories(store_file());
  make_app();
  // A new sink is needed because sink_ was built on the application that make_app() has just
  // replaced.
  ShellEventSink unreadable(*app_);
  EXPECT_TRUE(unreadable.desktop_notifications_enabled());
  EXPECT_TRUE(unreadable.agent_desktop_notifications_enabled());
}

// The notification hook does nothing, and both automatic-acceptance options answer true, also
// when the user turned notifications off.
TEST_F(EventSinkTest, TheHookDoesNothingAndBothAutoAcceptOptionsAnswerTrue) {
  ASSERT_TRUE(settings::write_message_notifications_enabled(*app_, false));
  // The calls go through the core's interface, so they reach the sink by the route the core itself
  // would use.
  matrix_core::EventSink& sink = *sink_;
  sink.desktop_notification_hook();
  EXPECT_TRUE(app_->emitted().empty());
  EXPECT_TRUE(sink.auto_accept_option_first());
  EXPECT_TRUE(sink.auto_accept_option_second());
}

// A lost session takes its meeting invitations along: their window is closed before the pages
// hear "matrix:session-cleared".
TEST_F(EventSinkTest, AClearedSessionClosesTheInvitationsWindowBeforeItIsAnnounced) {
  auto state = std::make_shared<commands::AppState>(*app_, nullptr, false);
  app_->manage(state);
  state->meeting_invitations->add({"!r:hs", "$a", "@bob:hs", "Bob", "123", "https://m/1", 300});
  // With one invitation in the list the refresh opens the window; the assertion below makes sure
  // there is something to close.
  commands::refresh_meeting_invitation_window(*app_, *state->meeting_invitations);
  ASSERT_TRUE(app_->fake_window("meeting-invitations"));
  std::vector<bool> popup_open_when_heard;
  // The listener looks for the window at the moment the event arrives, since checking after the
  // call could not tell which of the two came first.
  app_->listen(std::string(events::kSessionCleared), [&](std::string_view, std::string_view) {
    popup_open_when_heard.push_back(app_->fake_window("meeting-invitations") != nullptr);
  });
  sink_->session_cleared("session_expired");
  // Work queued for the main thread is run here, before the results are looked at.
  app_->fake_main_thread().run_pending();
  EXPECT_TRUE(state->meeting_invitations->snapshot().empty());
  EXPECT_EQ(app_->fake_window("meeting-invitations"), nullptr);
  // Exactly one false means that the event was heard once and that the window was gone by then. An
  // empty list would mean it was not heard at all.
  EXPECT_EQ(popup_open_when_heard, std::vector<bool>{false});
}

}  // namespace
}  // namespace app::event_sink
