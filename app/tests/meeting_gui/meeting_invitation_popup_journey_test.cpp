// The built application's invitations popup on a real display, as Alice meets it: Bob invites
// her to two meetings of the meeting service double, one after the other; the popup comes up
// and lists both; she clicks "Later" on the
// first, which leaves the second alone, then "Join meeting" on the second, which opens the
// meeting window on that meeting and closes the popup.

#include <httplib.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "meeting_fixtures.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// What the test needs to know of a meeting: the code finds its card in the popup, and the join URL
// goes into the invitation.
struct ServiceMeeting {
  std::string code;
  std::string join_url;
};

// A meeting made on the service by a signed-in user, the way its home page makes one.
std::optional<ServiceMeeting> make_meeting(testkit::MeetingService& service, const testkit::TestCa& ca) {
  httplib::SSLClient http("127.0.0.1", service.server().port());
  http.set_ca_cert_path(ca.ca_cert_file().string());
  // The form decodes to user "@alice:localhost", password "pw-a" and returnTo "/", the one pair
  // that the password check in start_meeting_services accepts.
  auto login = http.Post("/v1/auth/login", "user=%40alice%3Alocalhost&password=pw-a&returnTo=%2F",
                         "application/x-www-form-urlencoded");
  // Success is a redirect. The client does not follow it by default, so the session cookie can be
  // read from this very answer.
  if (!login || login->status != 303 || !login->has_header("Set-Cookie")) return std::nullopt;
  std::string cookie = login->get_header_value("Set-Cookie");
  // Keeps only the "name=value" part: "s=1; Path=/; Secure" becomes "s=1". Attributes do not
  // belong in a Cookie header, and a value without ";" stays whole.
  cookie = cookie.substr(0, cookie.find(';'));
  auto made = http.Post("/v1/meetings", httplib::Headers{{"Cookie", cookie}}, "", "application/json");
  if (!made || made->status != 200) return std::nullopt;
  auto body = base::json::parse(made->body);
  if (!body || !body->find("code") || !body->find("join_url")) return std::nullopt;
  return ServiceMeeting{body->find("code")->as_string()->str(), body->find("join_url")->as_string()->str()};
}

// Whether Alice's device has published the keys that an encrypted invitation needs.
bool alice_keys_published(const testkit::Homeserver& hs, const testkit::TestCa& ca, const std::string& token) {
  httplib::SSLClient http("127.0.0.1", hs.port());
  http.set_ca_cert_path(ca.ca_cert_file().string());
  // The empty device list asks for all of Alice's devices. `token` may belong to another user, and
  // the test passes Bob's.
  auto res = http.Post("/_matrix/client/v3/keys/query", httplib::Headers{{"Authorization", "Bearer " + token}},
                       R"({"device_keys":{"@alice:localhost":[]}})", "application/json");
  // A failed request counts as "not yet", so the caller's polling simply tries again.
  if (!res || res->status != 200) return false;
  auto body = base::json::parse(res->body);
  const Value* keys = body ? body->find("device_keys") : nullptr;
  const Value* alice = keys ? keys->find(kMeetingAlice) : nullptr;
  // An entry for Alice without any device does not count, as Bob would then have no device to
  // encrypt for.
  return alice && alice->as_object() && !alice->as_object()->empty();
}

// Code and join URL come from a meeting that exists on the service, because the application asks
// the service about a code before it lists the invitation.
Value invitation(const std::string& id, const ServiceMeeting& meeting) {
  return Value::object({{"version", 1},
                        {"invitation_id", Value(id)},
                        {"sender_display_name", "Bob"},
                        {"code", Value(meeting.code)},
                        {"join_url", Value(meeting.join_url)},
                        {"expires_in_seconds", 120}});
}

// The card that names `code`, as a script: `body` runs with `card` bound, or null without one.
std::string with_card(const std::string& code, const std::string& body) {
  // `body` is made of statements and needs its own return. Null means "not yet" to the steps that
  // poll, so a card still to come is waited for.
  return "(() => { const card = [...document.querySelectorAll('article')].find((a) =>"
         " a.innerText.includes(" + js_string(code) + ")); if (!card) return null; " + body + " })()";
}

// The centre of the card's enabled button with the text `label`.
std::string card_button(const std::string& code, const std::string& label) {
  // The result is a point as text: a button at 100,40 that is 80 wide and 30 high gives "140,55".
  // A disabled button or one without a size gives null, so no click goes to a place where it could
  // have no effect. The label must match in full after trimming.
  return with_card(code,
                   "const b = [...card.querySelectorAll('button')].find((x) => x.innerText.trim() === " +
                       js_string(label) +
                       "); if (!b || b.disabled) return null; const r = b.getBoundingClientRect();"
                       " if (r.width === 0 || r.height === 0) return null;"
                       " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2);");
}

TEST(MeetingInvitationPopup, AnInvitationPutOffStaysGoneAndAJoinedOneOpensItsMeeting) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto services = start_meeting_services();
  ASSERT_TRUE(services) << services.error();
  testkit::MeetingService& meetings = *(*services)->meetings;
  const testkit::TestCa& ca = (*services)->ca;
  testkit::Homeserver& hs = *(*services)->hs;
  ASSERT_TRUE(hs.register_user("alice", "pw-a", "Alice"));
  // The token from this registration serves the key query further down; Bob's client signs in by
  // password as a device of its own.
  auto bob_user = hs.register_user("bob", "pw-b", "Bob");
  ASSERT_TRUE(bob_user);
  auto first = make_meeting(meetings, ca);
  auto second = make_meeting(meetings, ca);
  ASSERT_TRUE(first && second);

  // The process id keeps test processes that run side by side apart. The folder is emptied first
  // in case an earlier process had the same id.
  auto root = std::filesystem::temp_directory_path() / ("tovra-invitation-popup-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  BobClient bob;
  ASSERT_TRUE(bob.sign_in(hs.base_url(), root / "bob")) << bob.error;
  // Alice's account is stored ahead of the run, in the data folder under the same `root` that the
  // application is started on, so the window opens already signed in.
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>(), false,
                                   ca.ca_cert_file());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string popup(commands::kMeetingInvitationsLabel);
  const std::string meeting_window(commands::kMeetingWindowLabel);
  std::string failure;
  // Stays 0 if the application's state cannot be read, and the check for 1 after the run then
  // fails.
  std::size_t pending_after_later = 0;
  int exit_code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        // The steps are kept by the application, not by this callback, since they wait on windows
        // and pages long after it has returned.
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // The id and the meeting are held by value, because the step can run when this callback's
        // locals are gone. Bob is held by reference, as he belongs to the test and outlives the
        // run.
        auto invite = [&bob, steps](std::string id, ServiceMeeting meeting) {
          // A step hands control on by calling `next`, or ends the journey through steps->fail.
          return [&bob, steps, id, meeting](std::function<void()> next) {
            if (auto failed = bob.invite(kMeetingAlice, invitation(id, meeting))) {
              return steps->fail("bob could not invite alice: " + *failed);
            }
            next();
          };
        };
        // The window is looked up afresh at each try, because it need not exist before the first
        // invitation arrives. A missing window and an unreadable visibility both count as not
        // shown.
        auto shown = [&app, steps, popup](std::function<void()> next) {
          poll_until(
              app,
              [&app, popup] {
                auto window = app.window(popup);
                return window && window->is_visible().value_or(false);
              },
              [steps, next](bool up) {
                if (!up) return steps->fail("the popup was not shown");
                next();
              },
              /*tries=*/1200);
        };
        // The code and Bob's name must stand in the same card, so another invitation's text cannot
        // satisfy the wait.
        auto listed = [&](const ServiceMeeting& meeting) {
          return w.wait_in(popup, with_card(meeting.code, "return card.innerText.includes('Bob') ? true : null;"),
                           nullptr, 1200);
        };
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr, 1200));
        // Has to come before the first invitation, which is encrypted for the devices Alice has
        // published by then.
        steps->add("alice's device publishes its keys", [&app, &hs, &ca, steps, token = bob_user->access_token](
                                                              std::function<void()> next) {
          poll_until(
              app, [&hs, &ca, token] { return alice_keys_published(hs, ca, token); },
              [steps, next](bool published) {
                if (!published) return steps->fail("no device keys");
                next();
              },
              /*tries=*/1200);
        });
        steps->add("bob invites alice to the first meeting", invite("bob-invites-alice-1", *first));
        steps->add("the popup comes up", shown);
        steps->add("it lists the first", listed(*first));
        // Sent only once the first is listed, so this also covers an invitation that arrives while
        // the popup is already up.
        steps->add("bob invites alice to the second meeting", invite("bob-invites-alice-2", *second));
        steps->add("it lists the second too", listed(*second));
        steps->add("picture", w.picture(popup, "meeting_invitation_popup.png"));
        // Asks for exactly one card that is not the first. If the click removed both cards, or the
        // wrong one, the condition would stay null and the step would not pass.
        steps->add("alice puts the first off",
                   w.click_until(popup, card_button(first->code, "Later"),
                                 "(() => { const cards = [...document.querySelectorAll('article')];"
                                 " return cards.length === 1 && !cards[0].innerText.includes(" +
                                     js_string(first->code) + ") ? true : null; })()"));
        // Reads the application's own list rather than the page, to show that the card is not
        // merely hidden. It stands between the two clicks, so the count reflects "Later" alone.
        steps->add("only the second is pending", [&app, &pending_after_later](std::function<void()> next) {
          auto state = app.state<commands::AppState>();
          if (state && state->meeting_invitations) {
            pending_after_later = state->meeting_invitations->snapshot().size();
          }
          next();
        });
        // The click is made in the popup but its effect is awaited elsewhere: the step is done
        // when the meeting window exists.
        steps->add("alice joins the second",
                   w.click_until_window(popup, card_button(second->code, "Join meeting"), meeting_window));
        steps->add("the popup closes", w.until_gone(popup));
        // The address is decoded first, since the join URL may be carried inside it as a
        // parameter, with "/j/" written as "%2Fj%2F".
        steps->add("the meeting window opens on that meeting",
                   w.wait_in(meeting_window,
                             "decodeURIComponent(location.href).includes(" + js_string("/j/" + second->code) +
                                 ") ? true : null",
                             nullptr, 1200));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150),
      [&](shell::AppConfig& config) { (*services)->trust_in(config); });
  ASSERT_EQ(exit_code, 0) << failure;
  EXPECT_EQ(pending_after_later, 1u);
  // Both were checked with the service before they were listed.
  auto queries = meetings.status_queries();
  // Looks only for the presence of each code; the service may be asked about one more than once
  // and in any order.
  EXPECT_NE(std::ranges::find(queries, first->code), queries.end());
  EXPECT_NE(std::ranges::find(queries, second->code), queries.end());
  std::error_code ec;
  // With the error code argument a failed removal does not throw, so leftover files cannot fail
  // the test.
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
