/*
 * Turns room member events into the member entries given to the page and compares the JSON written
 * for them as whole text, so the order of fields and the absence of one matter as much as their
 * values. The rows share one set of power levels, against which each member's state key is looked
 * up. An event without a state key names nobody and has to give no member at all.
 */
#include "matrix_core/mapping/room_member.hpp"

#include <gtest/gtest.h>

#include "base/json/codec.hpp"

namespace {

using namespace matrix_core;

mxc::Event event(std::string_view text) {
  return mxc::Event(*base::json::parse(text));
}

TEST(MemberToDto, FullStrippedAndCreatorMembers) {
  auto power = *base::json::parse(R"({"users":{"@mod:x":50}})");
  mxc::PowerLevels levels(&power, "12", {"@creator:x"});
  struct Row {
    const char* name;
    const char* event;
    const char* want;
  };
  // A missing or mistyped profile field is written as null, as with the display name 7, whereas an
  // unknown join time leaves out "joinedAtMs" entirely. Power is 50 from the users map, 0 for
  // someone not listed, and the largest 64-bit signed integer for a creator, who has no upper
  // bound in room version 12.
  const std::vector<Row> rows = {
      {"a joined member with its profile",
       R"({"type":"m.room.member","state_key":"@mod:x","sender":"@mod:x","origin_server_ts":1700,
           "content":{"membership":"join","displayname":"Mod","avatar_url":"mxc://x/m"}})",
       R"({"roomId":"!r:x","userId":"@mod:x","displayName":"Mod","avatarUrl":"mxc://x/m",)"
       R"("membership":"join","powerLevel":50,"joinedAtMs":1700})"},
      {"a stripped invite has no time",
       R"({"type":"m.room.member","state_key":"@new:x","sender":"@mod:x",
           "content":{"membership":"invite","displayname":7}})",
       R"({"roomId":"!r:x","userId":"@new:x","displayName":null,"avatarUrl":null,)"
       R"("membership":"invite","powerLevel":0})"},
      {"a privileged creator is unlimited, a custom membership kept",
       R"({"type":"m.room.member","state_key":"@creator:x","origin_server_ts":1,
           "content":{"membership":"xyz.custom"}})",
       R"({"roomId":"!r:x","userId":"@creator:x","displayName":null,"avatarUrl":null,)"
       R"("membership":"xyz.custom","powerLevel":9223372036854775807,"joinedAtMs":1})"},
  };
  for (const auto& row : rows) {
    auto m = mapping::member_to_dto("!r:x", event(row.event), levels);
    ASSERT_TRUE(m) << row.name;
    EXPECT_EQ(base::json::to_json(*m), row.want) << row.name;
  }
  EXPECT_FALSE(
      mapping::member_to_dto("!r:x", event(R"({"type":"m.room.member","content":{}})"), levels))
      << "no state key: no member";
}

}  // namespace
