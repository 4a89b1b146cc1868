// Starting single sign-on: the address is in the path generation the homeserver announces.

#include "accounts/accounts_fixture.hpp"

namespace matrix_core::accounts::testing {
namespace {

// Checks that the single sign-on address uses the path generation matching the versions a
// homeserver announces. Each case gives the test homeserver a version list, starts a sign-in
// through the shared fixture and compares the beginning of the address.
struct AnnouncedVersions {
  std::string_view name;
  std::vector<std::string> versions;
  std::string_view path;
};

class SsoStartTest : public AccountsFixture,
                     public ::testing::WithParamInterface<AnnouncedVersions> {};

TEST_P(SsoStartTest, TheAddressFollowsTheAnnouncedVersions) {
  // Must come before start, which builds the address from this list.
  hs_->set_versions(GetParam().versions);
  auto started = start(/*new_account=*/true);
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_TRUE(started->authorization_url.starts_with(
      hs_->base_url() + std::string(GetParam().path) + "?redirectUrl="))
      << started->authorization_url;
}

// One v1.1 or later entry is enough for v3, even beside r0.6.1; v1.0 still gets r0.
INSTANTIATE_TEST_SUITE_P(
    Servers, SsoStartTest,
    ::testing::Values(
        AnnouncedVersions{
            "Current", {"r0.6.1", "v1.1", "v1.11"}, "/_matrix/client/v3/login/sso/redirect"},
        AnnouncedVersions{"OnlyR0", {"r0.5.0", "r0.6.1"}, "/_matrix/client/r0/login/sso/redirect"},
        AnnouncedVersions{
            "OnlyV1Dot0", {"r0.6.1", "v1.0"}, "/_matrix/client/r0/login/sso/redirect"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace matrix_core::accounts::testing
