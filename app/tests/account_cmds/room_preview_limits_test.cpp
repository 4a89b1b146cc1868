// What a long message costs the room list, with bob writing through the test homeserver and
// alice's room list following sync: the summary previews the message by its first characters,
// cut between whole characters; an event past the size limit of room events is left out of the
// sync that brings it, and only that event.

#include <httplib.h>

#include <algorithm>

#include "account_cmds_fixture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

class RoomPreviewLimitsTest : public AccountCommandsTest {
 protected:
  void shared_room(shell::FakeApp& app) {
    room_ = bobs_room_with_alice(app, Value::object({{"name", "Long talk"}}));
    ASSERT_FALSE(room_.empty());
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    matrix_core::testing::follow_room_list(*services_);
  }

  // matrix_get_room's answer once its latest message is `event_id`; its text is in `json`.
  Value room_once_latest(shell::FakeApp& app, const std::string& event_id, std::string& json) {
    Value room;
    EXPECT_TRUE(pump_until(app, [&] {
      auto c = call(app, "matrix_get_room", Value::object({{"roomId", room_}}).to_string());
      room = answer_value(c);
      json = c.json();
      const Value* latest = room.is_object() ? room.find("latestEventId") : nullptr;
      return latest && latest->as_string() && *latest->as_string() == event_id;
    })) << event_id;
    return room;
  }

  // The bodies of alice's room timeline.
  std::vector<std::string> bodies(shell::FakeApp& app) {
    std::vector<std::string> out;
    auto c = call(app, "matrix_get_room_timeline", Value::object({{"roomId", room_}}).to_string());
    auto records = answer_value(c);
    if (!records.as_array()) return out;
    for (const Value& m : *records.as_array()) {
      const Value* body = m.find("body");
      if (body && body->as_string()) out.emplace_back(*body->as_string());
    }
    return out;
  }

  std::string room_;
};

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(RoomPreviewLimitsTest, TheLatestMessageIsPreviewedByItsFirstCharacters) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    const std::string a255(255, 'a'), cut = "\u2026";
    const std::string thumbs = "\U0001F44D\U0001F3FD";                         // 👍🏽
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 👨‍👩‍👧
    const std::string flags = "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5";      // 🇨🇳🇯🇵
    struct Case {
      std::string body;
      std::string preview;
    };
    const Case cases[] = {
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(257, 'a'), std::string(256, 'a') + cut},
        {repeated("\u4e2d", 300), repeated("\u4e2d", 256) + cut},
        {a255 + thumbs + "tail", a255 + thumbs + cut},
        {a255 + family + "x", a255 + family + cut},
        {a255 + "e\u0301x", a255 + "e\u0301" + cut},
        {a255 + flags, a255 + flags.substr(0, 8) + cut},
        {std::string(60'000, 'w'), std::string(256, 'w') + cut},
    };
    for (const Case& c : cases) {
      auto sent = hs_->send_text("@bob:localhost", room_, c.body);
      ASSERT_TRUE(sent) << sent.error();
      std::string json;
      const Value room = room_once_latest(app, *sent, json);
      ASSERT_TRUE(room.find("latestBody") && room.find("latestBody")->as_string()) << json;
      EXPECT_EQ(*room.find("latestBody")->as_string(), c.preview) << c.body.substr(0, 300);
      const Value* preview = room.find("latestPreview");
      ASSERT_TRUE(preview && preview->find("body")) << json;
      EXPECT_EQ(*preview->find("body")->as_string(), c.preview);
      EXPECT_LT(json.size(), 4096u);
    }
  });
}

TEST_F(RoomPreviewLimitsTest, AnEventPastTheSizeLimitCostsOnlyItself) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    // A client may not send it: the homeserver refuses it as a real one does.
    httplib::Client http(hs_->base_url());
    auto refused = http.Put(
        "/_matrix/client/v3/rooms/" + room_ + "/send/m.room.message/big1",
        {{"Authorization", "Bearer " + alice_token_}},
        Value::object({{"msgtype", "m.text"}, {"body", std::string(70'000, 'z')}}).to_string(),
        "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_NE(refused->body.find("M_TOO_LARGE"), std::string::npos);

    // One relayed past it arrives between two others, in the same sync.
    ASSERT_TRUE(call(app, "matrix_get_room_timeline", Value::object({{"roomId", room_}}).to_string())
                    .ok());
    const std::string huge(70'000, 'h'), fits(64'000, 'f');
    for (const std::string& body : {std::string("before"), huge, fits, std::string("after")}) {
      ASSERT_TRUE(hs_->send_text("@bob:localhost", room_, body));
    }
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = bodies(app);
      return std::ranges::find(shown, "after") != shown.end();
    }));
    const auto shown = bodies(app);
    EXPECT_NE(std::ranges::find(shown, "before"), shown.end());
    EXPECT_NE(std::ranges::find(shown, fits), shown.end()) << "an event within the limit stays";
    EXPECT_EQ(std::ranges::find(shown, huge), shown.end());
    // Sync goes on.
    auto last = hs_->send_text("@bob:localhost", room_, "still here");
    ASSERT_TRUE(last);
    std::string json;
    EXPECT_EQ(*room_once_latest(app, *last, json).find("latestBody")->as_string(), "still here");
  });
}

}  // namespace
}  // namespace app::testing
