#pragma once
// The work platform's double beside the test homeserver of a test of real windows: the
// homeserver's login service exchanges the signed-in user's access token for a platform token of
// the double, which then answers the platform's API (workspaces, their files, bots, tasks). Start
// it before the homeserver and keep it alive until the homeserver has stopped.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "testkit/homeserver/homeserver.hpp"
#include "testkit/platform_service.hpp"

namespace app::testing {

inline std::expected<std::unique_ptr<testkit::PlatformService>, std::string> start_platform_double(
    testkit::HomeserverOptions& options) {
  auto platform = testkit::PlatformService::start();
  if (!platform) return std::unexpected("platform double: " + platform.error());
  options.platform_token_exchange = [p = platform->get()](std::string_view user, std::string_view body,
                                                          std::string_view content_type) {
    auto answer = p->exchange(user, body, content_type);
    return std::pair{answer.status, answer.body};
  };
  return std::move(*platform);
}

}  // namespace app::testing
