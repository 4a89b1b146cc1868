// The platform client's answers against the test platform: their envelopes and failures, the
// error bodies, empty answers and raw bodies.
#include <httplib.h>

#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/client/tasks_direct/task_counts.hpp"
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using client::platform_facade::PlatformEnvelope;
using client::platform_facade::PlatformProfileEnvelope;
using client::tasks_direct::TaskCountsBody;
using platform_api::PlatformAccess;
using platform_api::PlatformOperation;
using platform_api::PlatformResult;
using testkit::Fault;

using Fixture = PlatformFixture;

// --- GETs, the envelope and the caps ---------------------------------------------------------

TEST_F(Fixture, AnswersAreReadThroughTheirEnvelopeAndMappedToTheirFailures) {
  auto got_access = access();
  ASSERT_TRUE(got_access);
  // One access serves all cases. platform_get_json neither renews the token nor repeats the
  // request after a 401, so that case is reported as it came and the later ones can go on using
  // the same token.
  PlatformAccess a = *got_access;
  // The URL in a failure text ends in "?" even when there are no query pairs, so the expected
  // texts have it too.
  const std::string url = platform_->api_base() + "api/v1/profile?";
  const std::string counts =
      R"({"backlog":1,"humanInProgress":2,"botExecuting":3,"pendingReview":4,"completed":5})";
  // With `ok` set, a case expects success and its last two fields are not looked at. Otherwise the
  // failure must have exactly this status, empty included, and a message that starts with the
  // prefix.
  struct Case {
    const char* name;
    Fault fault;
    bool strict;                    // read as the profile envelope, else as counts
    std::optional<std::string> ok;  // the id or the backlog count read
    // Set only where the server answered with an error or redirect status. A 200 or 204 whose body
    // cannot be read as the envelope leaves it empty, as do a broken-off, an oversized and a
    // missing answer.
    std::optional<std::uint16_t> status;
    std::string message_prefix;
  };
  // The profile envelope insists on exactly one `data`, while PlatformEnvelope takes the value
  // wrapped or bare. {"data":5} fits neither form: 5 is no counts object, and there is no `counts`
  // beside it. The oversized body of 9 << 20 = 9437184 bytes exceeds the cap of 8388608. A
  // redirect is not followed but reported with its 302.
  std::vector<Case> cases = {
      {"wrapped", Fault::respond(200, R"({"data":{"id":"u1"}})"), true, "u1", {}, ""},
      {"wrapped with a line feed",
       Fault::respond(200, "{\"data\":{\"id\":\"u1\"}}\n"),
       true,
       "u1",
       {},
       ""},
      {"strict without data",
       Fault::respond(200, R"({"id":"u1"})"),
       true,
       {},
       {},
       "invalid platform API response from " + url + ": missing field `data`"},
      {"strict with data twice",
       Fault::respond(200, R"({"data":{"id":"a"},"data":{"id":"b"}})"),
       true,
       {},
       {},
       "invalid platform API response from " + url + ": duplicate field `data`"},
      {"trailing characters",
       Fault::respond(200, R"({"data":{"id":"u1"}} x)"),
       true,
       {},
       {},
       "invalid platform API response from " + url + ": "},
      {"no content", Fault::respond(204, ""), true, {}, {}, "invalid platform API response from "},
      {"envelope wrapped",
       Fault::respond(200, R"({"code":0,"data":{"counts":)" + counts + "}}"),
       false,
       "1",
       {},
       ""},
      {"envelope bare", Fault::respond(200, R"({"counts":)" + counts + "}"), false, "1", {}, ""},
      {"envelope matching neither form",
       Fault::respond(200, R"({"data":5})"),
       false,
       {},
       {},
       "invalid platform API response from " + url +
           ": data did not match any variant of untagged enum PlatformEnvelope"},
      {"rejected token",
       Fault::respond(401, R"({"code":"UNAUTHORIZED"})"),
       true,
       {},
       401,
       "GET " + url + R"( -> {"code":"UNAUTHORIZED"})"},
      {"server error",
       Fault::respond(503, "down", "text/plain"),
       true,
       {},
       503,
       "GET " + url + " -> down"},
      {"redirect",
       Fault::redirect(302, "https://elsewhere.example/"),
       true,
       {},
       302,
       "GET " + url + " -> "},
      {"truncated",
       Fault::truncated(R"({"data":)", 400),
       true,
       {},
       {},
       "read platform API response: "},
      {"oversized",
       Fault::huge(9ull << 20),
       true,
       {},
       {},
       "read platform API response: the answer is larger than 8388608 bytes"},
      {"no answer", Fault::drop(), true, {}, {}, "platform API request failed: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds for the next request only, so one request per case keeps each fault with its own case.
    platform_->server().fail_next(c.fault);
    std::string path = "api/v1/profile";
    // Both reads are turned into a string or a failure here, so the checks after the branch serve
    // either envelope.
    PlatformResult<std::string> got;
    if (c.strict) {
      auto r = run(api_->platform_get_json<PlatformProfileEnvelope>(a, path, {}));
      got = r ? PlatformResult<std::string>(r->data.id) : std::unexpected(r.error());
    } else {
      auto r = run(api_->platform_get_json<PlatformEnvelope<TaskCountsBody>>(a, path, {}));
      // into_inner takes the counts out of whichever form was read, so a backlog of 1 becomes "1"
      // for both.
      got = r ? PlatformResult<std::string>(std::to_string(
                    client::platform_facade::into_inner(std::move(*r)).counts.backlog))
              : std::unexpected(r.error());
    }
    if (c.ok) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.ok);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, c.status);
    EXPECT_TRUE(got.error().message.starts_with(c.message_prefix)) << got.error().message;
  }
}

TEST_F(Fixture, ErrorBodiesAreLoggedAsASnippetButKeptWholeInTheFailure) {
  auto a = access();
  ASSERT_TRUE(a);
  std::string body(2000, 'e');
  platform_->server().fail_next(Fault::respond(500, body, "text/plain"));
  auto got = run(api_->platform_get_json<PlatformProfileEnvelope>(*a, "api/v1/profile", {}));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.ends_with(body));
  auto lines = log_.lines_with("platform API request returned an error status");
  ASSERT_EQ(lines.size(), 1u);
  // The body of 2000 characters is cut for the log after 512 and marked with an ellipsis. Finding
  // 512 but not 513 in a row pins the cut to that length.
  EXPECT_NE(lines[0].find(std::string(512, 'e') + "…"), std::string::npos);
  EXPECT_EQ(lines[0].find(std::string(513, 'e')), std::string::npos);
}

TEST_F(Fixture, NoContentSucceedsOnAnyBodyAndTheJsonReadFailsOnAnEmptyOne) {
  auto a = access();
  ASSERT_TRUE(a);
  platform_->add_workspace(base::json::Value::object({{"id", "w1"}, {"name", "One"}}), {alice_});
  // The body is not read as JSON here, so plain text under a 200 and an empty 204 both count as
  // success.
  platform_->server().fail_next(Fault::respond(200, "not json", "text/plain"));
  EXPECT_TRUE(run(api_->platform_get_no_content(*a, "api/v1/workspaces/w1", {})));
  platform_->server().fail_next(Fault::respond(204, ""));
  EXPECT_TRUE(run(api_->platform_get_no_content(*a, "api/v1/workspaces/w1", {})));
  // A success whose body breaks off is a read failure without a status.
  platform_->server().fail_next(Fault::truncated(R"({"id":"w1","na)", 400));
  auto cut = run(api_->platform_get_no_content(*a, "api/v1/workspaces/w1", {}));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message.starts_with("read platform API response: "))
      << cut.error().message;
  EXPECT_FALSE(cut.error().status);
  // No fault is waiting any more, so the platform itself answers, and w2 was never added to it.
  auto missing = run(api_->platform_get_no_content(*a, "api/v1/workspaces/w2", {}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, std::optional<std::uint16_t>(404));
}

TEST_F(Fixture, RawAnswersStopAtTheByteLimitAnnouncedOrStreamed) {
  auto a = access();
  ASSERT_TRUE(a);
  platform_->server().get("/api/v1/raw/(\\w+)", [](const httplib::Request& req,
                                                   httplib::Response& res) {
    std::string kind = req.matches[1];
    // The spaces around the value are expected to be gone from file_version below.
    res.set_header("x-file-version", " v7 ");
    if (kind == "chunked") {
      // A chunked answer announces no length, so the client can notice the 11th byte only while
      // reading. httplib calls the provider until done(): first at offset 0, which writes 11
      // bytes, then at offset 11.
      res.set_chunked_content_provider("text/plain",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0)
                                           sink.write("0123456789A", 11);
                                         else
                                           sink.done();
                                         // True keeps the transfer going; false would make httplib
                                         // cancel it.
                                         return true;
                                       });
      return;
    }
    // Not a type the server compresses, so that the announced length is the body's.
    res.set_content(kind == "eleven" ? "0123456789A" : "0123456789", "application/octet-stream");
  });
  auto get = [&](std::string kind) {
    // The first 10 is the time limit in seconds, the last one the limit in bytes.
    return run(
        api_->platform_get_response(*a, "api/v1/raw/" + kind, {}, std::chrono::seconds(10), 10));
  };
  // The limit is inclusive: a body of exactly 10 bytes comes back whole.
  auto exact = get("ten");
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->body, "0123456789");
  EXPECT_EQ(exact->file_version, std::optional<std::string>("v7"));
  EXPECT_EQ(exact->content_type, std::optional<std::string>("application/octet-stream"));
  for (const char* kind : {"eleven", "chunked"}) {
    SCOPED_TRACE(kind);
    auto over = get(kind);
    ASSERT_FALSE(over);
    // The handler sets no status, so the 413 and its JSON message are made by the client, not sent
    // by the server.
    EXPECT_EQ(over.error().status, std::optional<std::uint16_t>(413));
    EXPECT_EQ(over.error().message, R"({"error":"file_too_large"})");
  }
  // The lines come in the order of the loop: "eleven" first, then "chunked".
  auto warnings = log_.lines_with("platform API response exceeds the file size limit");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("length=11"), std::string::npos) << warnings[0];  // announced
  EXPECT_EQ(warnings[1].find("length="), std::string::npos) << warnings[1];    // while reading
}

}  // namespace
}  // namespace matrix_core::testing
