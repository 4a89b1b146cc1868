/*
 * Runs the send queue against a test homeserver and compares what it tells its subscribers, the
 * local echoes it still holds, and the requests and events that reached the server. Tests that
 * need a known backlog start with the room disabled, queue their requests, and enable the room
 * once any delay is in place, since sending may begin as soon as the room is on. The cases cover
 * dropping an upload under way, refusing clear content in an encrypted room, slow subscribers,
 * switching rooms on and off, and rejecting malformed requests.
 */
#include "mxc/send_queue/send_queue.hpp"

#include <algorithm>
#include <set>

#include "fixture.hpp"

namespace mxc::send_queue_test {
namespace {


TEST_F(SendQueueTest, AnAttachmentAbortedWhileUploadingIsNeverSent) {
  start(/*room_enabled=*/false);
  AttachmentRequest att;
  att.content_type = "application/pdf";
  att.bytes = std::string(4096, 'p');
  att.content = Value::object({{"msgtype", "m.file"}, {"body", "draft.pdf"}});
  auto file = run(queue().send_attachment(room_, att));
  ASSERT_TRUE(file) << file.error().full_message();
  SendHandle after = send("after the file");
  // The delay has to be set before the room is enabled. It holds the one upload for 300 ms, which
  // leaves time for the abort to arrive while the bytes are still on their way.
  hs_->delay("POST", "/_matrix/media/v3/upload", std::chrono::milliseconds(300), 1);
  queue().set_room_enabled(room_, true);
  ASSERT_TRUE(
      hs_->wait_for_requests("POST", "/_matrix/media/v3/upload", 1, std::chrono::seconds(10)));
  // Under way, but only the upload: the event can still be dropped.
  EXPECT_EQ(run(file->abort()), true);
  EXPECT_EQ(next_of<CancelledLocalEvent>().transaction_id, file->transaction_id());
  // Only the message behind the attachment is left. Dropping the file must not hold up the rest of
  // the room, so that message goes out next, and the restart below shows that the abort also
  // reached the store.
  ASSERT_EQ(queue().local_echoes(room_).size(), 1u);
  EXPECT_EQ(next_of<SentEvent>().transaction_id, after.transaction_id());
  EXPECT_EQ(bodies(), std::vector<std::string>{"after the file"});
  restart();
  EXPECT_TRUE(queue().local_echoes(room_).empty());
}

// Stands in for the end-to-end encryption code at the seam the queue defines.
class MarkingEncryptor final : public RoomEventEncryptor {
 public:
  // Puts the event type and the whole clear content inside the ciphertext, so that a test can look
  // into the "sealed" text and see exactly what the queue handed over for encryption.
  base::Task<std::expected<EncryptedEvent, Error>> encrypt(std::string room_id,
                                                           std::string event_type,
                                                           Value content) override {
    co_return EncryptedEvent{
        "m.room.encrypted",
        Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                       {"ciphertext", "sealed:" + event_type + ":" + content.to_string()},
                       {"room", room_id}})};
  }
  // Reversing the bytes makes the sealed upload differ from the plain one yet easy to predict:
  // "plain bytes" becomes "setyb nialp".
  base::Task<std::expected<EncryptedAttachment, Error>> encrypt_attachment(
      std::string plaintext) override {
    std::string sealed = plaintext;
    std::reverse(sealed.begin(), sealed.end());
    co_return EncryptedAttachment{sealed, Value::object({{"v", "v2"}})};
  }
};

TEST_F(SendQueueTest, NothingGoesIntoAnEncryptedRoomInTheClear) {
  auto encrypted = hs_->create_room(
      alice_.user_id,
      *base::json::parse(R"({"initial_state":[{"type":"m.room.encryption","state_key":"",
                            "content":{"algorithm":"m.megolm.v1.aes-sha2"}}]})"));
  ASSERT_TRUE(encrypted);
  room_ = *RoomId::parse(*encrypted);
  start();
  // Without the client's own encryptor the queue has none at all.
  queue().set_encryptor(nullptr);
  // The client has not synced: the server is asked whether the room is encrypted.
  SendHandle h = send("secret");
  auto err = next_of<SendErrorUpdate>();
  EXPECT_FALSE(err.recoverable);
  EXPECT_EQ(err.error.message, "the room is encrypted and no encryptor is installed");
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());

  AttachmentRequest att;
  att.content_type = "text/plain";
  att.bytes = "plain bytes";
  att.content = Value::object({{"msgtype", "m.file"}, {"body", "notes.txt"}});
  room_events();  // now the store knows the room's state
  // With the encryption state in the store, the attachment is turned down at the call itself. The
  // text message above was accepted first and failed only when its turn to be sent came.
  auto refused = run(queue().send_attachment(room_, att));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);

  queue().set_encryptor(std::make_shared<MarkingEncryptor>());
  // The failed message was kept, so its handle still works: once an encryptor is installed, a
  // retry by hand sends it.
  ASSERT_TRUE(run(h.retry()));
  auto sent = next_of<SentEvent>();
  auto file = run(queue().send_attachment(room_, att));
  ASSERT_TRUE(file) << file.error().full_message();
  next_of<SentEvent>();

  auto puts = hs_->requests_to("PUT", kSendPath);
  // One PUT for the retried message and one for the file event. The earlier attempts without an
  // encryptor add none.
  ASSERT_EQ(puts.size(), 2u);
  for (const auto& p : puts) {
    EXPECT_NE(p.path.find("/send/m.room.encrypted/"), std::string::npos) << p.path;
    // The marker encryptor does carry the clear content, but within a JSON string, where its
    // quotes are escaped as \". The unescaped form searched for here would appear only if the
    // content had been sent as plain fields.
    EXPECT_EQ(p.body.find("\"body\":\"secret\""), std::string::npos);
  }
  auto uploads = hs_->requests_to("POST", "/_matrix/media/v3/upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].body, "setyb nialp");
  // The real type, text/plain, must not show on the upload, as it would tell the server something
  // about the sealed file.
  EXPECT_EQ(uploads[0].header("Content-Type"), "application/octet-stream");
  auto events = room_events();
  ASSERT_EQ(events.back().type, "m.room.encrypted");
  const Value* ciphertext = events.back().content.find("ciphertext");
  ASSERT_TRUE(ciphertext && ciphertext->as_string());
  // The encrypted event names the uploaded file in "file", not in a clear "url".
  EXPECT_NE(ciphertext->as_string()->find("\"file\":{\"url\":\"mxc://"), std::string::npos);
  EXPECT_EQ(events[events.size() - 2].event_id, sent.event_id);
}

TEST_F(SendQueueTest, AReceiverThatFallsBehindIsToldHowManyUpdatesItMissed) {
  capacity_ = 4;
  start(/*room_enabled=*/false);
  for (int i = 0; i < 10; ++i) send("m" + std::to_string(i));
  auto lagged = updates_->try_recv();
  ASSERT_FALSE(lagged);
  ASSERT_TRUE(std::holds_alternative<base::broadcast::Lagged>(lagged.error()));
  // Ten sends make ten updates and the channel holds four, so m0 to m5 are gone: 10 - 4 = 6. The
  // lag is reported once, and the next receive goes on with the oldest update still held, m6.
  EXPECT_EQ(std::get<base::broadcast::Lagged>(lagged.error()).skipped, 6u);
  auto resumed = updates_->try_recv();
  ASSERT_TRUE(resumed);
  auto* added = std::get_if<NewLocalEvent>(&resumed->update);
  ASSERT_TRUE(added);
  EXPECT_EQ(*added->echo.content.find("body"), Value("m6"));
  // A late subscriber loses nothing either: it starts from the room's echoes.
  auto [echoes, rx] = queue().subscribe_room(room_);
  EXPECT_EQ(echoes.size(), 10u);
}

TEST_F(SendQueueTest, QueuesAreEnabledAndDisabledOneByOneOrAllAtOnce) {
  start();
  auto other = hs_->create_room(alice_.user_id, Value::object({{"name", "Other"}}));
  ASSERT_TRUE(other);
  RoomId second = *RoomId::parse(*other);
  queue().set_enabled(false);
  EXPECT_FALSE(queue().is_room_enabled(room_));
  EXPECT_FALSE(queue().is_room_enabled(second));
  send("one");
  auto two = run(queue().send(second, "m.room.message", text("two")));
  ASSERT_TRUE(two);

  // One room can be switched on while the queue as a whole is off. The second room stays off, and
  // its request waits as a local echo.
  queue().set_room_enabled(room_, true);
  auto sent = next_of<SentEvent>();
  EXPECT_NE(sent.transaction_id, two->transaction_id());
  // The disabled room's request has not gone out.
  EXPECT_EQ(hs_->requests_to("PUT", kSendPath).size(), 1u);
  ASSERT_EQ(queue().local_echoes(second).size(), 1u);

  queue().set_enabled(true);
  EXPECT_EQ(next_of<SentEvent>().transaction_id, two->transaction_id());
  EXPECT_TRUE(queue().is_room_enabled(second));
  EXPECT_TRUE(queue().local_echoes(second).empty());

  // A paused client's queue is off until it is enabled again.
  run(client_->pause());
  EXPECT_FALSE(queue().is_enabled());
  // A disabled queue still accepts messages. This one is held as an echo and goes out when the
  // queue is enabled again.
  SendHandle later = send("after the pause");
  ASSERT_EQ(queue().local_echoes(room_).size(), 1u);
  queue().set_enabled(true);
  EXPECT_EQ(next_of<SentEvent>().transaction_id, later.transaction_id());
}

TEST_F(SendQueueTest, BadRequestsAreRefusedBeforeTheyAreQueued) {
  start(/*room_enabled=*/false);
  EXPECT_FALSE(run(queue().send(room_, "", text("x"))));
  // Matrix limits an event type to 255 bytes, so 256 is the shortest length that must fail.
  EXPECT_FALSE(run(queue().send(room_, std::string(256, 't'), text("x"))));
  EXPECT_FALSE(run(queue().send(room_, "m.room.message", Value("not an object"))));
  AttachmentRequest att;
  att.bytes = "x";
  att.content = Value::empty_object();
  EXPECT_FALSE(run(queue().send_attachment(room_, att)));  // no content type
  // The room is disabled, so a request accepted by mistake would still be waiting here and be
  // seen.
  EXPECT_TRUE(queue().local_echoes(room_).empty());
}

}  // namespace
}  // namespace mxc::send_queue_test
