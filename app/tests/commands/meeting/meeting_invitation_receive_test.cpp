// What the meeting service says of an invited meeting: the status address of a join link, and
// the answers that keep, drop or ask again about an invitation.

#include <httplib.h>

#include <gtest/gtest.h>

#include "app/commands/meeting/meeting_window.hpp"
#include "base/http/client.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "support/log_capture.hpp"
#include "testkit/http_server.hpp"

namespace app::commands {
namespace {

// Covers the two steps of asking about an invitation: building the status address from a join
// link, and turning the service's answer into available, unavailable or unknown. The second step
// runs against a local HTTP server, with a real client on a runtime of its own. Captured log lines
// show that an undecided answer was reported with its address.
TEST(MeetingInvitationStatus, TheStatusAddressKeepsTheServiceOnly) {
  // Path, query and fragment of the link are dropped and the port is kept. The code is taken from
  // the second argument.
  EXPECT_EQ(meeting_invitation_status_url("https://meet.example.org:8443/j/ABCD?x=1#f", "ABCD"),
            "https://meet.example.org:8443/v1/meetings/ABCD");
  EXPECT_FALSE(meeting_invitation_status_url("not a url", "ABCD"));
}

TEST(MeetingInvitationStatus, AnswersMapToAvailability) {
  auto server = testkit::HttpServer::start();
  ASSERT_TRUE(server) << server.error();
  auto& s = **server;
  auto answer = [&s](std::string path, int status, std::string body) {
    // Status and body are copied into the handler, because it runs long after this helper has
    // returned.
    s.get(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  };
  answer("/v1/meetings/active", 200, R"({"status":"active","extra":1})");
  answer("/v1/meetings/created", 200, R"({"status":"created"})");
  answer("/v1/meetings/ended", 200, R"({"status":"ended"})");
  answer("/v1/meetings/expired", 200, R"({"status":"expired"})");
  answer("/v1/meetings/gone", 410, "");
  answer("/v1/meetings/busy", 503, "{}");
  answer("/v1/meetings/odd", 200, R"({"status":"paused"})");
  answer("/v1/meetings/broken", 200, R"({"status":1})");
  // With the key given twice, neither value is trusted: the table expects Unknown, although the
  // first one alone would mean available.
  answer("/v1/meetings/twice", 200, R"({"status":"active","status":"ended"})");
  app::testing::LogCapture log;
  ASSERT_TRUE(log.installed());
  // Every answer that keeps the invitation without knowing is a warning naming the address asked.
  auto warned = [&](std::string_view message, const std::string& url) {
    return log.has({" WARN ", message, "url=\"" + url + "\""});
  };
  base::Runtime runtime;
  base::http::Client client(runtime.executor());
  struct Case {
    std::string code;
    InvitationAvailability expected;
  };
  // A 410 and a code without a route, which the server answers with 404, both say the meeting is
  // gone. A 503, an unfamiliar status and a malformed body say nothing certain, so they give
  // Unknown.
  const Case cases[] = {
      {"active", InvitationAvailability::Available},   {"created", InvitationAvailability::Available},
      {"ended", InvitationAvailability::Unavailable},  {"expired", InvitationAvailability::Unavailable},
      {"gone", InvitationAvailability::Unavailable},   {"unknown-code", InvitationAvailability::Unavailable},
      {"busy", InvitationAvailability::Unknown},       {"odd", InvitationAvailability::Unknown},
      {"broken", InvitationAvailability::Unknown},     {"twice", InvitationAvailability::Unknown},
  };
  for (const auto& c : cases) {
    // The query is asynchronous. Waiting for it here keeps the requests one after another.
    auto got = base::testing::block_on(runtime, query_invitation_availability(client, s.url("/v1/meetings/" + c.code)));
    EXPECT_EQ(got, c.expected) << c.code;
  }
  EXPECT_TRUE(warned("status query returned a retryable error", s.url("/v1/meetings/busy")));
  EXPECT_TRUE(warned("status query returned an unknown status", s.url("/v1/meetings/odd")));
  EXPECT_TRUE(warned("status response was invalid; will retry", s.url("/v1/meetings/broken")));
  // With the server stopped, the address that answered active before can no longer be reached. A
  // failed connection must give Unknown, so that a network fault does not drop a valid invitation.
  s.stop();
  auto down = base::testing::block_on(runtime, query_invitation_availability(client, s.url("/v1/meetings/active")));
  EXPECT_EQ(down, InvitationAvailability::Unknown);
  EXPECT_TRUE(warned("status query failed; will retry", s.url("/v1/meetings/active")));
  runtime.shutdown();
}

}  // namespace
}  // namespace app::commands
