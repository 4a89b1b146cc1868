#pragma once
// The test homeserver of the minutes window's journeys: Alice's organisation "org-main" uses Wexel,
// whose minutes service is the stand-in `minutes` and whose workspaces come from the bridge
// "wexel". Alice ("pw-a") is registered.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <utility>

#include "base/json/value.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {

inline std::unique_ptr<testkit::Homeserver> start_wexel_minutes_homeserver(testkit::MinutesService* minutes) {
  using base::json::Value;
  testkit::HomeserverOptions options;
  options.minutes_ticket = [minutes](std::string_view user, std::string_view body) {
    return minutes->issue_ticket(user, body);
  };
  options.app_config = Value::object(
      {{"wexel", Value::object({{"allowed_organization_ids", Value::array({Value("org-main")})},
                                {"minutes", Value::object({{"base_url", Value(minutes->base_url())}})}})},
       {"workspaces",
        Value::object({{"wexel_provider", Value::object({{"id", Value("wexel")}, {"name", Value("Wexel")}})}})}})
                           .to_string();
  auto hs = testkit::Homeserver::start(std::move(options));
  EXPECT_TRUE(hs) << hs.error();
  if (!hs) return nullptr;
  EXPECT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  return std::move(*hs);
}

}  // namespace app::testing
