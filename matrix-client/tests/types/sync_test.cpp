// Reading /sync bodies a hostile or broken server sends: a room or a field that cannot be read
// costs only itself, and the token and the rest of the response come through.
#include "mxc/types/sync.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mxc {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

const std::string kGoodRoom = R"("!good:x":{"timeline":{"events":[
    {"type":"m.room.message","event_id":"$g","sender":"@a:x","content":{"body":"hi"}}]}})";

// Joined room "!p<k>:x" of about `bytes`, with the comma before it, as a member of "join". Its
// events hold strings that a quick look at the text could take wrongly: brackets, braces and
// escaped quotes inside strings, backslashes ending a string, escapes and text beyond ASCII, at
// every offset within 64 bytes.
std::string padding_room(std::size_t k, std::size_t bytes) {
  const std::vector<std::string> bodies = {R"(a } ] { [ b)",
                                           R"(\"}\" \"]\")",
                                           R"(ends in a backslash \\)",
                                           R"(\\\"{)",
                                           R"(\\\\\\)",
                                           R"(\u005d\u007d \ud83d\ude00 é ü ✓)",
                                           R"(line\nbreak\ttab\/)",
                                           "",
                                           "x",
                                           R"(\"\"\"\")"};
  std::string room = ",\"!p" + std::to_string(k) + ":x\":{\"timeline\":{\"events\":[";
  for (std::size_t e = 0; room.size() < bytes; ++e) {
    if (e) room += ",";
    room += R"({"type":"m.room.message","event_id":"$e)" + std::to_string(e) +
            R"(","sender":"@a:x","origin_server_ts":)" + std::to_string(1000 + e) +
            R"(,"content":{"body":")" + std::string(e % 64, ' ') + bodies[e % bodies.size()] +
            R"(","n":[1,{"m":[]}]}})";
  }
  room += R"(],"limited":true,"prev_batch":"p"},"state":{"events":[]},)"
          R"("unread_notifications":{"notification_count":2}})";
  return room;
}

constexpr std::size_t kPaddingRooms = 40;
constexpr std::size_t kPaddingRoomBytes = (std::size_t{3} << 19) / kPaddingRooms;

// Enough rooms and bytes that "join" is read on several threads where the machine has them.
const std::string& large_padding() {
  static const std::string padding = [] {
    std::string rooms;
    for (std::size_t k = 0; k < kPaddingRooms; ++k) {
      rooms += padding_room(k, kPaddingRoomBytes);
    }
    return rooms;
  }();
  return padding;
}

const std::string kNoPadding;

// A response around a good joined room and good to-device events, with text added after the
// good room in "join" (and then `padding`, more rooms), after "join" in "rooms", and after
// "rooms" at the top.
std::string body(const std::string& in_join, const std::string& in_rooms, const std::string& at_top,
                 const std::string& padding = kNoPadding) {
  return R"({"next_batch":"n1","rooms":{"join":{)" + kGoodRoom + in_join + padding + "}" +
         in_rooms +
         R"(},"to_device":{"events":[{"type":"m.dummy","sender":"@a:x","content":{}}]})" + at_top +
         "}";
}

struct Case {
  const char* what;
  std::string in_join, in_rooms, at_top;
  std::size_t rooms = 0, fields = 0;
  // A text every note of a left-out part holds (the room id or the field).
  std::string noted;
};

TEST(SyncDecoding, ARoomOrFieldThatCannotBeReadCostsOnlyItself) {
  const std::vector<Case> cases = {
      {"timeline events as an object", R"(,"!bad:x":{"timeline":{"events":{"a":1}}})", "", "", 1, 0,
       R"("!bad:x" in rooms.join)"},
      {"a room that is null", R"(,"!bad:x":null)", "", "", 1, 0, R"("!bad:x")"},
      {"a room that is a string", R"(,"!bad:x":"room")", "", "", 1, 0, R"("!bad:x")"},
      {"a room id of invalid UTF-8", ",\"!b\xff\xfe:x\":{}", "", "", 1, 0,
       "whose id could not be read: invalid unicode code point"},
      {"a room id with a lone leading surrogate", R"(,"!b\ud800:x":{})", "", "", 1, 0,
       "whose id could not be read"},
      {"a room id with a lone trailing surrogate", R"(,"!b\udc00:x":{})", "", "", 1, 0,
       "lone leading surrogate"},
      {"a room id failing the grammar", R"(,"notaroom":{})", "", "", 1, 0, R"("notaroom")"},
      {"a very long bad room id, shortened", ",\"" + std::string(5000, 'x') + "\":{}", "", "", 1, 0,
       std::string(80, 'x') + "\"…"},
      {"nesting past the depth limit in a room",
       R"(,"!bad:x":{"summary":{"m.heroes":)" + nested(300) + "}}", "", "", 1, 0, "recursion"},
      {"nesting far past the depth cap in a room",
       R"(,"!bad:x":{"x":1,"unread_notifications":)" + nested(100000) + "}", "", "", 1, 0,
       R"("!bad:x")"},
      {"a number out of range in a room",
       R"(,"!bad:x":{"summary":{"m.joined_member_count":1e999}})", "", "", 1, 0,
       "number out of range"},
      {"a bad invited room", "", R"(,"invite":{"!bad:x":{"invite_state":{"events":7}}})", "", 1, 0,
       R"("!bad:x" in rooms.invite)"},
      {"a bad left room", "",
       R"(,"leave":{"!bad:x":{"timeline":{"limited":true,"events":{"x":1}}}})", "", 1, 0,
       R"("!bad:x" in rooms.leave)"},
      {"a bad knocked room", "", R"(,"knock":{"!bad:x":{"knock_state":{"events":"x"}}})", "", 1, 0,
       R"("!bad:x" in rooms.knock)"},
      {"invited rooms as an array", "", R"(,"invite":[1,2])", "", 0, 1, "rooms.invite"},
      {"joined rooms given twice", "", R"(,"join":{"!other:x":{}})", "", 0, 1, "rooms.join"},
      {"a key of the rooms that cannot be read", "", R"(,"\ud800":{})", "", 0, 1,
       "a field of rooms whose name"},
      {"deep nesting in the one-time key counts", "", "",
       R"(,"device_one_time_keys_count":{"signed_curve25519":)" + nested(200) + "}", 0, 1,
       "device_one_time_keys_count: recursion limit exceeded"},
      {"deep nesting in the fallback key types", "", "",
       R"(,"device_unused_fallback_key_types":)" + nested(5000), 0, 1,
       "device_unused_fallback_key_types"},
      {"account data as a string", "", "", R"(,"account_data":"x")", 0, 1, "account_data"},
      {"presence events as an object", "", "", R"(,"presence":{"events":{}})", 0, 1, "presence"},
      {"device lists of the wrong shape", "", "", R"(,"device_lists":{"changed":{"a":1}})", 0, 1,
       "device_lists"},
      {"a field given twice", "", "", R"(,"to_device":{"events":[]})", 0, 1,
       "to_device: given more than once"},
      {"a top-level key of invalid UTF-8", "", "", ",\"\xc0\xaf\":1", 0, 1,
       "a field of the response whose name"},
      {"an unknown field nested deeply", "", "", R"(,"x.unknown":)" + nested(100000), 0, 0, ""},
  };
  // Alone, and among many rooms in a response large enough to be read on several threads.
  for (const auto& c : cases) {
    for (const std::string* padding : {&kNoPadding, &large_padding()}) {
      SCOPED_TRACE(std::string(c.what) + (padding->empty() ? "" : ", in a large response"));
      auto r = parse_sync_response(body(c.in_join, c.in_rooms, c.at_top, *padding));
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->next_batch, "n1");
      ASSERT_TRUE(r->rooms.join.contains("!good:x"));
      ASSERT_EQ(r->rooms.join.at("!good:x").timeline.events.size(), 1u);
      EXPECT_EQ(r->rooms.join.at("!good:x").timeline.events[0].event_id(), "$g");
      EXPECT_FALSE(r->rooms.join.contains("!bad:x"));
      EXPECT_TRUE(r->rooms.invite.empty() && r->rooms.leave.empty() && r->rooms.knock.empty());
      EXPECT_EQ(r->to_device.events.size(), 1u);
      EXPECT_EQ(r->dropped.rooms, c.rooms);
      EXPECT_EQ(r->dropped.fields, c.fields);
      EXPECT_EQ(r->dropped.events, 0u);
      ASSERT_EQ(r->dropped.notes.size(), c.rooms + c.fields);
      for (const auto& note : r->dropped.notes) {
        EXPECT_NE(note.find(c.noted), std::string::npos) << note;
        EXPECT_LT(note.size(), 400u);
      }
    }
  }
}

TEST(SyncDecoding, ALargeResponseReadsEveryRoomAsAResponseOfItsOwnDoes) {
  const std::string& padding = large_padding();
  ASSERT_GT(padding.size(), std::size_t{1} << 20);
  // "!p3:x" given again, later, with other text: the later one is kept.
  const std::string again = R"(,"!p3:x":{"timeline":{"events":[{"type":"m.room.message",)"
                            R"("event_id":"$again","sender":"@a:x","content":{"body":"]}"}}]}})";
  auto large = parse_sync_response(body("", "", "", padding + again));
  ASSERT_TRUE(large) << large.error().message;
  EXPECT_EQ(large->next_batch, "n1");
  EXPECT_EQ(large->to_device.events.size(), 1u);
  EXPECT_EQ(large->dropped.rooms + large->dropped.fields + large->dropped.events, 0u);
  ASSERT_EQ(large->rooms.join.size(), kPaddingRooms + 1);
  for (std::size_t k = 0; k < kPaddingRooms; ++k) {
    const std::string id = "!p" + std::to_string(k) + ":x";
    SCOPED_TRACE(id);
    std::string member = k == 3 ? again : padding_room(k, kPaddingRoomBytes);
    auto alone =
        parse_sync_response(R"({"next_batch":"n1","rooms":{"join":{)" + member.substr(1) + "}}}");
    ASSERT_TRUE(alone) << alone.error().message;
    ASSERT_EQ(alone->rooms.join.size(), 1u);
    ASSERT_TRUE(large->rooms.join.contains(id));
    EXPECT_EQ(base::json::to_json(large->rooms.join.at(id)),
              base::json::to_json(alone->rooms.join.at(id)));
  }
  EXPECT_EQ(large->rooms.join.at("!p3:x").timeline.events.at(0).event_id(), "$again");
  EXPECT_EQ(large->rooms.join.at("!p5:x").timeline.events.size(),
            large->rooms.join.at("!p6:x").timeline.events.size());
}

// A member of "join" (no comma before it): room "!p<k>:x" of about `bytes` with, by k, events
// that cannot be used: an unreadable one in the timeline, a member event naming no user in the
// state (after the timeline in the text, before it when the room is cleaned), and heroes of
// which one is no user.
std::string room_with_bad_events(std::size_t k, std::size_t bytes) {
  std::string room = padding_room(k, bytes).substr(1);
  auto insert_after = [&room](const std::string& at, const std::string& text) {
    room.insert(room.find(at) + at.size(), text);
  };
  if (k % 3 == 1) {
    insert_after(R"("timeline":{"events":[)",
                 k % 2 ? R"({"type":"m.room.message","content":{"body":"\ud800"}},)"
                       : R"({"type":"m.room.message","content":)" + nested(300) + "},");
  }
  if (k % 4 == 2) {
    insert_after(R"("state":{"events":[)", R"({"type":"m.room.member","state_key":"nobody)" +
                                               std::to_string(k) +
                                               R"(","content":{"membership":"join"}})");
  }
  if (k % 5 == 3) insert_after("{", R"("summary":{"m.heroes":["@a:x","no hero"]},)");
  return room;
}

TEST(SyncDecoding, UnusableEventsOfALargeResponseAreLeftOutAsInRoomsReadAlone) {
  const std::string head = R"({"next_batch":"n1","rooms":{"join":{)";
  std::vector<std::string> members;
  for (std::size_t k = 0; k < kPaddingRooms; ++k) {
    members.push_back(room_with_bad_events(k, kPaddingRoomBytes));
  }
  // "!p14:x" (with a member event left out) given again, later, with no bad events.
  members.push_back(R"("!p14:x":{"timeline":{"events":[]}})");
  // Each room on a line of its own, so that it stands at the same line and column when read
  // alone: the reasons of unreadable events hold their positions.
  std::string join;
  std::map<std::string, SyncResponse> alone;
  for (std::size_t i = 0; i < members.size(); ++i) {
    join += (i ? ",\n" : "\n") + members[i];
    auto r = parse_sync_response(head + std::string(i + 1, '\n') + members[i] + "}}}");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->rooms.join.size(), 1u);
    std::string id = r->rooms.join.begin()->first;
    alone.insert_or_assign(std::move(id), std::move(*r));
  }
  ASSERT_GT(join.size(), std::size_t{1} << 20);

  struct Top {
    const char* what;
    std::string at_top;
    std::size_t events = 0, fields = 0;
    // What the response's first reason holds; empty: that of the first joined room, by id, that
    // had events left out.
    std::string first;
  };
  const std::vector<Top> cases = {
      {"nothing else left out", "", 0, 0, ""},
      {"a to-device event left out before them",
       R"(,"to_device":{"events":[{"type":"m.room.member","state_key":"nobody","content":{}}]})", 1,
       0, R"("nobody")"},
      {"a field left out while reading", R"(,"presence":{"events":{}})", 0, 1, "field presence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto large = parse_sync_response(head + join + "}}" + c.at_top + "}");
    ASSERT_TRUE(large) << large.error().message;
    std::size_t events = c.events;
    std::optional<std::string> first;
    for (const auto& [id, r] : alone) {
      events += r.dropped.events;
      if (!first) first = r.dropped.first_reason;
    }
    ASSERT_TRUE(first);
    EXPECT_NE(first->find(R"("nobody10")"), std::string::npos) << *first;
    EXPECT_GT(events, kPaddingRooms / 2);
    EXPECT_EQ(large->dropped.events, events);
    EXPECT_EQ(large->dropped.rooms, 0u);
    EXPECT_EQ(large->dropped.fields, c.fields);
    EXPECT_EQ(large->dropped.notes.size(), c.fields);
    ASSERT_TRUE(large->dropped.first_reason);
    if (c.first.empty()) {
      EXPECT_EQ(*large->dropped.first_reason, *first);
    } else {
      EXPECT_NE(large->dropped.first_reason->find(c.first), std::string::npos)
          << *large->dropped.first_reason;
    }
    EXPECT_TRUE(large->to_device.events.empty());
    ASSERT_EQ(large->rooms.join.size(), alone.size());
    for (const auto& [id, r] : alone) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(large->rooms.join.contains(id));
      EXPECT_EQ(base::json::to_json(large->rooms.join.at(id)),
                base::json::to_json(r.rooms.join.at(id)));
    }
    EXPECT_EQ(large->rooms.join.at("!p3:x").summary.heroes,
              std::optional<std::vector<std::string>>({"@a:x"}));
  }
}

TEST(SyncDecoding, BrokenTextAmongManyRoomsFailsWhereItIs) {
  const std::string& padding = large_padding();
  // Broken inside the last room, and cut short three quarters of the way.
  std::string broken = body("", "", "", padding);
  std::size_t at = broken.rfind(R"("n":[)");
  broken.replace(at, 5, R"("n":{])");
  // The good room before them takes two lines.
  std::size_t line_start = broken.rfind('\n', at) + 1;
  std::string cut = body("", "", "", padding).substr(0, broken.size() * 3 / 4);
  struct Bad {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::vector<Bad> cases = {
      {"a bracket where a key belongs", broken,
       "key must be a string at line 2 column " + std::to_string(at + 6 - line_start)},
      {"cut short", cut, "EOF while parsing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_sync_response(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
}

TEST(SyncDecoding, AFieldThatCannotBeReadIsEmptyNotHalfRead) {
  auto r = parse_sync_response(
      R"({"next_batch":"n1","account_data":{"events":[{"type":"a","content":{}}],"events":[]},
          "device_one_time_keys_count":{"signed_curve25519":50,"x":)" +
      nested(300) + "}}");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->account_data.events.empty());
  EXPECT_TRUE(r->device_one_time_keys_count.empty());
  EXPECT_EQ(r->dropped.fields, 2u);
}

TEST(SyncDecoding, ManyBadRoomsAreAllCountedAndTheFirstFewNoted) {
  std::string join;
  for (int k = 0; k < 5000; ++k) join += ",\"!bad" + std::to_string(k) + ":x\":{\"state\":1}";
  auto r = parse_sync_response(body(join, "", ""));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->rooms.join.size(), 1u);
  EXPECT_EQ(r->dropped.rooms, 5000u);
  EXPECT_EQ(r->dropped.notes.size(), SyncDropped::kMaxNotes);
  ASSERT_TRUE(r->dropped.first_reason);
  EXPECT_NE(r->dropped.first_reason->find("!bad0:x"), std::string::npos);
}

TEST(SyncDecoding, ABodyThatIsNoSyncResponseStillFailsWhole) {
  struct Bad {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::vector<Bad> cases = {
      {"no next_batch", R"({"rooms":{"join":{)" + kGoodRoom + "}}}", "missing field `next_batch`"},
      {"next_batch a number", R"({"next_batch":5})", "invalid type: integer `5`"},
      {"next_batch with a lone surrogate", R"({"next_batch":"\ud800"})", "hex escape"},
      {"next_batch of invalid UTF-8", "{\"next_batch\":\"\xff\"}", "invalid unicode code point"},
      {"next_batch given twice", R"({"next_batch":"a","next_batch":"b"})",
       "duplicate field `next_batch`"},
      {"not JSON", "<html>", "expected value"},
      {"an array", R"(["n1"])", "invalid type: sequence, expected struct SyncResponse"},
      {"cut short", R"({"next_batch":"n1","rooms":{"join":{)", "EOF while parsing"},
      {"broken JSON inside a bad room",
       R"({"next_batch":"n1","rooms":{"join":{"!bad:x":{"timeline":{"events":{]}}}}})",
       "key must be a string"},
      {"broken JSON inside a bad room id", "{\"next_batch\":\"n1\",\"rooms\":{\"join\":{\"\\ud800",
       "EOF while parsing a string"},
      {"a missing comma after a member", R"({"next_batch":"n1" "rooms":{}})",
       "expected `,` or `}`"},
      {"trailing text", R"({"next_batch":"n1"} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_sync_response(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
}

TEST(SyncDecoding, ErrorPositionsCountLinesAcrossManyRefusedValues) {
  // Each refused value's reason has its own line and column, counted on from the one before.
  std::string join;
  for (int k = 0; k < 3; ++k) join += ",\n\"!bad" + std::to_string(k) + ":x\":7";
  auto r = parse_sync_response(body(join, "", ""));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->dropped.notes.size(), 3u);
  EXPECT_NE(r->dropped.notes[0].find("line 3 column"), std::string::npos) << r->dropped.notes[0];
  EXPECT_NE(r->dropped.notes[2].find("line 5 column"), std::string::npos) << r->dropped.notes[2];
}

}  // namespace
}  // namespace mxc
