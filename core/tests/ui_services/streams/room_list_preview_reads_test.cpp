// A room joined behind a gap with nothing to preview after it: the room list reads one page back
// in the background and shows the latest message without the room being opened; a read-back that
// fails or brings nothing to preview is made once, a few rooms are read at a time, and rooms only
// invited to are not read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

std::string regex_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

class RoomListPreviewReadsTest : public UiStreamsTest {
 protected:
  std::optional<RoomSummary> shown(const std::string& room) {
    return core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
  }

  std::size_t history_reads(const std::string& room) {
    return hs_->requests_to("GET", "/_matrix/client/v3/rooms/" + regex_escaped(room) + "/messages")
        .size();
  }

  // Bob's room, with his messages, that alice is invited to after her first sync: the sync of
  // her join brings the join alone, behind a gap.
  std::string invited_after_sync(const std::string& name, const std::vector<std::string>& bodies) {
    auto created = hs_->create_room("@bob:localhost", Value::object({{"name", Value(name)}}));
    EXPECT_TRUE(created) << created.error();
    for (const auto& body : bodies) EXPECT_TRUE(hs_->send_text("@bob:localhost", *created, body));
    EXPECT_TRUE(hs_->invite("@bob:localhost", *created, "@alice:localhost"));
    return created.value_or("");
  }
};

TEST_F(RoomListPreviewReadsTest, AJoinedRoomShowsItsLatestMessageUnopenedAndOnceWhenOpened) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  const std::string room = invited_after_sync("Plans", {"first draft", "the plan is ready"});
  sync();
  ASSERT_TRUE(eventually([&] {
    auto s = shown(room);
    return s && s->membership == "invite";
  }));
  ASSERT_TRUE(hs_->join_room("@alice:localhost", room));
  sync();

  ASSERT_TRUE(eventually([&] {
    auto s = shown(room);
    return s && s->latest_body == "the plan is ready";
  })) << shown(room).value_or(RoomSummary{}).latest_body.value_or("<no preview>");
  EXPECT_EQ(history_reads(room), 1u);

  // Opening the room shows what the read stored, once each and in order.
  ASSERT_TRUE(open_timeline(room));
  std::vector<std::string> bodies;
  ASSERT_TRUE(eventually([&] {
    bodies.clear();
    for (const auto& m : messages(room)) {
      if (m.body == "first draft" || m.body == "the plan is ready") bodies.push_back(m.body);
    }
    return bodies.size() >= 2;
  }));
  EXPECT_EQ(bodies, (std::vector<std::string>{"first draft", "the plan is ready"}));
}

// The read-back's first page from the server is short of what was asked (the server has more
// before it) and the server fails the next: the message the first page brought is the room's
// preview all the same.
TEST_F(RoomListPreviewReadsTest, WhatTheServerGaveShowsWhenItFailsThePageAfter) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  // More history than one page holds, so that the server's first answer has a page before it.
  std::vector<std::string> bodies;
  for (int i = 0; i < 40; ++i) bodies.push_back("old " + std::to_string(i));
  bodies.emplace_back("the plan is ready");
  const std::string room = invited_after_sync("Plans", bodies);
  sync();
  ASSERT_TRUE(eventually([&] {
    auto s = shown(room);
    return s && s->membership == "invite";
  }));
  const std::string history = "/_matrix/client/v3/rooms/" + regex_escaped(room) + "/messages";
  hs_->clear_requests();
  hs_->fail_with_error("GET", history, 502, "M_UNKNOWN", "history is away", 100);
  // The first answer keeps its newest two events (the invitation and the latest message) and
  // its token.
  hs_->fail("GET", history, testkit::Fault::edit_body([](std::string body) {
              auto v = base::json::read<Value>(body);
              const Value* chunk = v ? v->find("chunk") : nullptr;
              if (!chunk || !chunk->as_array()) return body;
              Value kept = Value::array({});
              for (std::size_t i = 0; i < chunk->as_array()->size() && i < 2; ++i) {
                kept.push_back((*chunk->as_array())[i]);
              }
              v->set("chunk", std::move(kept));
              return v->to_string();
            }),
            1);
  ASSERT_TRUE(hs_->join_room("@alice:localhost", room));
  sync();

  ASSERT_TRUE(eventually([&] { return history_reads(room) >= 2; }));
  EXPECT_TRUE(eventually([&] {
    auto s = shown(room);
    return s && s->latest_body == "the plan is ready";
  })) << shown(room).value_or(RoomSummary{}).latest_body.value_or("<no preview>");
  EXPECT_EQ(history_reads(room), 2u);
}

TEST_F(RoomListPreviewReadsTest, AFewRoomsAreReadBackAtATimeAndEveryOneGetsItsPreview) {
  constexpr std::size_t kRooms = 5;
  constexpr std::size_t kAtOnce = 3;
  constexpr auto kHold = std::chrono::seconds(3);
  const std::string any_history = "/_matrix/client/v3/rooms/.*/messages";
  matrix_core::testing::follow_room_list(*services_);
  sync();
  std::vector<std::string> rooms;
  for (std::size_t i = 0; i < kRooms; ++i) {
    rooms.push_back(invited_after_sync("Room " + std::to_string(i), {"news " + std::to_string(i)}));
  }
  sync();
  hs_->clear_requests();
  hs_->delay("GET", any_history, kHold, kRooms);
  for (const auto& room : rooms) ASSERT_TRUE(hs_->join_room("@alice:localhost", room));
  sync();

  // The first reads are held by the server; no other starts before one of them is answered.
  ASSERT_TRUE(hs_->wait_for_requests("GET", any_history, kAtOnce, std::chrono::seconds(20)));
  EXPECT_FALSE(hs_->wait_for_requests("GET", any_history, kAtOnce + 1, kHold / 3));

  for (std::size_t i = 0; i < kRooms; ++i) {
    EXPECT_TRUE(eventually([&] {
      auto s = shown(rooms[i]);
      return s && s->latest_body == "news " + std::to_string(i);
    })) << i;
    EXPECT_EQ(history_reads(rooms[i]), 1u) << i;
  }
}

TEST_F(RoomListPreviewReadsTest, AFailedOrEmptyReadBackIsMadeOnceAndInvitedRoomsAreNotRead) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    bool read_fails;
    bool join;
    std::size_t reads;
  };
  const std::vector<Case> cases = {
      {"Forbidden history", {"hidden"}, true, true, 1},
      {"Only state", {}, false, true, 1},
      {"Invited only", {"not yet"}, false, false, 0},
  };
  matrix_core::testing::follow_room_list(*services_);
  sync();
  std::vector<std::string> rooms;
  for (const auto& c : cases) {
    rooms.push_back(invited_after_sync(c.name, c.bodies));
    if (c.read_fails) {
      hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/" + regex_escaped(rooms.back()) +
                                      "/messages", 403, "M_FORBIDDEN", "no history for you", 100);
    }
  }
  sync();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].join) {
      ASSERT_TRUE(hs_->join_room("@alice:localhost", rooms[i]));
    }
  }
  sync();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].reads == 0) continue;
    EXPECT_TRUE(eventually([&] { return history_reads(rooms[i]) >= cases[i].reads; }))
        << cases[i].name;
  }

  // Every room changes and is mapped again, more than once: none is read back again.
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  for (int round = 0; round < 3; ++round) {
    const std::string name = "renamed " + std::to_string(round);
    for (const auto& room : rooms) {
      auto renaming = bob->send_state_event(*mxc::RoomId::parse(room), "m.room.name",
                                            Value::object({{"name", Value(name)}}));
      ASSERT_TRUE(run(std::move(renaming)));
    }
    sync();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (!cases[i].join) continue;
      EXPECT_TRUE(eventually([&] {
        auto s = shown(rooms[i]);
        return s && s->name == name;
      })) << cases[i].name;
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto s = shown(rooms[i]);
    ASSERT_TRUE(s) << cases[i].name << ": the row stays";
    EXPECT_FALSE(s->latest_preview) << cases[i].name;
    EXPECT_EQ(history_reads(rooms[i]), cases[i].reads) << cases[i].name;
  }
}

}  // namespace
}  // namespace matrix_core::ui_services
