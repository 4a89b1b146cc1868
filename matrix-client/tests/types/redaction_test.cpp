/*
 * Redacts one event per table row and checks what is left of it under the given room version. The
 * row supplies the version, type and content; the envelope around them is the same each time, so
 * the checks on `origin` and `unsigned` run for every row.
 */
#include "mxc/types/redaction.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mxc {
namespace {

using base::json::Value;

TEST(RedactionTest, KeepsWhatTheRoomVersionKeeps) {
  struct Case {
    const char* version;
    const char* type;
    const char* content;
    // Compared as text with the serialized content, so key order counts: in the version 8 join
    // rules "allow" comes first although the input has it second.
    const char* kept;
  };
  // Several rows come in pairs on either side of a rule change, with the same type and input:
  // "allow" is dropped in version 7 and kept in 8, aliases are kept in 5 and dropped in 6.
  const Case cases[] = {
      {"10", "m.room.message", R"({"body":"hi","msgtype":"m.text"})", "{}"},
      {"10", "m.room.create", R"({"creator":"@a:x","room_version":"10"})", R"({"creator":"@a:x"})"},
      {"11", "m.room.create", R"({"creator":"@a:x","room_version":"11"})",
       R"({"creator":"@a:x","room_version":"11"})"},
      {"10", "m.room.power_levels", R"({"ban":50,"invite":0,"notifications":{"room":50}})",
       R"({"ban":50})"},
      {"11", "m.room.power_levels", R"({"ban":50,"invite":0,"notifications":{"room":50}})",
       R"({"ban":50,"invite":0})"},
      {"7", "m.room.join_rules", R"({"join_rule":"restricted","allow":[]})",
       R"({"join_rule":"restricted"})"},
      {"8", "m.room.join_rules", R"({"join_rule":"restricted","allow":[]})",
       R"({"allow":[],"join_rule":"restricted"})"},
      {"5", "m.room.aliases", R"({"aliases":["#a:x"]})", R"({"aliases":["#a:x"]})"},
      {"6", "m.room.aliases", R"({"aliases":["#a:x"]})", "{}"},
      {"11", "m.room.member",
       R"({"membership":"join","displayname":"A","third_party_invite":{"signed":{"s":1},"display_name":"x"}})",
       R"({"membership":"join","third_party_invite":{"signed":{"s":1}}})"},
      {"10", "m.room.redaction", R"({"redacts":"$e","reason":"r"})", "{}"},
      {"11", "m.room.redaction", R"({"redacts":"$e","reason":"r"})", R"({"redacts":"$e"})"},
      // Unknown versions take the newest rules.
      {"org.example.v99", "m.room.create", R"({"room_version":"x"})", R"({"room_version":"x"})"},
  };
  for (const Case& c : cases) {
    Value event =
        Value::object({{"event_id", "$e"},
                       {"type", c.type},
                       {"sender", "@a:x"},
                       {"origin", "x"},
                       {"content", *base::json::parse(c.content)},
                       {"unsigned", Value::object({{"age", 5}, {"transaction_id", "t"}})}});
    Value redaction = Value::object({{"event_id", "$r"}, {"type", "m.room.redaction"}});
    Value out = redact_event(event, c.version, &redaction);
    EXPECT_EQ(out.find("content")->to_string(), c.kept) << c.version << " " << c.type;
    // Version 11 stopped keeping `origin`.
    int v = std::atoi(c.version);
    // atoi gives 0 for "org.example.v99", and v > 0 then puts it with version 11, where `origin`
    // is gone; "10" gives true.
    EXPECT_EQ(out.find("origin") != nullptr, v > 0 && v < 11) << c.version;
    EXPECT_TRUE(is_redacted(out));
    // `unsigned` is filtered, not removed: the age goes and the transaction id stays.
    EXPECT_EQ(out.find("unsigned")->find("age"), nullptr);
    EXPECT_EQ(*out.find("unsigned")->find("transaction_id")->as_string(), "t");
    // The input must come through unmarked, as redact_event returns its result separately.
    EXPECT_FALSE(is_redacted(event));
  }
}

}  // namespace
}  // namespace mxc
