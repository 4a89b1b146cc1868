// Sending and message actions against the test homeserver: alice signed in with her UI services
// and sync loop, in a room shared with bob. What reaches the homeserver is read from its request
// log; what alice sees is read from her room's live timeline.
#include "matrix_core/client/message_facade/message_facade.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;

constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";
constexpr const char* kUploadPath = "/_matrix/media/v3/upload";

// A PNG header of 3 x 2 pixels, enough for the image content's size check.
std::vector<std::uint8_t> png_bytes() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
          'R',  0,   0,   0,   3,    0,    0,    0,    2, 8, 2, 0,  0,   0};
}

class MessageFacadeTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", Value("Plans")}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@bob:localhost"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room_));
    auto bobs = hs_->send_text("@bob:localhost", room_, "hello from bob");
    ASSERT_TRUE(bobs);
    bobs_ = *bobs;
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    services_ = matrix_core::testing::make_ui_services(rt_, {.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account"});
    start(client_);
    matrix_core::testing::install_ui_services(rt_, *core_, services_);
    hs_->clear_requests();
  }

  void TearDown() override {
    matrix_core::testing::remove_ui_services(rt_, *core_, services_);
    client_.reset();
    CoreFixture::TearDown();
  }

  static TextMessageContentDto text(std::string body) {
    TextMessageContentDto content;
    content.body = std::move(body);
    return content;
  }

  // The bodies of the message events alice's client sent, in arrival order, once `count` came.
  std::vector<Value> sent(std::size_t count) {
    EXPECT_TRUE(hs_->wait_for_requests("PUT", kSendPath, count, std::chrono::seconds(20)));
    std::vector<Value> out;
    for (const auto& request : hs_->requests_to("PUT", kSendPath)) {
      auto body = base::json::parse(request.body);
      if (body) out.push_back(std::move(*body));
    }
    return out;
  }

  static std::string str(const Value& v, std::string_view key) {
    const Value* member = v.find(key);
    return member && member->as_string() ? *member->as_string() : "";
  }

  std::shared_ptr<mxc::ui::Timeline> timeline() const {
    return matrix_core::testing::room_timeline(*services_, room_);
  }
  // The room's timeline item of that unique id.
  const mxc::ui::EventItem* item(const std::string& item_id, mxc::ui::TimelineItems& hold) const {
    auto t = timeline();
    if (!t) return nullptr;
    hold = t->items();
    for (const auto& i : *hold) {
      if (i && i->unique_id == item_id) return i->as_event();
    }
    return nullptr;
  }
  // How many items of the room's timeline show this body.
  std::size_t items_with_body(const std::string& body) const {
    auto t = timeline();
    if (!t) return 0;
    std::size_t n = 0;
    for (const auto& i : *t->items()) {
      const auto* event = i ? i->as_event() : nullptr;
      if (event && str(event->content(), "body") == body) ++n;
    }
    return n;
  }
  // Waits until the item carries the event id the homeserver gave it.
  std::optional<std::string> sent_event_id(const std::string& item_id) const {
    std::optional<std::string> id;
    eventually([&] {
      mxc::ui::TimelineItems hold;
      const auto* event = item(item_id, hold);
      if (event && event->event_id) id = event->event_id;
      return id.has_value();
    });
    return id;
  }
  bool failed(const std::string& item_id) const {
    return eventually([&] {
      mxc::ui::TimelineItems hold;
      const auto* event = item(item_id, hold);
      return event && event->send_state &&
             event->send_state->kind == mxc::ui::SendState::Kind::Failed;
    });
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  std::string room_, bobs_;
};

TEST_F(MessageFacadeTest, ATextEchoesAtOnceAndItsRemoteEchoTakesItsPlace) {
  // The homeserver holds the send until the echo was looked at: on a loaded machine the remote
  // echo could otherwise replace it first.
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("PUT", kSendPath, testkit::Fault::hold_until(release));
  auto id = run(send_text_message(*core_, room_, text("hello bob")));
  ASSERT_TRUE(id) << id.error().display();
  {
    // The local echo is in the timeline under the id the send answered.
    mxc::ui::TimelineItems hold;
    const auto* echo = item(*id, hold);
    EXPECT_TRUE(echo && echo->is_local_echo());
    if (echo) {
      EXPECT_EQ(str(echo->content(), "body"), "hello bob");
    }
  }
  release->raise();
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.text");
  EXPECT_EQ(str(bodies[0], "body"), "hello bob");
  auto event_id = sent_event_id(*id);
  ASSERT_TRUE(event_id);
  // The remote echo from sync replaces the echo in place: one item, the same id.
  ASSERT_TRUE(eventually([&] {
    mxc::ui::TimelineItems hold;
    const auto* remote = item(*id, hold);
    return remote && !remote->is_local_echo();
  }));
  EXPECT_EQ(items_with_body("hello bob"), 1u);
  EXPECT_EQ(hs_->requests_to("PUT", kSendPath).size(), 1u);
  EXPECT_TRUE(sink_->wait_for("timeline_updated " + room_));
}

TEST_F(MessageFacadeTest, TheStoredTimelineKeepsTheEchosPlaceForItsRemoteEvent) {
  auto stored = [&](const std::string& body) {
    auto all = core_->read_model()->read(
        [&](const store::ReadModel& model) { return model.get_timeline(room_, std::nullopt); });
    std::erase_if(all, [&](const TimelineMessage& m) { return m.body != body; });
    return all;
  };
  // The homeserver holds the send back, so that the echo is stored before its remote event
  // arrives however loaded the machine is.
  hs_->delay("PUT", kSendPath, std::chrono::seconds(3));
  auto id = run(send_text_message(*core_, room_, text("stored once")));
  ASSERT_TRUE(id) << id.error().display();
  ASSERT_TRUE(eventually([&] { return !stored("stored once").empty(); }));
  const TimelineMessage echo = stored("stored once")[0];
  EXPECT_EQ(echo.item_id, *id);
  EXPECT_TRUE(echo.local_origin);
  // Once the homeserver has it: one message under the same item id and render key, sent.
  ASSERT_TRUE(eventually([&] {
    mxc::ui::TimelineItems hold;
    const auto* remote = item(*id, hold);
    return remote && !remote->is_local_echo();
  }));
  ASSERT_TRUE(eventually([&] {
    auto now = stored("stored once");
    return now.size() == 1 && now[0].event_id.starts_with("$") &&
           now[0].send_state == MessageSendState::Sent;
  }));
  auto now = stored("stored once");
  EXPECT_EQ(now[0].item_id, *id);
  EXPECT_EQ(now[0].render_key, echo.render_key);
}

TEST_F(MessageFacadeTest, AThreadTextCarriesTheThreadRelationAndMarksTheThreadAsTakenPartIn) {
  ASSERT_EQ(core_->read_model()->thread_participation(room_, bobs_), std::nullopt);
  auto id = run(send_thread_text_message(*core_, room_, bobs_, text("in the thread")));
  EXPECT_EQ(core_->read_model()->thread_participation(room_, bobs_), std::optional<bool>(true))
      << "the sender takes part in the thread from the moment it is queued";
  ASSERT_TRUE(id) << id.error().display();
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  const Value* relates = bodies[0].find("m.relates_to");
  ASSERT_TRUE(relates);
  EXPECT_EQ(str(*relates, "rel_type"), "m.thread");
  EXPECT_EQ(str(*relates, "event_id"), bobs_);
  EXPECT_TRUE(matrix_core::testing::thread_timeline_open(*services_, room_, bobs_));
}

TEST_F(MessageFacadeTest, RefusedSendsQueueNothing) {
  struct Case {
    std::string room;
    TextMessageContentDto content;
    CoreError::Kind kind;
    std::string text_start;
  };
  auto notice = text("a notice");
  notice.msgtype = "m.notice";
  std::vector<Case> cases = {
      {room_, notice, CoreError::Kind::InvalidArgument, "unsupported msgtype: m.notice"},
      {"not-a-room", text("x"), CoreError::Kind::InvalidArgument, "room id: "},
      {"!unknown:localhost", text("x"), CoreError::Kind::RoomNotFound, "!unknown:localhost"},
  };
  for (const auto& c : cases) {
    auto sent = run(send_text_message(*core_, c.room, c.content));
    ASSERT_FALSE(sent) << c.room;
    EXPECT_EQ(sent.error().kind(), c.kind) << sent.error().display();
    EXPECT_TRUE(sent.error().text().starts_with(c.text_start)) << sent.error().display();
  }
  // Without the account's services nobody is signed in.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
  }());
  auto signed_out = run(send_text_message(*core_, room_, text("x")));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), CoreError::Kind::NotLoggedIn);
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

TEST_F(MessageFacadeTest, AnEditReplacesTheOwnMessageAndKeepsItsMentions) {
  auto id = run(send_text_message(*core_, room_, text("first words")));
  ASSERT_TRUE(id);
  auto event_id = sent_event_id(*id);
  ASSERT_TRUE(event_id);
  auto edit = text("better words");
  edit.mentions = MessageMentionsDto{.user_ids = {"@bob:localhost"}, .room = false};
  auto edited = run(edit_text_message(*core_, room_, std::nullopt, *event_id, edit));
  ASSERT_TRUE(edited) << edited.error().display();
  auto bodies = sent(2);
  ASSERT_EQ(bodies.size(), 2u);
  const Value& replacement = bodies[1];
  EXPECT_EQ(str(replacement, "body"), "* better words");
  const Value* relates = replacement.find("m.relates_to");
  ASSERT_TRUE(relates);
  EXPECT_EQ(str(*relates, "rel_type"), "m.replace");
  EXPECT_EQ(str(*relates, "event_id"), *event_id);
  const Value* new_content = replacement.find("m.new_content");
  ASSERT_TRUE(new_content);
  EXPECT_EQ(str(*new_content, "body"), "better words");
  EXPECT_FALSE(new_content->find("m.relates_to"));
  ASSERT_TRUE(new_content->find("m.mentions"));
  EXPECT_EQ(new_content->find("m.mentions")->to_string(), R"({"user_ids":["@bob:localhost"]})");

  // Another user's message, and a text that is no event id, are refused before anything is sent.
  auto foreign = run(edit_text_message(*core_, room_, std::nullopt, bobs_, text("mine now")));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), CoreError::Kind::Matrix);
  EXPECT_EQ(foreign.error().text(), "edit message: the event was not sent by this account");
  auto malformed = run(edit_text_message(*core_, room_, std::nullopt, "no-sigil", text("x")));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_TRUE(malformed.error().text().starts_with("message event id: "));
  EXPECT_EQ(hs_->requests_to("PUT", kSendPath).size(), 2u);
}

TEST_F(MessageFacadeTest, ARedactionReachesTheHomeserver) {
  auto done = run(redact_timeline_message(*core_, room_, bobs_));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/redact/.*").size(), 1u);
  auto malformed = run(redact_timeline_message(*core_, room_, "not-an-event"));
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().text().starts_with("event id: "));
}

TEST_F(MessageFacadeTest, AnImageIsUploadedThenSentPointingAtItsMedia) {
  ImageMessageContentDto image{.filename = "dot.png",
                               .mime_type = "image/png",
                               .bytes = png_bytes(),
                               .width = {},
                               .height = {}};
  auto id = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 1u);
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.image");
  EXPECT_TRUE(str(bodies[0], "url").starts_with("mxc://"));
  EXPECT_EQ(str(bodies[0], "body"), "dot.png");

  // A well-formed type that is no image is uploaded, then refused; a malformed one never is.
  hs_->clear_requests();
  image.mime_type = "application/pdf";
  auto pdf = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().text(), "unsupported image mime type: application/pdf");
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 1u);
  image.mime_type = "png";
  auto malformed = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().text().starts_with("image mime type: "));
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 1u);
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

TEST_F(MessageFacadeTest, AnImageForAnEncryptedRoomIsUploadedEncrypted) {
  auto secret = hs_->create_room(
      "@alice:localhost",
      Value::object(
          {{"name", Value("Secret")},
           {"initial_state",
            Value::array({Value::object(
                {{"type", Value("m.room.encryption")},
                 {"state_key", Value("")},
                 {"content", Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")}})}})})}}));
  ASSERT_TRUE(secret) << secret.error();
  auto room = mxc::RoomId::parse(*secret);
  ASSERT_TRUE(room);
  ASSERT_TRUE(eventually([&] {
    auto info = client_->room(*room);
    return info && info->is_encrypted();
  }));
  ImageMessageContentDto image{.filename = "dot.png",
                               .mime_type = "image/png",
                               .bytes = png_bytes(),
                               .width = {},
                               .height = {}};
  auto id = run(send_image_message(*core_, *secret, std::nullopt, image));
  ASSERT_TRUE(id) << id.error().display();
  auto uploads = hs_->requests_to("POST", kUploadPath);
  ASSERT_EQ(uploads.size(), 1u);
  const auto& plain = png_bytes();
  EXPECT_NE(uploads[0].body, std::string(plain.begin(), plain.end()));
  // Nothing of the message goes out in the clear.
  EXPECT_TRUE(hs_->wait_for_requests("PUT", "/_matrix/client/v3/rooms/.*/send/m.room.encrypted/.*",
                                     1, std::chrono::seconds(20)));
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

TEST_F(MessageFacadeTest, AVideoCarriesItsThumbnailUnlessItsUploadFails) {
  FileMessageContentDto video{.filename = "clip.mp4",
                              .mime_type = "video/mp4",
                              .bytes = {1, 2, 3, 4},
                              .thumbnail_bytes = png_bytes(),
                              .thumbnail_mime_type = "image/png",
                              .thumbnail_width = 3,
                              .thumbnail_height = 2,
                              .video_width = 640,
                              .video_height = 480,
                              .video_duration_ms = 1500};
  ASSERT_TRUE(run(send_file_message(*core_, room_, std::nullopt, video)));
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 2u);
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.video");
  EXPECT_TRUE(str(bodies[0], "url").starts_with("mxc://"));
  const Value* info = bodies[0].find("info");
  ASSERT_TRUE(info);
  EXPECT_TRUE(str(*info, "thumbnail_url").starts_with("mxc://"));

  hs_->clear_requests();
  FileMessageContentDto pdf = video;
  pdf.filename = "notes.pdf";
  pdf.mime_type = "application/pdf";
  ASSERT_TRUE(run(send_file_message(*core_, room_, std::nullopt, pdf)));
  auto file_bodies = sent(1);
  ASSERT_EQ(file_bodies.size(), 1u);
  EXPECT_EQ(str(file_bodies[0], "msgtype"), "m.file");
  const Value* file_info = file_bodies[0].find("info");
  ASSERT_TRUE(file_info);
  EXPECT_FALSE(file_info->find("thumbnail_url"));
}

TEST_F(MessageFacadeTest, AFailedThumbnailUploadSendsTheVideoWithoutIt) {
  FileMessageContentDto video{.filename = "clip.mp4",
                              .mime_type = "video/mp4",
                              .bytes = {1, 2, 3, 4},
                              .thumbnail_bytes = png_bytes(),
                              .thumbnail_mime_type = "image/png",
                              .thumbnail_width = {},
                              .thumbnail_height = {},
                              .video_width = {},
                              .video_height = {},
                              .video_duration_ms = {}};
  // The latest fault wins: the file's upload is answered, the thumbnail's (the next) refused.
  hs_->fail("POST", kUploadPath, testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"), 1);
  hs_->fail("POST", kUploadPath,
            testkit::Fault::respond(200, R"({"content_uri":"mxc://localhost/clip"})"), 1);
  ASSERT_TRUE(run(send_file_message(*core_, room_, std::nullopt, video)));
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 2u);
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.video");
  EXPECT_EQ(str(bodies[0], "url"), "mxc://localhost/clip");
  const Value* info = bodies[0].find("info");
  EXPECT_FALSE(info && info->find("thumbnail_url"));
}

TEST_F(MessageFacadeTest, AFailedSendIsRetriedUnderItsTransactionOrDeleted) {
  // The homeserver refuses the first attempt for good: the echo stays, failed.
  hs_->fail_with_error("PUT", kSendPath, 403, "M_FORBIDDEN", "not now", 1);
  auto id = run(send_text_message(*core_, room_, text("try again")));
  ASSERT_TRUE(id) << id.error().display();
  ASSERT_TRUE(failed(*id));
  auto retried = run(retry_timeline_message(*core_, room_, *id));
  ASSERT_TRUE(retried) << retried.error().display();
  ASSERT_TRUE(sent_event_id(*id));
  auto puts = hs_->requests_to("PUT", kSendPath);
  ASSERT_EQ(puts.size(), 2u);
  // One transaction: the homeserver cannot make a second event of it.
  EXPECT_EQ(puts[0].path, puts[1].path);
  EXPECT_EQ(items_with_body("try again"), 1u);

  // A failed message deleted is gone; the next one goes out behind it.
  hs_->clear_requests();
  hs_->fail_with_error("PUT", kSendPath, 403, "M_FORBIDDEN", "not now", 1);
  auto doomed = run(send_text_message(*core_, room_, text("never mind")));
  ASSERT_TRUE(doomed);
  ASSERT_TRUE(failed(*doomed));
  auto deleted = run(delete_failed_timeline_message(*core_, room_, std::nullopt, *doomed));
  ASSERT_TRUE(deleted) << deleted.error().display();
  EXPECT_TRUE(eventually([&] { return items_with_body("never mind") == 0; }));
  auto next = run(send_text_message(*core_, room_, text("after that")));
  ASSERT_TRUE(next);
  ASSERT_TRUE(sent_event_id(*next));

  // A sent message is no failed echo, and an item without a handle is not retryable.
  auto not_failed = run(delete_failed_timeline_message(*core_, room_, std::nullopt, *next));
  ASSERT_FALSE(not_failed);
  EXPECT_EQ(not_failed.error().text(), "message is not a failed local echo");
  auto unknown = run(retry_timeline_message(*core_, room_, "no-such-item"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "message is not retryable");
  auto missing = run(delete_failed_timeline_message(*core_, room_, std::nullopt, "no-such-item"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "message item was not found");
}

TEST_F(MessageFacadeTest, ASendMadeWhileTheNetworkIsDownGoesOutOnceItIsBack) {
  // The first attempt never reaches the homeserver; the queue tries again by itself.
  hs_->drop("PUT", kSendPath, 1);
  auto id = run(send_text_message(*core_, room_, text("while offline")));
  ASSERT_TRUE(id) << id.error().display();
  ASSERT_TRUE(sent_event_id(*id));
  EXPECT_EQ(items_with_body("while offline"), 1u);
  auto puts = hs_->requests_to("PUT", kSendPath);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].path, puts[1].path);
}

TEST(MimeType, TypeAndSubtypeOfTokensWithParameters) {
  for (std::string_view good :
       {"image/png", "text/plain; charset=utf-8", "application/vnd.a+json"}) {
    EXPECT_TRUE(parse_mime_type(good)) << good;
  }
  for (std::string_view bad : {"", "png", "image/", "/png", "im age/png", "text/plain; charset"}) {
    EXPECT_FALSE(parse_mime_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace matrix_core::client
