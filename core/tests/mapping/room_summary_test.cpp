/*
 * Exercises the steps that build a room's entry in the room list: choosing a usable name, reading
 * workspace entries from state, picking members for the avatar, and joining these with the newest
 * event worth previewing. The helpers are tested alone first, then room_summary_from_inputs is
 * given a hand-made room and raw events. Workspace contents come from room state that others can
 * write, so much of the code pins down size limits and what happens to malformed entries. The
 * summary tests change the inputs and map again, to show which fields follow the room and which
 * the events.
 */
#include "matrix_core/mapping/room_summary.hpp"

#include <gtest/gtest.h>

#include "base/json/codec.hpp"
#include "base/text/text.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;
using base::json::Value;

// The parse result is dereferenced unchecked, so the literals given here have to be well-formed
// JSON.
Value json(std::string_view text) {
  return *base::json::parse(text);
}

// Built on the first call and shared by the summary tests, which only read it.
const trust::SenderTrustPolicy& policy() {
  static auto p = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  return p;
}

// Surrounding blanks are trimmed and generated placeholders refused, so that the caller can look
// for a better name. The member count pattern has to match the whole value: "12 people" is
// refused, but "a12 people" and "12 people here" pass as names somebody chose.
TEST(RoomDisplayName, UsableValues) {
  using mapping::usable_room_display_name_value;
  EXPECT_EQ(usable_room_display_name_value("  Team  "), "Team");
  EXPECT_FALSE(usable_room_display_name_value("  "));
  EXPECT_FALSE(usable_room_display_name_value("Empty Room"));
  EXPECT_FALSE(usable_room_display_name_value("Empty Room (was Bob)"));
  EXPECT_FALSE(usable_room_display_name_value("12 people"));
  EXPECT_EQ(usable_room_display_name_value("a12 people"), "a12 people");
  EXPECT_EQ(usable_room_display_name_value("12 people here"), "12 people here");
}

// The first entry has both spellings of the path, and the snake-case one wins, trimmed to "/a";
// its tunnel exists in camel case only and is taken from there. "w2" has no name and is dropped.
// In "w3" the snake-case path is blank, which counts as missing, so "/c" is used.
TEST(RoomWorkspaces, SkipsEntriesWithoutNameAndPrefersSnakeCase) {
  auto list = mapping::room_workspace::all_from_state_content(json(
      R"({"workspaces":[{"id":" w1 ","name":" One ","source_path":" /a ","sourcePath":"/b","tunnelId":"t"},{"id":"w2"},{"id":"w3","name":"Three","source_path":" ","sourcePath":"/c"}]})"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(base::json::to_json(list[0]),
            base::json::to_json(RoomWorkspace{"w1", "One", {}, "/a", {}, "t", {}, {}}));
  EXPECT_EQ(list[1].source_path, "/c");
}

// What is kept of hostile "tamsi.workspaces" contents: each row builds the entries and names the
// ids that survive, in order.
TEST(RoomWorkspaces, BoundsHostileContents) {
  using mapping::room_workspace::kMaxWorkspaces;
  auto entry = [](std::string id, std::string name = "W") {
    return Value::object({{"id", std::move(id)}, {"name", std::move(name)}});
  };
  // Sets one further field on an otherwise valid entry, so that a dropped entry can only be due to
  // that field.
  auto with = [&](std::string id, std::string key, Value v) {
    Value e = entry(std::move(id));
    e.set(key, std::move(v));
    return e;
  };
  // The end is excluded: ids(0, 3) gives w0, w1 and w2, the same names the loops below give their
  // entries.
  auto ids = [](std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i) out.push_back("w" + std::to_string(i));
    return out;
  };
  const std::string id_limit(mapping::room_workspace::kMaxIdBytes, 'i');
  const std::string path_limit(mapping::room_workspace::kMaxPathBytes, 'p');
  struct Case {
    const char* what;
    std::vector<Value> entries;
    std::vector<std::string> kept;
  };
  std::vector<Case> cases;
  {
    Case c{"far more entries than the cap: the first ones are kept", {}, ids(0, kMaxWorkspaces)};
    for (std::size_t i = 0; i < 5'000; ++i) c.entries.push_back(entry("w" + std::to_string(i)));
    cases.push_back(std::move(c));
  }
  {
    // A thousand numbers stand before the first usable entry. Counting them towards the cap would
    // push good entries out, and the five extra entries at the end show that the cap still applies
    // to the good ones.
    Case c{"malformed entries do not use up the cap", {}, ids(0, kMaxWorkspaces)};
    for (std::size_t i = 0; i < 1000; ++i) c.entries.push_back(Value(static_cast<std::int64_t>(i)));
    for (std::size_t i = 0; i < kMaxWorkspaces + 5; ++i) {
      c.entries.push_back(entry("w" + std::to_string(i)));
    }
    cases.push_back(std::move(c));
  }
  {
    // Ids are not unique in the result. Three entries share an id without a bridge and two more
    // share it with the same bridge, one per spelling; all five stay, so code that looks up an
    // entry by id must expect several.
    Case c{"an entry with the bridge and id of an earlier one is kept, in list order", {}, {}};
    for (std::size_t i = 0; i < 3; ++i) c.entries.push_back(entry("same", "copy"));
    c.entries.push_back(with("same", "bridge_provider", Value("code-bridge")));
    c.entries.push_back(with("same", "bridgeProvider", Value("code-bridge")));
    c.entries.push_back(entry("other"));
    c.kept = {"same", "same", "same", "same", "same", "other"};
    cases.push_back(std::move(c));
  }
  // Each limit is tried from both sides where the kept list names an entry: the plain id, "n1" and
  // "p1" sit exactly on it, while their neighbours are one byte over. The bridge, tunnel and
  // source fields go one byte past the id limit, and each drops its whole entry; nothing is
  // shortened.
  cases.push_back({"fields at their limits are kept, one byte more drops the entry",
                   {entry(id_limit), entry(id_limit + "x"),
                    entry("n1", std::string(mapping::room_workspace::kMaxNameBytes, 'n')),
                    entry("n2", std::string(mapping::room_workspace::kMaxNameBytes + 1, 'n')),
                    with("p1", "source_path", Value(path_limit)),
                    with("p2", "sourcePath", Value(path_limit + "/")),
                    with("b1", "bridge_provider", Value(id_limit + "b")),
                    with("t1", "tunnelId", Value(id_limit + "t")),
                    with("s1", "source_type", Value(id_limit + "s")),
                    with("s2", "sourceId", Value(id_limit + "s"))},
                   {id_limit, "n1", "p1"}});
  // Differs from a blank snake-case field, which does give way to the other spelling. Here the
  // value is present but too long, so the entry is dropped although "t" would have fitted.
  cases.push_back({"an over-long snake-case field is not replaced by its camel-case one",
                   {[&] {
                     Value e = with("c1", "tunnel_id", Value(id_limit + "t"));
                     e.set("tunnelId", "t");
                     return e;
                   }()},
                   {}});
  // Lengths are measured after trimming: more than 10,000 blanks surround an id that is itself
  // exactly at its limit.
  cases.push_back({"padding around a field does not count",
                   {entry("  " + id_limit + std::string(10'000, ' '))},
                   {id_limit}});
  // A wrong type in id or name drops the entry, but a number as source_path merely leaves that
  // optional field out, which is why "ok" survives. Bad neighbours do not stop the entries after
  // them from being read.
  cases.push_back({"wrong types mixed in",
                   {Value("w"), Value::array({entry("nested")}), Value(),
                    Value::object({{"id", 7}, {"name", "W"}}),
                    Value::object({{"id", "w"}, {"name", Value::array({})}}),
                    with("ok", "source_path", Value(3)), entry("last")},
                   {"ok", "last"}});
  for (const auto& c : cases) {
    Value content = Value::object({{"workspaces", Value(c.entries)}});
    std::vector<std::string> got;
    for (const auto& w : mapping::room_workspace::all_from_state_content(content)) {
      got.push_back(w.id);
    }
    EXPECT_EQ(got, c.kept) << c.what;
  }
}

// Unlike the other fields, a description that is too long is shortened and its entry kept. With a
// limit of 8, "a" and three two-byte characters make 7 bytes and a fourth would end at 9, so 7 are
// kept. The expected limit - 1 rests on the limit being even; an odd one would fall between two
// characters.
TEST(RoomWorkspaces, ALongDescriptionIsCutAtACharacterBoundary) {
  const std::size_t limit = mapping::room_workspace::kMaxDescriptionBytes;
  // Two-byte characters from the second byte on: the limit falls inside one of them.
  std::string description = "a";
  while (description.size() < limit + 100) description += "\xC3\xA9";
  Value e = Value::object({{"id", "w"}, {"name", "W"}, {"description", description}});
  auto w = mapping::room_workspace::deserialize(e);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->description);
  EXPECT_EQ(w->description->size(), limit - 1);
  EXPECT_EQ(*w->description, description.substr(0, limit - 1));
  // Repairing the text changes nothing, which shows that no half character was left at the end.
  EXPECT_EQ(base::text::to_valid_utf8(*w->description), *w->description);
}

// The last two values of each member are power level and membership time. Higher power comes
// first, and within one level the earlier time: @e (3) before @b (9), then @c at 50. At level 0,
// @f without a time goes ahead of @d (2) and @a (5). Six members go in and four come out, so @d
// and @a are cut.
TEST(RoomAvatarMembers, PowerBandsThenOldestMembership) {
  std::vector<mapping::RoomMemberView> members = {
      {"@a:x", {}, {}, 0, 5}, {"@b:x", {}, {}, 100, 9}, {"@c:x", {}, {}, 50, 1},
      {"@d:x", {}, {}, 0, 2}, {"@e:x", {}, {}, 100, 3}, {"@f:x", {}, {}, 0, std::nullopt},
  };
  auto out = mapping::room_avatar_members(members);
  std::vector<std::string> ids;
  for (const auto& m : out) ids.push_back(m.user_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"@e:x", "@b:x", "@c:x", "@f:x"}));
}

// Read from the newest back, the notice at 40, the reaction at 30 and the edit at 20 are passed
// over, which leaves "$m" at 10. Its body stays "first", since the edit is not applied to it. The
// message counts as one's own although a bridge account sent it, because its content names @me as
// the owner.
TEST(RoomSummaryFromInputs, LatestPreviewSkipsEditsReactionsAndNotices) {
  mxc::RoomInfo room;
  room.room_id = "!r:example.org";
  room.name = "  ";
  room.canonical_alias = "#team:example.org";
  room.joined_members = 5;
  room.latest_event_ts = 99;
  room.unread = {3, 1};
  room.notification_mode = mxc::RoomNotificationMode::Mute;
  std::vector<Value> events = {
      json(
          R"({"type":"m.room.message","event_id":"$m","sender":"@_dingtalk_r:example.org","origin_server_ts":10,"content":{"msgtype":"m.text","body":"first","tamsi.dingtalk":{"owner_matrix_user_id":"@me:example.org"}}})"),
      json(
          R"({"type":"m.room.message","event_id":"$e","sender":"@_dingtalk_r:example.org","origin_server_ts":20,"content":{"msgtype":"m.text","body":"* edit","m.relates_to":{"rel_type":"m.replace","event_id":"$m"}}})"),
      json(
          R"({"type":"m.reaction","event_id":"$x","sender":"@b:example.org","origin_server_ts":30,"content":{}})"),
      json(
          R"({"type":"m.room.message","event_id":"$n","sender":"@b:example.org","origin_server_ts":40,"content":{"msgtype":"m.notice","body":"bot"}})"),
  };
  // The inputs hold the address of the room, so the later change of its state reaches the second
  // call without filling them in again.
  mapping::RoomSummaryInputs in;
  in.room = &room;
  in.own_user_id = "@me:example.org";
  in.events = events;
  in.avatar_members = {{"@a:x", {}, {}}};
  auto s = mapping::room_summary_from_inputs(in, policy());
  EXPECT_EQ(s.latest_event_id, "$m");
  EXPECT_EQ(s.latest_body, "first");
  EXPECT_TRUE(s.latest_is_own);
  // The time is that of the previewed event, not the room's own 99, which belongs to something
  // newer that is not shown.
  EXPECT_EQ(s.latest_ts, 10);
  EXPECT_FALSE(s.name);  // a blank name does not fall back to the alias
  EXPECT_FALSE(s.is_direct);
  EXPECT_EQ(s.avatar_members.size(), 1u);
  EXPECT_TRUE(s.is_muted);
  EXPECT_EQ(s.unread_count, 3u);

  // For an invitation the same inputs give no avatar members, and the time comes from the room
  // (99) instead of an event.
  room.state = mxc::RoomState::Invited;
  s = mapping::room_summary_from_inputs(in, policy());
  EXPECT_TRUE(s.avatar_members.empty());
  EXPECT_EQ(s.latest_ts, 99);
  EXPECT_EQ(s.membership, "invite");
}

// An event still sealed is previewed as such whatever relation it shows in the clear: until its
// keys open it nobody can tell what it holds.
TEST(RoomSummaryFromInputs, SealedEventsPreviewAsEncryptedWhateverTheirRelation) {
  mxc::RoomInfo room;
  room.room_id = "!r:example.org";
  room.joined_members = 2;
  struct Case {
    const char* name;
    const char* newest;  // the sealed event after a withdrawn reply
    std::string latest_event_id;
  };
  // Its content is empty and "redacted_because" is set, so it is a withdrawn event and not a
  // sealed one, even though its type is still m.room.encrypted. The type alone cannot tell the two
  // apart.
  const char* withdrawn =
      R"({"type":"m.room.encrypted","event_id":"$r","sender":"@b:example.org","origin_server_ts":10,"content":{},"unsigned":{"redacted_because":{"type":"m.room.redaction","redacts":"$r"}}})";
  for (
      const auto& c : std::vector<Case>{
          {"edit",
           R"({"type":"m.room.encrypted","event_id":"$e","sender":"@b:example.org","origin_server_ts":20,"content":{"algorithm":"m.megolm.v1.aes-sha2","ciphertext":"x","session_id":"s","m.relates_to":{"rel_type":"m.replace","event_id":"$r"}}})",
           "$e"},
          {"reaction",
           R"({"type":"m.room.encrypted","event_id":"$a","sender":"@b:example.org","origin_server_ts":20,"content":{"algorithm":"m.megolm.v1.aes-sha2","ciphertext":"x","session_id":"s","m.relates_to":{"rel_type":"m.annotation","event_id":"$r","key":"+1"}}})",
           "$a"},
          {"message",
           R"({"type":"m.room.encrypted","event_id":"$m","sender":"@b:example.org","origin_server_ts":20,"content":{"algorithm":"m.megolm.v1.aes-sha2","ciphertext":"x","session_id":"s"}})",
           "$m"},
          {"thread reply",
           R"({"type":"m.room.encrypted","event_id":"$t","sender":"@b:example.org","origin_server_ts":20,"content":{"algorithm":"m.megolm.v1.aes-sha2","ciphertext":"x","session_id":"s","m.relates_to":{"rel_type":"m.thread","event_id":"$r"}}})",
           "$t"},
      }) {
    // The newest event is the redaction at 30, which has no preview of its own and has to be
    // passed over to reach the sealed event at 20. Stopping at the withdrawn reply, or skipping a
    // sealed edit as if it were readable, would yield a different id.
    std::vector<Value> events = {
        json(withdrawn), json(c.newest),
        json(
            R"({"type":"m.room.redaction","event_id":"$x","sender":"@b:example.org","origin_server_ts":30,"redacts":"$r","content":{"redacts":"$r"}})")};
    mapping::RoomSummaryInputs in;
    in.room = &room;
    in.own_user_id = "@me:example.org";
    in.events = events;
    auto s = mapping::room_summary_from_inputs(in, policy());
    EXPECT_EQ(s.latest_event_id, c.latest_event_id) << c.name;
    ASSERT_TRUE(s.latest_preview) << c.name;
    EXPECT_TRUE(std::holds_alternative<preview::Encrypted>(*s.latest_preview)) << c.name;
  }
}

// The room has no name of its own, so the calculated "Bob" is used. Raising the loaded member
// count to 3 ends the direct room, although joined_members still says 2 and the room still lists
// its direct target; the counterpart given in the inputs is then left out as well.
TEST(RoomSummaryFromInputs, SmallDirectRoomNamedByTheLibraryWithCounterpart) {
  mxc::RoomInfo room;
  room.room_id = "!d:example.org";
  room.direct_targets = {"@bob:example.org"};
  room.joined_members = 2;
  room.display_name = {mxc::DisplayNameKind::Calculated, "Bob"};
  mapping::RoomSummaryInputs in;
  in.room = &room;
  in.loaded_active_member_count = 2;
  in.direct_user_id = "@bob:example.org";
  auto s = mapping::room_summary_from_inputs(in, policy());
  EXPECT_TRUE(s.is_direct);
  EXPECT_EQ(s.name, "Bob");
  EXPECT_EQ(s.direct_user_id, "@bob:example.org");
  in.loaded_active_member_count = 3;
  s = mapping::room_summary_from_inputs(in, policy());
  EXPECT_FALSE(s.is_direct);
  EXPECT_FALSE(s.direct_user_id);
}

}  // namespace
