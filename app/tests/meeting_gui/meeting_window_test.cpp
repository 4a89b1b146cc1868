// The built application's meeting window on the meeting service double over HTTPS, as Alice
// would use it: she starts a meeting from her room with Bob, the window goes through the
// sign-on handshake (the page's sign-on ready callback, a ticket asked of the homeserver, which
// signs her in at the service without its own sign-in form), the page reports the new meeting through the meeting-created
// callback and enters it; she invites Bob from the meeting (the invite window closes once the
// meeting has added him), and Bob's own client, signed in over
// the client-server API with Olm keys, decrypts the invitation. Hostile callbacks sent by the
// page (and by a page of another origin) before the invitation change nothing. Bob then invites
// Alice, and her invitations window lists it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "base/json/value.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/percent_encoding.hpp"
#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "meeting_fixtures.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/meeting_service.hpp"
#include "testkit/test_ca.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using shell::testing::poll_global;

constexpr const char* kAlice = kMeetingAlice;
constexpr const char* kBob = kMeetingBob;

std::string text_of(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_string() ? m->as_string()->str() : std::string();
}

TEST(MeetingWindow, AMeetingStartedFromARoomReachesTheInvitedMemberAndHostileCallbacksChangeNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto services = start_meeting_services();
  ASSERT_TRUE(services) << services.error();
  testkit::MeetingService& meetings = *(*services)->meetings;
  const testkit::TestCa* ca = &(*services)->ca;
  std::unique_ptr<testkit::Homeserver>* hs = &(*services)->hs;
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto bob_user = (*hs)->register_user("bob", "pw-b", "Bob");
  ASSERT_TRUE(bob_user);
  auto room = (*hs)->create_room(kAlice, Value::object({{"name", "Planning"}, {"preset", "private_chat"}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE((*hs)->invite(kAlice, *room, kBob));
  ASSERT_TRUE((*hs)->join_room(kBob, *room));

  auto root = std::filesystem::temp_directory_path() / ("tovra-meeting-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  BobClient bob;
  ASSERT_TRUE(bob.sign_in((*hs)->base_url(), root / "bob")) << bob.error;
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>(), false,
                                   ca->ca_cert_file());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string create_request =
      Value::object({{"mode", "create"},
                     {"source", "room"},
                     {"roomId", Value(*room)},
                     {"inviteeUserIds", Value::array({Value(kBob)})},
                     {"invitees", Value::array({Value::object({{"userId", kBob}, {"displayName", "Bob"}})})}})
          .to_string();
  std::string step = "start", code, join_url, page_seen, invitations_page, committed_calls;
  // The member invite operation and the result its page was given.
  std::string invite_operation, invite_result;
  std::vector<std::string> after_hostile;
  std::vector<std::uint8_t> meeting_png, invitations_png;
  bool window_closed_at_end = false, password_form_shown = false;
  // The application's meeting window state, read by the steps below.
  std::shared_ptr<commands::MeetingState> meeting;

  int exit_code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto main = app.window("main");
        if (!main) return shell::fail("no main window");
        auto state = app.state<commands::AppState>();
        if (!state || !state->meeting) return shell::fail("no meeting state");
        meeting = state->meeting;
        auto fail = [&app, &step](std::string why) {
          step = std::move(why);
          app.exit(1);
        };
        auto meeting_page = [&app](const std::string& script) {
          if (auto w = app.window(commands::kMeetingWindowLabel)) (void)w->evaluate_script(script);
        };

        // Last: Alice leaves the meeting from its page, which closes the window.
        auto leave = [&, meeting_page] {
          step = "leaving the meeting";
          meeting_page("window.tovraMeeting.leave()");
          poll_until(app, [&app] { return !app.window(commands::kMeetingWindowLabel); },
                     [&](bool closed) {
                       window_closed_at_end = closed;
                       step = "done";
                       app.exit(0);
                     });
        };

        // Bob invites Alice to the meeting; her invitations window lists it.
        auto bob_invites_alice = [&, leave, fail] {
          step = "waiting for the invitations window";
          Value content = Value::object({{"version", 1},
                                         {"invitation_id", "bob-invites-alice-1"},
                                         {"sender_display_name", "Bob"},
                                         {"code", Value(code)},
                                         {"join_url", Value(join_url)},
                                         {"expires_in_seconds", 60}});
          if (auto failed = bob.invite(kAlice, content)) return fail("bob could not invite alice: " + *failed);
          poll_until(
              app,
              [&app] {
                auto w = app.window(commands::kMeetingInvitationsLabel);
                return w && w->is_visible().value_or(false);
              },
              [&, leave, fail](bool shown) {
                if (!shown) return fail("the invitations window was not shown");
                auto window = app.window(commands::kMeetingInvitationsLabel);
                poll_global(
                    app, window,
                    "document.body && document.body.innerText.includes(" + js_string(code) +
                        ") ? document.body.innerText : null",
                    [&, window, leave, fail](std::string r) {
                      if (r == "timeout") return fail("the invitation is not listed");
                      invitations_page = r;
                      window->snapshot_png([&, leave](shell::Result<shell::Bytes> png) {
                        if (png) invitations_png = *png;
                        leave();
                      });
                    },
                    /*tries=*/200);
              },
              /*tries=*/200);
        };

        // Bob's client syncs until the invitation is there. The ring goes out once the chat
        // message reached Bob's direct chat, which waits for him to join it: he accepts the
        // direct chat as it comes.
        auto wait_for_bob = [&, bob_invites_alice, fail] {
          step = "waiting for bob's invitation";
          poll_until(
              app, [&] { return bob.sync() && bob.accept_invitations() && !bob.invitations.empty(); },
              [&, bob_invites_alice, fail](bool got) {
                if (!got) return fail("bob received no invitation: " + bob.error);
                auto window = app.window(commands::kMeetingWindowLabel);
                if (!window) return fail("the meeting window closed");
                poll_global(app, window, "window.tovraMeeting.committedCalls || null",
                            [&, bob_invites_alice](std::string calls) {
                              committed_calls = calls;
                              bob_invites_alice();
                            });
              },
              /*tries=*/200);
        };

        // The member invite window opened by the page's invite request: Alice picks Bob once its
        // page is up. The page closes itself when the meeting reports the invitation committed,
        // which comes right behind the command's answer; so the report is held in the page until
        // the answer has been read, then handed to the page, which must close its window.
        auto pick_bob = [&, wait_for_bob, fail] {
          step = "waiting for the member invite window";
          poll_until(
              app, [&app] { return app.window("meeting-member-invite") != nullptr; },
              [&, wait_for_bob, fail](bool opened) {
                if (!opened) return fail("no member invite window");
                auto active = meeting->active_invitation_context();
                if (!active || !*active) return fail("no active invitation");
                invite_operation = (*active)->operation_id;
                // Everything the hostile callbacks could have changed, read after the invite
                // request that the page sent after them.
                after_hostile = {meeting->current_meeting_code().value_or("-"),
                                 meeting->current_meeting_join_url().value_or("-"),
                                 meeting->is_in_room() ? "in room" : "not in room",
                                 app.window(commands::kMeetingWindowLabel) ? "open" : "closed"};
                auto picker = app.window("meeting-member-invite");
                const std::string invoke =
                    "(() => { const show = window.__MessengerMeetingMemberInvite_result__;"
                    " if (!window.__TOVRA__ || typeof show !== 'function') return null;"
                    " window.__MessengerMeetingMemberInvite_result__ = (r) => {"
                    " window.__result = r; window.__showResult = () => show(r); };"
                    " window.__TOVRA__.invoke('complete_active_meeting_invitee_selection', "
                    "{ operationId: " +
                    js_string(invite_operation) + ", invitees: [{ userId: " + js_string(kBob) +
                    ", displayName: 'Bob' }] }).then(() => { window.__picked = 'ok'; },"
                    " (e) => { window.__picked = JSON.stringify(e); }); return 'sent'; })()";
                step = "waiting for the member invite page";
                poll_global(
                    app, picker, invoke,
                    [&, picker, wait_for_bob, fail](std::string r) {
                      if (r == "timeout") return fail("the member invite page never loaded");
                      step = "waiting for the answer to the selection";
                      poll_global(
                          app, picker, "window.__picked === undefined ? null : window.__picked",
                          [&, picker, wait_for_bob, fail](std::string picked) {
                            if (picked != "\"ok\"") return fail("selection refused: " + picked);
                            step = "waiting for the invitation result";
                            poll_global(
                                app, picker, "window.__result === undefined ? null : window.__result",
                                [&, picker, wait_for_bob, fail](std::string result) {
                                  if (result == "timeout") return fail("the member invite page got no result");
                                  invite_result = result;
                                  step = "waiting for the member invite window to close";
                                  (void)picker->evaluate_script("window.__showResult()");
                                  poll_until(
                                      app, [&app] { return !app.window("meeting-member-invite"); },
                                      [wait_for_bob, fail](bool closed) {
                                        if (!closed) return fail("the member invite window stayed open");
                                        wait_for_bob();
                                      },
                                      /*tries=*/200);
                                });
                          });
                    },
                    /*tries=*/200);
              },
              /*tries=*/200);
        };

        // In the meeting: the window for the documentation, the hostile batch, then the invite
        // request as the last of the page's callbacks.
        auto in_meeting = [&, pick_bob, meeting_page] {
          step = "sending hostile callbacks";
          auto window = app.window(commands::kMeetingWindowLabel);
          window->snapshot_png([&, pick_bob, meeting_page](shell::Result<shell::Bytes> png) {
            if (png) meeting_png = *png;
            for (const auto& [name, url] : hostile_callbacks(code, join_url, meetings.other_origin())) {
              meeting_page("window.tovraMeeting.send(" + js_string(url) + ")");
            }
            meeting_page("window.tovraMeeting.invite()");
            pick_bob();
          });
        };

        // The page through sign-on, sign-in and creation, acting like Alice where it asks her.
        auto drive = std::make_shared<std::function<void(int)>>();
        *drive = [&, drive, in_meeting, fail](int tries) {
          auto window = app.window(commands::kMeetingWindowLabel);
          auto again = [&app, drive, tries] {
            app.scheduler().schedule(std::chrono::milliseconds(100), [drive, tries] { (*drive)(tries - 1); });
          };
          if (tries <= 0) return fail("the meeting page got stuck at " + page_seen);
          if (!window) return again();
          if (!meetings.meetings().empty() && meeting->is_in_room() &&
              meeting->current_meeting_code() == meetings.meetings().front().code) {
            code = meetings.meetings().front().code;
            join_url = meetings.meetings().front().join_url;
            return in_meeting();
          }
          window->evaluate_script_with_result(
              "(() => { const s = document.getElementById('status');"
              " return s && window.tovraMeeting ? location.pathname + '|' + s.textContent : null; })()",
              [&, window, again](auto r) {
                std::string seen = r ? *r : "";
                if (seen != page_seen) {
                  page_seen = seen;
                  if (seen.find("Sign in to create a meeting") != std::string::npos) {
                    (void)window->evaluate_script("window.tovraMeeting.signIn()");
                  } else if (seen.find("/v1/auth/login|") != std::string::npos) {
                    password_form_shown = true;
                    (void)window->evaluate_script(
                        "document.querySelector('[name=user]').value = '@alice:localhost';"
                        "document.querySelector('[name=password]').value = 'pw-a';"
                        "document.getElementById('login').submit();");
                  } else if (seen.find("Ready to start a meeting") != std::string::npos) {
                    (void)window->evaluate_script("window.tovraMeeting.create()");
                  }
                }
                again();
              });
        };

        step = "opening the meeting window";
        poll_global(
            app, main,
            "(() => { const root = document.getElementById('root');"
            " if (!root || root.childElementCount === 0 || !window.__TOVRA__) return null;"
            " window.__TOVRA__.invoke('open_meeting_window', { request: " +
                create_request +
                " }).then((r) => { window.__opened = JSON.stringify(r); },"
                " (e) => { window.__opened = 'error: ' + JSON.stringify(e); }); return 'sent'; })()",
            [&, drive, fail](std::string r) {
              if (r == "timeout") return fail("the main page never loaded");
              step = "in the meeting page";
              (*drive)(600);
            },
            /*tries=*/300);
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150),
      [&](shell::AppConfig& config) { (*services)->trust_in(config); });

  write_screenshot("meeting_window.png", meeting_png);
  write_screenshot("meeting_invitations_window.png", invitations_png);
  ASSERT_EQ(exit_code, 0) << "stopped while " << step << "; the page showed " << page_seen;
  EXPECT_EQ(step, "done");

  // The sign-on handshake ran: the page's browser state reached the homeserver for a ticket,
  // and the ticket signed Alice in without the service's own sign-in form.
  EXPECT_EQ(meetings.ticket_users(), std::vector<std::string>{kAlice});
  EXPECT_EQ(meetings.signed_in_users(), std::vector<std::string>{kAlice});
  EXPECT_FALSE(password_form_shown);
  ASSERT_EQ(meetings.meetings().size(), 1u);
  EXPECT_EQ(meetings.meetings()[0].host_user_id, kAlice);

  // Nothing of the hostile batch took effect.
  EXPECT_EQ(after_hostile, (std::vector<std::string>{code, join_url, "in room", "open"}));

  // The room got the meeting message once (not again for the forged creation), naming Bob, who
  // is in the room and so gets no personal invitation for the creation.
  auto messages = meeting_messages(**hs, *ca, bob_user->access_token, *room);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(text_of(*messages[0].find("tamsi.meeting"), "code"), code);
  EXPECT_EQ(text_of(*messages[0].find("tamsi.meeting"), "join_url"), join_url);
  const Value* mentions = messages[0].find("m.mentions");
  ASSERT_TRUE(mentions && mentions->find("user_ids")) << messages[0].to_string();
  EXPECT_EQ(mentions->find("user_ids")->to_string(), Value::array({Value(kBob)}).to_string());

  // The page was told that the meeting added Bob, and then closed its window.
  auto result = base::json::parse(invite_result);
  ASSERT_TRUE(result) << invite_result;
  EXPECT_EQ(result->to_string(), Value::object({{"operationId", Value(invite_operation)},
                                                {"status", "committed"},
                                                {"added", Value::array({Value(kBob)})},
                                                {"existing", Value::array({})},
                                                {"rejected", Value::array({})}})
                                     .to_string());

  // Bob's device decrypted exactly one invitation: the one Alice committed from the meeting,
  // with the call id the page gave him.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(bob.sync()) << bob.error;
  ASSERT_EQ(bob.invitations.size(), 1u);
  EXPECT_EQ(committed_calls, Value::array({Value(text_of(bob.invitations[0], "invitation_id") + "|" + kBob)})
                                 .to_string());
  EXPECT_EQ(text_of(bob.invitations[0], "code"), code);
  EXPECT_EQ(text_of(bob.invitations[0], "join_url"), join_url);
  EXPECT_EQ(text_of(bob.invitations[0], "sender_display_name"), "Alice");
  EXPECT_EQ(bob.invitations[0].find("expires_in_seconds")->to_string(), "60");

  EXPECT_NE(invitations_page.find("Bob"), std::string::npos) << invitations_page;
  // Before listing Bob's invitation the messenger asked the service whether its meeting is
  // still on.
  auto queries = meetings.status_queries();
  EXPECT_NE(std::ranges::find(queries, code), queries.end());
  EXPECT_TRUE(window_closed_at_end);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
