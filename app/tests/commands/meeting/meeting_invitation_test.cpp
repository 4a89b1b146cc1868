// The meeting pages' commands against the fake shell: the invitations popup, the invitee
// picker of a meeting being created and the member-invite window of a running meeting.

#include <gtest/gtest.h>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "app/commands/meeting/meeting_invitation_commands.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Drives the meeting pages' commands as their windows would, with the window label deciding who is
// calling. Invitations are kept in a list that feeds a popup, which is told about changes once its
// page reports ready. The picker stores its selection in the pending creation and passes it to the
// meeting window as a script. The member-invite window does the same for an operation prepared
// beforehand. The tests put the shared state into the phase a command needs, then check the reply,
// the scripts and events sent, and which windows are still alive.
PendingMeetingCreation creation(std::string state) {
  PendingMeetingCreation c;
  c.state = std::move(state);
  return c;
}

constexpr const char* kPage = "tovra://localhost/index.html";

std::string invalid(std::string_view text) {
  return R"(error: {"arg":")" + std::string(text) + R"(","code":"InvalidArgument",)" +
         R"("message":"invalid argument: )" + std::string(text) + R"("})";
}
// Unlike the invalid-argument reply, this kind puts no prefix in front of the message, so both
// fields hold the same text.
std::string other(std::string_view text) {
  return R"(error: {"arg":")" + std::string(text) + R"(","code":"Other","message":")" +
         std::string(text) + R"("})";
}
// Used both for the arguments sent and for the script expected back, so its key order has to match
// what the picker command writes.
std::string selection(std::string_view user, std::string_view name) {
  return R"({"userId":")" + std::string(user) + R"(","displayName":")" + std::string(name) +
         R"("})";
}

class MeetingPages : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = std::make_shared<ipc::CommandTable>();
    register_meeting_invitation_commands(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    state_ = std::make_shared<AppState>(*app_, nullptr, false);
    app_->manage(state_);
    // The invitations popup is left out on purpose: one test builds it by hand and another checks
    // that a refresh creates it.
    for (const char* label : {"main", "meeting-invitee-picker", "meeting-member-invite",
                              "tamsi-meeting"}) {
      window(label);
    }
  }
  // Also used to open a window again under a label whose earlier window has been closed.
  std::shared_ptr<shell::FakeWindow> window(const std::string& label) {
    shell::WindowOptions o;
    o.label = label;
    o.url = shell::WindowUrl::app("index.html");
    EXPECT_TRUE(app_->build_window(o));
    return app_->fake_window(label);
  }
  // The label names the calling window. The same command and arguments can therefore be tried from
  // the right page and from a wrong one.
  std::string call(const std::string& label, const std::string& command, std::string args = "{}") {
    auto c = app_->invoke(label, kPage, command, std::move(args));
    EXPECT_TRUE(c.answered());
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  std::vector<std::string> meeting_scripts() {
    return app_->fake_window("tamsi-meeting")->scripts();
  }

  // Declared before the state, so it is destroyed after it; the state is constructed from the
  // application.
  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<AppState> state_;
};

TEST_F(MeetingPages, ThePopupListsAndDismissesInvitations) {
  auto& invitations = *state_->meeting_invitations;
  // The returned handle tells a waiter when the invitation is over: borrow() is false while it
  // stands and true once it is gone.
  auto first = invitations.add({"!r:hs", "$a", "@bob:hs", "Bob", "123", "https://m/1", 300});
  auto second = invitations.add({std::nullopt, "$b", "@eve:hs", "Eve", "456", "https://m/2", {}});
  invitations.add({"!r:hs", "$c", "@amy:hs", "Amy", "789", "https://m/3", 60});
  // The argument names an invitation that exists, so a dismissal that got past the window check
  // would show up in the count below.
  for (auto [command, refusal] :
       {std::pair{"meeting_invitation_window_ready",
                  "meeting invitation readiness is only available to its window"},
        {"meeting_invitation_snapshot", "meeting invitation snapshot is only available to its window"},
        {"meeting_invitation_dismiss", "meeting invitation dismissal is only available to its window"}}) {
    EXPECT_EQ(call("main", command, R"({"eventId":"$a"})"), invalid(refusal)) << command;
  }
  EXPECT_EQ(invitations.snapshot().size(), 3u);
  EXPECT_FALSE(invitations.window_ready());

  auto popup = window("meeting-invitations");
  // The two optional fields are written differently: a missing room is null, while a missing
  // expiry leaves its key out.
  const std::string all =
      R"([{"roomId":"!r:hs","eventId":"$a","senderId":"@bob:hs","senderDisplayName":"Bob",)"
      R"("code":"123","joinUrl":"https://m/1","expiresInSeconds":300},)"
      R"({"roomId":null,"eventId":"$b","senderId":"@eve:hs","senderDisplayName":"Eve",)"
      R"("code":"456","joinUrl":"https://m/2"},)"
      R"({"roomId":"!r:hs","eventId":"$c","senderId":"@amy:hs","senderDisplayName":"Amy",)"
      R"("code":"789","joinUrl":"https://m/3","expiresInSeconds":60}])";
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_window_ready"), "ok: " + all);
  EXPECT_TRUE(invitations.window_ready());
  // Reporting ready also sends the list as an event, so the page gets the same content in the
  // reply and in the event.
  ASSERT_EQ(popup->events().size(), 1u);
  EXPECT_EQ(popup->events()[0].event, "meeting-invitations:updated");
  EXPECT_EQ(popup->events()[0].payload, all);
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_snapshot"), "ok: " + all);

  // Unknown: nothing changes and the popup is not refreshed.
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_dismiss", R"({"eventId":"$B"})"),
            "ok: false");
  // Still one event: reading the snapshot sends none, and neither does a dismissal that finds
  // nothing. "$B" differs from "$b" only in case, so event ids are compared exactly.
  EXPECT_EQ(popup->events().size(), 1u);
  // The invitation goes, and whoever waits on it learns so.
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_dismiss", R"({"eventId":"$b"})"),
            "ok: true");
  // Only the handle of the dismissed invitation has changed; the first one is still waiting.
  EXPECT_TRUE(second->borrow());
  EXPECT_FALSE(first->borrow());
  auto left = invitations.snapshot();
  ASSERT_EQ(left.size(), 2u);
  // The remaining invitations keep the order they were added in, so the third has moved up to
  // second place.
  EXPECT_EQ(left[1].sender_id, "@amy:hs");
  EXPECT_EQ(popup->events().size(), 2u);
  // The last one closes the popup.
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_dismiss", R"({"eventId":"$a"})"), "ok: true");
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_dismiss", R"({"eventId":"$c"})"), "ok: true");
  EXPECT_FALSE(popup->is_alive());
}

TEST_F(MeetingPages, ThePopupIsBuiltHiddenInTheTopRightCornerAndShownOnceReady) {
  // The work area starts 32 pixels below the top of the monitor, as it would under a panel. That
  // lets the test tell it apart from the full area.
  app_->set_monitors({shell::Monitor{"DP-1", {{0, 0}, {1920, 1080}}, {{0, 32}, {1920, 1048}}, 1.0,
                                     true}});
  auto& invitations = *state_->meeting_invitations;
  invitations.add({"!r:hs", "$a", "@bob:hs", "Bob", "123", "https://m/1", 300});
  invitations.add({"!r:hs", "$b", "@eve:hs", "Eve", "456", "https://m/2", 300});
  // No popup exists yet, so the refresh creates it.
  refresh_meeting_invitation_window(*app_, invitations);
  auto popup = app_->fake_window("meeting-invitations");
  ASSERT_TRUE(popup);
  const shell::WindowOptions& o = popup->options();
  // Built hidden and unfocused, because the page has nothing to show until it reports ready.
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.focused);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.transparent);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_FALSE(o.resizable);
  EXPECT_EQ(o.url.value, "pages/meeting-invitations.html");
  EXPECT_EQ(o.title, "Tovra Meeting invitations");
  EXPECT_EQ(popup->inner_size().value(), (shell::Size{400, 400}));
  // Measured from the work area with a margin of 16: x is 1920 - 400 - 16 = 1504 and y is 32 + 16
  // = 48.
  EXPECT_EQ(popup->outer_position().value(), (shell::Position{1920 - 400 - 16, 32 + 16}));

  // A third one while the page still loads: resized, but neither told nor shown.
  invitations.add({"!r:hs", "$c", "@amy:hs", "Amy", "789", "https://m/3", 300});
  refresh_meeting_invitation_window(*app_, invitations);
  EXPECT_EQ(popup->inner_size().value(), (shell::Size{400, 600}));
  EXPECT_FALSE(popup->is_visible().value());
  EXPECT_TRUE(popup->events().empty());

  // Ready: told the list and shown, without taking the focus from the main window.
  ASSERT_TRUE(app_->fake_window("main")->focus());
  EXPECT_EQ(call("meeting-invitations", "meeting_invitation_window_ready").substr(0, 4), "ok: ");
  EXPECT_TRUE(popup->is_visible().value());
  EXPECT_FALSE(popup->is_focused().value());
  EXPECT_TRUE(app_->fake_window("main")->is_focused().value());
  ASSERT_EQ(popup->events().size(), 1u);
  invitations.add({"!r:hs", "$d", "@dan:hs", "Dan", "012", "https://m/4", 300});
  refresh_meeting_invitation_window(*app_, invitations);
  // The height stops growing at three invitations, so a fourth leaves the size alone. The page is
  // ready now, so this refresh does send an event.
  EXPECT_EQ(popup->inner_size().value(), (shell::Size{400, 600}));
  EXPECT_EQ(popup->events().size(), 2u);
}

TEST(MeetingInvitationWindow, SizeAndTopRightCorner) {
  // An invitation takes 200 of height up to three of them, so nine still give 600.
  EXPECT_EQ(invitation_window_size(1), (shell::Size{400, 200}));
  EXPECT_EQ(invitation_window_size(2), (shell::Size{400, 400}));
  EXPECT_EQ(invitation_window_size(3), (shell::Size{400, 600}));
  EXPECT_EQ(invitation_window_size(9), (shell::Size{400, 600}));
  struct Case {
    std::int32_t x, y;
    std::uint32_t width;
    double scale;
    shell::Position at;
  };
  // Size and margin are logical and are multiplied by the scale, while the monitor's values are
  // used as given. At scale 2 on a width of 3024, x is 3024 - 800 - 32 = 2192 and y is 50 + 32 =
  // 82. Margin and width are rounded before they are subtracted, so at 1.3 x is 2000 - 520 - 21 =
  // 1459. A monitor left of the first gives a negative x, here -416.
  const Case cases[] = {
      {0, 50, 3024, 2.0, {3024 - 800 - 32, 50 + 32}},
      {0, 0, 1920, 1.0, {1920 - 400 - 16, 16}},
      // A second monitor to the left of the first, with a panel on top.
      {-1280, 24, 1280, 1.0, {-1280 + 1280 - 416, 40}},
      // 16 × 1.3 = 20.8 rounds to 21, 400 × 1.3 = 520.
      {0, 0, 2000, 1.3, {2000 - 520 - 21, 21}},
      // 16 × 1.5625 = 25 exactly; 400 × 1.5625 = 625.
      {10, 10, 3000, 1.5625, {10 + 3000 - 625 - 25, 35}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invitation_window_position(c.x, c.y, c.width, c.scale), c.at) << c.scale;
  }
}

TEST(MeetingInvitationList, OneInvitationPerMeetingAndEachEventOnce) {
  MeetingInvitationState invitations;
  auto room = invitations.add({"!r:hs", "$room", "@bob:hs", "Bob", "ABCD", "https://m/ABCD", {}});
  ASSERT_TRUE(room);
  // A call for the same meeting replaces the room message...
  auto call = invitations.add({std::nullopt, "call-1", "@bob:hs", "Bob", "abcd", "https://m/ABCD", 60});
  ASSERT_TRUE(call);
  // The replaced invitation is reported as over to whoever waits on it. The codes "ABCD" and
  // "abcd" count as the same meeting.
  EXPECT_TRUE(room->borrow());
  // ...and is not displaced by one.
  EXPECT_FALSE(invitations.add({"!r:hs", "$room2", "@bob:hs", "Bob", "ABCD", "https://m/ABCD", {}}));
  // An event offered before stays refused, even once dismissed.
  EXPECT_TRUE(invitations.dismiss_event("call-1"));
  EXPECT_FALSE(invitations.add({std::nullopt, "call-1", "@bob:hs", "Bob", "ABCD", "https://m/ABCD", 60}));
  EXPECT_TRUE(invitations.snapshot().empty());
  // Clearing also forgets which events were offered, so the call refused a moment ago is accepted
  // again.
  invitations.clear();
  EXPECT_TRUE(invitations.add({std::nullopt, "call-1", "@bob:hs", "Bob", "ABCD", "https://m/ABCD", 60}));
  // The invitation was added as "ABCD", so dismissal by code ignores case too. The second attempt
  // finds nothing and says so.
  EXPECT_TRUE(invitations.dismiss_code("abcd"));
  EXPECT_FALSE(invitations.dismiss_code("abcd"));
}

TEST_F(MeetingPages, ThePickerHandsTheNormalisedSelectionToTheMeetingWindow) {
  auto& meeting = *state_->meeting;
  // The creation is begun under the operation just started and then moved to the preview. The
  // picker's commands need both a pending creation and that phase.
  ASSERT_TRUE(meeting.start_operation("op", std::nullopt));
  ASSERT_TRUE(meeting.begin("op", creation(std::string(40, 's'))));
  meeting.set_preview();
  auto first_picker = app_->fake_window("meeting-invitee-picker");
  EXPECT_EQ(call("main", "complete_meeting_invitee_selection", R"({"invitees":[]})"),
            invalid("meeting invitee selection can only be completed by its window"));
  std::string many;
  // The 51 entries name just three different users. The limit therefore counts entries as sent,
  // before duplicates are removed.
  for (int i = 0; i < 51; ++i) many += (i ? "," : "") + selection("@u" + std::to_string(i % 3) + ":hs", "U");
  struct Case {
    std::string invitees, answer;
  };
  // In the last row the second entry repeats a user and has a blank name. It is still refused, so
  // names are checked before duplicates are dropped.
  const std::vector<Case> refused = {
      {"[]", invalid("meeting invitees must contain at least one user")},
      {"[" + many + "]", invalid("meeting invitees cannot exceed 50 users")},
      {"[" + selection("bob", "Bob") + "]",
       invalid("meeting invitee user id: leading sigil is incorrect or missing")},
      {"[" + selection("@bob:hs", "Bob") + "," + selection("@bob:hs", " ") + "]",
       invalid("meeting invitee display name is invalid")},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(call("meeting-invitee-picker", "complete_meeting_invitee_selection",
                   R"({"invitees":)" + c.invitees + "}"),
              c.answer);
  }
  // Refused selections must not reach the meeting window.
  EXPECT_TRUE(meeting_scripts().empty());

  EXPECT_EQ(call("meeting-invitee-picker", "complete_meeting_invitee_selection",
                 R"({"invitees":[)" + selection("@bob:hs", "  Bob ") + "," +
                     selection("@amy:hs", "Amy") + "," + selection("@bob:hs", "Robert") + "]}"),
            "ok: null");
  // Names are trimmed and the first entry for a user wins: "  Bob " becomes "Bob", the later
  // "Robert" is dropped, and the order of choice is kept.
  const std::string chosen = "[" + selection("@bob:hs", "Bob") + "," + selection("@amy:hs", "Amy") + "]";
  ASSERT_EQ(meeting_scripts().size(), 1u);
  EXPECT_EQ(meeting_scripts()[0],
            "window.dispatchEvent(new CustomEvent('messenger-meeting-invitees-selected', { "
            "detail: " + chosen + " }));");
  // A delivered selection closes the picker that made it.
  EXPECT_FALSE(first_picker->is_alive());
  auto creation = meeting.pending_creation();
  ASSERT_TRUE(creation);
  // The pending creation keeps the user ids alone, in the order chosen.
  EXPECT_EQ(creation->invitee_user_ids, (std::vector<std::string>{"@bob:hs", "@amy:hs"}));

  // A second picker replaces the selection; without the meeting window the selection is kept,
  // the error answered and the picker stays.
  auto picker = window("meeting-invitee-picker");
  // Takes away the receiver while the creation is still pending, so storing the selection and
  // delivering it can be told apart.
  ASSERT_TRUE(app_->fake_window("tamsi-meeting")->destroy());
  EXPECT_EQ(call("meeting-invitee-picker", "complete_meeting_invitee_selection",
                 R"({"invitees":[)" + selection("@eve:hs", "Eve") + "]}"),
            other("meeting window is unavailable"));
  EXPECT_TRUE(picker->is_alive());
  // The ids are stored before the delivery is tried, which is why they survive its failure. They
  // replace the earlier two and are not added to them.
  EXPECT_EQ(meeting.pending_creation()->invitee_user_ids, std::vector<std::string>{"@eve:hs"});
  // Cancelling keeps it.
  EXPECT_EQ(call("main", "cancel_meeting_invitee_selection"),
            invalid("meeting invitee selection can only be cancelled by its window"));
  EXPECT_EQ(call("meeting-invitee-picker", "cancel_meeting_invitee_selection"), "ok: null");
  EXPECT_FALSE(picker->is_alive());
  EXPECT_EQ(meeting.pending_creation()->invitee_user_ids, std::vector<std::string>{"@eve:hs"});

  window("meeting-invitee-picker");
  // The creation is claimed by the state string it was begun with. After that the meeting is still
  // in the preview, but there is nothing left to attach a selection to.
  ASSERT_TRUE(meeting.take_pending_creation(std::string(40, 's')));
  EXPECT_EQ(call("meeting-invitee-picker", "complete_meeting_invitee_selection",
                 R"({"invitees":[)" + selection("@eve:hs", "Eve") + "]}"),
            invalid("meeting creation is no longer pending"));
  // In a session there is no pending creation either, yet the reply names the preview, so the
  // phase is checked first.
  meeting.set_session();
  EXPECT_EQ(call("meeting-invitee-picker", "complete_meeting_invitee_selection",
                 R"({"invitees":[)" + selection("@eve:hs", "Eve") + "]}"),
            invalid("meeting invitees can only be selected from the preview"));
}

TEST_F(MeetingPages, TheMemberInviteWindowCompletesOnlyThePendingOperation) {
  auto& meeting = *state_->meeting;
  const std::string invitees = "[" + selection("@bob:hs", "Bob") + "]";
  // Sends the same valid invitees each time, so the replies differ only through the operation id
  // and the state of the meeting.
  auto complete = [&](std::string_view operation) {
    return call("meeting-member-invite", "complete_active_meeting_invitee_selection",
                R"({"operationId":")" + std::string(operation) + R"(","invitees":)" + invitees + "}");
  };
  EXPECT_EQ(complete("op"), invalid("active meeting invitation requires an active meeting"));
  // A running meeting needs its code and link as well as the session phase. With both present, the
  // reply moves on from the missing meeting to the missing operation.
  ASSERT_TRUE(meeting.set_meeting_context_if_missing("123", "https://m/1"));
  meeting.set_session();
  EXPECT_EQ(complete("op"), invalid("meeting invitation operation is not pending"));
  const std::string id = "0123456789abcdef0123456789abcdef";
  // Ties the operation id to this meeting's code and link; completing it later depends on both
  // still being current.
  ASSERT_TRUE(meeting.prepare_active_invitation(id, "123", "https://m/1"));
  EXPECT_EQ(complete("   "), invalid("meeting invitation operation is required"));
  // A blank id counts as missing, but an id with a space in front is not trimmed and so fails to
  // match.
  EXPECT_EQ(complete(" " + id), invalid("meeting invitation operation does not match the active meeting"));
  EXPECT_EQ(call("main", "complete_active_meeting_invitee_selection",
                 R"({"operationId":")" + id + R"(","invitees":)" + invitees + "}"),
            invalid("active meeting invitee selection can only be completed by its window"));
  // None of the refusals above sent anything to the meeting window, the one with the right id from
  // the wrong window included.
  EXPECT_TRUE(meeting_scripts().empty());

  EXPECT_EQ(complete(id), "ok: null");
  ASSERT_EQ(meeting_scripts().size(), 1u);
  // The keys come in alphabetical order here, displayName before userId, unlike the picker's
  // script. The expected text is therefore written out and not built with the selection helper.
  EXPECT_NE(meeting_scripts()[0].find(R"({ detail: {"invitees":[{"displayName":"Bob",)"
                                      R"("userId":"@bob:hs"}],"operationId":")" +
                                      id + R"("} })"),
            std::string::npos)
      << meeting_scripts()[0];
  // The chosen people are also kept with the operation, and the window stays open, whereas the
  // picker closes once its selection is delivered.
  EXPECT_EQ((*meeting.active_invitation_context())->invitees.size(), 1u);
  EXPECT_TRUE(app_->fake_window("meeting-member-invite")->is_alive());

  // Another meeting since the operation was prepared.
  meeting.reset_navigation_state(false);
  ASSERT_TRUE(meeting.set_meeting_context_if_missing("999", "https://m/9"));
  meeting.set_session();
  // The old id is refused as a mismatch, so an invitation prepared for meeting 123 cannot be
  // completed in meeting 999.
  EXPECT_EQ(complete(id), invalid("meeting invitation operation does not match the active meeting"));
}

}  // namespace
}  // namespace app::commands
