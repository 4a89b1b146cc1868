// The meeting service double: the sign-on handshake gives one ticket per browser state and one
// session per ticket, and the pages refuse what the service does not take.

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

class MeetingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
    auto service = MeetingService::start(*ca_, {.check_password = [](std::string_view user, std::string_view pw) {
      return user == "@alice:localhost" && pw == "pw-a";
    }});
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    service_->set_homeserver_origin("https://hs.example");
  }

  // A client that trusts the test's authority.
  std::unique_ptr<httplib::SSLClient> client() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service_->server().port());
    c->set_ca_cert_path(ca_->ca_cert_file().c_str());
    c->enable_server_certificate_verification(true);
    return c;
  }

  // The browser state the start page hands to the messenger.
  std::string browser_state() {
    auto res = client()->Get("/v1/auth/messenger/start?flow=" + std::string(32, 'f') + "&returnTo=%2F");
    if (!res || res->status != 200) return {};
    std::smatch m;
    if (!std::regex_search(res->body, m, std::regex("meeting-auth-ready\\?flow=f+&state=([0-9a-f]+)"))) return {};
    return m[1];
  }

  std::string ticket_request(const std::string& state) {
    return Value::object({{"browser_state", Value(state)}, {"meeting_origin", Value(service_->origin())}})
        .to_string();
  }

  std::optional<TestCa> ca_;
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
  EXPECT_EQ(service_->issue_ticket("@alice:localhost", ticket_request(state)).first, 400);
  EXPECT_EQ(service_->issue_ticket("@alice:localhost", ticket_request("0123")).first, 400);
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
  EXPECT_EQ(service_->ticket_users(), std::vector<std::string>{"@alice:localhost"});
  EXPECT_EQ(service_->signed_in_users(), std::vector<std::string>{"@alice:localhost"});

  // The session creates a meeting, whose status turns active once its page was opened.
  std::string cookie = signed_in->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  auto created = client()->Post("/v1/meetings", httplib::Headers{{"Cookie", cookie}}, "", "text/plain");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200);
  ASSERT_EQ(service_->meetings().size(), 1u);
  const auto meeting = service_->meetings()[0];
  EXPECT_TRUE(std::regex_match(meeting.code, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){3}[0-9A-HJKMNP-TV-Z]{4}")));
  EXPECT_EQ(meeting.join_url, service_->origin() + "/j/" + meeting.code);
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
  EXPECT_EQ(client()->Post("/v1/meetings", "", "text/plain")->status, 401);
  EXPECT_EQ(client()->Post("/v1/auth/login", "user=%40alice%3Alocalhost&password=wrong&returnTo=%2F",
                          "application/x-www-form-urlencoded")
                ->status,
            401);
  auto form = client()->Post("/v1/auth/login", "user=%40alice%3Alocalhost&password=pw-a&returnTo=%2Fmeetings",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 303);
  EXPECT_EQ(form->get_header_value("Location"), "/meetings");
  EXPECT_TRUE(service_->meetings().empty());
}

}  // namespace
}  // namespace testkit
