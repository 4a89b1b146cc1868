// The meeting window's state: open requests, the page's phases, close interception, the sign-in
// navigation allowance and the member invitation's rules.

#include "app/commands/core/meeting_state.hpp"

#include <gtest/gtest.h>

namespace app::commands {
namespace {

// Checks the state kept for the meeting window by calling it directly, with no window or page
// involved. The tests cover open requests and what survives their cancelling, the loading, preview
// and session phases with their close requests, which addresses may be navigated to, and the steps
// of a member invitation. Many calls change the state as well as answer, so the order of the lines
// within a test matters.
PendingMeetingCreation creation(std::string state) {
  PendingMeetingCreation c;
  c.state = std::move(state);
  return c;
}

using namespace std::chrono_literals;
using base::url::Url;

// The parse result is dereferenced unchecked, so pass only valid addresses.
Url url(std::string_view text) {
  return *Url::parse(text);
}

TEST(MeetingStateTest, OperationsKeepWhatOutlivesThem) {
  MeetingState state;
  state.set_pending_join_url("https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS");
  ASSERT_TRUE(state.start_operation("op1", "ABCD-EFGH-JKMN-PQRS"));
  state.set_meeting_origin(url("https://meet.example.org").origin());
  // An origin leaves out the path, so this page matches the meeting origin set above.
  state.set_page_origin(url("https://meet.example.org/x").origin());
  EXPECT_TRUE(state.control_callbacks_trusted());
  EXPECT_TRUE(state.is_active("op1"));

  // Cancelling under another id leaves the running operation alone.
  state.cancel_operation("op2");
  EXPECT_TRUE(state.is_active("op1"));
  EXPECT_EQ(state.current_meeting_code(), "ABCD-EFGH-JKMN-PQRS");

  state.cancel_operation("op1");
  EXPECT_FALSE(state.is_active("op1"));
  EXPECT_FALSE(state.current_meeting_code());
  // Cancelling drops the meeting code but keeps the meeting origin.
  EXPECT_TRUE(state.meeting_origin());
  EXPECT_FALSE(state.control_callbacks_trusted());

  // A creation for a request that was cancelled or replaced is not kept.
  EXPECT_EQ(state.begin("op1", creation("s")), false);
  EXPECT_FALSE(state.pending_creation());
  ASSERT_TRUE(state.start_operation("op3", std::nullopt));
  EXPECT_EQ(state.begin("op3", creation("s")), true);
  // A pending creation is looked up by its own state string, not by the operation id, and a wrong
  // one leaves it in place.
  EXPECT_FALSE(state.take_pending_creation("other"));
  EXPECT_TRUE(state.take_pending_creation("s"));
  EXPECT_FALSE(state.pending_creation());

  state.clear();
  // The join URL set at the start has outlived both the cancel and clear(); only taking it removes
  // it.
  auto pending = state.take_pending_join_url();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->first, "https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS");
  EXPECT_FALSE(state.take_pending_join_url());
}

TEST(MeetingStateTest, PhasesAndCloseInterception) {
  MeetingState state;
  EXPECT_TRUE(state.is_loading());
  EXPECT_FALSE(state.should_intercept_close());
  state.set_preview();
  EXPECT_TRUE(state.should_intercept_close());
  // The notification is given once per close request, so repeated attempts to close do not repeat
  // it. Cancelling the request makes it available again.
  EXPECT_TRUE(state.take_close_request_notification());
  EXPECT_FALSE(state.take_close_request_notification());
  state.cancel_close_request();
  EXPECT_TRUE(state.take_close_request_notification());
  // Succeeds only in the preview phase and goes back to loading, so a second call has nothing to
  // complete. In a session it is refused and the room stays open.
  EXPECT_TRUE(state.complete_preview_close());
  EXPECT_TRUE(state.is_loading());
  EXPECT_FALSE(state.complete_preview_close());

  state.set_session();
  EXPECT_TRUE(state.take_close_request_notification());
  EXPECT_FALSE(state.complete_preview_close());
  EXPECT_TRUE(state.is_in_room());
  // A phase change clears the request.
  state.set_preview();
  EXPECT_TRUE(state.take_close_request_notification());

  state.set_meeting_join_url("https://m.example/j/X");
  // Having only a join URL already counts as having a context, so nothing is filled in, not even
  // the missing code.
  EXPECT_FALSE(state.set_meeting_context_if_missing("CODE", "https://m.example/j/Y"));
  EXPECT_FALSE(state.current_meeting_code());
  // With false the join URL is forgotten, so the context can be set again; with true it is kept.
  state.reset_navigation_state(false);
  EXPECT_TRUE(state.set_meeting_context_if_missing("CODE", "https://m.example/j/Y"));
  state.reset_navigation_state(true);
  EXPECT_EQ(state.current_meeting_join_url(), "https://m.example/j/Y");
  state.clear_session();
  EXPECT_FALSE(state.current_meeting_join_url());
}

TEST(MeetingStateTest, NavigationStaysOnTheMeetingExceptForSignIn) {
  MeetingState state("id.example.org");
  // Times are passed in as fixed points, so the allowance can be tested without waiting.
  auto t0 = MeetingState::Clock::time_point{} + 1000s;
  EXPECT_FALSE(state.allows_https_navigation(url("http://meet.example.org/"), t0));
  // Before a join URL is known every https page is allowed.
  EXPECT_TRUE(state.allows_https_navigation(url("https://anything.example/"), t0));

  state.set_meeting_origin(url("https://meet.example.org").origin());
  state.set_meeting_join_url("https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS");
  EXPECT_FALSE(state.allows_https_navigation(url("https://elsewhere.example/"), t0));
  EXPECT_FALSE(state.allows_https_navigation(url("http://meet.example.org/x"), t0));
  // The host given to the constructor is allowed at once, without opening the allowance for other
  // hosts.
  EXPECT_TRUE(state.allows_https_navigation(url("https://id.example.org/login"), t0));
  EXPECT_FALSE(state.control_callbacks_trusted());

  // Asking also records: this sign-in address starts an allowance of 600 seconds for other https
  // hosts, and being on the meeting origin turns the callbacks answer to true.
  EXPECT_TRUE(state.allows_https_navigation(url("https://meet.example.org/v1/auth/login"), t0));
  EXPECT_TRUE(state.control_callbacks_trusted());
  // Exactly 600 seconds still passes and 601 does not. Moving to the other host turns the
  // callbacks answer back to false and does not extend the time.
  EXPECT_TRUE(state.allows_https_navigation(url("https://sso.example/"), t0 + 600s));
  EXPECT_FALSE(state.control_callbacks_trusted());
  EXPECT_FALSE(state.allows_https_navigation(url("https://sso.example/"), t0 + 601s));

  // Back on another meeting page, the allowance ends.
  EXPECT_TRUE(state.allows_https_navigation(url("https://meet.example.org/v1/auth/messenger"), t0));
  EXPECT_TRUE(state.allows_https_navigation(url("https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS"), t0));
  // One second is well within the 600, so it is the return to the meeting page that ended it.
  EXPECT_FALSE(state.allows_https_navigation(url("https://sso.example/"), t0 + 1s));
}

TEST(MeetingStateTest, TheMemberInvitationFollowsTheMeeting) {
  MeetingState state;
  EXPECT_EQ(state.prepare_active_invitation("op", "C", "https://m/j/C").error().text(),
            "active meeting invitation requires the active meeting");
  ASSERT_TRUE(state.set_meeting_context_if_missing("C", "https://m/j/C"));
  state.set_session();
  // The join URL matches but the code does not, and both are needed.
  EXPECT_EQ(state.prepare_active_invitation("op", "D", "https://m/j/C").error().text(),
            "active meeting invitation requires the active meeting");
  ASSERT_TRUE(state.prepare_active_invitation("op", "C", "https://m/j/C"));
  // A reported failure does not end the invitation: invitees can still be recorded for it below.
  EXPECT_TRUE(state.fail_active_invitation("op"));
  EXPECT_FALSE(state.fail_active_invitation("other"));
  ASSERT_TRUE(state.record_active_invitation_invitees("op", {{"@a:x.org", "A"}, {"@b:x.org", "B"}}));

  EXPECT_EQ(state.complete_active_invitation("other", {}).error().text(),
            "meeting invitation operation is no longer active");
  EXPECT_EQ(state.complete_active_invitation("op", {"@c:x.org"}).error().text(),
            "meeting invitation result is not a subset of the selected users");
  // Neither refused completion used up the invitation. The outer dereference opens the result, and
  // the value inside tells whether a context exists.
  EXPECT_TRUE(*state.active_invitation_context());
  // Inviting only some of the selected users is enough, and the answer still lists both who were
  // selected.
  auto taken = state.complete_active_invitation("op", {"@b:x.org"});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->invitees.size(), 2u);
  EXPECT_FALSE(*state.active_invitation_context());
  EXPECT_EQ(state.complete_active_invitation("op", {}).error().text(),
            "meeting invitation operation is not pending");

  ASSERT_TRUE(state.prepare_active_invitation("op2", "C", "https://m/j/C"));
  // With no invitees recorded, an empty result is still a subset, so the completion succeeds.
  EXPECT_TRUE(state.complete_active_invitation("op2", {}));
}

}  // namespace
}  // namespace app::commands
