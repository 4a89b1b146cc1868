/*
 * Checks how a focused timeline, a window around one event, is joined with the live timeline, and
 * how one snapshot is built from the two. Short specs become message items, and the joined list is
 * turned back into a string of ids, so a whole list is compared in one line. The snapshot test
 * keeps editing the same two inputs, so its later expectations depend on the edits before them. A
 * last test pins the body hash to fixed numbers.
 */
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/focused_timeline.hpp"

#include <gtest/gtest.h>

#include "matrix_core/dto/timeline.hpp"

namespace matrix_core::ui_services {
namespace {

// "$3#b" is event $3 with the body "b"; the time stamp follows the event number.
TimelineItemDto item(const std::string& spec) {
  // Without a '#', find gives npos, so the whole spec becomes the id and the body falls back to
  // the id.
  auto hash = spec.find('#');
  TimelineMessage m;
  m.event_id = spec.substr(0, hash);
  m.item_id = "event:" + m.event_id;
  m.body = hash == std::string::npos ? m.event_id : spec.substr(hash + 1);
  m.sender = "@bob:localhost";
  // Drops the leading '$' and adds the number to 1000, so "$3#b" gets 1003. An id with no number
  // after the '$' makes std::stoll throw.
  m.origin_server_ts = m.display_order_ts = 1000 + std::stoll(m.event_id.substr(1));
  return timeline_item::Message{std::move(m)};
}
std::vector<TimelineItemDto> items(std::initializer_list<const char*> specs) {
  std::vector<TimelineItemDto> out;
  for (const char* s : specs) out.push_back(item(s));
  return out;
}
// A body equal to the id is left out, so items({"$1", "$2#x"}) reads back as "$1,$2#x". std::get
// throws on an item that is not a message.
std::string ids(const std::vector<TimelineItemDto>& list) {
  std::string out;
  for (const auto& i : list) {
    const auto& m = std::get<timeline_item::Message>(i).message;
    out += (out.empty() ? "" : ",") + m.event_id + (m.body == m.event_id ? "" : "#" + m.body);
  }
  return out;
}

TEST(FocusedTimelineBridgeTest, JoinsTheListsOnlyWhereTheyMeet) {
  struct Case {
    const char* name;
    std::vector<TimelineItemDto> focused, live;
    std::string expected;
    bool bridged;
  };
  // A shared event id joins the lists: $3 in the first case, none in the second, where $7 and $8
  // are dropped. In the last case the live $4 has time stamp 1004, below the 1005 of $5, and is
  // expected first.
  std::vector<Case> cases = {
      {"overlap", items({"$1", "$2", "$3"}), items({"$3", "$4", "$5"}), "$1,$2,$3,$4,$5", true},
      {"apart", items({"$1", "$2"}), items({"$7", "$8"}), "$1,$2", false},
      {"newest focused copy kept", items({"$1#old", "$2", "$1#new"}), {}, "$2,$1#new", false},
      {"no live items", items({"$1"}), {}, "$1", false},
      {"no focused items", {}, items({"$1"}), "", false},
      {"focused copy wins, first live repeat wins",
       items({"$2#focused", "$3"}), items({"$2#live", "$4#a", "$4#b"}), "$2#focused,$3,$4#a",
       true},
      {"joined in timeline order", items({"$5", "$6"}), items({"$4", "$6", "$7"}),
       "$4,$5,$6,$7", true},
  };
  for (auto& c : cases) {
    auto out = bridge_focused_timeline_items(c.focused, c.live);
    EXPECT_EQ(ids(out.items), c.expected) << c.name;
    EXPECT_EQ(out.bridged, c.bridged) << c.name;
  }
}

TEST(FocusedTimelineBridgeTest, TheSnapshotReportsTheBridgeAndThePaginationOfBothSides) {
  FocusedTimeline focused;
  focused.focus_id = 4;
  focused.target_event_id = "$2";
  focused.items = items({"$1", "$2", "$3"});
  focused.back_pagination_error = "focused back error";
  focused.is_forward_paginating = true;
  TimelineSnapshotDto live;
  live.items = items({"$3", "$4"});
  live.pagination.has_reached_start = true;
  live.pagination.is_back_paginating = true;
  live.pagination.back_pagination_error = "live back error";
  live.latest_live_event_id = "$4";

  auto bridged = focused_timeline_snapshot_of("!r:localhost", focused, live);
  EXPECT_EQ(bridged.bridge_state, TimelineBridgeState::Bridged);
  EXPECT_EQ(bridged.focus_id, 4u);
  EXPECT_EQ(bridged.target_event_id, "$2");
  EXPECT_EQ(ids(bridged.items), "$1,$2,$3,$4");
  EXPECT_TRUE(bridged.pagination.is_back_paginating) << "either side paginating";
  EXPECT_FALSE(bridged.pagination.has_reached_start) << "the focused side has not";
  EXPECT_EQ(bridged.pagination.back_pagination_error, "focused back error");
  EXPECT_TRUE(bridged.pagination.is_forward_paginating);
  EXPECT_EQ(bridged.latest_live_event_id, "$4");
  // Once the focused side has reached its start, the reported error switches to the live side's,
  // although the focused error is still set.
  focused.has_reached_start = true;
  bridged = focused_timeline_snapshot_of("!r:localhost", focused, live);
  EXPECT_TRUE(bridged.pagination.has_reached_start);
  EXPECT_EQ(bridged.pagination.back_pagination_error, "live back error");

  focused.bridge_error = "the live timeline cannot be reached";
  // $8 is not among $1 to $3, so the lists no longer meet.
  live.items = items({"$8"});
  auto seeking = focused_timeline_snapshot_of("!r:localhost", focused, live);
  EXPECT_EQ(seeking.bridge_state, TimelineBridgeState::Seeking);
  EXPECT_FALSE(seeking.bridge_error) << "a live timeline with items is still sought";
  EXPECT_FALSE(seeking.latest_live_event_id);
  EXPECT_FALSE(seeking.pagination.is_back_paginating) << "the focused side's state alone";
  // The error was already set in the step before; the empty live list is what turns Seeking into
  // Unavailable.
  live.items.clear();
  auto unavailable = focused_timeline_snapshot_of("!r:localhost", focused, live);
  EXPECT_EQ(unavailable.bridge_state, TimelineBridgeState::Unavailable);
  EXPECT_EQ(unavailable.bridge_error, "the live timeline cannot be reached");
}

TEST(FocusedTimelineBridgeTest, TheBodyHashIsSipHash13WithZeroKeysOverTheBodyAndFF) {
  // Reference values of the same function in another implementation.
  EXPECT_EQ(render_body_hash(""), 3476900567878811119ull);
  EXPECT_EQ(render_body_hash("hello"), 16156531084128653017ull);
  // 22 bytes and the closing FF make 23: two full 8-byte words and a tail of 7.
  EXPECT_EQ(render_body_hash("a longer body of text!"), 7218359624578093568ull);
}

}  // namespace
}  // namespace matrix_core::ui_services
