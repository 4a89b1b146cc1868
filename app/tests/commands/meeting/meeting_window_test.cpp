// The meeting window against the fake shell: the page bridge's answers to the page's callbacks,
// the meeting-created callback, the close interception, and the open command's handling of a
// window that is already open.

#include "app/commands/meeting/meeting_window.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/commands/meeting/meeting_auxiliary_windows.hpp"
#include "meeting_app_fixture.hpp"
#include "app/settings/settings.hpp"
#include "support/log_capture.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

using base::url::Url;
using matrix_core::CoreError;
using shell::NavigationDecision;

// The address call() gives as the calling page, so commands are seen to come from the
// application's own page and not from the meeting site.
constexpr const char* kPage = "tovra://localhost/index.html";
constexpr std::string_view kOrigin = "https://meet.example.org";
// Lies on kOrigin and ends in the meeting code ABCD-EFGH-JKMN-PQRS. Tests that need a valid pair
// must use exactly that code; those that need a mismatch change its last letter to T.
constexpr std::string_view kJoin = "https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS";
constexpr std::string_view kControl = "tamsi.messenger://meeting-control?";

// Drives the page bridge without a real webview. context_ is what the navigation handler gets, and
// its state is the same object meeting() returns, so whatever a callback changes can be read back
// directly. SetUp opens only the main window; a test that needs the meeting window, or a trusted
// page, sets that up itself, because several cases depend on one of them being absent.
class MeetingWindow : public MeetingAppTest {
 protected:
  void register_commands(ipc::CommandTable& table) override { register_meeting_window_commands(table); }
  void SetUp() override {
    // The base class goes first: app_ and state_ are inherited from it, and the lines below copy
    // them into context_. The main window has to exist as well, since call() invokes its commands
    // from there.
    MeetingAppTest::SetUp();
    window("main");
    context_.app = app_.get();
    context_.state = state_;
    // The sign-on test builds its callback address from this same value, so the answer it sends
    // carries the flow the bridge holds.
    context_.flow = std::string(32, 'f');
    context_.handshake = std::make_shared<OAuthCallbackSlot>();
  }
  // Whatever its label, the window starts on kOrigin. The audio device test relies on this: its
  // new meeting window is on the service's origin without any further navigation.
  std::shared_ptr<shell::FakeWindow> window(const std::string& label) {
    shell::WindowOptions o;
    o.label = label;
    o.url = shell::WindowUrl::external(std::string(kOrigin));
    EXPECT_TRUE(app_->build_window(o));
    return app_->fake_window(label);
  }
  MeetingState& meeting() { return *state_->meeting; }
  // The page is on the meeting service's origin, so its callbacks are trusted.
  void trusted_page() {
    meeting().set_meeting_origin(Url::parse(kOrigin)->origin());
    // This call is more than a check. With the origin set but a login page as the last page
    // allowed, callbacks are ignored; once the service's own page has been allowed, they are
    // accepted. Both steps are therefore needed before a test sends control events.
    ASSERT_TRUE(meeting().allows_https_navigation(*Url::parse(std::string(kOrigin) + "/")));
  }
  static shell::NavigationRequest request(std::string url) {
    shell::NavigationRequest r;
    r.url = std::move(url);
    return r;
  }
  NavigationDecision navigate(std::string url) {
    // Asks the handler directly and does not move the fake window, so what can be checked
    // afterwards is the decision, the meeting state and the scripts sent to the page.
    return meeting_navigation_handler(context_, request(std::move(url)));
  }
  NavigationDecision control(std::string_view query) {
    // A callback travels as a navigation that is denied, whether it was obeyed or ignored. Deny
    // therefore proves nothing about the event itself, and tests look at the state, the scripts or
    // the log.
    return navigate(std::string(kControl) + std::string(query));
  }
  std::string call(const std::string& command, std::string args) {
    auto c = app_->invoke("main", kPage, command, std::move(args));
    // Commands may finish through work posted to the main thread, so the loop has to be turned
    // while waiting. It gives up after 500 turns of 5 ms, about 2.5 seconds, and the expectation
    // below then fails instead of the test hanging.
    for (int i = 0; i < 500 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    app_->fake_main_thread().run_pending();
    EXPECT_TRUE(c.answered());
    // Putting the outcome in front of the JSON lets one string comparison cover both: "ok: false"
    // is a successful answer of false, while "error: " marks a failed command.
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }

  MeetingBridgeContext context_;
};

// The devices reach only a page of the meeting service: a window gone elsewhere is not told.
TEST_F(MeetingWindow, AudioDevicesReachOnlyAPageOfTheMeetingService) {
  const auto origin = Url::parse(kOrigin)->origin();
  // The missing output device has to reach the page as an explicit null, not as a left-out field.
  const minutes::capture::SystemAudioSnapshot snapshot{"Mic", std::nullopt};
  push_meeting_audio_devices(*app_, origin, snapshot);  // no window: nothing to tell
  auto meeting = window(std::string(kMeetingWindowLabel));
  push_meeting_audio_devices(*app_, origin, snapshot);
  const std::string devices = R"({"input":{"name":"Mic"},"output":null})";
  // The script sets the global before it fires the event, so a listener already finds the new
  // value there. The list holds exactly one script, which also shows that the push made before the
  // window existed was not kept for later.
  EXPECT_EQ(meeting->scripts(),
            std::vector<std::string>{
                "window.__messengerSystemAudioDevices=" + devices +
                ";window.dispatchEvent(new CustomEvent('messenger-system-audio-devices-changed',"
                "{detail:" + devices + "}));"});
  // Another host, the right host over plain http, and a page with no host at all. The script count
  // stays at the 1 from the first push, so none of the three received anything.
  for (const char* elsewhere : {"https://evil.example/", "http://meet.example.org/", "about:blank"}) {
    ASSERT_TRUE(meeting->navigate(shell::WindowUrl::external(elsewhere)));
    push_meeting_audio_devices(*app_, origin, snapshot);
    EXPECT_EQ(meeting->scripts().size(), 1u) << elsewhere;
  }
}

TEST_F(MeetingWindow, CallbacksFromAnotherOriginAreIgnoredAndNoCallbackIsLoaded) {
  auto meeting_window = window(std::string(kMeetingWindowLabel));
  meeting().set_meeting_origin(Url::parse(kOrigin)->origin());
  // A sign-in page on another host may be visited, but it then becomes the current page, and the
  // known meeting origin alone does not make its callbacks count.
  ASSERT_TRUE(meeting().allows_https_navigation(*Url::parse("https://login.example.com/")));
  EXPECT_EQ(control("event=preview-ready"), NavigationDecision::Deny);
  // Still loading means the event had no effect; the same event from the trusted page below ends
  // the loading.
  EXPECT_TRUE(meeting().is_loading());

  trusted_page();
  EXPECT_EQ(control("event=preview-ready"), NavigationDecision::Deny);
  EXPECT_FALSE(meeting().is_loading());
  // An unknown event from a trusted page and a plain http address of the right host are both
  // turned down.
  EXPECT_EQ(control("event=bogus"), NavigationDecision::Deny);
  EXPECT_EQ(navigate("http://meet.example.org/"), NavigationDecision::Deny);
}

// The bridge's lines are the auxiliary windows' own, and work that cannot start for want of a
// signed-in account says so under its own failure line.
TEST_F(MeetingWindow, TheBridgeLogsUnderTheAuxiliaryWindowsWithEachTasksOwnFailure) {
  testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  window(std::string(kMeetingWindowLabel));
  meeting().set_meeting_origin(Url::parse(kOrigin)->origin());
  // The origin is known here, but no page of it has been allowed yet, so the callback counts as
  // untrusted.
  control("event=clear");
  EXPECT_TRUE(logs.has({"WARN", "app::commands::auxiliary_windows",
                        "ignored Meeting control callback from an untrusted page", "url"}));

  trusted_page();
  // The ready event comes first because an invitation needs a recorded meeting to refer to. Its
  // code matches the join URL, otherwise no context would be kept.
  control("event=ready&host=true&code=ABCD-EFGH-JKMN-PQRS&joinUrl=" + std::string(kJoin));
  // Each entry of calls is a call id and a user id joined by "|", written %7C in the query.
  control("event=call-invitees&calls=67e55044-10b1-426f-9247-bb680e5fe0c8%7C@bob:x.org");
  control("event=cancel-invitee-call&callId=67e55044-10b1-426f-9247-bb680e5fe0c8&userId=@bob:x.org");
  control("event=invite");
  auto active = meeting().active_invitation_context();
  // Two layers are tested before reading the id: the lookup itself, and whether an invitation is
  // active at all.
  ASSERT_TRUE(active && *active);
  const std::string id = (*active)->operation_id;
  // Without this recorded selection the commit below would be refused for naming an unselected
  // user, and the delivery whose failure line is checked would not start.
  ASSERT_TRUE(meeting().record_active_invitation_invitees(id, {{"@bob:x.org", "Bob"}}));
  control("event=invite-committed&operationId=" + id + "&users=@bob:x.org&calls=" +
          "67e55044-10b1-426f-9247-bb680e5fe0c8%7C@bob:x.org");
  for (const char* line : {"failed to deliver Meeting calls", "failed to cancel Meeting call notification",
                           "failed to deliver active Meeting invitations"}) {
    EXPECT_TRUE(logs.has({"WARN", "app::commands::auxiliary_windows", line, "error"})) << line;
  }
  EXPECT_FALSE(logs.has({"meeting work needs a signed-in account"}));
}

// The room and the pending creation are in place before the page reports its preview ready, since
// that event is what makes the bridge send the invitees. The creation is begun under the operation
// id that was started just before, "op".
TEST_F(MeetingWindow, ThePreviewOfARoomMeetingGetsItsInvitees) {
  auto meeting_window = window(std::string(kMeetingWindowLabel));
  ASSERT_TRUE(meeting().start_operation("op", std::nullopt));
  meeting().set_room_id("!room:x.org");
  PendingMeetingCreation creation;
  creation.state = std::string(40, 's');
  creation.invitees = {{"@bob:x.org", "Bob"}};
  ASSERT_TRUE(meeting().begin("op", std::move(creation)));
  trusted_page();
  control("event=preview-ready");
  ASSERT_FALSE(meeting_window->scripts().empty());
  // The invitee list is the first script and the pin report the last. The list is sent twice in
  // the one script, as a global for a page that reads it later and as the detail of an event for
  // one already listening.
  EXPECT_EQ(meeting_window->scripts().front(),
            R"(window.__messengerMeetingInitialInvitees = [{"userId":"@bob:x.org","displayName":"Bob"}]; )"
            R"(window.dispatchEvent(new CustomEvent('messenger-meeting-initial-invitees', { detail: )"
            R"([{"userId":"@bob:x.org","displayName":"Bob"}] }));)");
  // The pin is reported to the page: off, nothing requested.
  EXPECT_NE(meeting_window->scripts().back().find(R"({"alwaysOnTop":false,"ok":true,"requested":null})"),
            std::string::npos);
}

TEST_F(MeetingWindow, ReadyRecordsTheFirstValidContextOnly) {
  window(std::string(kMeetingWindowLabel));
  trusted_page();
  // The code ends in T and the join URL in S, so the context is refused. The page still counts as
  // in the room: that part does not depend on a valid context.
  control("event=ready&host=true&code=ABCD-EFGH-JKMN-PQRT&joinUrl=" + std::string(kJoin));
  EXPECT_TRUE(meeting().is_in_room());
  EXPECT_FALSE(meeting().current_meeting_code());

  control("event=ready&host=false&code=ABCD-EFGH-JKMN-PQRS&joinUrl=" + std::string(kJoin));
  EXPECT_EQ(meeting().current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");
  // This pair is valid in itself, with the code matching its own URL on the right origin. It is
  // refused only because a context is already recorded.
  control("event=ready&host=false&code=ZZZZ-EFGH-JKMN-PQRS&joinUrl=https://meet.example.org/j/ZZZZ-EFGH-JKMN-PQRS");
  EXPECT_EQ(meeting().current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");

  // Leaving the meeting's page drops its context; going to the meeting's own page keeps it.
  EXPECT_EQ(navigate(std::string(kJoin)), NavigationDecision::Allow);
  EXPECT_EQ(meeting().current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");
  // An allowed navigation starts a new load even when it keeps the context.
  EXPECT_TRUE(meeting().is_loading());
  control("event=ready&host=false&code=ABCD-EFGH-JKMN-PQRS&joinUrl=" + std::string(kJoin));
  // Same origin, but not the address of the recorded meeting, so the navigation is allowed and the
  // context goes.
  EXPECT_EQ(navigate(std::string(kOrigin) + "/meetings"), NavigationDecision::Allow);
  EXPECT_FALSE(meeting().current_meeting_code());
}

// The ready context is checked in a fixed order: the code against its join URL first, then the
// meeting origin being known, then the join URL's origin against it.
TEST_F(MeetingWindow, AReadyContextIsCheckedCodeFirstThenTheOrigin) {
  struct Case {
    std::string_view code;
    std::string_view join_url;
    bool origin_known;
    std::string_view error;  // empty: accepted
  };
  // The third case has two faults, a wrong code and an unknown origin, and reports the code, which
  // fixes the order of those checks. The last two have a matching code and fail on the origin
  // alone: one by its host, the other only by port 8443 in place of the https default.
  const Case cases[] = {
      {"ABCD-EFGH-JKMN-PQRS", kJoin, true, ""},
      {"ABCD-EFGH-JKMN-PQRT", kJoin, true, "Meeting ready code does not match join URL"},
      {"ABCD-EFGH-JKMN-PQRT", kJoin, false, "Meeting ready code does not match join URL"},
      {"ABCD-EFGH-JKMN-PQRS", kJoin, false, "Meeting origin is unavailable"},
      {"ABCD-EFGH-JKMN-PQRS", "https://other.example.org/j/ABCD-EFGH-JKMN-PQRS", true,
       "Meeting ready join URL origin does not match configuration"},
      {"ABCD-EFGH-JKMN-PQRS", "https://meet.example.org:8443/j/ABCD-EFGH-JKMN-PQRS", true,
       "Meeting ready join URL origin does not match configuration"},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so an origin set by one row cannot leak into a row that needs
    // it unknown.
    MeetingState state;
    if (c.origin_known) state.set_meeting_origin(Url::parse(kOrigin)->origin());
    auto join = Url::parse(c.join_url);
    ASSERT_TRUE(join) << c.join_url;
    auto checked = validate_meeting_ready_context(c.code, state, *join);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.code << " " << c.join_url;
    } else {
      ASSERT_FALSE(checked) << c.code << " " << c.join_url;
      EXPECT_EQ(checked.error(), c.error) << c.code << " " << c.join_url;
    }
  }
}

// The page's sign-on answer goes to the sign-in waiting for it, once; a broken one ends that wait
// with the parser's reason.
TEST_F(MeetingWindow, TheSignOnAnswerReachesTheWaitingSignInOnce) {
  testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  window(std::string(kMeetingWindowLabel));
  // Has the right flow but no state. Sent as it stands it is the broken answer; with a state
  // appended it is the good one.
  const std::string base = "tamsi.messenger://meeting-auth-ready?flow=" + context_.flow;
  const std::string state(40, 's');

  auto waiting = context_.handshake->arm();
  EXPECT_EQ(navigate(base + "&state=" + state), NavigationDecision::Deny);
  // The handler has delivered by the time navigate returns, so a receive that does not wait is
  // enough. The result has two layers: whether anything arrived, then whether it is the state or
  // an error.
  auto answer = waiting.try_recv();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer);
  EXPECT_EQ(**answer, state);
  // Nobody waits any more: a second answer is dropped.
  EXPECT_FALSE(context_.handshake->waiting());
  EXPECT_EQ(navigate(base + "&state=" + state), NavigationDecision::Deny);

  // An answer uses up the wait, so the slot is armed again to see the failure.
  auto failing = context_.handshake->arm();
  EXPECT_EQ(navigate(base), NavigationDecision::Deny);
  auto failure = failing.try_recv();
  ASSERT_TRUE(failure);
  ASSERT_FALSE(*failure);
  EXPECT_EQ(failure->error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_NE(failure->error().display().find("missing Meeting SSO callback state"), std::string::npos)
      << failure->error().display();
  EXPECT_TRUE(logs.has({"WARN", "app::commands::auxiliary_windows", "ignored invalid Meeting SSO callback",
                        "missing Meeting SSO callback state"}));
  // With nothing waiting, a broken answer is only logged.
  EXPECT_EQ(navigate(base), NavigationDecision::Deny);
  EXPECT_FALSE(context_.handshake->waiting());
}

// A result handed to an empty slot is dropped; one handed to a waiting flow reaches it.
TEST(SendOAuthCallback, FillsOnlyAWaitingSlot) {
  OAuthCallbackSlot slot;
  account_settings::send_oauth_callback(slot, std::string("early"));
  auto waiting = slot.arm();
  // Nothing is there yet: the early result was not stored for whoever armed the slot next.
  EXPECT_FALSE(waiting.try_recv());
  account_settings::send_oauth_callback(slot, std::unexpected(CoreError::other("Meeting operation was cancelled")));
  auto got = waiting.try_recv();
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().kind(), CoreError::Kind::Other);
  EXPECT_FALSE(slot.waiting());
  // A receiver that has gone is no failure either.
  { auto dropped = slot.arm(); }
  // The receiver was destroyed at the end of the block above, so this result has nobody to go to.
  // Sending it must neither fail nor leave the slot waiting.
  account_settings::send_oauth_callback(slot, std::string("late"));
  EXPECT_FALSE(slot.waiting());
}

TEST_F(MeetingWindow, AMemberInvitationOpensItsWindowAndGetsItsResult) {
  window(std::string(kMeetingWindowLabel));
  trusted_page();
  // No ready event has come yet, so there is no meeting to invite anyone to.
  control("event=invite");
  EXPECT_FALSE(app_->fake_window(kMeetingMemberInviteLabel));

  control("event=ready&host=true&code=ABCD-EFGH-JKMN-PQRS&joinUrl=" + std::string(kJoin));
  control("event=invite&joined=@amy:x.org");
  // The window is opened by a task of the runtime, from the GTK loop.
  for (int i = 0; i < 500 && !app_->fake_window(kMeetingMemberInviteLabel); ++i) {
    app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
  }
  auto invite = app_->fake_window(kMeetingMemberInviteLabel);
  ASSERT_TRUE(invite);
  auto active = meeting().active_invitation_context();
  ASSERT_TRUE(active && *active);
  const std::string id = (*active)->operation_id;
  ASSERT_EQ(invite->options().init_scripts.size(), 1u);
  // The baseline for the checks below: a refused or foreign callback must leave the count at this
  // value, and the accepted commit must add exactly one.
  const std::size_t loaded = invite->scripts().size();  // the page's start-up scripts
  // The window gets the operation id before its page runs, along with the meeting and the users
  // already joined. The id ties later answers to this invitation.
  EXPECT_EQ(invite->options().init_scripts[0],
            R"(window.__MessengerMeetingMemberInvite_initialPayload__ = {"operationId":")" + id +
                R"(","code":"ABCD-EFGH-JKMN-PQRS","joinUrl":")" + std::string(kJoin) +
                R"(","joined":["@amy:x.org"]};)");
  ASSERT_TRUE(meeting().record_active_invitation_invitees(id, {{"@bob:x.org", "Bob"}}));

  // Users outside the selection are refused; the invitation stays.
  control("event=invite-committed&operationId=" + id + "&users=@eve:x.org&calls=" +
          "67e55044-10b1-426f-9247-bb680e5fe0c8%7C@eve:x.org");
  EXPECT_TRUE(*meeting().active_invitation_context());
  // A failure report for another operation id must not touch this invitation or tell its window
  // anything.
  control("event=invite-failed&operationId=other");
  EXPECT_EQ(invite->scripts().size(), loaded);

  // Only the newly invited user has to be in the recorded selection and have a call. @amy was not
  // selected, yet is accepted under existing and reported back separately.
  control("event=invite-committed&operationId=" + id + "&users=@bob:x.org&existing=@amy:x.org&calls=" +
          "67e55044-10b1-426f-9247-bb680e5fe0c8%7C@bob:x.org");
  EXPECT_FALSE(*meeting().active_invitation_context());
  ASSERT_EQ(invite->scripts().size(), loaded + 1);
  // The call is guarded by "&&", so it does nothing on a page that has not installed its result
  // function.
  EXPECT_EQ(invite->scripts().back(),
            R"(window.__MessengerMeetingMemberInvite_result__ && window.__MessengerMeetingMemberInvite_result__({"operationId":")" +
                id + R"(","status":"committed","added":["@bob:x.org"],"existing":["@amy:x.org"],"rejected":[]});)");
}

// The page's decision is what ends the meeting. After cancel the notification can be taken again,
// so a declined close does not stop the next attempt from asking; after leave the room and the
// context are cleared and the window closes.
TEST_F(MeetingWindow, ClosingAsksThePageOnceAndTheAnswerDecides) {
  auto meeting_window = window(std::string(kMeetingWindowLabel));
  trusted_page();
  control("event=ready&host=true&code=ABCD-EFGH-JKMN-PQRS&joinUrl=" + std::string(kJoin));
  EXPECT_TRUE(meeting().take_close_request_notification());
  control("event=close&decision=cancel");
  EXPECT_TRUE(meeting().take_close_request_notification());
  EXPECT_TRUE(meeting_window->is_alive());

  control("event=close&decision=leave");
  EXPECT_FALSE(meeting().is_in_room());
  EXPECT_FALSE(meeting().current_meeting_code());
  EXPECT_FALSE(meeting_window->is_alive());
}

TEST_F(MeetingWindow, TheMeetingCreatedCallbackNeedsItsPendingCreation) {
  auto meeting_window = window(std::string(kMeetingWindowLabel));
  ASSERT_TRUE(meeting().start_operation("op", std::nullopt));
  PendingMeetingCreation creation;
  creation.state = std::string(40, 's');
  // The origin the callback's join URL is held to. It is part of the pending creation, and this
  // test sets no meeting origin on the state.
  creation.meeting_origin = std::string(kOrigin);
  creation.room_id = "!room:x.org";
  // Passed without a move, because the same creation is begun a second time further down.
  ASSERT_TRUE(meeting().begin("op", creation));
  // This callback spells its parameter join_url, unlike the joinUrl of the control events.
  const std::string callback = "tamsi.messenger://meeting-created?state=" + std::string(40, 's') +
                               "&code=ABCD-EFGH-JKMN-PQRS&join_url=" + std::string(kJoin);

  auto other_origin = handle_meeting_callback(
      *app_, *Url::parse("tamsi.messenger://meeting-created?state=" + std::string(40, 's') +
                         "&code=ABCD-EFGH-JKMN-PQRS&join_url=https://evil.example/j/ABCD-EFGH-JKMN-PQRS"));
  ASSERT_FALSE(other_origin);
  EXPECT_EQ(other_origin.error(), "Meeting origin does not match the active homeserver configuration");
  // The creation was used up by the refused callback.
  auto again = handle_meeting_callback(*app_, *Url::parse(callback));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "meeting callback state does not match a pending creation");

  ASSERT_TRUE(meeting().begin("op", creation));
  auto handled = handle_meeting_callback(*app_, *Url::parse(callback));
  ASSERT_TRUE(handled) << handled.error();
  EXPECT_TRUE(*handled);
  EXPECT_EQ(meeting().current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");
  EXPECT_EQ(meeting().current_room_id(), "!room:x.org");
  auto url = meeting_window->url();
  ASSERT_TRUE(url);
  // The window has moved to the join URL with a query added. Only the start and the end of the
  // query are pinned, so the parameters between them may change without breaking this test.
  EXPECT_TRUE(url->starts_with(std::string(kJoin) + "?embedded=messenger")) << *url;
  EXPECT_TRUE(url->ends_with("&autoJoin=true&autoJoinMode=oidc")) << *url;

  // The result has three outcomes: true for a callback that was handled, false for an address that
  // is not a meeting callback, and an error for one that is but could not be completed.
  auto not_ours = handle_meeting_callback(*app_, *Url::parse("tamsi.messenger://oauth-callback?x=1"));
  ASSERT_TRUE(not_ours);
  EXPECT_FALSE(*not_ours);
}

// The meeting is created whatever becomes of the window: when the open meeting window cannot be
// moved on to it, the failure is reported and the invitations still go out.
TEST_F(MeetingWindow, AMeetingWhoseWindowCannotFollowStillSendsItsInvitations) {
  testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  auto meeting_window = window(std::string(kMeetingWindowLabel));
  // Makes the move to the join URL fail, the last step the previous test saw succeed.
  meeting_window->set_fail_navigation(true);
  ASSERT_TRUE(meeting().start_operation("op", std::nullopt));
  PendingMeetingCreation creation;
  creation.state = std::string(40, 's');
  creation.meeting_origin = std::string(kOrigin);
  creation.room_id = "!room:x.org";
  creation.invitee_user_ids = {"@bob:x.org"};
  ASSERT_TRUE(meeting().begin("op", creation));
  auto handled = handle_meeting_callback(
      *app_, *Url::parse("tamsi.messenger://meeting-created?state=" + std::string(40, 's') +
                         "&code=ABCD-EFGH-JKMN-PQRS&join_url=" + std::string(kJoin)));
  ASSERT_FALSE(handled);
  EXPECT_EQ(handled.error(), "navigate meeting window: navigate: the webview refused");
  // The context is recorded although the navigation failed, so the state still describes the
  // meeting that was created.
  EXPECT_EQ(meeting().current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");
  // This fixture runs no core, so the delivery that starts says it has none to send with.
  EXPECT_TRUE(logs.has({"failed to deliver Meeting invitations"}));
}

// Each request is denied as a new webview window, so the list of opened addresses is what tells
// them apart. Plain http and an https address with a user name and password in it are dropped;
// only the first link goes out.
TEST_F(MeetingWindow, OnlySafeLinksLeaveForTheBrowser) {
  EXPECT_EQ(meeting_new_window_handler(*app_, request("https://docs.example.org/page")), shell::NewWindowDecision::Deny);
  EXPECT_EQ(meeting_new_window_handler(*app_, request("http://docs.example.org/page")), shell::NewWindowDecision::Deny);
  EXPECT_EQ(meeting_new_window_handler(*app_, request("https://u:p@docs.example.org/")), shell::NewWindowDecision::Deny);
  // The opening is left to the main thread, so its queue has to run before the list is read.
  app_->fake_main_thread().run_pending();
  EXPECT_EQ(app_->opened_urls(), std::vector<std::string>{"https://docs.example.org/page"});
}

// Without a meeting in progress the open window is taken for the home page. During one, a request
// to join that same meeting succeeds, while a request to create another is answered with false,
// which is not an error, and the page is told by a script. An unknown mode is an error.
TEST_F(MeetingWindow, AnOpenWindowIsReusedOrTheRequestRefused) {
  auto meeting_window = window(std::string(kMeetingWindowLabel));
  EXPECT_EQ(call("open_meeting_window", R"({"request":{"mode":"home"}})"), "ok: true");
  EXPECT_FALSE(meeting().is_active("op"));

  trusted_page();
  control("event=ready&host=true&code=ABCD-EFGH-JKMN-PQRS&joinUrl=" + std::string(kJoin));
  EXPECT_EQ(call("open_meeting_window", R"({"request":{"mode":"join","joinUrl":")" + std::string(kJoin) + R"("}})"),
            "ok: true");
  EXPECT_EQ(call("open_meeting_window", R"({"request":{"mode":"create","source":"outside_room"}})"),
            "ok: false");
  EXPECT_EQ(meeting_window->scripts().back(), std::string(kMeetingOpenBlockedScript));
  EXPECT_TRUE(meeting_window->is_alive());
  EXPECT_TRUE(call("open_meeting_window", R"({"request":{"mode":"party"}})").starts_with("error: "));
}

}  // namespace
}  // namespace app::commands

namespace app::commands {
namespace {

TEST_F(MeetingWindow, AnInvitationMessageIsOnlyForTheMeetingShown) {
  auto request = [](std::string room, std::string invitees, std::string code, std::string join) {
    return R"({"request":{"roomId":")" + room + R"(","inviteeUserIds":)" + invitees + R"(,"code":")" + code +
           R"(","joinUrl":")" + join + R"("}})";
  };
  // The same text is expected twice, alone in arg and behind "invalid argument: " in message.
  auto invalid = [](std::string_view text) {
    return R"(error: {"arg":")" + std::string(text) + R"(","code":"InvalidArgument","message":"invalid argument: )" +
           std::string(text) + R"("})";
  };
  const std::string join(kJoin);
  struct Case {
    std::string args, answer;
  };
  // The rows also fix the order of the checks. The first has a bad room id too but reports the
  // missing invitees, and the one with code "abcd" reports the code although no meeting is shown.
  // No context is set until after the loop, so a request that is right in form ends at the
  // inactive context.
  const Case cases[] = {
      {request("room", "[]", "ABCD-EFGH-JKMN-PQRS", join), invalid("at least one invitee is required")},
      {request("room", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRS", join),
       invalid("meeting room id: leading sigil is incorrect or missing")},
      {request("", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRS", join),
       invalid("meeting room id: leading sigil is incorrect or missing")},
      {request("!r\\u0000x", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRS", join),
       invalid("meeting room id: identifier contains invalid characters")},
      // The room id is checked in form only: a bare "!" or one without a server passes on.
      {request("!", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRS", join),
       invalid("meeting invitation context is no longer active")},
      {request("!opaque", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRS", join),
       invalid("meeting invitation context is no longer active")},
      {request("!r:x.org", R"(["@a:x.org"])", "abcd", join), invalid("invalid meeting code")},
      {request("!r:x.org", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRS", join),
       invalid("meeting invitation context is no longer active")},
  };
  for (const auto& c : cases) EXPECT_EQ(call("send_meeting_invitation", c.args), c.answer) << c.args;

  ASSERT_TRUE(meeting().set_meeting_context_if_missing("ABCD-EFGH-JKMN-PQRS", join));
  meeting().set_room_id("!r:x.org");
  // Room, code and URL now match the meeting shown, so the user ids decide: one bad id among two
  // refuses the whole request.
  EXPECT_EQ(call("send_meeting_invitation", request("!r:x.org", R"(["@a:x.org","bob"])", "ABCD-EFGH-JKMN-PQRS", join)),
            invalid("meeting invitee user id: leading sigil is incorrect or missing"));
  // The ids are good this time, but the code differs from the shown meeting in its last letter.
  EXPECT_EQ(call("send_meeting_invitation", request("!r:x.org", R"(["@a:x.org"])", "ABCD-EFGH-JKMN-PQRT", join)),
            invalid("meeting invitation context is no longer active"));
}

}  // namespace
}  // namespace app::commands

namespace app::commands {
namespace {

TEST_F(MeetingWindow, ARoomOpensThePickerWithItsRoom) {
  EXPECT_EQ(call("open_room_meeting_invitee_picker", R"({"request":{"roomId":"room"}})"),
            R"(error: {"arg":"meeting room id: leading sigil is incorrect or missing","code":"InvalidArgument",)"
            R"("message":"invalid argument: meeting room id: leading sigil is incorrect or missing"})");
  EXPECT_EQ(call("open_room_meeting_invitee_picker", R"({"request":{"roomId":"!a\u0000b"}})"),
            R"(error: {"arg":"meeting room id: identifier contains invalid characters","code":"InvalidArgument",)"
            R"("message":"invalid argument: meeting room id: identifier contains invalid characters"})");
  // In form only: an id without a server opens the picker too.
  EXPECT_EQ(call("open_room_meeting_invitee_picker", R"({"request":{"roomId":"!"}})"), "ok: null");
  // Closes the picker of the "!" room, so the next call builds a new window whose start-up script
  // carries the new room id.
  close_meeting_invitee_picker(*app_);
  EXPECT_EQ(call("open_room_meeting_invitee_picker", R"({"request":{"roomId":"!r:x.org"}})"), "ok: null");
  auto picker = app_->fake_window(kMeetingInviteePickerLabel);
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->options().always_on_top);
  // The request gives no workspace, and the page receives an explicit null for it.
  EXPECT_EQ(picker->options().init_scripts,
            std::vector<std::string>{R"(window.__MessengerRoomMeetingInviteePicker__ = {"roomId":"!r:x.org","workspaceId":null};)"});
  // A room picker stays when a meeting's windows close.
  close_meeting_auxiliary_windows(*app_);
  EXPECT_TRUE(picker->is_alive());
  close_meeting_invitee_picker(*app_);
  EXPECT_FALSE(picker->is_alive());
}

}  // namespace
}  // namespace app::commands

namespace app::commands {
namespace {

// Both the kind of request and the origin of the page have to fit. Before a meeting origin is
// known even the join URL is refused; afterwards any path on the origin passes for user media and
// display capture, while another kind, another host, another port or an address that cannot be
// parsed is refused.
TEST_F(MeetingWindow, OnlyTheMeetingServiceGetsCameraAndMicrophone) {
  auto asked = [](shell::PermissionRequest::Kind kind, std::string url) {
    shell::PermissionRequest r;
    r.kind = kind;
    r.url = std::move(url);
    return r;
  };
  using K = shell::PermissionRequest::Kind;
  EXPECT_FALSE(meeting_permission_allowed(meeting(), asked(K::UserMedia, std::string(kJoin))));
  meeting().set_meeting_origin(Url::parse(kOrigin)->origin());
  EXPECT_TRUE(meeting_permission_allowed(meeting(), asked(K::UserMedia, std::string(kJoin))));
  EXPECT_TRUE(meeting_permission_allowed(meeting(), asked(K::DisplayCapture, std::string(kOrigin) + "/x")));
  EXPECT_FALSE(meeting_permission_allowed(meeting(), asked(K::Other, std::string(kJoin))));
  EXPECT_FALSE(meeting_permission_allowed(meeting(), asked(K::UserMedia, "https://login.example.com/")));
  EXPECT_FALSE(meeting_permission_allowed(meeting(), asked(K::UserMedia, "https://meet.example.org:444/")));
  EXPECT_FALSE(meeting_permission_allowed(meeting(), asked(K::UserMedia, "not a url")));
}

}  // namespace
}  // namespace app::commands
