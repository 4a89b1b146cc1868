// Links of the application's scheme: callbacks go to the waiting sign-in or sign-out, room links
// open in the main window, malformed links are ignored.

#include "app/signin/deep_links.hpp"

#include <thread>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "entry/entry_fixture.hpp"
#include "support/log_capture.hpp"

namespace app::testing {
namespace {

// Both slots are armed before the links arrive, and one second launch carries both links, sign-out
// first. A pass therefore shows that each link is routed by its own content, not by order: the one
// with flow=logout reaches the sign-out's receiver, the one with loginToken the sign-in's.
TEST_F(EntryTest, CallbackLinksGoToTheSignInOrSignOutThatWaits) {
  save_account_record();
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    auto login = state->oauth_callback->arm();
    auto logout = state->logout_callback->arm();
    const std::string out = "tamsi.messenger://oauth-callback?code=X&flow=logout&state=S";
    const std::string in = "tamsi.messenger://oauth-callback?state=S&loginToken=T";
    app.second_instance({"tovra", out, in}, "/");
    // try_recv does not wait, so both links must have been delivered by the time second_instance
    // returns.
    auto got_out = logout.try_recv();
    auto got_in = login.try_recv();
    // The result is unwrapped in two layers before the text is compared: first that something was
    // received, then that it holds a link. The whole link is expected back, unchanged.
    EXPECT_TRUE(got_out && *got_out && **got_out == out);
    EXPECT_TRUE(got_in && *got_in && **got_in == in);
    // A way back with nobody waiting is dropped.
    app.second_instance({"tovra", in}, "/");
    return 0;
  });
}

// A sign-out that stopped waiting (its time ran out, say) empties its slot: a link that comes
// later reaches nobody, and the half it waited on sees the channel closed.
TEST(OAuthCallbackSlot, AnEmptiedSlotDropsALaterCallback) {
  commands::OAuthCallbackSlot slot;
  auto waiting = slot.arm();
  slot.clear();
  EXPECT_FALSE(slot.deliver(std::string("tamsi.messenger://oauth-callback?flow=logout&state=S")));
  // The receiving half outlives the clear, so it can tell a closed channel from one that is merely
  // still empty.
  auto got = waiting.try_recv();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), base::oneshot::TryRecvError::kClosed);
}

TEST_F(EntryTest, RoomLinksOpenInTheMainWindowAndMalformedOnesAreIgnored) {
  save_account_record();
  run_with([&](shell::FakeApp& app) {
    struct Case {
      std::string link;
      std::string navigation;  // the event's payload, or "" for none
    };
    // In the links %21r%3Alocalhost stands for !r:localhost and %24e for $e. The first two rows
    // navigate: an unknown parameter (utm) and a bare slash after "open" are tolerated. The rest
    // must not: a repeated or absent room_id, a value that is no room id, an extra path, a port, a
    // repeated join_url, another host, broken percent-encoding.
    const Case cases[] = {
        {"tamsi.messenger://open?room_id=%21r%3Alocalhost&utm=1",
         R"({"roomId":"!r:localhost","threadRootEventId":null})"},
        {"tamsi.messenger://open/?room_id=%21r%3Alocalhost&thread_root_event_id=%24e",
         R"({"roomId":"!r:localhost","threadRootEventId":"$e"})"},
        {"tamsi.messenger://open?room_id=%21r%3Alocalhost&room_id=%21s%3Alocalhost", ""},
        {"tamsi.messenger://open?thread_root_event_id=%24e", ""},
        {"tamsi.messenger://open?room_id=not-a-room", ""},
        {"tamsi.messenger://open/x?room_id=%21r%3Alocalhost", ""},
        {"tamsi.messenger://open:8080?room_id=%21r%3Alocalhost", ""},
        {"tamsi.messenger://meeting/join?join_url=A&join_url=B", ""},
        {"tamsi.messenger://settings", ""},
        {"tamsi.messenger://%%%", ""},
    };
    for (const Case& c : cases) {
      // The list of emitted events keeps growing over the cases, so only those from this index on
      // belong to the current link. Without it, a malformed link would be credited with the
      // navigation of an earlier row.
      auto before = app.emitted().size();
      app.second_instance({"tovra", c.link}, "/");
      std::string payload;
      auto events = app.emitted();
      for (std::size_t i = before; i < events.size(); ++i) {
        if (events[i].event == "app:deep-link-navigation-requested") payload = events[i].payload;
      }
      // A link that caused no navigation leaves the payload empty, which is what its row expects.
      EXPECT_EQ(payload, c.navigation) << c.link;
    }
    return 0;
  });
}

// A link without the parameter it needs is refused with the parser's own text.
TEST_F(EntryTest, ALinkWithoutItsRoomOrJoinUrlIsRefusedSayingWhich) {
  // The capture has to be in place before the app runs, since the warnings are logged while the
  // links are handled.
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  save_account_record();
  run_with([&](shell::FakeApp& app) {
    app.second_instance({"tovra", "tamsi.messenger://open?thread_root_event_id=%24e"}, "/");
    app.second_instance({"tovra", "tamsi.messenger://meeting/join"}, "/");
    return 0;
  });
  EXPECT_TRUE(logs.has({"WARN", "ignored invalid deeplink navigation request", "missing deeplink room_id"}));
  EXPECT_TRUE(logs.has({"WARN", "ignored invalid Meeting deeplink", "missing Meeting deeplink join_url"}));
}

// No account record is saved here, so the app starts signed out.
TEST_F(EntryTest, AMeetingLinkWhileSignedOutWaitsForTheSignIn) {
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    const std::string join = "https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS";
    app.second_instance({"tovra", "tamsi.messenger://meeting/join?join_url=" + join}, "/");
    std::optional<std::pair<std::string, commands::MeetingState::Clock::time_point>> pending;
    // Polls for up to 400 × 5 ms, about two seconds, and stops at the first link taken, so that a
    // further take cannot overwrite it.
    for (int i = 0; i < 400 && !pending; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pending = state->meeting->take_pending_join_url();
    }
    EXPECT_TRUE(pending);
    if (pending) {
      EXPECT_EQ(pending->first, join);
    }
    // Holding the link must not open the meeting window yet.
    EXPECT_FALSE(app.window("tamsi-meeting"));
    return 0;
  });
}

TEST_F(EntryTest, TheLinkTheAppWasLaunchedWithIsHandledAtSetup) {
  save_account_record();
  // The app is built and started by hand because the launch links have to be set before start().
  // The events are read right after it with no pumping, so the link must be handled within start()
  // itself.
  hooks_.run_shell = [](shell::AppBuilder builder) {
    shell::FakeApp app(std::move(builder));
    app.set_launch_urls({"tamsi.messenger://open?room_id=%21r%3Alocalhost"});
    EXPECT_TRUE(app.start());
    bool navigated = false;
    for (const auto& e : app.emitted()) {
      navigated |= e.event == "app:deep-link-navigation-requested";
    }
    EXPECT_TRUE(navigated);
    if (auto runtime = app.state<base::Runtime>()) runtime->shutdown();
    return 0;
  };
  EXPECT_EQ(app::run(hooks_), 0);
}

}  // namespace
}  // namespace app::testing
