// Reading the session service's answers: every refusal with its exact text, in the order the
// checks run, and the forms the front end receives.

#include <gtest/gtest.h>

#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace matrix_core::upstream {
namespace {

const std::string kTicket(32, 'a');

std::string reauthorize_body(std::string ticket, std::string expires, std::string url,
                             std::string origins) {
  std::string body = R"({"ticket":")" + ticket + R"(","expires_in":)" + expires +
                     R"(,"authorize_url":")" + url + R"(","extra":1)";
  if (!origins.empty()) body += R"(,"allowed_origins":)" + origins;
  return body + "}";
}

std::string error_text(const CoreError& e) {
  return std::string(CoreError::code_of(e.kind())) + " " + e.text();
}

TEST(UpstreamTickets, LengthAndAlphabetAreChecked) {
  EXPECT_TRUE(is_valid_reauthorization_ticket(std::string(32, 'a')));
  EXPECT_TRUE(is_valid_reauthorization_ticket(std::string(254, 'Z') + "-_"));
  EXPECT_FALSE(is_valid_reauthorization_ticket(std::string(31, 'a')));
  EXPECT_FALSE(is_valid_reauthorization_ticket(std::string(257, 'a')));
  EXPECT_FALSE(is_valid_reauthorization_ticket(std::string(31, 'a') + "."));
  auto status = reauthorization_status_request(std::string(31, 'a') + ".");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_EQ(status.error().text(), "invalid reauthorization ticket");
  EXPECT_FALSE(reauthorization_cancel_request("short"));
  auto ok = reauthorization_cancel_request(kTicket);
  ASSERT_TRUE(ok);
  EXPECT_EQ(custom_request_target(*ok), "/orvanet/v1/session/reauthorize/" + kTicket);
  EXPECT_EQ(ok->method(), "DELETE");
}

TEST(UpstreamRequests, PathsAndBodies) {
  EXPECT_EQ(custom_request_target(status_request()), "/orvanet/v1/session/upstream");
  EXPECT_EQ(custom_request_target(upstream_session_keepalive_request()),
            "/orvanet/v1/session/keepalive");
  EXPECT_EQ(custom_request_target(switch_organization_request("org")),
            "/orvanet/v1/organizations/switch");
  EXPECT_EQ(switch_organization_request(" org ").body(), R"({"organization_id":" org "})");
  EXPECT_EQ(switch_organization_request("org").content_type(), "application/json");
  EXPECT_EQ(status_request().body(), "");
  EXPECT_FALSE(status_request().content_type());
}

TEST(UpstreamReauthorizeResponse, RefusalsComeInOrderWithTheirTexts) {
  const std::string url = "https://up.example/upstream/tamsione/reauth?x=1";
  const std::string one = R"(["https://up.example"])";
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"not json", "Other parse upstream reauthorization: "},
      {R"({"ticket":"x"})", "Other parse upstream reauthorization: missing field `authorize_url`"},
      {reauthorize_body(kTicket, "0", url, one), "Other invalid upstream reauthorization response"},
      {reauthorize_body(kTicket, "601", url, one),
       "Other invalid upstream reauthorization response"},
      {reauthorize_body(std::string(31, 'a'), "1", url, one),
       "Other invalid upstream reauthorization response"},
      {reauthorize_body(kTicket, "1", url, one), ""},
      {reauthorize_body(kTicket, "600", url, one), ""},
      {reauthorize_body(kTicket, "60", "nourl", one), "InvalidArgument reauthorization URL: "},
      {reauthorize_body(kTicket, "60", "http://up.example/upstream/tamsione/reauth", one),
       "InvalidArgument invalid reauthorization URL"},
      {reauthorize_body(kTicket, "60", "https://u:p@up.example/", one),
       "InvalidArgument invalid reauthorization URL"},
      {reauthorize_body(kTicket, "60", url, ""), "InvalidArgument invalid reauthorization origins"},
      {reauthorize_body(kTicket, "60", url, "[]"),
       "InvalidArgument invalid reauthorization origins"},
      {reauthorize_body(
           kTicket, "60", url,
           R"(["https://a1.example","https://a2.example","https://a3.example","https://a4.example","https://a5.example","https://a6.example","https://a7.example","https://a8.example","https://a9.example"])"),
       "InvalidArgument invalid reauthorization origins"},
      {reauthorize_body(kTicket, "60", url, R"(["https://a.example/path"])"),
       "InvalidArgument invalid reauthorization origin"},
      {reauthorize_body(kTicket, "60", url, R"(["https://a.example/?q"])"),
       "InvalidArgument invalid reauthorization origin"},
      {reauthorize_body(kTicket, "60", url, R"(["https://a.example/#f"])"),
       "InvalidArgument invalid reauthorization origin"},
      {reauthorize_body(kTicket, "60", url, R"(["http://a.example"])"),
       "InvalidArgument invalid reauthorization origin"},
      {reauthorize_body(kTicket, "60", url, R"(["a.example"])"),
       "InvalidArgument invalid reauthorization origin"},
  };
  for (const Case& c : cases) {
    auto r = parse_reauthorize_response(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.body << " " << error_text(r.error());
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_TRUE(error_text(r.error()).starts_with(c.error))
          << c.body << " -> " << error_text(r.error());
    }
  }
}

TEST(UpstreamReauthorizeResponse, OriginsAreSerialisedOnceAndTheResultKeepsItsKeyOrder) {
  auto r = parse_reauthorize_response(reauthorize_body(
      kTicket, "300", "https://UP.example/upstream/tamsione/reauth",
      R"(["https://login.example","https://login.example:443/","https://other.example:8443"])"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->allowed_origins,
            (std::vector<std::string>{"https://login.example", "https://other.example:8443"}));
  EXPECT_EQ(
      reauthorization_json(*r),
      R"({"ticket":")" + kTicket +
          R"(","authorizeUrl":"https://up.example/upstream/tamsione/reauth","expiresIn":300,"allowedOrigins":["https://login.example","https://other.example:8443"]})");
}

TEST(UpstreamReauthorizationStatus, StatesAndTheErrorTextThatIsKept) {
  struct Case {
    std::string body;
    std::string result;
  };
  const Case cases[] = {
      {R"({"status":"pending"})", R"({"state":"pending"})"},
      {R"({"status":"completed","error":""})", R"({"state":"completed"})"},
      {R"({"status":"failed","error":")" + std::string(64, 'e') + R"("})",
       R"({"state":"failed","error":")" + std::string(64, 'e') + R"("})"},
      {R"({"status":"failed","error":")" + std::string(65, 'e') + R"("})", R"({"state":"failed"})"},
      {R"({"status":"expired","error":"caf\u00e9"})", R"({"state":"expired"})"},
  };
  for (const Case& c : cases) {
    auto r = parse_reauthorization_status_response(c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(reauthorization_status_json(*r), c.result);
  }
  auto unknown = parse_reauthorization_status_response(R"({"status":"cancelled"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "unknown upstream reauthorization status: cancelled");
  auto broken = parse_reauthorization_status_response("[1]");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("parse upstream reauthorization status: "));
}

TEST(UpstreamAnswers, ARepeatedKeyOfTheRecordIsRefusedAndOthersAreSkipped) {
  auto twice = parse_reauthorization_status_response(R"({"status":"pending","status":"failed"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "parse upstream reauthorization status: duplicate field `status`");
  auto session = parse_status_response(R"({"status":"ok","status":"ok"})");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().text(), "parse upstream session status: duplicate field `status`");
  auto start = parse_reauthorize_response(
      R"({"ticket":")" + kTicket + R"(","ticket":")" + kTicket +
      R"(","authorize_url":"https://idp.example/a","expires_in":60,"allowed_origins":["https://idp.example"]})");
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().text(), "parse upstream reauthorization: duplicate field `ticket`");
  EXPECT_TRUE(parse_reauthorization_status_response(R"({"status":"pending","x":1,"x":2})"));
}

TEST(UpstreamSessionStatus, OnlyTheTwoKnownStates) {
  EXPECT_EQ(parse_status_response(R"({"status":"ok"})"), "ok");
  EXPECT_EQ(parse_status_response(R"({"status":"reauth_required"})"), "reauth_required");
  auto expired = parse_status_response(R"({"status":"expired"})");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().text(), "unknown upstream session status: expired");
  auto broken = parse_status_response("{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("parse upstream session status: "));
}

TEST(Organizations, SelectionsNeedBothKeysAndContextsFillInNulls) {
  const std::string option =
      R"({"id":"o1","name":"One","status":"active","role":"admin","current":true})";
  auto selection = parse_organization_selection(R"({"current":)" + option +
                                                R"(,"organizations":[)" + option + "]}");
  ASSERT_TRUE(selection);
  EXPECT_EQ(base::json::to_json(*selection),
            R"({"current":)" + option + R"(,"organizations":[)" + option + "]}");
  auto missing = parse_organization_selection(R"({"organizations":[]})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().text().starts_with("parse organization selection: missing field `current`"))
      << missing.error().text();
  // The reader's own texts, with the position where it stopped.
  auto not_a_list =
      parse_organization_selection(R"({"current":)" + option + R"(,"organizations":{}})");
  ASSERT_FALSE(not_a_list);
  EXPECT_TRUE(not_a_list.error().text().starts_with(
      "parse organization selection: invalid type: map, expected a sequence at line 1 column "))
      << not_a_list.error().text();
  auto partial = parse_organization_selection(R"({"current":{"id":"o1"},"organizations":[]})");
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().text().starts_with("parse organization selection: "));

  auto empty = parse_organization_context("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(base::json::to_json(*empty), R"({"organization":null,"role":null})");
  auto nameless = parse_organization_context(R"({"organization":{"id":"o1"},"role":"member"})");
  ASSERT_TRUE(nameless);
  EXPECT_EQ(base::json::to_json(*nameless),
            R"({"organization":{"id":"o1","name":null},"role":"member"})");
  auto broken = parse_organization_context(R"({"organization":{"name":"x"}})");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("parse organization context: "));

  // A listed key given twice is refused; an unlisted one is ignored however often it comes.
  struct Twice {
    std::string body;
    bool selection;
    std::string text;
  };
  const Twice twice[] = {
      {R"({"current":)" + option + R"(,"current":)" + option + R"(,"organizations":[]})", true,
       "parse organization selection: duplicate field `current`"},
      {R"({"current":)" + option + R"(,"organizations":[],"organizations":[]})", true,
       "parse organization selection: duplicate field `organizations`"},
      {R"({"role":"member","role":"admin"})", false,
       "parse organization context: duplicate field `role`"},
      {R"({"organization":null,"organization":{"id":"o1"}})", false,
       "parse organization context: duplicate field `organization`"},
      // Inside an option or the organisation summary as well.
      {R"({"current":{"id":"o1","id":"o2","name":"One","status":"active","role":"admin",)"
       R"("current":true},"organizations":[]})",
       true, "parse organization selection: duplicate field `id`"},
      {R"({"organization":{"id":"o1","name":"a","name":"b"}})", false,
       "parse organization context: duplicate field `name`"},
  };
  for (const auto& t : twice) {
    std::string error;
    if (t.selection) {
      auto read = parse_organization_selection(t.body);
      if (!read) error = read.error().text();
    } else {
      auto read = parse_organization_context(t.body);
      if (!read) error = read.error().text();
    }
    EXPECT_TRUE(error.starts_with(t.text)) << t.body << ": " << error;
  }
  EXPECT_TRUE(parse_organization_context(R"({"x":1,"x":2})"));
}

}  // namespace
}  // namespace matrix_core::upstream
