#pragma once
// The fixture and helpers shared by the test files of oauth_test; the members are defined once,
// in oauth_fixture.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/runtime/testing.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/oauth_browser.hpp"

namespace mxc {
namespace oauth_testing {

using oauth::OAuthSession;

constexpr std::string_view kScheme = "example.tovra:/callback";

oauth::ClientMetadata app(std::vector<std::string> redirects = {std::string(kScheme)});

std::string query_param(std::string_view url, std::string_view name);

// `url` with the value of one query or fragment parameter replaced.
std::string with_param(std::string_view url, std::string_view name, std::string_view value);

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // A store connection still closing on the blocking pool may remove its own files meanwhile.
  void TearDown() override;

  void start(testkit::OAuthMode mode);

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::shared_ptr<Client> build(const std::string& name);
  oauth::AuthorizationRequest start_login(Client& c, oauth::LoginRequest request);
  static oauth::LoginRequest registering(std::string redirect = std::string(kScheme),
                                         std::vector<std::string> registered = {
                                             std::string(kScheme)});
  std::string browser(const std::string& url,
                      testkit::OAuthDecision d = testkit::OAuthDecision::Allow);
  // A client signed in through the browser.
  std::pair<std::shared_ptr<Client>, OAuthSession> signed_in(const std::string& name);
  // A second client on a copy of the store folder `from` of `c` (paused for the copy), as a copy
  // of the app's folder would be: the device's crypto state comes with its session.
  std::shared_ptr<Client> copy_of(Client& c, const std::string& from, const std::string& to);

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path dir_;
};

}  // namespace oauth_testing
}  // namespace mxc
