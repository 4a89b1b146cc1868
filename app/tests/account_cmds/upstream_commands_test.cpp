// The upstream session commands against the test homeserver's session service: a lapsed session
// is rejected and signalled, re-authorised with a ticket through the upstream's pages, and the
// user's organisations are listed and switched.

#include <httplib.h>

#include "../support/log_capture.hpp"
#include "account_cmds_fixture.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Adds one for each emitted event whose name matches exactly. The total runs over everything the
// app has recorded so far, so a later check in the same test includes the earlier events.
std::size_t count_events(shell::FakeApp& app, std::string_view name) {
  std::size_t n = 0;
  for (const auto& e : app.emitted()) n += e.event == name;
  return n;
}

// Builds the argument through the JSON writer, so a ticket is quoted and escaped properly: "short"
// becomes {"ticket":"short"}.
std::string ticket_arg(const std::string& ticket) {
  return Value::object({{"ticket", ticket}}).to_string();
}

class UpstreamCommandsTest : public AccountCommandsTest {
 protected:
  // The upstream's callback page, opened by the browser at the end of the re-authorisation.
  int open_callback(const std::string& query) {
    httplib::Client browser(hs_->base_url());
    auto r = browser.Get("/upstream/tamsione/callback?" + query);
    // No response at all gives 0, which is no HTTP status, so a comparison with 200 fails plainly
    // instead of reading an empty result.
    return r ? r->status : 0;
  }
};

// Walks through one session's whole course: working, lapsed, re-authorised, working again. The
// steps build on each other, so their order matters.
TEST_F(UpstreamCommandsTest, ALapsedSessionIsSignalledOnceAndRepairedWithATicket) {
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_upstream_session_status").json(), R"({"state":"ok"})");
    EXPECT_EQ(call(app, "matrix_keep_alive_upstream_session").json(), "null");
    hs_->lapse_upstream_session("alice");
    // Asking for the state does not signal; a rejected request does, once in 30 seconds.
    EXPECT_EQ(call(app, "matrix_get_upstream_session_status").json(),
              R"({"state":"reauth_required"})");
    EXPECT_EQ(count_events(app, "matrix:upstream-session-reauth-required"), 0u);
    auto rejected = failure(call(app, "matrix_keep_alive_upstream_session"));
    EXPECT_EQ(rejected.first, "Matrix");
    EXPECT_TRUE(rejected.second.starts_with("keep alive upstream session: ")) << rejected.second;
    // This is the second rejected request within the 30 seconds. It fails like the first, yet the
    // event count further down must stay at one.
    auto listed = failure(call(app, "matrix_list_organizations"));
    EXPECT_TRUE(listed.second.starts_with("list organizations: ")) << listed.second;
    // The event may arrive after the failed commands have answered, so the app is pumped until it
    // shows up. The exact count is checked only afterwards, since the wait itself would also
    // accept two.
    EXPECT_TRUE(pump_until(
        app, [&] { return count_events(app, "matrix:upstream-session-reauth-required") > 0; }));
    EXPECT_EQ(count_events(app, "matrix:upstream-session-reauth-required"), 1u);

    auto started = call(app, "matrix_start_upstream_reauthorization");
    // A failed ASSERT returns from this lambda, which keeps the ticket lookup below from running
    // on an error answer.
    ASSERT_TRUE(started.ok()) << started.json();
    Value r = answer_value(started);
    // The ticket can't be known in advance, so it is taken from the answer and put into the
    // expected text. The comparison then covers the whole answer, including the order of its keys
    // and the ticket repeated in the address.
    std::string ticket = *r.find("ticket")->as_string();
    EXPECT_EQ(
        started.json(),
        R"({"ticket":")" + ticket +
            R"(","authorizeUrl":"https://upstream.localhost/upstream/tamsione/reauth?ticket=)" +
            ticket + R"(","expiresIn":300,"allowedOrigins":["https://upstream.localhost"]})");
    // The ticket stays pending until the browser has opened the callback page; the same question
    // after that gives "completed".
    EXPECT_EQ(call(app, "matrix_get_upstream_reauthorization_status", ticket_arg(ticket)).json(),
              R"({"state":"pending"})");
    EXPECT_EQ(open_callback("ticket=" + ticket), 200);
    EXPECT_EQ(call(app, "matrix_get_upstream_reauthorization_status", ticket_arg(ticket)).json(),
              R"({"state":"completed"})");
    // The request that was rejected above succeeds again, so the ticket has repaired the session
    // without a new sign-in.
    EXPECT_EQ(call(app, "matrix_keep_alive_upstream_session").json(), "null");
  });
}

// Takes tickets through local refusal, refusal by the homeserver, cancelling, and an error
// reported by the callback.
TEST_F(UpstreamCommandsTest, TicketsAreCheckedBeforeSendingAndCanBeGivenUpOrFail) {
  with_app([&](shell::FakeApp& app) {
    // Drops the requests made so far, so that the checks for empty lists below see only what this
    // test causes.
    hs_->clear_requests();
    // One character too short, one too long, and one of a permitted length, 32, that contains a
    // character which is not allowed.
    for (const std::string& bad :
         {std::string(31, 'a'), std::string(257, 'a'), std::string(31, 'a') + "."}) {
      EXPECT_EQ(failure(call(app, "matrix_get_upstream_reauthorization_status", ticket_arg(bad))),
                std::make_pair(std::string("InvalidArgument"),
                               std::string("invalid reauthorization ticket")));
      EXPECT_EQ(
          failure(call(app, "matrix_cancel_upstream_reauthorization", ticket_arg(bad))).second,
          "invalid reauthorization ticket");
    }
    // The status command would send a GET and the cancel command a DELETE; neither may appear, as
    // the bad tickets are refused before anything is sent.
    EXPECT_TRUE(hs_->requests_to("GET", "/orvanet/v1/session/.*").empty());
    EXPECT_TRUE(hs_->requests_to("DELETE", "/orvanet/v1/session/.*").empty());
    // Without the argument the command fails as well, and its error has to name the missing field.
    auto missing = call(app, "matrix_cancel_upstream_reauthorization", "{}");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.json().find("ticket"), std::string::npos) << missing.json();

    // Well-formed tickets of both lengths are sent; the homeserver knows neither.
    for (const std::string& unknown : {std::string(32, 'a'), std::string(255, 'b') + "_"}) {
      auto refused =
          failure(call(app, "matrix_get_upstream_reauthorization_status", ticket_arg(unknown)));
      EXPECT_EQ(refused.first, "Matrix");
      EXPECT_TRUE(refused.second.starts_with("get upstream reauthorization status: "))
          << refused.second;
    }
    // One request for each of the two tickets: the refused ones are not sent a second time.
    EXPECT_EQ(hs_->requests_to("GET", "/orvanet/v1/session/reauthorize/.*").size(), 2u);

    auto first = answer_value(call(app, "matrix_start_upstream_reauthorization"));
    std::string given_up = *first.find("ticket")->as_string();
    EXPECT_EQ(call(app, "matrix_cancel_upstream_reauthorization", ticket_arg(given_up)).json(),
              "null");
    // A cancelled ticket can't be cancelled twice. The prefix in the text shows that the request
    // itself failed, not the check of the ticket's form.
    auto gone = failure(call(app, "matrix_cancel_upstream_reauthorization", ticket_arg(given_up)));
    EXPECT_TRUE(gone.second.starts_with("cancel upstream reauthorization: ")) << gone.second;

    // The first ticket is used up, so the failing case needs a fresh one.
    auto second = answer_value(call(app, "matrix_start_upstream_reauthorization"));
    std::string refused = *second.find("ticket")->as_string();
    // The page still answers 200 when the user was denied; the failure shows only in the ticket's
    // status, which carries the error from the query.
    EXPECT_EQ(open_callback("ticket=" + refused + "&error=access_denied"), 200);
    EXPECT_EQ(call(app, "matrix_get_upstream_reauthorization_status", ticket_arg(refused)).json(),
              R"({"state":"failed","error":"access_denied"})");
  });
}

TEST_F(UpstreamCommandsTest, OrganisationsAreListedAndASwitchIsAnnouncedOnce) {
  with_app([&](shell::FakeApp& app) {
    // The current organisation appears twice in the answer, on its own and within the list, so its
    // text is kept once and used in both places.
    const std::string main_current =
        R"({"id":"org-main","name":"Main Organisation","status":"active","role":"member","current":true})";
    const std::string lab =
        R"({"id":"org-lab","name":"Research Lab","status":"active","role":"admin","current":false})";
    EXPECT_EQ(call(app, "matrix_list_organizations").json(), R"({"current":)" + main_current +
                                                                 R"(,"organizations":[)" +
                                                                 main_current + "," + lab + "]}");
    EXPECT_EQ(call(app, "matrix_get_organization_context").json(),
              R"({"organization":{"id":"org-main","name":"Main Organisation"},"role":"member"})");

    auto unknown = failure(call(app, "matrix_switch_organization", R"({"organizationId":"nope"})"));
    EXPECT_EQ(unknown.first, "Matrix");
    EXPECT_TRUE(unknown.second.starts_with("switch organization: ")) << unknown.second;
    // A switch to an unknown organisation must fail without an event.
    EXPECT_EQ(count_events(app, "matrix:organization-changed"), 0u);

    auto switched = call(app, "matrix_switch_organization", R"({"organizationId":"org-lab"})");
    ASSERT_TRUE(switched.ok()) << switched.json();
    EXPECT_NE(switched.json().find(R"("current":{"id":"org-lab")"), std::string::npos)
        << switched.json();
    // Nothing is pumped here, so the event has to be out by the time the command answers. Its
    // payload is the same text as the command's answer.
    EXPECT_EQ(count_events(app, "matrix:organization-changed"), 1u);
    EXPECT_EQ(last_event(app, "matrix:organization-changed"), switched.json());
    // The context follows the switch, and the role with it: alice is a member of the first
    // organisation but an admin of the second.
    EXPECT_EQ(call(app, "matrix_get_organization_context").json(),
              R"({"organization":{"id":"org-lab","name":"Research Lab"},"role":"admin"})");

    // A rejected switch changes nothing and announces nothing.
    hs_->lapse_upstream_session("alice");
    // The lab is selected at this point, so going back to the main organisation would be a real
    // change. The count staying at one therefore comes from the rejection.
    auto lapsed =
        failure(call(app, "matrix_switch_organization", R"({"organizationId":"org-main"})"));
    EXPECT_TRUE(lapsed.second.starts_with("switch organization: ")) << lapsed.second;
    EXPECT_EQ(count_events(app, "matrix:organization-changed"), 1u);
  });
}

// The switch itself, not only its command, announces the new selection to every window.
TEST_F(UpstreamCommandsTest, TheCoresSwitchIsAnnouncedThroughTheEventSink) {
  with_app([&](shell::FakeApp& app) {
    auto core = app.state<matrix_core::MatrixCore>();
    auto runtime = app.state<base::Runtime>();
    ASSERT_TRUE(core && runtime);
    // Calls the core directly, with no command in between, so the single event counted below can
    // only come from the switch itself.
    auto switched = base::testing::block_on(
        *runtime, matrix_core::upstream::switch_organization(*core, "org-lab"));
    ASSERT_TRUE(switched) << switched.error().display();
    EXPECT_EQ(count_events(app, "matrix:organization-changed"), 1u);
    // The event carries the JSON form of the very value that the switch returned.
    EXPECT_EQ(last_event(app, "matrix:organization-changed"),
              base::json::to_json(*switched));
  });
}

// A window that can't be told must not undo or fail the switch: the command still succeeds, and no
// log line mentions the failed announcement.
TEST_F(UpstreamCommandsTest, AFailedSwitchAnnouncementIsDroppedQuietly) {
  // The capture is set up before the app starts, so that it covers the app's whole run.
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  with_app([&](shell::FakeApp& app) {
    app.set_fail_emit("matrix:organization-changed");
    auto switched = call(app, "matrix_switch_organization", R"({"organizationId":"org-lab"})");
    ASSERT_TRUE(switched.ok()) << switched.json();
    EXPECT_NE(switched.json().find(R"("current":{"id":"org-lab")"), std::string::npos);
    // An emission that fails is not recorded as emitted, so the count stays at zero although the
    // switch took place.
    EXPECT_EQ(count_events(app, "matrix:organization-changed"), 0u);
    EXPECT_TRUE(logs.lines_with("organization change").empty());
  });
}

// The false at the end runs the app with nobody signed in.
TEST_F(UpstreamCommandsTest, WithoutAnAccountNothingIsAsked) {
  with_app(
      [&](shell::FakeApp& app) {
        for (const char* command :
             {"matrix_start_upstream_reauthorization", "matrix_get_upstream_session_status",
              "matrix_keep_alive_upstream_session", "matrix_list_organizations",
              "matrix_get_organization_context"}) {
          EXPECT_EQ(failure(call(app, command)).first, "NotLoggedIn") << command;
        }
        // This ticket is far below the 32 characters needed and would otherwise be an invalid
        // argument. Getting NotLoggedIn instead shows that the account is checked before the
        // ticket.
        EXPECT_EQ(
            failure(call(app, "matrix_get_upstream_reauthorization_status", ticket_arg("short")))
                .first,
            "NotLoggedIn");
      },
      false);
}

}  // namespace
}  // namespace app::testing
