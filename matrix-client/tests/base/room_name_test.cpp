/*
 * Checks how a room's display name, notification mode and direct-chat targets are worked out from
 * plain values and parsed JSON, with no client or store set up. The naming rules run through one
 * table of inputs and expected results, with a separate test for the limit on heroes. The other
 * two tests each parse one JSON document and look up several rooms in it, so matching, disabled,
 * malformed and absent entries are checked side by side.
 */
#include <gtest/gtest.h>

#include "mxc/base/room_info.hpp"

namespace mxc {
namespace {

struct NameCase {
  std::optional<std::string> name, alias;
  std::vector<std::string> heroes;
  // Both counts include the own user, while heroes leaves them out: 2 joined with hero Bob is just
  // "Bob".
  std::uint64_t joined, invited;
  DisplayNameKind kind;
  std::string text;
};

TEST(RoomName, FollowsTheNamingRules) {
  // The remainder is joined plus invited, less the own user and the heroes shown: 10 + 2 - 1 - 2
  // gives "9 others". An empty name counts as unset, so the alias wins. With nobody else present,
  // former heroes give "was Bob"; zero members must not wrap the unsigned subtraction.
  const std::vector<NameCase> cases = {
      {"Lounge", "#l:x", {"Bob"}, 2, 0, DisplayNameKind::Named, "Lounge"},
      {"", "#l:x", {"Bob"}, 2, 0, DisplayNameKind::Aliased, "#l:x"},
      {std::nullopt, std::nullopt, {"Bob"}, 2, 0, DisplayNameKind::Calculated, "Bob"},
      {std::nullopt,
       std::nullopt,
       {"Bob", "Carol"},
       2,
       1,
       DisplayNameKind::Calculated,
       "Bob and Carol"},
      {std::nullopt,
       std::nullopt,
       {"A", "B", "C"},
       4,
       0,
       DisplayNameKind::Calculated,
       "A, B and C"},
      {std::nullopt,
       std::nullopt,
       {"A", "B"},
       10,
       2,
       DisplayNameKind::Calculated,
       "A, B and 9 others"},
      {std::nullopt, std::nullopt, {"A"}, 3, 0, DisplayNameKind::Calculated, "A and 1 other"},
      {std::nullopt, std::nullopt, {}, 7, 0, DisplayNameKind::Calculated, "7 people"},
      {std::nullopt,
       std::nullopt,
       {"Bob"},
       1,
       0,
       DisplayNameKind::EmptyWas,
       "Empty Room (was Bob)"},
      {std::nullopt,
       std::nullopt,
       {"Bob", "Eve"},
       1,
       0,
       DisplayNameKind::EmptyWas,
       "Empty Room (was Bob and Eve)"},
      {std::nullopt, std::nullopt, {}, 1, 0, DisplayNameKind::Empty, "Empty Room"},
      {std::nullopt, std::nullopt, {}, 0, 0, DisplayNameKind::Empty, "Empty Room"},
  };
  for (const auto& c : cases) {
    auto n = calculate_room_name(c.name, c.alias, c.heroes, c.joined, c.invited);
    EXPECT_EQ(n.kind, c.kind) << c.text;
    EXPECT_EQ(n.text, c.text);
  }
}

TEST(RoomName, UsesAtMostFiveHeroes) {
  // Of 7 members, 6 are others; five are named, so F is only counted.
  auto n = calculate_room_name(std::nullopt, std::nullopt, {"A", "B", "C", "D", "E", "F"}, 7, 0);
  EXPECT_EQ(n.text, "A, B, C, D, E and 1 other");
}

TEST(PushRules, NotificationModeForARoom) {
  auto rules = *base::json::parse(R"({"global":{
    "override":[{"rule_id":"!muted:x","enabled":true,"actions":[],
                 "conditions":[{"kind":"event_match","key":"room_id","pattern":"!muted:x"}]},
                {"rule_id":"!off:x","enabled":false,"actions":[]}],
    "room":[{"rule_id":"!quiet:x","enabled":true,"actions":[]},
            {"rule_id":"!loud:x","enabled":true,"actions":["notify"]}]}})");
  EXPECT_EQ(notification_mode_from_push_rules(rules, "!muted:x"), RoomNotificationMode::Mute);
  // Empty actions mute a room only under "override"; under "room" they still let mentions through.
  EXPECT_EQ(notification_mode_from_push_rules(rules, "!quiet:x"),
            RoomNotificationMode::MentionsAndKeywordsOnly);
  EXPECT_EQ(notification_mode_from_push_rules(rules, "!loud:x"), RoomNotificationMode::AllMessages);
  // A disabled rule counts as no rule, and the result stays empty rather than a default mode.
  EXPECT_EQ(notification_mode_from_push_rules(rules, "!off:x"), std::nullopt);
  EXPECT_EQ(notification_mode_from_push_rules(rules, "!other:x"), std::nullopt);
}

TEST(MDirect, MapsRoomsToTheirTargets) {
  auto content = *base::json::parse(
      R"({"@bob:x":["!a:x","!b:x"],"@carol:x":["!a:x"],"@bad:x":"!c:x","@dup:x":["!d:x","!d:x"]})");
  auto m = direct_targets_from_m_direct(content);
  EXPECT_EQ(m["!a:x"], (std::vector<std::string>{"@bob:x", "@carol:x"}));
  EXPECT_EQ(m["!b:x"], (std::vector<std::string>{"@bob:x"}));
  // The value for @bad:x is a string, not an array, so it is skipped; count() looks without
  // inserting, unlike operator[].
  EXPECT_EQ(m.count("!c:x"), 0u);
  EXPECT_EQ(m["!d:x"], (std::vector<std::string>{"@dup:x"}));
}

}  // namespace
}  // namespace mxc
