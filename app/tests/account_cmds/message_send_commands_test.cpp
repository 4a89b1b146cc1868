// Sending from the composer through the commands, in the application with alice signed in: the
// homeserver's other user sees each message once, then its edit and its redaction; an image
// arrives as an image message pointing at uploaded media. The activated account runs its UI
// services with the relay verifier.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "room_with_bob.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "shell/fake/fake_app.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

std::string str(const Value& v, std::string_view key) {
  const Value* member = v.find(key);
  return member && member->as_string() ? *member->as_string() : "";
}

class MessageSendCommandsTest : public RoomWithBobTest {
 protected:
  // The messages bob sees whose content has this key with this text.
  std::vector<Value> bob_sees(std::string_view key, const std::string& text) {
    std::vector<Value> found;
    for (const auto& e : bobs_view()) {
      const Value* content = e.find("content");
      if (str(e, "type") == "m.room.message" && content && str(*content, key) == text) {
        found.push_back(e);
      }
    }
    return found;
  }
  bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string args(std::initializer_list<std::pair<std::string_view, Value>> members) {
    return Value::object(members).to_string();
  }

};

TEST_F(MessageSendCommandsTest, BobSeesTheMessageOnceThenItsEditAndItsRedaction) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    // The signed-in account's services run with the process's relay verifier.
    auto core = app.state<matrix_core::MatrixCore>();
    auto runtime = app.state<base::Runtime>();
    auto services = base::testing::block_on(*runtime, [](matrix_core::MatrixCore c)
        -> base::Task<std::shared_ptr<matrix_core::ui_services::UiServices>> {
      auto inner = co_await c.lock_inner();
      co_return inner->ui_services;
    }(*core));
    ASSERT_TRUE(services);
    EXPECT_TRUE(services->schedule_relay.verify);
    services.reset();

    auto sent = call(app, "matrix_send_text_message",
                     args({{"roomId", room_}, {"content", Value::object({{"body", "hi bob"}})}}));
    ASSERT_TRUE(sent.ok()) << sent.json();
    EXPECT_TRUE(answer_value(sent).is_string()) << sent.json();
    std::vector<Value> seen;
    ASSERT_TRUE(eventually([&] { return !(seen = bob_sees("body", "hi bob")).empty(); }));
    EXPECT_EQ(seen.size(), 1u);
    const std::string event_id = str(seen[0], "event_id");

    auto edited = call(app, "matrix_edit_text_message",
                       args({{"roomId", room_},
                             {"threadRootEventId", Value()},
                             {"eventId", event_id},
                             {"content", Value::object({{"body", "hi bob, again"}})}}));
    ASSERT_TRUE(edited.ok()) << edited.json();
    ASSERT_TRUE(eventually([&] { return !bob_sees("body", "* hi bob, again").empty(); }));
    auto edit = bob_sees("body", "* hi bob, again")[0];
    EXPECT_EQ(str(*edit.find("content")->find("m.relates_to"), "event_id"), event_id);

    auto redacted = call(app, "matrix_redact_timeline_message",
                         args({{"roomId", room_}, {"eventId", event_id}}));
    ASSERT_TRUE(redacted.ok()) << redacted.json();
    EXPECT_EQ(redacted.json(), "null");
    EXPECT_TRUE(eventually([&] { return bob_sees("body", "hi bob").empty(); }));

    // A missing content is refused by the argument reader; nothing more is sent.
    auto bare = call(app, "matrix_send_text_message", args({{"roomId", room_}}));
    EXPECT_FALSE(bare.ok());
    EXPECT_NE(bare.json().find("invalid args `content` for command `matrix_send_text_message`"),
              std::string::npos)
        << bare.json();
  });
}

// The room list's preview of the latest message is its body with mentions rendered; a reply's
// is its body without the quote of what it answers.
TEST_F(MessageSendCommandsTest, TheRoomListPreviewIsTheBodyWithoutAReplysQuote) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    auto preview = [&]() -> std::string {
      auto one = answer_value(call(app, "matrix_get_room", args({{"roomId", room_}})));
      const Value* p = one.find("latestPreview");
      return p && p->find("body") && p->find("body")->as_string() ? *p->find("body")->as_string()
                                                                   : "";
    };
    auto sent = call(app, "matrix_send_text_message",
                     args({{"roomId", room_},
                           {"content", Value::object({{"body", "**bold** and `code`"},
                                                      {"markdown", true}})}}));
    ASSERT_TRUE(sent.ok()) << sent.json();
    EXPECT_TRUE(eventually([&] { return preview() == "**bold** and `code`"; })) << preview();
    // Once the homeserver has it, so that Bob's answer is the newer message.
    ASSERT_TRUE(eventually([&] { return !bob_sees("body", "**bold** and `code`").empty(); }));

    // Bob answers from a client that quotes what he answers in front of his words.
    ASSERT_TRUE(hs_->send_event(
        "@bob:localhost", room_, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "> <@alice:localhost> **bold** and `code`\n\n_sure_"},
                       {"format", "org.matrix.custom.html"},
                       {"formatted_body",
                        "<mx-reply><blockquote>bold and code</blockquote></mx-reply><em>sure</em>"},
                       {"m.relates_to", Value::object({{"m.in_reply_to",
                                                        Value::object({{"event_id", "$x"}})}})}})));
    EXPECT_TRUE(eventually([&] { return preview() == "_sure_"; })) << preview();
  });
}

TEST_F(MessageSendCommandsTest, AnImageArrivesAsAnImageMessageAndUnknownItemsAreRefused) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    Value bytes = Value::array({});
    for (int b : std::initializer_list<int>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                  0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}) {
      bytes.push_back(Value(b));
    }
    auto sent = call(app, "matrix_send_image_message",
                     args({{"roomId", room_},
                           {"content", Value::object({{"filename", "dot.png"},
                                                      {"mimeType", "image/png"},
                                                      {"bytes", bytes}})}}));
    ASSERT_TRUE(sent.ok()) << sent.json();
    std::vector<Value> seen;
    ASSERT_TRUE(eventually([&] { return !(seen = bob_sees("body", "dot.png")).empty(); }));
    const Value& content = *seen[0].find("content");
    EXPECT_EQ(str(content, "msgtype"), "m.image");
    EXPECT_TRUE(str(content, "url").starts_with("mxc://"));

    auto retry = call(app, "matrix_retry_timeline_message",
                      args({{"roomId", room_}, {"itemId", "nothing-here"}}));
    EXPECT_EQ(failure(retry), std::make_pair(std::string("InvalidArgument"),
                                             std::string("message is not retryable")));
    auto removed = call(app, "matrix_delete_failed_timeline_message",
                        args({{"roomId", room_}, {"itemId", "nothing-here"}}));
    EXPECT_EQ(failure(removed).first, "InvalidArgument");
  });
}

}  // namespace
}  // namespace app::testing
