// The organisation's own API origin of "tovra" sessions and the caller's platform user id.
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using testkit::Fault;

constexpr const char* kOrganizationPath = "/api/v1/users/me/current-organization";

// The platform over HTTPS, since only an https origin is taken.
class TovraOrigin : public PlatformFixture {
 protected:
  // Runs in place of the base SetUp, whose start() serves the platform without TLS. start(true)
  // also gives the HTTP client the test CA's file, without which the https requests of these tests
  // would fail verification.
  void SetUp() override { start(true); }

  // The test platform's own server by host name and port. There is no trailing slash here, but the
  // href of a parsed URL has one, so the comparisons below append it.
  std::string localhost_origin() const {
    return "https://localhost:" + std::to_string(platform_->server().port());
  }
  std::size_t lookups() const { return platform_requests(kOrganizationPath); }
};

TEST_F(TovraOrigin, AnHttpsDomainBecomesTheBaseOfTovraRequestsFor600Seconds) {
  platform_->set_organization_domain(localhost_origin());
  auto a = access("tovra");
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_EQ(a->api_base.href(), localhost_origin() + "/");
  EXPECT_EQ(a->session.api_base.href(), platform_->api_base());
  EXPECT_EQ(log_.count("tovra organization origin resolved"), 1u);

  ASSERT_TRUE(run(api_->platform_user_id("tovra", *a)));
  // The lookup of the user id goes through api_base. Both bases lead to the same server, so only
  // the Host header tells which one was used.
  auto profile = platform_->server().requests().back();
  EXPECT_EQ(profile.path, "/api/v1/profile");
  EXPECT_EQ(profile.header("Host"), "localhost:" + std::to_string(platform_->server().port()));

  // 599 s is still within the 600 and sends nothing; 2 s more make 601, which is past the end
  // whichever way the exact limit counts.
  clock_.advance(std::chrono::seconds(599));
  ASSERT_TRUE(access("tovra"));
  EXPECT_EQ(lookups(), 1u);
  clock_.advance(std::chrono::seconds(2));
  ASSERT_TRUE(access("tovra"));
  EXPECT_EQ(lookups(), 2u);
  // "wexel" never asks.
  ASSERT_TRUE(access("wexel"));
  EXPECT_EQ(lookups(), 2u);
}

// Each domain is unusable for another reason: plain http, a path after the host, no scheme, and no
// domain at all. None of them makes access() fail.
TEST_F(TovraOrigin, AnUnusableDomainFallsBackToTheSessionBaseAndIsAskedAgainAfter60Seconds) {
  const std::string port = std::to_string(platform_->server().port());
  for (std::optional<std::string> domain :
       {std::optional<std::string>("http://localhost:" + port),
        std::optional<std::string>(localhost_origin() + "/api"),
        std::optional<std::string>("localhost"), std::optional<std::string>()}) {
    SCOPED_TRACE(domain.value_or("(null)"));
    // The previous round ended with a fresh lookup still remembered. Without the clear, the first
    // access() of this round would send none and the count would be one short.
    store_->clear();
    platform_->server().clear_requests();
    platform_->set_organization_domain(domain);
    auto a = access("tovra");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->api_base.href(), platform_->api_base());
    clock_.advance(std::chrono::seconds(59));
    ASSERT_TRUE(access("tovra"));
    EXPECT_EQ(lookups(), 1u);
    clock_.advance(std::chrono::seconds(2));
    ASSERT_TRUE(access("tovra"));
    EXPECT_EQ(lookups(), 2u);
  }
  // Four domains with two lookups each give 8 lines; the access() at 59 s logs none.
  EXPECT_EQ(log_.count("tovra organization origin unavailable; using the default base"), 8u);
}

TEST_F(TovraOrigin, AnAnswerOfNeitherFormIsAFailedLookupNamingTheOrganizationEnvelope) {
  // A JSON string with status 200 parses, so what fails is the match with the envelope's forms.
  // The last argument limits the fault to one request.
  platform_->server().fail_route("GET", kOrganizationPath, Fault::respond(200, R"("x")"), 1);
  auto a = access("tovra");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->api_base.href(), platform_->api_base());
  auto lines = log_.lines_with("tovra organization origin lookup failed; using the default base");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("data did not match any variant of untagged enum "
                          "CurrentOrganizationEnvelope"),
            std::string::npos)
      << lines[0];
}

TEST_F(TovraOrigin, AFailedLookupIsRememberedForAMinuteButARejectedOneIsNot) {
  platform_->set_organization_domain(localhost_origin());
  platform_->server().fail_route("GET", kOrganizationPath, Fault::respond(500, "down"), 1);
  auto failed = access("tovra");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->api_base.href(), platform_->api_base());
  ASSERT_TRUE(access("tovra"));
  EXPECT_EQ(lookups(), 1u);
  EXPECT_EQ(log_.count("tovra organization origin lookup failed; using the default base"), 1u);

  // Forgets the failure above, which would otherwise keep the 401 from being reached. The recorded
  // requests stay, so the count of 3 below is one each for the 500, the 401 and the access() after
  // it.
  store_->clear();
  platform_->server().fail_route("GET", kOrganizationPath, Fault::respond(401, "no"), 1);
  auto rejected = access("tovra");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->api_base.href(), platform_->api_base());
  EXPECT_EQ(log_.count("tovra organization origin lookup was rejected; using the default base"),
            1u);
  auto next = access("tovra");  // asks at once, and now gets the origin
  ASSERT_TRUE(next);
  EXPECT_EQ(lookups(), 3u);
  EXPECT_EQ(next->api_base.href(), localhost_origin() + "/");
}

TEST_F(TovraOrigin, ARejectedTokenOfEitherPlatformDropsTheOrigins) {
  platform_->set_organization_domain(localhost_origin());
  ASSERT_TRUE(access("tovra"));
  ASSERT_TRUE(access("wexel"));
  // Fails one request only, so the repeat inside with_platform_access succeeds, while the first
  // 401 has already dropped the origins.
  platform_->server().fail_route("GET", "/api/v1/profile", Fault::respond(401, "no"), 1);
  auto op =
      [this](platform_api::PlatformAccess a) -> base::Task<platform_api::PlatformResult<bool>> {
    auto getting = api_->platform_get_no_content(std::move(a), "api/v1/profile", {});
    auto got = co_await std::move(getting);
    // Passes the failure on unchanged, since its 401 status is what makes with_platform_access run
    // the operation again.
    if (!got) co_return std::unexpected(std::move(got.error()));
    co_return true;
  };
  ASSERT_TRUE(run(api_->with_platform_access<bool>("wexel", op)));
  EXPECT_TRUE(store_->get(generation_, "tovra"));  // the session stays
  ASSERT_TRUE(access("tovra"));
  EXPECT_EQ(lookups(), 2u);  // the origin is looked up again
}

using PlatformUser = PlatformFixture;

TEST_F(PlatformUser, TheProfileIdIsCachedFor600SecondsAndAFailureIsNot) {
  platform_->set_platform_user(alice_, "pu-alice");
  auto a = access("wexel");
  ASSERT_TRUE(a);
  // A profile without an id is a failed lookup in spite of status 200. It yields no id and is not
  // cached, so the next call sends the second request.
  platform_->server().fail_next(Fault::respond(200, R"({"data":{}})"));
  EXPECT_EQ(run(api_->platform_user_id("wexel", *a)), std::nullopt);
  EXPECT_EQ(log_.count("platform profile lookup failed; omitting caller-derived flags"), 1u);
  EXPECT_EQ(run(api_->platform_user_id("wexel", *a)), std::optional<std::string>("pu-alice"));
  clock_.advance(std::chrono::seconds(599));
  EXPECT_EQ(run(api_->platform_user_id("wexel", *a)), std::optional<std::string>("pu-alice"));
  EXPECT_EQ(platform_requests("/api/v1/profile"), 2u);
  clock_.advance(std::chrono::seconds(2));
  EXPECT_EQ(run(api_->platform_user_id("wexel", *a)), std::optional<std::string>("pu-alice"));
  EXPECT_EQ(platform_requests("/api/v1/profile"), 3u);
}

}  // namespace
}  // namespace matrix_core::testing
