// Meeting origins, the ticket requests and the checks of the homeserver's ticket answers.

#include "matrix_core/meeting_service/meeting_sso.hpp"

#include <gtest/gtest.h>

#include "matrix_core/meeting_service/meeting_service.hpp"

namespace matrix_core {
namespace {

using base::url::Url;

// Forty characters are an accepted ticket length, while "short" is refused below.
const std::string kTicket(40, 't');

// Builds a ticket answer that is valid by default, so each case bends just the part it tests. The
// extra field shows that unknown fields are tolerated. Arguments go in unescaped and must not
// contain quotes.
std::string answer(std::string_view homeserver, std::string_view meeting, int expires = 30,
                   std::string_view ticket = kTicket) {
  return R"({"ticket":")" + std::string(ticket) + R"(","expires_in":)" + std::to_string(expires) +
         R"(,"meeting_origin":")" + std::string(meeting) + R"(","homeserver_origin":")" + std::string(homeserver) +
         R"(","extra":1})";
}

TEST(MeetingOrigin, OnlyAPlainHttpsOrigin) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: accepted
  };
  // A port and a single trailing slash are allowed. A path, credentials, plain http and even an
  // empty query or fragment ("/?", "/#") are refused.
  const Case cases[] = {
      {"https://meet.example.org", ""},
      {"https://meet.example.org/", ""},
      {"https://meet.example.org:8443", ""},
      {"https://meet.example.org/meeting", "invalid Meeting origin"},
      {"https://meet.example.org/?", "invalid Meeting origin"},
      {"https://meet.example.org/#", "invalid Meeting origin"},
      {"http://meet.example.org", "invalid Meeting origin"},
      {"https://u:p@meet.example.org", "invalid Meeting origin"},
  };
  for (const auto& c : cases) {
    auto parsed = meeting_sso::parse_origin(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().text(), c.error) << c.text;
    }
  }
  // Text that is no URL at all gets another message: a prefix followed by the URL parser's own
  // reason.
  EXPECT_TRUE(meeting_sso::parse_origin("not a url").error().text().starts_with("Meeting origin: "));
  EXPECT_EQ(meeting_sso::parse_origin("https://meet.example.org/")->pathname(), "/");
}

TEST(MeetingSsoTicket, RequestNamesTheOriginAlone) {
  // 443 is the default port of https, so the parsed origin drops it and the body below names the
  // host alone, without port or slash.
  auto origin = *Url::parse("https://meet.example.org:443/");
  auto request = meeting_sso::ticket_request(std::string(32, 'a'), origin);
  ASSERT_TRUE(request) << request.error().display();
  EXPECT_EQ(request->method(), "POST");
  EXPECT_EQ(request->segments(), (std::vector<std::string>{"orvanet", "v1", "meeting", "sso-ticket"}));
  EXPECT_EQ(request->body(), R"({"browser_state":")" + std::string(32, 'a') +
                                 R"(","meeting_origin":"https://meet.example.org"})");
  // 31 and 257 characters lie outside the allowed length, and the middle value adds a "+" to 32
  // characters that were accepted above.
  for (std::string bad : {std::string(31, 'a'), std::string(32, 'a') + "+", std::string(257, 'a')}) {
    EXPECT_EQ(meeting_sso::ticket_request(bad, origin).error().text(), "invalid Meeting SSO browser state");
  }
}

TEST(MeetingSsoTicket, AnswersMustBeIssuedForThisHomeserverAndMeeting) {
  auto origin = *Url::parse("https://meet.example.org");
  const std::string hs = "https://hs.example.org/";
  // A trailing slash makes no difference: origins are compared, and the answers without it are
  // accepted further down.
  EXPECT_EQ(meeting_sso::parse_ticket_response(answer("https://hs.example.org/", "https://meet.example.org"), hs, origin),
            kTicket);
  struct Case {
    std::string body;
    std::string_view error;
  };
  // The homeserver is compared first: with both origins wrong, as in the third case, its mismatch
  // is the one reported. A plain http homeserver is refused as an invalid origin before any
  // comparison, with the same "Meeting origin" text. Lifetimes of 0 and 61 and a short ticket make
  // the whole answer invalid.
  const Case cases[] = {
      {answer("https://hs.example.org:8448", "https://meet.example.org"), "Meeting SSO homeserver origin mismatch"},
      {answer("https://hs.example.org", "https://other.example.org"), "Meeting SSO Meeting origin mismatch"},
      {answer("https://x.example.org", "https://y.example.org"), "Meeting SSO homeserver origin mismatch"},
      {answer("http://hs.example.org", "https://meet.example.org"), "invalid Meeting origin"},
      {answer("https://hs.example.org", "https://meet.example.org", 0), "invalid Meeting SSO ticket response"},
      {answer("https://hs.example.org", "https://meet.example.org", 61), "invalid Meeting SSO ticket response"},
      {answer("https://hs.example.org", "https://meet.example.org", 30, "short"), "invalid Meeting SSO ticket response"},
  };
  for (const auto& c : cases) {
    auto ticket = meeting_sso::parse_ticket_response(c.body, hs, origin);
    ASSERT_FALSE(ticket) << c.body;
    EXPECT_EQ(ticket.error().text(), c.error) << c.body;
  }
  // Together with the refused 0 and 61, these two calls fix the accepted lifetime at 1 to 60, both
  // ends included.
  EXPECT_TRUE(meeting_sso::parse_ticket_response(answer("https://hs.example.org", "https://meet.example.org", 60), hs, origin));
  EXPECT_TRUE(meeting_sso::parse_ticket_response(answer("https://hs.example.org", "https://meet.example.org", 1), hs, origin));
  // A missing field is a parse error, not the "invalid ticket response" that a present but
  // unacceptable value gives.
  EXPECT_TRUE(meeting_sso::parse_ticket_response(R"({"ticket":"x"})", hs, origin)
                  .error()
                  .text()
                  .starts_with("parse Meeting SSO ticket: "));
  // The other ticket parser, given the same kind of gap, names the first missing field in its
  // message.
  EXPECT_TRUE(minutes_native_auth::parse_ticket_response(R"({"ticket":")" + kTicket + R"("})")
                  .error()
                  .text()
                  .starts_with("parse Minutes Native ticket: missing field `expires_in`"));
}

TEST(MeetingServiceRequests, ArgumentsAreCheckedInOrder) {
  using namespace meeting_service;
  const std::string origin = "https://meet.example.org";
  // All three arguments are wrong here and the origin is reported. The next calls repair them from
  // left to right: with a good origin the workspace is reported, and with a good workspace the
  // meeting ID.
  EXPECT_EQ(minutes_sync_request("http://x", "bad", " ").error().text(), "invalid Meeting origin");
  EXPECT_EQ(minutes_sync_request(origin, "bad", "   ").error().text(), "Invalid workspace ID");
  // A workspace ID of 257 characters is too long, and one of blanks alone counts as empty.
  EXPECT_EQ(minutes_sync_request(origin, "bad", std::string(257, 'w')).error().text(), "Invalid workspace ID");
  EXPECT_EQ(minutes_sync_request(origin, "bad", "w").error().text(), "Invalid Meeting ID");
  // The workspace ID is trimmed at its ends only, so " w 1 " is sent as "w 1". The meeting ID
  // keeps its braces and capitals.
  auto sync = minutes_sync_request(origin, "{67E55044-10B1-426F-9247-BB680E5FE0C8}", " w 1 ");
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->fields, (std::vector<std::pair<std::string, std::string>>{
                              {"meetingId", "{67E55044-10B1-426F-9247-BB680E5FE0C8}"}, {"workspaceId", "w 1"}}));
  // The length and the hyphens are right, but the final "z" is no hexadecimal digit.
  EXPECT_EQ(minutes_request(origin, "67e55044-10b1-426f-9247-bb680e5fe0cz").error().text(), "Invalid Meeting ID");
  EXPECT_TRUE(minutes_status_request(origin, "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"));
  // An absent value sends no field, whereas an empty string still sends one.
  EXPECT_TRUE(records_request(origin, std::nullopt)->fields.empty());
  EXPECT_EQ(records_request(origin, std::string())->fields.size(), 1u);
}

TEST(MeetingServiceRequests, MeetingIdsInTheStandardFormsOnlyWithALowerCaseUrnPrefix) {
  using namespace meeting_service;
  const std::string origin = "https://meet.example.org";
  // Plain, hyphenated, braced and URN forms are accepted, with hexadecimal digits in either case.
  // Only the "urn:uuid:" prefix is case-sensitive.
  const struct {
    const char* id;
    bool accepted;
  } cases[] = {
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"urn:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"Urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto request = minutes_request(origin, c.id);
    if (c.accepted) {
      ASSERT_TRUE(request);
      // The meeting ID is the first field. It is checked but not normalised, so the service
      // receives the form the caller gave.
      EXPECT_EQ(request->fields.front().second, c.id) << "sent unchanged";
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().text(), "Invalid Meeting ID");
    }
  }
}

}  // namespace
}  // namespace matrix_core
