/*
 * Checks how PowerLevels turns one m.room.power_levels content, a room version and a list of
 * creators into levels and permissions. The tests share kContent and vary the version and the
 * creators, and the last one passes a null content to see the built-in defaults. Each permission
 * check compares the acting user's level with a required level, and kicking also compares it with
 * the target's.
 */
#include "mxc/base/power_levels.hpp"

#include <gtest/gtest.h>

namespace mxc {
namespace {

const base::json::Value kContent = *base::json::parse(R"({
  "users":{"@admin:x":100,"@mod:x":"50","@creator:x":10},
  "users_default":5,"events":{"m.room.name":60,"m.reaction":1},
  "events_default":10,"state_default":40,"kick":45,"ban":70,"redact":30,"invite":20,
  "notifications":{"room":80}})");

TEST(PowerLevels, ReadsLevelsAndDefaults) {
  PowerLevels pl(&kContent, "10", {"@creator:x"});
  EXPECT_EQ(pl.user_level("@admin:x"), 100);
  EXPECT_EQ(pl.user_level("@mod:x"), 50);  // old rooms hold levels as strings
  EXPECT_EQ(pl.user_level("@creator:x"), 10);
  EXPECT_EQ(pl.user_level("@nobody:x"), 5);
  EXPECT_EQ(pl.event_level("m.room.name", true), 60);
  EXPECT_EQ(pl.event_level("m.room.topic", true), 40);
  EXPECT_EQ(pl.event_level("m.room.message", false), 10);
  EXPECT_EQ(pl.notifications_room(), 80);
  // Version "10" gives the creator no privilege: @creator:x has just the 10 listed under users.
  EXPECT_TRUE(pl.privileged_creators().empty());
}

// @mod:x has 50, which passes kick at 45 and beats the target's 5, but is below ban at 70,
// m.room.name at 60 and the room notification level of 80.
TEST(PowerLevels, KickNeedsTheKickLevelAndMoreThanTheTarget) {
  PowerLevels pl(&kContent, "10", {});
  EXPECT_TRUE(pl.can_kick("@mod:x", "@nobody:x"));
  EXPECT_FALSE(pl.can_kick("@mod:x", "@admin:x"));
  EXPECT_FALSE(pl.can_kick("@nobody:x", "@other:x"));
  EXPECT_FALSE(pl.can_ban("@mod:x", "@nobody:x"));
  EXPECT_TRUE(pl.can_send_state("@mod:x", "m.room.topic"));
  EXPECT_FALSE(pl.can_send_state("@mod:x", "m.room.name"));
  EXPECT_FALSE(pl.can_notify_room("@mod:x"));
  EXPECT_TRUE(pl.can_notify_room("@admin:x"));
}

// The users entry of 10 for @creator:x does not count here, and even 100 is too little to kick a
// creator.
TEST(PowerLevels, CreatorsOfVersion12AreAboveEveryLevel) {
  PowerLevels pl(&kContent, "12", {"@creator:x", "@co:x"});
  EXPECT_EQ(pl.user_level("@creator:x"), PowerLevels::kCreatorLevel);
  EXPECT_EQ(pl.user_level("@co:x"), PowerLevels::kCreatorLevel);
  EXPECT_TRUE(pl.can_kick("@creator:x", "@admin:x"));
  EXPECT_FALSE(pl.can_kick("@admin:x", "@creator:x"));
  EXPECT_EQ(pl.privileged_creators().size(), 2u);
}

TEST(PowerLevels, WithoutAnEventTheCreatorHas100AndStateNeedsNothing) {
  PowerLevels pl(nullptr, "10", {"@creator:x"});
  EXPECT_EQ(pl.user_level("@creator:x"), 100);
  EXPECT_EQ(pl.user_level("@other:x"), 0);
  EXPECT_EQ(pl.state_default(), 0);
  EXPECT_EQ(pl.kick(), 50);
  EXPECT_EQ(pl.notifications_room(), 50);
}

}  // namespace
}  // namespace mxc
