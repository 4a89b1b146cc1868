/*
 * A trust policy is built from a server name and the bot prefixes of the configured bridges, and
 * sender ids are then sorted into trust classes by it. The policy() helper makes the configuration
 * by hand, while one test reads it from JSON to cover incomplete bridge entries. The last test
 * checks a separate function that recognises the service notification account as an inviter.
 */
#include "matrix_core/trust/sender_trust.hpp"

#include <gtest/gtest.h>

#include "matrix_core/service_notification/inviter.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;
using trust::SenderTrustClass;
using trust::SenderTrustPolicy;

// Each inner list becomes a bridge of its own, all with the id "b", so the prefixes of bridges
// with a repeated id must be collected as well.
SenderTrustPolicy policy(std::optional<std::string_view> server,
                         std::vector<std::vector<std::string>> prefixes = {}) {
  RawTamsiConfig config;
  for (auto& p : prefixes) {
    config.bridges.push_back(
        RawTamsiBridgeConfig{.id = "b", .name = "Bridge", .bot_prefixes = std::move(p)});
  }
  return SenderTrustPolicy::from_config(server, config);
}

TEST(SenderTrust, ClassifiesByServerAndLocalPart) {
  auto p = policy(" example.org ", {{"_bot_", "  ", "_agent_"}, {"@exact:example.org", "_bot_"}});
  // The three built-in prefixes come first, then those of the bridges in order. Blanks are
  // dropped, and so are the bridge's own _agent_ and the second _bot_, which are already in the
  // list.
  EXPECT_EQ(p.trusted_prefixes, (std::vector<std::string>{"_agent_", "_wexel_", "_tovra_", "_bot_",
                                                          "@exact:example.org"}));
  // A prefix needs something after it, so @_agent_x is trusted and @_agent_ is not, whereas an
  // entry that is a full user id matches that very id. The server must match too, which is why
  // other.org fails. Organization bots and DingTalk relays get their own classes without being in
  // the prefix list.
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

// Every bridge entry of the published configuration gives its bot prefixes, also one without an
// id or a name and one whose id an earlier entry already has.
TEST(SenderTrust, EveryPublishedBridgeEntryGivesItsBotPrefixes) {
  auto config = read_raw_tamsi_config(R"({"bridges":[
      {"id":"a","name":"A","bot_prefixes":["_a_"]},
      {"name":"No id","bot_prefixes":[" _noid_ "]},
      {"id":" ","name":"Blank id","bot_prefixes":["_blank_"]},
      {"id":"a","name":"Again","bot_prefixes":["_again_","_a_"]},
      {"bot_prefixes":["_bare_"]}]})");
  ASSERT_TRUE(config) << config.error().message;
  // The policy takes the raw record because the front-end conversion drops bridges with a blank
  // name or a repeated id, and their prefixes would go with them.
  auto p = SenderTrustPolicy::from_config("example.org", *config);
  EXPECT_EQ(p.trusted_prefixes,
            (std::vector<std::string>{"_agent_", "_wexel_", "_tovra_", "_a_", "_noid_", "_blank_",
                                      "_again_", "_bare_"}));
  for (const char* sender : {"@_noid_x:example.org", "@_blank_x:example.org",
                             "@_again_x:example.org", "@_bare_x:example.org"}) {
    EXPECT_EQ(p.classify(sender), SenderTrustClass::TrustedAgent) << sender;
  }
}

TEST(SenderTrust, WithoutServerNameNobodyIsTrusted) {
  // A blank server name counts as none, and then even the built-in accounts are untrusted.
  auto p = policy("  ");
  EXPECT_FALSE(p.server_name);
  EXPECT_EQ(p.classify("@_service_notification:example.org"), SenderTrustClass::Untrusted);
  EXPECT_EQ(p.classify("@_agent_x:example.org"), SenderTrustClass::Untrusted);
}

TEST(ServiceNotificationInviter, OnlyTheOwnServersAccount) {
  using service_notification::is_service_notification_inviter;
  // The second argument is the user's own id: its server must equal the inviter's, and without it
  // the answer is no. The local part must match in full, so a longer name fails.
  EXPECT_TRUE(is_service_notification_inviter("@_service_notification:a.org", "@me:a.org"));
  EXPECT_FALSE(is_service_notification_inviter("@_service_notification:b.org", "@me:a.org"));
  EXPECT_FALSE(is_service_notification_inviter("@_service_notification:a.org", std::nullopt));
  EXPECT_FALSE(is_service_notification_inviter("@_service_notificationx:a.org", "@me:a.org"));
}

}  // namespace
