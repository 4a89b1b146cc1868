// The platform client's operations against the test platform: retries after a rejected token,
// queries, confirmations and the log.
#include <fmt/format.h>

#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using client::platform_facade::PlatformProfileEnvelope;
using platform_api::PlatformAccess;
using platform_api::PlatformOperation;
using platform_api::PlatformResult;
using testkit::Fault;

using Fixture = PlatformFixture;

// Makes an operation that with_platform_access may run twice: each call takes its own access and
// starts a new request, and nothing is kept between calls. `api` is held by reference and must
// outlive the operation.
PlatformOperation<std::string> profile_operation(const platform_api::PlatformClient& api) {
  return [&api](PlatformAccess access) -> base::Task<PlatformResult<std::string>> {
    auto getting =
        api.platform_get_json<PlatformProfileEnvelope>(std::move(access), "api/v1/profile", {});
    auto got = co_await std::move(getting);
    // The status has to survive, as a 401 is what makes with_platform_access exchange the token
    // and try again.
    if (!got) co_return std::unexpected(std::move(got.error()));
    co_return std::move(got->data.id);
  };
}

TEST_F(Fixture, ARejectedTokenIsExchangedAgainAndTheOperationRunsExactlyOnceMore) {
  ASSERT_TRUE(access("tovra"));
  ASSERT_TRUE(access("wexel"));
  // The store still holds the wexel session, so the first run goes out with a token that the
  // platform now rejects. That run and the repeat are the 2 profile requests counted below.
  platform_->expire_tokens();
  auto got = run(api_->with_platform_access<std::string>("wexel", profile_operation(*api_)));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, alice_);
  EXPECT_EQ(platform_requests("/api/v1/profile"), 2u);
  EXPECT_EQ(log_.count("platform API rejected the token; refreshing once"), 1u);
  ASSERT_TRUE(platform_->exchanges().back().force_refresh);
  // The other platform's session stays.
  EXPECT_TRUE(store_->get(generation_, "tovra"));
}

TEST_F(Fixture, OnlyA401IsRetriedAndASecondRejectionEndsTheOperation) {
  struct Case {
    int status;
    std::size_t runs;
    std::size_t exchanges;
  };
  // The store is emptied first, so every case needs one exchange. Only the 401 adds a forced
  // second exchange and a second run.
  for (Case c : {Case{401, 2, 2}, Case{403, 1, 1}, Case{500, 1, 1}}) {
    SCOPED_TRACE(c.status);
    store_->clear();
    hs_->clear_requests();
    platform_->server().clear_requests();
    platform_->server().clear_faults();
    // Given without a count, the fault also meets the repeated request, which is what makes the
    // 401 case end in failure.
    platform_->server().fail_route("GET", "/api/v1/profile",
                                   Fault::respond(c.status, R"({"code":"NO"})"));
    auto got = run(api_->with_platform_access<std::string>("wexel", profile_operation(*api_)));
    ASSERT_FALSE(got);
    std::string url = platform_->api_base() + "api/v1/profile?";
    EXPECT_EQ(got.error().display(),
              fmt::format("matrix error: [{}] GET {} -> {}", c.status, url, R"({"code":"NO"})"));
    EXPECT_EQ(platform_requests("/api/v1/profile"), c.runs);
    EXPECT_EQ(exchange_requests(), c.exchanges);
  }
}

TEST_F(Fixture, QueryPairsAreFormEncodedInOrderAndIdsStayOneSegment) {
  auto a = access();
  ASSERT_TRUE(a);
  // The slash would split this id into two path segments if it were not encoded.
  platform_->add_workspace(base::json::Value::object({{"id", "a b/c"}, {"name", "Odd"}}), {alice_});
  auto checked = run(api_->ensure_platform_workspace_access(*a, "a b/c"));
  ASSERT_TRUE(checked) << checked.error().message;
  auto requests = platform_->server().requests();
  ASSERT_FALSE(requests.empty());
  auto raw = platform_->server().requests().back();
  EXPECT_EQ(raw.query, "");
  bool found = false;
  // `path` is recorded decoded, so the id shows up as it was added.
  for (const auto& r : requests) found |= r.path == "/api/v1/workspaces/a b/c";
  EXPECT_TRUE(found);

  platform_->server().fail_next(Fault::respond(200, R"({"data":{"id":"x"}})"));
  // Unencoded, the "&" would end the value of keyword after "a".
  ASSERT_TRUE(run(api_->platform_get_json<PlatformProfileEnvelope>(
      *a, "/api/v1/profile", {{"keyword", "a&b c"}, {"page", "1"}})));
  EXPECT_EQ(platform_->server().requests().back().query, "keyword=a%26b+c&page=1");
}

// --- The workspace access check ------------------------------------------------------------

TEST_F(Fixture, AConfirmedWorkspaceIsRememberedFor60SecondsAndFailuresAreNot) {
  auto a = access();
  ASSERT_TRUE(a);
  platform_->add_workspace(base::json::Value::object({{"id", "w1"}, {"name", "One"}}), {alice_});
  platform_->add_workspace(base::json::Value::object({{"id", "w2"}, {"name", "Two"}}), {"someone"});
  ASSERT_TRUE(run(api_->ensure_platform_workspace_access(*a, "w1")));
  clock_.advance(std::chrono::seconds(10));
  ASSERT_TRUE(run(api_->ensure_platform_workspace_access(*a, "w1")));
  EXPECT_EQ(platform_requests("/api/v1/workspaces/w1"), 1u);
  // 10 + 51 = 61 s since the confirmation. Had the call at 10 s renewed it, it would last until 70
  // s and no second request would be sent.
  clock_.advance(std::chrono::seconds(51));
  ASSERT_TRUE(run(api_->ensure_platform_workspace_access(*a, "w1")));
  EXPECT_EQ(platform_requests("/api/v1/workspaces/w1"), 2u);

  // w2 belongs to another user. Both calls must reach the platform, as a refusal is not
  // remembered.
  for (int i = 0; i < 2; ++i) {
    auto refused = run(api_->ensure_platform_workspace_access(*a, "w2"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, std::optional<std::uint16_t>(403));
  }
  EXPECT_EQ(platform_requests("/api/v1/workspaces/w2"), 2u);
  EXPECT_EQ(log_.count("platform workspace access check failed"), 2u);
}

// --- Secrets ---------------------------------------------------------------------------------

TEST_F(Fixture, NeitherTokenReachesALogLine) {
  auto a = access("wexel");
  ASSERT_TRUE(a);
  platform_->expire_tokens();
  ASSERT_TRUE(run(api_->with_platform_access<std::string>("wexel", profile_operation(*api_))));
  platform_->server().fail_next(Fault::respond(500, "nope"));
  (void)run(api_->platform_get_json<PlatformProfileEnvelope>(*a, "api/v1/profile", {}));
  // With an empty log the checks below would pass without showing anything, so this first makes
  // sure that the steps above were logged.
  ASSERT_GT(log_.count("platform"), 3u);
  // `a` was taken before the tokens expired, so this looks for the first token, not the one that
  // the repeat used.
  EXPECT_EQ(log_.count(a->session.access_token), 0u);
  EXPECT_EQ(log_.count(matrix_token()), 0u);
  EXPECT_EQ(log_.count("pt_"), 0u);
}

}  // namespace
}  // namespace matrix_core::testing
