// The meeting service double: the sign-on handshake gives one ticket per browser state and one
// session per ticket, the pages refuse what the service does not take, and the messenger's API
// lists a user's meetings and carries their minutes through sync and retry, one ticket per call.

#include "testkit/meeting_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>

#include "base/json/value.hpp"
#include "testkit/test_ca.hpp"

namespace testkit {
namespace {

using base::json::Value;

// Runs the meeting service double over TLS for each test and drives it from two sides: directly,
// for what a homeserver or the test would do, and over HTTPS, for what a browser or the messenger
// would do. A sign-in goes from the start page's browser state to a ticket, and from the ticket to
// a session cookie that may create meetings. An API call instead makes up its own state, gets a
// ticket for it and sends both along with the action's fields. States and tickets are used up on
// the way, so the helpers fetch new ones for each call, and tests that check reuse keep them by
// hand.
class MeetingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The authority comes first, because the service is started with it and client() reads its
    // certificate file.
    auto ca = TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
    // Just this one pair of user and password is accepted; the sign-in form is what puts it to
    // use.
    auto service = MeetingService::start(*ca_, {.check_password = [](std::string_view user, std::string_view pw) {
      return user == "@alice:localhost" && pw == "pw-a";
    }});
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    service_->set_homeserver_origin("https://hs.example");
  }

  // A client that trusts the test's authority.
  std::unique_ptr<httplib::SSLClient> client() {
    // Each call builds a new client, so no cookie carries over; a test that needs its session
    // passes the Cookie header itself.
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service_->server().port());
    c->set_ca_cert_path(ca_->ca_cert_file().c_str());
    c->enable_server_certificate_verification(true);
    return c;
  }

  // The browser state the start page hands to the messenger.
  std::string browser_state() {
    // The flow is 32 characters long, and returnTo decodes to "/".
    auto res = client()->Get("/v1/auth/messenger/start?flow=" + std::string(32, 'f') + "&returnTo=%2F");
    // A failure gives an empty state, which the callers have to notice themselves or through the
    // refused ticket.
    if (!res || res->status != 200) return {};
    std::smatch m;
    // The flow must come back as sent, a run of f, and the captured group is the state in
    // lowercase hex.
    if (!std::regex_search(res->body, m, std::regex("meeting-auth-ready\\?flow=f+&state=([0-9a-f]+)"))) return {};
    return m[1];
  }

  std::string ticket_request(const std::string& state) {
    return Value::object({{"browser_state", Value(state)}, {"meeting_origin", Value(service_->origin())}})
        .to_string();
  }

  // A messenger API call with a fresh ticket for a state of the caller's own, as `user`.
  std::pair<int, Value> call(const std::string& action, Value fields, const std::string& user = "@alice:localhost") {
    const std::string state = next_state();
    auto [status, body] = service_->issue_ticket(user, ticket_request(state));
    // A refused ticket is returned as if it were the action's own status, with null as the value.
    if (status != 200) return {status, Value(nullptr)};
    // fields is the caller's copy, so adding the state and ticket leaves a table's entry as it
    // was.
    fields.set("browserState", Value(state));
    fields.set("ticket", *base::json::parse(body)->find("ticket"));
    return post(action, fields.to_string());
  }
  std::pair<int, Value> post(const std::string& action, const std::string& body) {
    auto res = client()->Post("/v1/messenger/" + action, body, "application/json");
    // Status 0 means that no answer came at all; a body that is not JSON keeps its status and
    // gives null.
    if (!res) return {0, Value(nullptr)};
    auto value = base::json::parse(res->body);
    return {res->status, value ? *value : Value(nullptr)};
  }
  // Varies the last two of 32 hex digits. The first call ends in "00" and the second in "01"; the
  // sixteenth ends in "1f", because the counter has already moved to 16 when the upper digit is
  // taken, and the seventeenth in "10". States stay distinct for 256 calls and repeat after that.
  std::string next_state() {
    std::string hex = "0123456789abcdef0123456789abcdef";
    hex[31] = "0123456789abcdef"[states_++ % 16];
    hex[30] = "0123456789abcdef"[states_ / 16 % 16];
    return hex;
  }
  // A meeting hosted by Alice that lasted 45 minutes. Title, overview and the sync and retry flags
  // are left to the test that needs them.
  MeetingService::FinishedMeeting finished(const char* id, const char* state) {
    MeetingService::FinishedMeeting m;
    m.id = id;
    m.host_user_id = "@alice:localhost";
    m.host_display_name = "Alice";
    m.started_at = "2026-12-28T09:00:00.000Z";
    m.ended_at = "2026-12-28T09:45:00.000Z";
    m.minutes_state = state;
    return m;
  }

  // Starts at 0 in each test, as the fixture is built anew; the service is new as well, so earlier
  // states are unknown to it.
  int states_ = 0;
  std::optional<TestCa> ca_;
  // Declared after ca_ and so destroyed before it: the service goes first, then the authority it
  // was started with.
  std::unique_ptr<MeetingService> service_;
};

TEST_F(MeetingServiceTest, OneTicketPerBrowserStateAndOneSessionPerTicket) {
  std::string state = browser_state();
  ASSERT_FALSE(state.empty());
  auto [status, body] = service_->issue_ticket("@alice:localhost", ticket_request(state));
  ASSERT_EQ(status, 200) << body;
  auto answer = base::json::parse(body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->find("meeting_origin")->to_string(), Value(service_->origin()).to_string());
  EXPECT_EQ(answer->find("homeserver_origin")->to_string(), R"("https://hs.example")");
  EXPECT_EQ(answer->find("expires_in")->to_string(), "60");
  const std::string ticket = *answer->find("ticket")->as_string();
  // The state already has its ticket, so asking again is refused even though that ticket is still
  // unredeemed.
  EXPECT_EQ(service_->issue_ticket("@alice:localhost", ticket_request(state)).first, 400);
  EXPECT_EQ(service_->issue_ticket("@alice:localhost", ticket_request("0123")).first, 400);
  // Uses a new browser state, so that the foreign meeting_origin is the one thing wrong.
  EXPECT_EQ(service_->issue_ticket("@alice:localhost",
                                   Value::object({{"browser_state", Value(browser_state())},
                                                  {"meeting_origin", "https://elsewhere.example"}})
                                       .to_string())
                .first,
            400);

  auto signed_in = client()->Get("/v1/auth/messenger?ticket=" + ticket + "&returnTo=%2Fmeetings");
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->status, 302);
  EXPECT_EQ(signed_in->get_header_value("Location"), "/meetings");
  EXPECT_TRUE(signed_in->get_header_value("Set-Cookie").starts_with("meeting_session="));
  auto again = client()->Get("/v1/auth/messenger?ticket=" + ticket + "&returnTo=%2Fmeetings");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
  // Four tickets were asked for and one was issued; refused requests leave no entry.
  EXPECT_EQ(service_->ticket_users(), std::vector<std::string>{"@alice:localhost"});
  EXPECT_EQ(service_->signed_in_users(), std::vector<std::string>{"@alice:localhost"});

  // The session creates a meeting, whose status turns active once its page was opened.
  std::string cookie = signed_in->get_header_value("Set-Cookie");
  // Keeps the name=value part before the first semicolon, since a Cookie header does not carry the
  // attributes of Set-Cookie.
  cookie = cookie.substr(0, cookie.find(';'));
  auto created = client()->Post("/v1/meetings", httplib::Headers{{"Cookie", cookie}}, "", "text/plain");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200);
  ASSERT_EQ(service_->meetings().size(), 1u);
  const auto meeting = service_->meetings()[0];
  // Four groups of four characters, from digits and capitals without I, L, O and U.
  EXPECT_TRUE(std::regex_match(meeting.code, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){3}[0-9A-HJKMNP-TV-Z]{4}")));
  EXPECT_EQ(meeting.join_url, service_->origin() + "/j/" + meeting.code);
  // Reading the status does not count as opening the meeting: it is still "created" here, and the
  // GET of the /j/ page is what turns it active.
  EXPECT_EQ(client()->Get("/v1/meetings/" + meeting.code)->body, R"({"status":"created"})");
  EXPECT_EQ(client()->Get("/j/" + meeting.code)->status, 200);
  EXPECT_EQ(client()->Get("/v1/meetings/" + meeting.code)->body, R"({"status":"active"})");
}

TEST_F(MeetingServiceTest, RefusesWhatTheServiceDoesNotTake) {
  const std::string flow = std::string(32, 'f');
  struct Case {
    const char* name;
    std::string target;
    int status;
  };
  // The return paths with %2F%2F and %2F%5C decode to "//" and "/\" before the host. Both begin
  // with a slash, yet browsers take them for another host, so looking at the first character is
  // not enough to refuse them.
  const Case cases[] = {
      {"start without a return path", "/v1/auth/messenger/start?flow=" + flow, 400},
      {"start with a short flow", "/v1/auth/messenger/start?flow=abc&returnTo=%2F", 400},
      {"start returning to another host", "/v1/auth/messenger/start?flow=" + flow + "&returnTo=%2F%2Fevil.example", 400},
      {"start returning to a full URL", "/v1/auth/messenger/start?flow=" + flow + "&returnTo=https%3A%2F%2Fevil.example", 400},
      {"start with a repeated flow", "/v1/auth/messenger/start?flow=" + flow + "&flow=" + flow + "&returnTo=%2F", 400},
      {"an unknown ticket", "/v1/auth/messenger?ticket=" + std::string(64, 'a') + "&returnTo=%2F", 401},
      {"a home page parameter it does not know", "/?embedded=messenger&Theme=dark", 400},
      {"a creation callback to another scheme", "/?messengerCallback=https%3A%2F%2Fevil.example&autoStart=true", 400},
      {"an unknown meeting", "/j/AAAA-AAAA-AAAA-AAAA", 404},
      {"the status of an unknown meeting", "/v1/meetings/AAAA-AAAA-AAAA-AAAA", 404},
      {"a path it does not serve", "/v1/other", 404},
      {"a sign-in form returning elsewhere", "/v1/auth/login?returnTo=%2F%5Cevil.example", 400},
  };
  for (const auto& c : cases) {
    auto res = client()->Get(c.target);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
  }
  // No cookie is sent, so there is no session that could create a meeting.
  EXPECT_EQ(client()->Post("/v1/meetings", "", "text/plain")->status, 401);
  EXPECT_EQ(client()->Post("/v1/auth/login", "user=%40alice%3Alocalhost&password=wrong&returnTo=%2F",
                          "application/x-www-form-urlencoded")
                ->status,
            401);
  // The right password answers 303, which makes the browser follow with a GET after its POST; the
  // ticket sign-in, itself a GET, answers 302.
  auto form = client()->Post("/v1/auth/login", "user=%40alice%3Alocalhost&password=pw-a&returnTo=%2Fmeetings",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 303);
  EXPECT_EQ(form->get_header_value("Location"), "/meetings");
  // Neither the refused creation nor the sign-in by form has made a meeting.
  EXPECT_TRUE(service_->meetings().empty());
}


// Each id is named after the state its meeting starts in; kUnsynced and kFailed reach "completed"
// during the test below.
constexpr const char* kDone = "6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kUnsynced = "7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";
constexpr const char* kFailed = "8b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e";

TEST_F(MeetingServiceTest, TheMessengerApiListsMeetingsAndCarriesTheirMinutesThroughSyncAndRetry) {
  auto done = finished(kDone, "completed");
  done.minutes_title = "Launch review";
  done.minutes_overview = "Ship on Friday.";
  service_->add_finished_meeting(done);
  auto unsynced = finished(kUnsynced, "unavailable");
  // The flag is set apart from the state: "unavailable" alone does not say that the minutes may be
  // synced, just as "failed" below needs retryable.
  unsynced.sync_eligible = true;
  service_->add_finished_meeting(unsynced);
  auto failed = finished(kFailed, "failed");
  failed.retryable = true;
  service_->add_finished_meeting(failed);
  auto bobs = finished("9c4d5e6f-7a8b-4c0d-9e1f-3a4b5c6d7e8f", "completed");
  bobs.host_user_id = "@bob:localhost";
  service_->add_finished_meeting(bobs);

  auto [status, records] = call("meeting-records", Value::object({}));
  ASSERT_EQ(status, 200) << records.to_string();
  EXPECT_EQ(records.find("ongoing")->to_string(), "[]");
  EXPECT_EQ(records.find("nextHistoryCursor")->to_string(), "null");
  // Refers into records, which has to stay alive while history is read.
  const auto& history = *records.find("history")->as_array();
  ASSERT_EQ(history.size(), 3u) << "Bob's meeting is not Alice's";
  // All three meetings carry the same times, and the indexes here follow the order in which they
  // were added.
  EXPECT_EQ(history[0].find("minutesPreview")->find("title")->to_string(), R"("Launch review")");
  EXPECT_EQ(history[1].find("minutesSyncEligible")->to_string(), "true");
  EXPECT_EQ(history[2].find("minutesImportRetryable")->to_string(), "true");

  auto minutes = call("meeting-minutes", Value::object({{"meetingId", kDone}}));
  ASSERT_EQ(minutes.first, 200);
  EXPECT_EQ(minutes.second.find("minutes")->find("overview")->to_string(), R"("Ship on Friday.")");
  // The meeting is Alice's own and known, but it has no minutes before the sync, hence 404.
  EXPECT_EQ(call("meeting-minutes", Value::object({{"meetingId", kUnsynced}})).first, 404);

  // A sync is pending at the next status read and completed at the one after.
  auto synced = call("meeting-minutes-sync", Value::object({{"meetingId", kUnsynced}, {"workspaceId", "ws-1"}}));
  ASSERT_EQ(synced.first, 200) << synced.second.to_string();
  EXPECT_EQ(service_->synced_minutes(), (std::vector<std::pair<std::string, std::string>>{{kUnsynced, "ws-1"}}));
  // Calling this is itself a status read and moves a pending import on, so two equal calls give
  // different answers: "pending" first, then "completed". An extra call between the checks would
  // break them.
  auto state_of = [&](const char* id) {
    return call("meeting-minutes-status", Value::object({{"meetingId", id}})).second.find("state")->to_string();
  };
  EXPECT_EQ(state_of(kUnsynced), R"("pending")");
  EXPECT_EQ(state_of(kUnsynced), R"("completed")");
  EXPECT_EQ(call("meeting-minutes", Value::object({{"meetingId", kUnsynced}})).first, 200);
  EXPECT_EQ(call("meeting-minutes-sync", Value::object({{"meetingId", kUnsynced}, {"workspaceId", "ws-1"}})).first, 409)
      << "synced minutes are not synced again";

  // Completed minutes have nothing to retry, which is a conflict and not an unknown meeting.
  EXPECT_EQ(call("meeting-minutes-retry", Value::object({{"meetingId", kDone}})).first, 409);
  EXPECT_EQ(call("meeting-minutes-retry", Value::object({{"meetingId", kFailed}})).first, 200);
  EXPECT_EQ(state_of(kFailed), R"("pending")");
  EXPECT_EQ(state_of(kFailed), R"("completed")");

  // A meeting created by a signed-in session is listed as ongoing.
  auto web = service_->issue_ticket("@alice:localhost", ticket_request(browser_state()));
  ASSERT_EQ(web.first, 200);
  const std::string web_ticket = *base::json::parse(web.second)->find("ticket")->as_string();
  auto signed_in = client()->Get("/v1/auth/messenger?ticket=" + web_ticket + "&returnTo=%2Fmeetings");
  ASSERT_TRUE(signed_in);
  std::string cookie = signed_in->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  ASSERT_EQ(client()->Post("/v1/meetings", httplib::Headers{{"Cookie", cookie}}, "", "text/plain")->status, 200);
  auto listed = call("meeting-records", Value::object({}));
  // Stops the test unless there is exactly one entry, as the next line reads entry 0.
  ASSERT_EQ(listed.second.find("ongoing")->as_array()->size(), 1u);
  EXPECT_EQ(listed.second.find("ongoing")->as_array()->at(0).find("status")->to_string(), R"("created")");
}

TEST_F(MeetingServiceTest, TheMessengerApiTakesOnlyItsOwnTicketsOnceAndOnlyTheFieldsOfEachAction) {
  service_->add_finished_meeting(finished(kDone, "completed"));
  // A ticket of the start page's sign-in is not one of the API's, nor the API's one of the sign-in's.
  auto web = service_->issue_ticket("@alice:localhost", ticket_request(browser_state()));
  ASSERT_EQ(web.first, 200);
  const std::string web_ticket = *base::json::parse(web.second)->find("ticket")->as_string();
  // Kept in a variable, unlike in call(), so that the same state and ticket can be sent several
  // times below.
  const std::string state = next_state();
  auto api = service_->issue_ticket("@alice:localhost", ticket_request(state));
  ASSERT_EQ(api.first, 200);
  EXPECT_EQ(service_->issue_ticket("@alice:localhost", ticket_request(state)).first, 400) << "one ticket per state";
  const std::string api_ticket = *base::json::parse(api.second)->find("ticket")->as_string();
  // The refusal does not use up the ticket: the API still takes it further down.
  EXPECT_EQ(client()->Get("/v1/auth/messenger?ticket=" + api_ticket + "&returnTo=%2F")->status, 401);
  auto body = [&](const std::string& ticket, const std::string& for_state) {
    return Value::object({{"browserState", Value(for_state)}, {"ticket", Value(ticket)}}).to_string();
  };
  EXPECT_EQ(post("meeting-records", body(web_ticket, state)).first, 401);
  // A ticket is bound to the state it was issued for. This mismatch does not spend it either, so
  // the next request with the right state succeeds.
  EXPECT_EQ(post("meeting-records", body(api_ticket, next_state())).first, 401) << "another state";
  EXPECT_EQ(post("meeting-records", body(api_ticket, state)).first, 200);
  EXPECT_EQ(post("meeting-records", body(api_ticket, state)).first, 401) << "a ticket is redeemed once";

  struct Case {
    const char* name;
    const char* action;
    Value fields;
    int status;
  };
  // Each case goes through call() with a valid ticket, so a 400 or 404 is about the action and its
  // fields, not the sign-on. The history holds one meeting, which puts the cursor "9" past its
  // end.
  const Case cases[] = {
      {"an action it does not serve", "meeting-notes", Value::object({}), 404},
      {"a field the action does not take", "meeting-records", Value::object({{"meetingId", kDone}}), 400},
      {"a field that is not text", "meeting-records", Value::object({{"historyCursor", 3}}), 400},
      {"a cursor that is no page", "meeting-records", Value::object({{"historyCursor", "-1"}}), 400},
      {"a cursor past the history", "meeting-records", Value::object({{"historyCursor", "9"}}), 400},
      {"minutes without their meeting", "meeting-minutes", Value::object({}), 400},
      {"a sync without its workspace", "meeting-minutes-sync", Value::object({{"meetingId", kDone}}), 400},
      {"an unknown meeting", "meeting-minutes-status",
       Value::object({{"meetingId", "00000000-0000-4000-8000-000000000000"}}), 404},
      {"another user's meeting", "meeting-minutes", Value::object({{"meetingId", kDone}}), 404},
  };
  for (const auto& c : cases) {
    // The user is chosen by the case's name, so renaming that entry in the table alone would run
    // it as Alice, who hosts the meeting.
    const std::string user = std::string(c.name) == "another user's meeting" ? "@bob:localhost" : "@alice:localhost";
    EXPECT_EQ(call(c.action, c.fields, user).first, c.status) << c.name;
  }
  // The body is valid JSON but no object, and that is refused with 400 before a missing ticket
  // could give 401.
  EXPECT_EQ(post("meeting-records", "[]").first, 400);
}

}  // namespace
}  // namespace testkit
