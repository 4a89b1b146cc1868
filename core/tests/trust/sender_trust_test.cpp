#include "matrix_core/trust/sender_trust.hpp"

#include <gtest/gtest.h>

#include "matrix_core/service_notification/inviter.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;
using trust::SenderTrustClass;
using trust::SenderTrustPolicy;

SenderTrustPolicy policy(std::optional<std::string_view> server,
                         std::vector<std::vector<std::string>> prefixes = {}) {
  RawTamsiConfig config;
  for (auto& p : prefixes) {
    RawTamsiBridgeConfig bridge;
    bridge.bot_prefixes = p;
    config.bridges.push_back(bridge);
  }
  return SenderTrustPolicy::from_config(server, config);
}

TEST(SenderTrust, ClassifiesByServerAndLocalPart) {
  auto p = policy(" example.org ", {{"_bot_", "  ", "", "_agent_"}, {"@exact:example.org", "_bot_"}});
  EXPECT_EQ(p.trusted_prefixes, (std::vector<std::string>{"_agent_", "_wexel_", "_tovra_", "_bot_",
                                                          "@exact:example.org"}));
  struct Case {
    const char* sender;
    SenderTrustClass want;
  } cases[] = {
      {"@_agent_x:example.org", SenderTrustClass::TrustedAgent},
      {"@_agent_:example.org", SenderTrustClass::Untrusted},
      {"@_agent_x:other.org", SenderTrustClass::Untrusted},
      {"@_bot_1:example.org", SenderTrustClass::TrustedAgent},
      {"@exact:example.org", SenderTrustClass::TrustedAgent},
      {"@_orgbot_a:example.org", SenderTrustClass::OrganizationBot},
      {"@_orgbot_:example.org", SenderTrustClass::Untrusted},
      {"@_service_notification:example.org", SenderTrustClass::ServiceNotification},
      {"@_dingtalk_u:example.org", SenderTrustClass::DingtalkRelay},
      {"@_dingtalk_:example.org", SenderTrustClass::Untrusted},
      {"@alice:example.org", SenderTrustClass::Untrusted},
      {"not a user", SenderTrustClass::Untrusted},
  };
  for (const auto& c : cases) EXPECT_EQ(p.classify(c.sender), c.want) << c.sender;
}

TEST(SenderTrust, WithoutServerNameNobodyIsTrusted) {
  auto p = policy("  ");
  EXPECT_FALSE(p.server_name);
  EXPECT_EQ(p.classify("@_service_notification:example.org"), SenderTrustClass::Untrusted);
  EXPECT_EQ(p.classify("@_agent_x:example.org"), SenderTrustClass::Untrusted);
}

TEST(ServiceNotificationInviter, OnlyTheOwnServersAccount) {
  using service_notification::is_service_notification_inviter;
  EXPECT_TRUE(is_service_notification_inviter("@_service_notification:a.org", "@me:a.org"));
  EXPECT_FALSE(is_service_notification_inviter("@_service_notification:b.org", "@me:a.org"));
  EXPECT_FALSE(is_service_notification_inviter("@_service_notification:a.org", std::nullopt));
  EXPECT_FALSE(is_service_notification_inviter("@_service_notificationx:a.org", "@me:a.org"));
}

}  // namespace
