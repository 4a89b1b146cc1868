/*
 * Checks how long each kind of entry in the platform session store lives and which entries an
 * invalidation takes with it. Every test drives one store through a virtual clock, so expiries are
 * reached by advancing time and nothing sleeps. Entries are kept per numeric scope, and a lookup
 * under another scope or platform finds nothing.
 */
#include "matrix_core/platform_auth/session_store.hpp"

#include <gtest/gtest.h>

namespace matrix_core::platform_auth {
namespace {

using namespace std::chrono_literals;

// The clock is declared before the store because members are built in that order and the store is
// constructed from it.
class SessionStore : public ::testing::Test {
 protected:
  // The expiry counts from the clock's time at this call. The generation stays 1 even for sessions
  // put under scope 2: the store finds them by the scope given to put.
  PlatformSession session(std::chrono::seconds lifetime, std::string token = "t") {
    return PlatformSession{.access_token = std::move(token),
                           .api_base = *base::url::Url::parse("https://p.example/"),
                           .organization_id = "org",
                           .expiry = clock_.monotonic_now() + lifetime,
                           .generation = 1};
  }
  base::VirtualClock clock_;
  PlatformSessionStore store_{clock_};
};

TEST_F(SessionStore, ASessionIsHandedOutOnlyWhileMoreThan30SecondsAreLeft) {
  store_.put(1, "wexel", session(31s));
  EXPECT_TRUE(store_.get(1, "wexel"));
  EXPECT_FALSE(store_.get(2, "wexel"));
  EXPECT_FALSE(store_.get(1, "tovra"));
  // Exactly 30 seconds are left now, which is already too few.
  clock_.advance(1s);
  EXPECT_FALSE(store_.get(1, "wexel"));
}

TEST_F(SessionStore, OriginsUserIdsAndAccessesExpireAtTheirInstant) {
  store_.put_tovra_origin(1, "org", std::nullopt);
  store_.put_tovra_origin(1, "org-2", base::url::Url::parse("https://org.example/").value());
  store_.put_platform_user_id(1, "wexel", "u");
  store_.remember_workspace_access(1, "w");
  clock_.advance(59s);
  // The outer optional says that an answer is cached, the inner one that the answer is "no
  // origin". Such an answer lasts 60 seconds, a real origin 600.
  ASSERT_TRUE(store_.get_tovra_origin(1, "org"));
  EXPECT_FALSE(store_.get_tovra_origin(1, "org")->has_value());
  EXPECT_TRUE(store_.workspace_was_accessed(1, "w"));
  clock_.advance(1s);
  EXPECT_FALSE(store_.get_tovra_origin(1, "org"));
  EXPECT_FALSE(store_.workspace_was_accessed(1, "w"));
  // 59 + 1 + 539 makes 599 seconds, the last second in which the origin and the user id are valid.
  clock_.advance(539s);
  EXPECT_TRUE(store_.get_tovra_origin(1, "org-2"));
  EXPECT_EQ(store_.get_platform_user_id(1, "wexel"), std::optional<std::string>("u"));
  clock_.advance(1s);  // exactly at the expiry
  EXPECT_FALSE(store_.get_tovra_origin(1, "org-2"));
  EXPECT_FALSE(store_.get_platform_user_id(1, "wexel"));
}

TEST_F(SessionStore, InvalidatingAPlatformDropsItsSessionsAndIdsAndEveryOrigin) {
  for (std::uint64_t scope : {1u, 2u}) {
    store_.put(scope, "wexel", session(1h));
    store_.put(scope, "tovra", session(1h));
    store_.put_platform_user_id(scope, "wexel", "u");
    store_.put_platform_user_id(scope, "tovra", "v");
    store_.put_tovra_origin(scope, "org", std::nullopt);
    store_.remember_workspace_access(scope, "w");
  }
  store_.invalidate_platform("wexel");
  for (std::uint64_t scope : {1u, 2u}) {
    EXPECT_FALSE(store_.get(scope, "wexel"));
    EXPECT_TRUE(store_.get(scope, "tovra"));
    EXPECT_FALSE(store_.get_platform_user_id(scope, "wexel"));
    EXPECT_TRUE(store_.get_platform_user_id(scope, "tovra"));
    // Origins go in both scopes whichever platform is named, while workspace accesses stay until
    // clear().
    EXPECT_FALSE(store_.get_tovra_origin(scope, "org"));
    EXPECT_TRUE(store_.workspace_was_accessed(scope, "w"));
  }
  store_.clear();
  EXPECT_FALSE(store_.get(1, "tovra"));
  EXPECT_FALSE(store_.get_platform_user_id(1, "tovra"));
  EXPECT_FALSE(store_.workspace_was_accessed(1, "w"));
}

}  // namespace
}  // namespace matrix_core::platform_auth
