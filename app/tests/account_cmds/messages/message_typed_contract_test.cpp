// The typed contract of the message commands, the focused timelines, the media downloads and the
// recent emojis: each command run on the application with alice signed in, in a room she shares
// with bob, its answer held to the TypeScript type the front end's contract module gives it.
// Every command of these families has a case; a failed send is made by the homeserver refusing
// it, so that its retry and its removal run on a real failed echo.

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <httplib.h>

#include "account_cmds/room_with_bob.hpp"
#include "account_cmds/ui_services_start.hpp"
#include "app/ipc/ts_shape.hpp"
#include "shell/fake/fake_app.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "typed_command_info.hpp"

namespace app::testing {
namespace {

using base::json::Value;

constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";

class MessageTypedContractTest : public RoomWithBobTest {
 protected:
  // Runs the command, holds its answer to its declared type and gives the answer; null with the
  // test failed when it failed or left its type.
  Value answer(shell::FakeApp& app, const std::string& command, const Value& args) {
    auto shape = shapes_.find(command);
    EXPECT_NE(shape, shapes_.end()) << command << " is not a command of the families";
    if (shape == shapes_.end()) return Value();
    auto called = call(app, command, args.to_string());
    EXPECT_TRUE(called.ok()) << command << " " << args.to_string() << ": " << called.json();
    if (!called.ok()) return Value();
    auto value = base::json::read<Value>(called.json());
    EXPECT_TRUE(value) << called.json();
    if (!value) return Value();
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << command << " answered " << called.json() << ": " << *mismatch;
    covered_.insert(command);
    return *value;
  }

  // The send state of each local echo of the room's main timeline, by item id.
  std::map<std::string, std::string> send_states(shell::FakeApp& app) {
    const Value timeline = answer_value(
        call(app, "matrix_get_room_timeline", Value::object({{"roomId", room_}}).to_string()));
    std::map<std::string, std::string> states;
    if (!timeline.as_array()) return states;
    for (const Value& message : *timeline.as_array()) {
      const Value* id = message.find("itemId");
      const Value* state = message.find("sendState");
      if (id && id->as_string() && state && state->as_string()) {
        states[id->as_string()->str()] = state->as_string()->str();
      }
    }
    return states;
  }
  // True once no send of the room's main timeline is under way.
  bool sends_settled(shell::FakeApp& app) {
    for (const auto& [id, state] : send_states(app)) {
      if (state == "sending") return false;
    }
    return true;
  }

  void SetUp() override {
    RoomWithBobTest::SetUp();
    // The checks are the contract's own, compiled once with the list of typed commands.
    const std::set<std::string_view> families = {"message_send", "focused_timeline",
                                                 "message_media", "recent_emoji"};
    for (const auto& command : tovra_contract::typed_command_infos()) {
      if (families.contains(command.family)) shapes_.emplace(std::string(command.name), command.result_shape);
    }
  }

  // The content URI of bytes alice uploads.
  std::string upload(const std::string& bytes, const std::string& mimetype) {
    httplib::Client c(hs_->base_url());
    auto r = c.Post("/_matrix/media/v3/upload?filename=m", {{"Authorization", "Bearer " + alice_token_}},
                    bytes, mimetype);
    EXPECT_TRUE(r && r->status == 200);
    auto v = base::json::read<Value>(r ? r->body : "{}");
    const Value* uri = v ? v->find("content_uri") : nullptr;
    return uri && uri->as_string() ? uri->as_string()->str() : std::string();
  }

  std::map<std::string, ipc::TsShapeCheck> shapes_;
  std::set<std::string> covered_;
};

// The head of a PNG image of 3 by 2 pixels.
constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H',
                                  'D',  'R', 0,   0,   0,    3,    0,    0,    0, 2, 8, 2, 0, 0, 0};

Value png_bytes() {
  Value bytes = Value::array({});
  for (unsigned char b : kPng) bytes.push_back(Value(static_cast<std::uint64_t>(b)));
  return bytes;
}

TEST_F(MessageTypedContractTest, EveryMessageAndFocusedTimelineCommandAnswersItsContractType) {
  auto prompt = hs_->send_text("@bob:localhost", room_, "May I run the build?");
  ASSERT_TRUE(prompt) << prompt.error();
  auto own = hs_->send_text("@alice:localhost", room_, "first words");
  ASSERT_TRUE(own) << own.error();
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    auto in_room = [&](Value content) {
      return Value::object({{"roomId", room_}, {"content", std::move(content)}});
    };
    auto in_thread = [&](Value content) {
      return Value::object(
          {{"roomId", room_}, {"threadRootEventId", *prompt}, {"content", std::move(content)}});
    };
    const Value image = Value::object(
        {{"filename", "dot.png"}, {"mimeType", "image/png"}, {"bytes", png_bytes()}});
    const Value file = Value::object(
        {{"filename", "notes.txt"}, {"mimeType", "text/plain"}, {"bytes", Value::array({104, 105})}});
    auto approval = [&](const char* id) {
      return Value::object({{"body", "Approved"},
                            {"toolEventId", *prompt},
                            {"toolCallId", id},
                            {"approveId", id},
                            {"approved", true}});
    };
    auto press = [&](const char* key) {
      return Value::object({{"body", "Deploy"},
                            {"cardEventId", *prompt},
                            {"actionId", "deploy"},
                            {"idempotencyKey", key}});
    };
    auto answers = [&](const char* question) {
      return Value::object(
          {{"body", "yes"},
           {"questionEventId", *prompt},
           {"answers", Value::object({{question, Value::object({{"answers", Value::array({"yes"})}})}})}});
    };
    const std::map<std::string, Value> sends = {
        {"matrix_send_text_message", in_room(Value::object({{"body", "hi bob"}}))},
        {"matrix_send_thread_text_message", in_thread(Value::object({{"body", "in the thread"}}))},
        {"matrix_send_image_message", in_room(image)},
        {"matrix_send_thread_image_message", in_thread(image)},
        {"matrix_send_file_message", in_room(file)},
        {"matrix_send_thread_file_message", in_thread(file)},
        {"matrix_send_tool_approval_message", in_room(approval("ap1"))},
        {"matrix_send_thread_tool_approval_message", in_thread(approval("ap2"))},
        {"matrix_send_card_receipt_message", in_room(press("press-1"))},
        {"matrix_send_thread_card_receipt_message", in_thread(press("press-2"))},
        {"matrix_send_ask_user_answer_message", in_room(answers("q1"))},
        {"matrix_send_thread_ask_user_answer_message", in_thread(answers("q2"))},
    };
    for (const auto& [command, args] : sends) {
      auto item = answer(app, command, args);
      EXPECT_TRUE(item.is_string() && !item.as_string()->empty()) << command;
    }
    // A file goes to the media repository as its type and bytes, without its name.
    const auto uploads = hs_->requests_to("POST", "/_matrix/media/v3/upload");
    EXPECT_FALSE(uploads.empty());
    for (const auto& r : uploads) EXPECT_EQ(r.query.find("notes.txt"), std::string::npos) << r.query;

    answer(app, "matrix_edit_text_message",
           Value::object({{"roomId", room_},
                          {"eventId", *own},
                          {"threadRootEventId", Value()},
                          {"content", Value::object({{"body", "second words"}})}}));
    EXPECT_TRUE(answer(app, "matrix_redact_timeline_message",
                       Value::object({{"roomId", room_}, {"eventId", *own}}))
                    .is_null());

    // The edit and the redaction are queued sends with no item of their own: the refusals below
    // must not meet them, so they reach the homeserver first.
    ASSERT_TRUE(pump_until(app, [&] {
      const auto sent = hs_->requests_to("PUT", kSendPath);
      const bool edited = std::ranges::any_of(
          sent, [](const auto& r) { return r.body.find("m.replace") != std::string::npos; });
      return edited && !hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/redact/.*").empty();
    }));

    // Two sends the homeserver refuses for good: one is sent again, the other taken away.
    for (const char* command : {"matrix_retry_timeline_message",
                                "matrix_delete_failed_timeline_message"}) {
      // The refusal must meet this send, not one still queued before it.
      ASSERT_TRUE(pump_until(app, [&] { return sends_settled(app); }));
      hs_->fail_with_error("PUT", kSendPath, 403, "M_FORBIDDEN", "not now", 1);
      auto failed = call(app, "matrix_send_text_message",
                         in_room(Value::object({{"body", command}})).to_string());
      ASSERT_TRUE(failed.ok()) << failed.json();
      const std::string item_id = answer_value(failed).as_string()->str();
      ASSERT_TRUE(pump_until(app, [&] { return send_states(app)[item_id] == "failed"; }))
          << item_id << " " << base::json::to_json(send_states(app));
      Value args = Value::object({{"roomId", room_}, {"itemId", item_id}});
      if (std::string_view(command) == "matrix_delete_failed_timeline_message") {
        args.set("threadRootEventId", Value());
      }
      EXPECT_TRUE(answer(app, command, args).is_null()) << command;
      // A retried send goes out again before the next refusal is set, or the refusal meets it.
      if (std::string_view(command) == "matrix_retry_timeline_message") {
        ASSERT_TRUE(pump_until(app, [&] { return send_states(app)[item_id] == "sent"; }))
            << item_id << " " << base::json::to_json(send_states(app));
      }
    }

    auto focused = answer(app, "matrix_create_focused_timeline",
                          Value::object({{"roomId", room_},
                                         {"targetEventId", *prompt},
                                         {"requestId", 1},
                                         {"contextEvents", 4}}));
    const Value* focus_id = focused.find("focusId");
    ASSERT_TRUE(focus_id) << focused.to_string();
    const Value focus = Value::object({{"roomId", room_}, {"focusId", *focus_id}});
    Value page = focus;
    page.set("direction", "backward");
    page.set("limit", 10);
    answer(app, "matrix_paginate_focused_timeline", page);
    answer(app, "matrix_get_focused_timeline_snapshot", focus);
    EXPECT_TRUE(answer(app, "matrix_close_focused_timeline", focus).is_null());

    const Value media = Value::object({{"roomId", room_},
                                       {"mxcUri", upload("plain words", "text/plain")},
                                       {"createdAtMs", std::int64_t{1700000000000}},
                                       {"mimetype", "text/plain"},
                                       {"filename", "words.txt"},
                                       {"encryptedFile", Value()}});
    EXPECT_TRUE(answer(app, "matrix_download_message_media", Value::object({{"request", media}}))
                    .is_string());
    const std::string png(reinterpret_cast<const char*>(kPng), sizeof kPng);
    const Value thumbnail = Value::object({{"roomId", room_},
                                           {"mxcUri", upload(png, "image/png")},
                                           {"createdAtMs", std::int64_t{1700000000000}},
                                           {"mimetype", "image/png"},
                                           {"filename", "dot.png"},
                                           {"width", 32},
                                           {"height", 32}});
    EXPECT_TRUE(
        answer(app, "matrix_download_message_thumbnail", Value::object({{"request", thumbnail}}))
            .is_string());

    EXPECT_TRUE(answer(app, "matrix_add_recent_emoji", Value::object({{"emoji", "+1"}})).is_null());
    EXPECT_EQ(answer(app, "matrix_get_recent_emojis", Value::object({})).to_string(), R"(["+1"])");

    for (const auto& [name, shape] : shapes_) {
      EXPECT_TRUE(covered_.count(name)) << name << " has no case";
    }
  });
}

}  // namespace
}  // namespace app::testing
