// Sending and message actions against the test homeserver: alice signed in with her UI services
// and sync loop, in a room shared with bob. What reaches the homeserver is read from its request
// log; what alice sees is read from her room's live timeline.
#include "matrix_core/client/message_facade/message_facade.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/media/message_media.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;

// The last segment of a send path is the transaction id, which the pattern leaves open. The event
// type is spelled out, so this pattern counts plaintext messages only: a message for an encrypted
// room goes out as m.room.encrypted and matches the next pattern instead.
constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";
constexpr const char* kEncryptedSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.encrypted/.*";
constexpr const char* kUploadPath = "/_matrix/media/v3/upload";
// Matches the download endpoint under the media prefix as well as under the client prefix, so the
// count does not depend on which one the client picks.
constexpr const char* kDownloadPath = "/_matrix/.*/download/.*";

// A PNG header of 3 x 2 pixels, enough for the image content's size check.
std::vector<std::uint8_t> png_bytes() {
  // There is no pixel data behind the header. The attachment tests use these bytes as the
  // plaintext on both sides of their comparisons, so they must come back unchanged from
  // encryption, storage and download.
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
          'R',  0,   0,   0,   3,    0,    0,    0,    2, 8, 2, 0,  0,   0};
}

// Gives each test a signed-in alice, a room shared with bob and an empty request log. Tests call
// the facade's free functions on *core_ and judge the outcome in up to three places: the
// homeserver's request log, the live timeline held by services_, and the read model where messages
// are stored. The last two are filled asynchronously, so the helpers poll with eventually instead
// of reading once.
class MessageFacadeTest : public matrix_core::testing::CoreFixture {
 protected:
  // The room, bob's membership and his message exist on the homeserver before alice signs in, so
  // her first sync already brings all of them. The services are built after that sync, on a client
  // that knows the room.
  void SetUp() override {
    CoreFixture::SetUp();
    // A fatal assertion in the base SetUp ends only that function. Without this check the code
    // below would go on with a homeserver that may not exist.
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
    // The result is the failure text, if there was one: an empty optional means the sync worked,
    // hence ASSERT_FALSE.
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    // The services get the core's own read model, so what they store is what stored() reads back
    // through core_. The account directory is the one
    // AnAttachmentStoredUndecryptedIsDecryptedOnItsNextUse opens as a media store to plant a file.
    services_ = matrix_core::testing::make_ui_services(rt_, {.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account"});
    start(client_);
    matrix_core::testing::install_ui_services(rt_, *core_, services_);
    // Tests compare exact request counts, so what the setup itself sent must not be in the log.
    hs_->clear_requests();
  }

  // Takes things down in the reverse of their setup: the services leave the core while core and
  // client still exist, then this reference to the client goes, then the base. Two tests have
  // already reset the core's services pointer by the time this runs, so the removal must cope with
  // that.
  void TearDown() override {
    matrix_core::testing::remove_ui_services(rt_, *core_, services_);
    client_.reset();
    CoreFixture::TearDown();
  }

  // Sets the body alone; message type and mentions keep the defaults of the DTO. Tests that need
  // another type or mentions change the returned value.
  static TextMessageContentDto text(std::string body) {
    TextMessageContentDto content;
    content.body = std::move(body);
    return content;
  }

  // The bodies of the message events alice's client sent, in arrival order, once `count` came.
  std::vector<Value> sent(std::size_t count) {
    // The expectation is not fatal, so after 20 seconds the method returns whatever did arrive.
    // Callers therefore assert the size before they index. The log is read from its last clearing:
    // a test that sent one message and then edits it asks for 2 and finds the edit at index 1.
    EXPECT_TRUE(hs_->wait_for_requests("PUT", kSendPath, count, std::chrono::seconds(20)));
    std::vector<Value> out;
    for (const auto& request : hs_->requests_to("PUT", kSendPath)) {
      auto body = base::json::parse(request.body);
      // A body that is not valid JSON is left out, which shows up as a wrong size at the caller.
      if (body) out.push_back(std::move(*body));
    }
    return out;
  }

  // A missing member and one that is not a string both give an empty string, so callers can
  // compare or test a prefix without a null check of their own.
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
    // The returned pointer points into this list. The caller passes in the holder so that the list
    // outlives the call; the pointer must not be used once the holder is gone or refilled.
    hold = t->items();
    for (const auto& i : *hold) {
      if (i && i->unique_id == item_id) return i->as_event();
    }
    return nullptr;
  }
  // How many items of the room's timeline show this body.
  std::size_t items_with_body(const std::string& body) const {
    // Counts over the whole list instead of stopping at the first match, so that a local echo and
    // its remote event standing side by side show up as 2. A room without a timeline counts as 0.
    auto t = timeline();
    if (!t) return 0;
    std::size_t n = 0;
    for (const auto& i : *t->items()) {
      const auto* event = i ? i->as_event() : nullptr;
      if (event && str(event->content(), "body") == body) ++n;
    }
    return n;
  }
  // Waits until an item showing this body carries an event id; its unique id.
  std::optional<std::string> sent_item_with_body(const std::string& body) const {
    // Searches by body because the id a send answers with may be a fallback that names no item.
    // The loop does not stop at a match, so with several sent items of the same body the last one
    // wins; tests use a distinct body per message. A timeout gives nullopt.
    std::optional<std::string> id;
    eventually([&] {
      auto t = timeline();
      if (!t) return false;
      for (const auto& i : *t->items()) {
        const auto* event = i ? i->as_event() : nullptr;
        if (event && event->event_id && str(event->content(), "body") == body) id = i->unique_id;
      }
      return id.has_value();
    });
    return id;
  }
  // Waits until the item carries the event id the homeserver gave it.
  std::optional<std::string> sent_event_id(const std::string& item_id) const {
    // Having an event id is a weaker condition than being the remote echo: tests that need the
    // event from sync also wait for is_local_echo() to turn false. The id is copied out because
    // the item belongs to a list that lives for one poll only.
    std::optional<std::string> id;
    eventually([&] {
      mxc::ui::TimelineItems hold;
      const auto* event = item(item_id, hold);
      if (event && event->event_id) id = event->event_id;
      return id.has_value();
    });
    return id;
  }
  // Polls until the item shows a failed send. An item that is missing or has no send state counts
  // as not failed yet, so false means that the state was not reached before the timeout.
  bool failed(const std::string& item_id) const {
    return eventually([&] {
      mxc::ui::TimelineItems hold;
      const auto* event = item(item_id, hold);
      return event && event->send_state &&
             event->send_state->kind == mxc::ui::SendState::Kind::Failed;
    });
  }

  // A room alice makes encrypted, once her client knows it as such.
  std::string encrypted_room() {
    // The encryption event is part of the initial state, so there is no moment at which the room
    // exists unencrypted.
    auto made = hs_->create_room(
        "@alice:localhost",
        Value::object(
            {{"name", Value("Secret")},
             {"initial_state",
              Value::array({Value::object(
                  {{"type", Value("m.room.encryption")},
                   {"state_key", Value("")},
                   {"content", Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")}})}})})}}));
    // Fatal googletest assertions work only in functions returning void, so this helper records
    // the failure with EXPECT and returns early by hand.
    EXPECT_TRUE(made) << made.error();
    if (!made) return "";
    auto room = mxc::RoomId::parse(*made);
    // The client learns of the room and its encryption through its sync loop, some time after the
    // homeserver made it. Without this wait a test could send while the client does not know the
    // room yet, or does not know that it is encrypted.
    EXPECT_TRUE(room && eventually([&] {
      auto info = client_->room(*room);
      return info && info->is_encrypted();
    }));
    return *made;
  }

  // An encrypted room alice made and bob joined, with bob's own client synced into it.
  std::pair<std::string, std::shared_ptr<mxc::Client>> encrypted_room_with_bob() {
    // Bob joins before he signs in, so the single sync below already contains the room and his
    // client can encrypt for it. No sync loop is started for him here; his client knows what this
    // one sync brought.
    const std::string secret = encrypted_room();
    EXPECT_TRUE(hs_->invite("@alice:localhost", secret, "@bob:localhost"));
    EXPECT_TRUE(hs_->join_room("@bob:localhost", secret));
    auto bob = login("bob", "pw-b");
    EXPECT_TRUE(bob);
    // The null client is handed on to the caller, which asserts on it before use.
    if (!bob) return {secret, nullptr};
    mxc::SyncSettings settings;
    // A zero timeout makes the homeserver answer at once instead of holding the request open for
    // new events.
    settings.timeout = std::chrono::milliseconds(0);
    EXPECT_TRUE(run(bob->sync_once(settings)));
    EXPECT_TRUE(run(ensure_room_timeline(*core_, secret)));
    return {secret, bob};
  }
  // Bob sends the message content sealed for the room.
  void send_sealed(mxc::Client& bob, const std::string& room, Value content) {
    // The id is dereferenced unchecked, so callers must pass a room id the homeserver gave out.
    // Encrypting and sending are separate steps because the content is handcrafted. The assertions
    // here end this method only; the calling test runs on and fails later when it waits for the
    // message.
    auto id = *mxc::RoomId::parse(room);
    auto sealed = run(bob.encrypt_room_event(id, "m.room.message", std::move(content)));
    ASSERT_TRUE(sealed) << sealed.error().full_message();
    ASSERT_TRUE(run(bob.send_raw(id, sealed->type, sealed->content)));
  }

  // Returns the messages by value, so a caller may move them out, as stored_when does, without
  // touching the read model.
  std::vector<TimelineMessage> stored(const std::string& room) const {
    return core_->read_model()->read(
        [&](const store::ReadModel& model) { return model.get_timeline(room, std::nullopt); });
  }
  // The stored message of that body once `ready` holds for it.
  std::optional<TimelineMessage> stored_when(const std::string& room, const std::string& body,
                                             const std::function<bool(const TimelineMessage&)>& ready) const {
    // The predicate picks the stage a test is after, since one message is stored several times as
    // it progresses: as a local echo, with its event id, with its media resolved. For example, a
    // check for an event id starting with "$" skips the echo. The result is nullopt if that stage
    // does not come in time.
    std::optional<TimelineMessage> found;
    eventually([&] {
      for (auto& m : stored(room)) {
        if (m.body == body && ready(m)) found = std::move(m);
      }
      return found.has_value();
    });
    return found;
  }

  // Downloads the message's attachment (or, asked so, its thumbnail as a video's poster) the way
  // the page does: from the record's JSON, asking with its encrypted file when it has one.
  // Answers the stored file's bytes.
  CoreResult<std::string> download_as_the_page_does(const std::string& room,
                                                    const TimelineMessage& message,
                                                    bool thumbnail = false) {
    // Going through the JSON instead of the struct's fields puts the serialized names and values
    // under test as well: a renamed or dropped member makes the download fail here, as it would
    // for the page.
    auto json = base::json::parse(base::json::to_json(message));
    const Value* content = json ? json->find("content") : nullptr;
    const Value* media = content ? content->find("media") : nullptr;
    if (!media) return std::unexpected(CoreError::invalid_argument("the record has no media"));
    // An absent member, a null and a value of another type are all nullopt, so optional request
    // fields stay unset instead of becoming empty strings.
    auto text = [&](const Value* v, std::string_view key) -> std::optional<std::string> {
      const Value* member = v ? v->find(key) : nullptr;
      if (!member || !member->as_string()) return std::nullopt;
      return *member->as_string();
    };
    const Value* file = media->find(thumbnail ? "thumbnailEncryptedFile" : "encryptedFile");
    // The record may write the member as null for plain media. That must count as having no
    // encrypted file, or the request would look for its address inside a null.
    if (file && file->is_null()) file = nullptr;
    const auto name = text(media, "filename");
    // With an encrypted file the address comes from that file's own url, otherwise from the
    // record's source. For the poster of clip.mp4 the request asks for the url in
    // thumbnailEncryptedFile under the name "clip.mp4.thumbnail.jpg"; for the video itself it asks
    // for the url in encryptedFile under "clip.mp4".
    DownloadMessageMediaRequest request{
        .room_id = room,
        .mxc_uri = (file ? text(file, "url") : text(media, thumbnail ? "thumbnailSource" : "source"))
                       .value_or(""),
        .created_at_ms = message.origin_server_ts,
        .mimetype = text(media, thumbnail ? "thumbnailMimetype" : "mimetype"),
        .filename = thumbnail ? name.value_or("") + ".thumbnail.jpg" : name,
        .encrypted_file = file ? std::optional<Value>(*file) : std::nullopt};
    auto path = run(download_message_media(*core_, std::move(request)));
    if (!path) return std::unexpected(std::move(path.error()));
    return file_bytes(*path);
  }
  // Reads in binary mode so that no byte is translated. A file that cannot be opened gives an
  // empty string, which then fails the comparison at the caller.
  static std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  // bobs_ is the event id of bob's first message. It serves as the thread root, as the target of
  // the redaction, and as the message alice is not allowed to edit.
  std::string room_, bobs_;
};

TEST_F(MessageFacadeTest, ATextEchoesAtOnceAndItsRemoteEchoTakesItsPlace) {
  // The homeserver holds the send until the echo was looked at: on a loaded machine the remote
  // echo could otherwise replace it first.
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("PUT", kSendPath, testkit::Fault::hold_until(release));
  // This returns while the homeserver still holds the request, so the send waits for the local
  // echo and not for the server's answer.
  auto id = run(send_text_message(*core_, room_, text("hello bob")));
  ASSERT_TRUE(id) << id.error().display();
  {
    // The local echo is in the timeline under the id the send answered.
    mxc::ui::TimelineItems hold;
    const auto* echo = item(*id, hold);
    // A soft expectation and a null check, so that a missing echo still lets the test go on to
    // release the held request.
    EXPECT_TRUE(echo && echo->is_local_echo());
    if (echo) {
      EXPECT_EQ(str(echo->content(), "body"), "hello bob");
    }
  }
  // Must come after the look at the echo. From here on the remote event may take the echo's place
  // at any moment.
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
  // Checked after the remote echo arrived, so a second attempt made in the meantime would be seen
  // too.
  EXPECT_EQ(hs_->requests_to("PUT", kSendPath).size(), 1u);
  EXPECT_TRUE(sink_->wait_for("timeline_updated " + room_));
}

TEST_F(MessageFacadeTest, TheStoredTimelineKeepsTheEchosPlaceForItsRemoteEvent) {
  // Hides the fixture's method of the same name: this one is tied to room_ and keeps only messages
  // of the given body, so that its size tells how many copies of one message are stored.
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
  // Copied before the remote event arrives, so that its item id and render key can be compared
  // with the later record.
  const TimelineMessage echo = stored("stored once")[0];
  EXPECT_EQ(echo.item_id, *id);
  EXPECT_TRUE(echo.local_origin);
  // Once the homeserver has it: one message under the same item id and render key, sent.
  ASSERT_TRUE(eventually([&] {
    mxc::ui::TimelineItems hold;
    const auto* remote = item(*id, hold);
    return remote && !remote->is_local_echo();
  }));
  // The live timeline and the stored one are updated separately, so the remote echo in the first
  // does not prove that the second has it. Size, event id and send state are checked on one
  // snapshot, because the store could change between two reads.
  ASSERT_TRUE(eventually([&] {
    auto now = stored("stored once");
    return now.size() == 1 && now[0].event_id.starts_with("$") &&
           now[0].send_state == MessageSendState::Sent;
  }));
  auto now = stored("stored once");
  EXPECT_EQ(now[0].item_id, *id);
  // An unchanged render key is what lets a view keep the same element when the echo becomes the
  // sent message.
  EXPECT_EQ(now[0].render_key, echo.render_key);
}

TEST_F(MessageFacadeTest, AThreadTextCarriesTheThreadRelationAndMarksTheThreadAsTakenPartIn) {
  // nullopt means that nothing is known about the thread, which differs from a known false. It
  // shows that the true below comes from the send.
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
  // Sending into a thread also opens the thread's own timeline; the test never opens it itself.
  EXPECT_TRUE(matrix_core::testing::thread_timeline_open(*services_, room_, bobs_));
}

TEST_F(MessageFacadeTest, RefusedSendsQueueNothing) {
  // Only the start of the error text is compared, since what follows a prefix such as "room id: "
  // is the detail of the parse error.
  struct Case {
    std::string room;
    TextMessageContentDto content;
    CoreError::Kind kind;
    std::string text_start;
  };
  auto notice = text("a notice");
  notice.msgtype = "m.notice";
  // Each row breaks one thing. The two room rows differ in kind: "not-a-room" does not parse and
  // is an invalid argument, while "!unknown:localhost" is well formed but not a room of this
  // account.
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
    // Drops the pointer under the core's lock. The fixture's services_ still holds the services
    // for TearDown. The lambda object lives until run returns, so its captured reference stays
    // valid across the co_await.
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
  // The edit names its target by event id, so the test has to wait until the homeserver has given
  // the message one.
  auto item_id = sent_item_with_body("first words");
  ASSERT_TRUE(item_id);
  auto event_id = sent_event_id(*item_id);
  ASSERT_TRUE(event_id);
  auto edit = text("better words");
  edit.mentions = MessageMentionsDto{.user_ids = {"@bob:localhost"}, .room = false};
  auto edited = run(edit_text_message(*core_, room_, std::nullopt, *event_id, edit));
  ASSERT_TRUE(edited) << edited.error().display();
  auto bodies = sent(2);
  ASSERT_EQ(bodies.size(), 2u);
  const Value& replacement = bodies[1];
  // The outer body carries the "* " prefix as the fallback for clients that do not understand
  // replacements. The real text, without the prefix, is in m.new_content.
  EXPECT_EQ(str(replacement, "body"), "* better words");
  const Value* relates = replacement.find("m.relates_to");
  ASSERT_TRUE(relates);
  EXPECT_EQ(str(*relates, "rel_type"), "m.replace");
  EXPECT_EQ(str(*relates, "event_id"), *event_id);
  const Value* new_content = replacement.find("m.new_content");
  ASSERT_TRUE(new_content);
  EXPECT_EQ(str(*new_content, "body"), "better words");
  // The relation belongs to the outer content only; the new content replaces the text and must not
  // carry a relation of its own.
  EXPECT_FALSE(new_content->find("m.relates_to"));
  ASSERT_TRUE(new_content->find("m.mentions"));
  // The exact string also proves that a false room mention is left out instead of being written as
  // "room":false.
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
  // Still the original and its one edit, so neither refused call queued anything.
  EXPECT_EQ(hs_->requests_to("PUT", kSendPath).size(), 2u);

  // The id is checked once the account and the timeline are known: their errors come first.
  auto unknown_room = run(edit_text_message(*core_, "!unknown:localhost", std::nullopt, "no-sigil",
                                            text("x")));
  ASSERT_FALSE(unknown_room);
  EXPECT_EQ(unknown_room.error().kind(), CoreError::Kind::RoomNotFound)
      << unknown_room.error().display();
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
  }());
  auto signed_out = run(edit_text_message(*core_, room_, std::nullopt, "no-sigil", text("x")));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), CoreError::Kind::NotLoggedIn)
      << signed_out.error().display();
}

TEST_F(MessageFacadeTest, ARedactionReachesTheHomeserver) {
  auto done = run(redact_timeline_message(*core_, room_, bobs_));
  ASSERT_TRUE(done) << done.error().display();
  // Read without waiting: unlike a queued text, the redaction has made its request by the time the
  // call returns.
  EXPECT_EQ(hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/redact/.*").size(), 1u);
  auto malformed = run(redact_timeline_message(*core_, room_, "not-an-event"));
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().text().starts_with("event id: "));
}

TEST_F(MessageFacadeTest, AnImageIsUploadedThenSentPointingAtItsMedia) {
  // Width and height are left empty, so the caller gives no size besides the one in the image's
  // header.
  ImageMessageContentDto image{.filename = "dot.png",
                               .mime_type = "image/png",
                               .bytes = png_bytes(),
                               .width = {},
                               .height = {}};
  auto id = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_TRUE(id) << id.error().display();
  // No wait is needed here, because the upload is finished before the send returns; the message
  // itself goes through the queue and is waited for in sent().
  auto uploads = hs_->requests_to("POST", kUploadPath);
  ASSERT_EQ(uploads.size(), 1u);
  // The upload endpoint accepts a file name in its query. The name must stay out of it and appear
  // in the message only.
  EXPECT_EQ(uploads[0].query.find("filename"), std::string::npos)
      << "query=" << uploads[0].query << " path=" << uploads[0].path;
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.image");
  EXPECT_TRUE(str(bodies[0], "url").starts_with("mxc://"));
  EXPECT_EQ(str(bodies[0], "body"), "dot.png");

  // A type that is no image, a malformed type, a blank name or no bytes: refused before any
  // upload, so nothing of a message that cannot go out reaches the media repository.
  hs_->clear_requests();
  // From here one field at a time is broken and put right again before the next, so each refusal
  // has a single cause.
  image.mime_type = "application/pdf";
  auto pdf = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_EQ(pdf.error().text(), "unsupported image mime type: application/pdf");
  image.mime_type = "png";
  auto malformed = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().text().starts_with("image mime type: "));
  image.mime_type = "image/png";
  image.filename = "  ";
  auto unnamed = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().display(), "invalid argument: filename is required");
  image.filename = "dot.png";
  image.bytes.clear();
  auto empty = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "invalid argument: image bytes are required");
  // One byte over the limit is the smallest size that must be refused, so this pins the boundary
  // from above.
  image.bytes.assign(kMaxAttachmentBytes + 1, 0);
  auto big = run(send_image_message(*core_, room_, std::nullopt, image));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().display(), "invalid argument: image size is too large");
  EXPECT_TRUE(hs_->requests_to("POST", kUploadPath).empty());
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

TEST_F(MessageFacadeTest, AFileThatCannotGoOutIsRefusedBeforeItsUpload) {
  struct Case {
    std::string filename;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> thread_root;
    std::string display;
  };
  // A name of blanks and tabs counts as missing, just like an empty one. The last row is one byte
  // over the attachment limit.
  const Case cases[] = {
      {" \t", {1, 2, 3}, std::nullopt, "invalid argument: filename is required"},
      {"notes.txt", {}, std::nullopt, "invalid argument: file bytes are required"},
      {"", {1}, std::nullopt, "invalid argument: filename is required"},
      {"big.bin", std::vector<std::uint8_t>(kMaxAttachmentBytes + 1), std::nullopt,
       "invalid argument: file size is too large"},
  };
  for (const auto& c : cases) {
    FileMessageContentDto file{};
    file.filename = c.filename;
    file.mime_type = "text/plain";
    file.bytes = c.bytes;
    auto sent_file = run(send_file_message(*core_, room_, c.thread_root, file));
    ASSERT_FALSE(sent_file) << c.display;
    EXPECT_EQ(sent_file.error().display(), c.display);
  }
  // A thumbnail whose type does not parse stops the video before the video itself is uploaded.
  FileMessageContentDto video{};
  video.filename = "clip.mp4";
  video.mime_type = "video/mp4";
  video.bytes = {1, 2, 3};
  video.thumbnail_bytes = std::vector<std::uint8_t>{4, 5};
  // "jpeg" has no subtype and so does not parse. The video's own fields are valid, which leaves
  // the thumbnail as the only possible reason for the refusal.
  video.thumbnail_mime_type = "jpeg";
  auto bad_thumbnail = run(send_file_message(*core_, room_, std::nullopt, video));
  ASSERT_FALSE(bad_thumbnail);
  EXPECT_EQ(bad_thumbnail.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_TRUE(bad_thumbnail.error().text().starts_with("thumbnail mime type: "))
      << bad_thumbnail.error().text();
  // A file or a thumbnail above 100 MiB is refused before anything is uploaded.
  constexpr std::size_t kLimit = 100u << 20;
  FileMessageContentDto big{};
  big.filename = "big.bin";
  big.mime_type = "application/octet-stream";
  big.bytes.assign(kLimit + 1, 7);
  auto too_big = run(send_file_message(*core_, room_, std::nullopt, big));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().display(), "invalid argument: file size is too large");
  // Starts from the refused video but with a valid thumbnail type. Otherwise the type error would
  // come first and the size check would not be reached.
  FileMessageContentDto big_thumbnail = video;
  big_thumbnail.thumbnail_mime_type = "image/jpeg";
  big_thumbnail.thumbnail_bytes = std::vector<std::uint8_t>(kLimit + 1, 7);
  auto thumbnail_too_big = run(send_file_message(*core_, room_, std::nullopt, big_thumbnail));
  ASSERT_FALSE(thumbnail_too_big);
  EXPECT_EQ(thumbnail_too_big.error().display(), "invalid argument: thumbnail size is too large");
  // Covers all the refusals above at once, since the log has not been cleared since the setup.
  EXPECT_TRUE(hs_->requests_to("POST", kUploadPath).empty());
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

TEST_F(MessageFacadeTest, AnImageForAnEncryptedRoomIsUploadedEncrypted) {
  const std::string secret = encrypted_room();
  ImageMessageContentDto image{.filename = "dot.png",
                               .mime_type = "image/png",
                               .bytes = png_bytes(),
                               .width = {},
                               .height = {}};
  auto id = run(send_image_message(*core_, secret, std::nullopt, image));
  ASSERT_TRUE(id) << id.error().display();
  auto uploads = hs_->requests_to("POST", kUploadPath);
  ASSERT_EQ(uploads.size(), 1u);
  const auto& plain = png_bytes();
  // The upload must differ from the plaintext. What the ciphertext decrypts to is covered by the
  // tests that open attachments again.
  EXPECT_NE(uploads[0].body, std::string(plain.begin(), plain.end()));
  // Nothing of the message goes out in the clear.
  EXPECT_TRUE(hs_->wait_for_requests("PUT", kEncryptedSendPath, 1, std::chrono::seconds(20)));
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

TEST_F(MessageFacadeTest, TheSendersOwnEncryptedAttachmentsAreShownAndOpenedDecrypted) {
  const std::string secret = encrypted_room();
  const auto& png = png_bytes();
  const std::string picture(png.begin(), png.end());
  // The homeserver holds the message back: its local echo is shown first.
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("PUT", kEncryptedSendPath, testkit::Fault::hold_until(release));
  ImageMessageContentDto image{.filename = "garden-view.png",
                               .mime_type = "image/png",
                               .bytes = png,
                               .width = {},
                               .height = {}};
  ASSERT_TRUE(run(send_image_message(*core_, secret, std::nullopt, image)));
  auto resolved = [](const TimelineMessage& m) {
    const auto* shown = std::get_if<content::Image>(&m.content);
    return shown && shown->media.source && shown->media.source->starts_with("/");
  };
  auto echo = stored_when(secret, "garden-view.png", resolved);
  ASSERT_TRUE(echo);
  // An id starting with "$" comes from the homeserver. The send is still held, so the picture just
  // read belongs to the echo.
  EXPECT_FALSE(echo->event_id.starts_with("$")) << "the local echo";
  EXPECT_EQ(file_bytes(*std::get<content::Image>(echo->content).media.source), picture);

  release->raise();
  // Both conditions are needed: the remote event can be stored before its media is resolved, and
  // the resolved echo alone would not show that the sent event opens as well.
  auto remote = stored_when(secret, "garden-view.png", [&](const TimelineMessage& m) {
    return m.event_id.starts_with("$") && resolved(m);
  });
  ASSERT_TRUE(remote);
  EXPECT_EQ(file_bytes(*std::get<content::Image>(remote->content).media.source), picture);

  const std::string notes = "agenda\n1. budget\n";
  FileMessageContentDto file{.filename = "minutes.txt",
                             .mime_type = "text/plain",
                             .bytes = std::vector<std::uint8_t>(notes.begin(), notes.end()),
                             .thumbnail_bytes = {},
                             .thumbnail_mime_type = {},
                             .thumbnail_width = {},
                             .thumbnail_height = {},
                             .video_width = {},
                             .video_height = {},
                             .video_duration_ms = {}};
  ASSERT_TRUE(run(send_file_message(*core_, secret, std::nullopt, file)));
  auto sent_file = stored_when(secret, "minutes.txt",
                               [](const TimelineMessage& m) { return m.event_id.starts_with("$"); });
  ASSERT_TRUE(sent_file);
  // A file is not resolved by the timeline as the picture is; it is fetched on request, using the
  // encrypted file in alice's own stored record.
  auto opened = download_as_the_page_does(secret, *sent_file);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(*opened, notes);
}

TEST_F(MessageFacadeTest, EncryptedAttachmentsFromAnotherUserOpenDecrypted) {
  auto [secret, bob] = encrypted_room_with_bob();
  ASSERT_TRUE(bob);

  // msgtype defaults to m.file, which all the rows use. A damaged row is expected to fail on
  // opening, not on arrival.
  struct Case {
    std::string name;
    std::string mimetype;
    std::string bytes;
    bool damaged = false;
    std::string msgtype = "m.file";
  };
  // The PDF row passes its length because the text contains a zero byte, at which a plain C string
  // would end: 9 characters up to the newline, 2 raw bytes and 12 characters of text make 23.
  const std::vector<Case> cases = {
      {"meeting-notes.txt", "text/plain", "notes of the meeting\n", false},
      {"report.pdf", "application/pdf", std::string("%PDF-1.4\n\0\xff binary body", 23), false},
      // Its hash no longer fits the ciphertext: it cannot be opened.
      {"broken.txt", "text/plain", "never shown", true},
  };
  for (const auto& c : cases) {
    auto uploaded = run(bob->upload_encrypted(c.bytes, c.name));
    ASSERT_TRUE(uploaded) << uploaded.error().full_message();
    Value file = uploaded->file;
    if (c.damaged) {
      // Only the hash in the message is replaced; the uploaded ciphertext stays intact. The
      // download itself therefore works and the failure comes from checking the content.
      file.set("hashes", Value::object({{"sha256", Value("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}}));
    }
    send_sealed(*bob, secret,
                Value::object({{"msgtype", Value(c.msgtype)},
                               {"body", Value(c.name)},
                               {"info", Value::object({{"mimetype", Value(c.mimetype)},
                                                       {"size", Value(static_cast<std::int64_t>(c.bytes.size()))}})},
                               {"file", std::move(file)}}));
  }

  // A video whose poster is encrypted as well.
  const std::string clip = std::string("\0\0\0\x18" "ftypmp42", 12);
  auto video = run(bob->upload_encrypted(clip, "clip.mp4"));
  ASSERT_TRUE(video) << video.error().full_message();
  const auto& png = png_bytes();
  const std::string poster(png.begin(), png.end());
  // The poster is encrypted by an upload of its own, so it has its own key data. Opening it with
  // the video's encrypted file would not work, which is why the record carries both.
  auto thumbnail = run(bob->upload_encrypted(poster, "clip.png"));
  ASSERT_TRUE(thumbnail) << thumbnail.error().full_message();
  send_sealed(*bob, secret,
              Value::object({{"msgtype", Value("m.video")},
                             {"body", Value("clip.mp4")},
                             {"info", Value::object({{"mimetype", Value("video/mp4")},
                                                     {"thumbnail_file", thumbnail->file},
                                                     {"thumbnail_info", Value::object({{"mimetype", Value("image/png")}})}})},
                             {"file", video->file}}));
  // A video is stored under the same content alternative as a plain file; msgtype is what tells
  // them apart.
  auto shown = stored_when(secret, "clip.mp4", [](const TimelineMessage& m) {
    return std::holds_alternative<content::File>(m.content);
  });
  ASSERT_TRUE(shown);
  auto drawn = download_as_the_page_does(secret, *shown, true);
  ASSERT_TRUE(drawn) << drawn.error().display();
  EXPECT_EQ(*drawn, poster);
  auto played = download_as_the_page_does(secret, *shown);
  ASSERT_TRUE(played) << played.error().display();
  EXPECT_EQ(*played, clip);

  // Checked only after everything was sent, so the damaged attachment also has to leave the
  // messages around it readable.
  for (const auto& c : cases) {
    auto message = stored_when(secret, c.name, [](const TimelineMessage& m) {
      return std::holds_alternative<content::File>(m.content);
    });
    ASSERT_TRUE(message) << c.name;
    EXPECT_EQ(message->msgtype, c.msgtype) << c.name;
    auto opened = download_as_the_page_does(secret, *message);
    if (c.damaged) {
      ASSERT_FALSE(opened) << c.name;
      // A distinct kind, so that a caller can tell an attachment that does not decrypt from a
      // failed download.
      EXPECT_EQ(opened.error().kind(), CoreError::Kind::AttachmentUndecryptable)
          << opened.error().display();
      continue;
    }
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
    EXPECT_EQ(*opened, c.bytes) << c.name;
  }
}

TEST_F(MessageFacadeTest, AnAttachmentStoredUndecryptedIsDecryptedOnItsNextUse) {
  auto [secret, bob] = encrypted_room_with_bob();
  ASSERT_TRUE(bob);
  const auto& png = png_bytes();
  struct Case {
    std::string name;
    std::string msgtype;
    std::string mimetype;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      // Opened through the download command.
      {"old-notes.txt", "m.file", "text/plain", "what was said before\n"},
      // Resolved by sync for the timeline.
      {"old-view.png", "m.image", "image/png", std::string(png.begin(), png.end())},
  };
  for (const auto& c : cases) {
    auto uploaded = run(bob->upload_encrypted(c.bytes, c.name));
    ASSERT_TRUE(uploaded) << uploaded.error().full_message();
    // The ciphertext is stored first and the message with its key comes later, both for the same
    // address. That shared address is what makes the later use meet the stored copy.
    const std::string uri = str(uploaded->file, "url");
    // The store as a build that asked for the URI alone left it: the ciphertext under the key,
    // kept by the download command for a file and by the timeline's resolution for an image.
    std::optional<std::string> seeded;
    if (c.msgtype == "m.image") {
      // Resolves the address without an encrypted file, in a store opened on the same account
      // directory as the services. Nothing tells the media code that the content is encrypted, so
      // it keeps the bytes as they came.
      seeded = run(media::resolve_media_source(
          media_store::MediaStore::for_account_dir(data_ / "account"), client_,
          media::MediaSource{uri, std::nullopt}, 0, c.mimetype, c.name));
    } else {
      auto downloaded = run(download_message_media(
          *core_, DownloadMessageMediaRequest{.room_id = secret,
                                              .mxc_uri = uri,
                                              .created_at_ms = 0,
                                              .mimetype = c.mimetype,
                                              .filename = c.name,
                                              .encrypted_file = std::nullopt}));
      ASSERT_TRUE(downloaded) << downloaded.error().display();
      seeded = *downloaded;
    }
    ASSERT_TRUE(seeded) << c.name;
    // Guards the test itself: had the plaintext been stored here, the checks below would pass
    // without any decryption taking place.
    ASSERT_NE(file_bytes(*seeded), c.bytes) << c.name << ": seeded with the ciphertext";
    // Sent after the planting, so that when sync brings the image to alice the undecrypted copy is
    // already in the store.
    send_sealed(*bob, secret,
                Value::object({{"msgtype", Value(c.msgtype)},
                               {"body", Value(c.name)},
                               {"info", Value::object({{"mimetype", Value(c.mimetype)}})},
                               {"file", uploaded->file}}));
  }

  auto notes = stored_when(secret, "old-notes.txt", [](const TimelineMessage& m) {
    return std::holds_alternative<content::File>(m.content);
  });
  ASSERT_TRUE(notes);
  // The record now carries the encrypted file, so this request has the key that the planting
  // request lacked. The same address must now give the plaintext.
  auto opened = download_as_the_page_does(secret, *notes);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(*opened, cases[0].bytes);

  // Nothing is downloaded by hand for the image: waiting for a local path is waiting for the
  // timeline to resolve it.
  auto view = stored_when(secret, "old-view.png", [](const TimelineMessage& m) {
    const auto* shown = std::get_if<content::Image>(&m.content);
    return shown && shown->media.source && shown->media.source->starts_with("/");
  });
  ASSERT_TRUE(view);
  EXPECT_EQ(file_bytes(*std::get<content::Image>(view->content).media.source), cases[1].bytes);

  // The decrypted copy is kept: opening the file again downloads nothing.
  const auto downloads = hs_->requests_to("GET", kDownloadPath).size();
  auto again = download_as_the_page_does(secret, *notes);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*again, cases[0].bytes);
  EXPECT_EQ(hs_->requests_to("GET", kDownloadPath).size(), downloads);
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
  // One upload for the video and one for its thumbnail.
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 2u);
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.video");
  EXPECT_TRUE(str(bodies[0], "url").starts_with("mxc://"));
  const Value* info = bodies[0].find("info");
  ASSERT_TRUE(info);
  EXPECT_TRUE(str(*info, "thumbnail_url").starts_with("mxc://"));

  hs_->clear_requests();
  // Keeps the thumbnail fields of the video and changes only name and type. The type decides: for
  // application/pdf the message becomes m.file and the thumbnail given is not used.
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
  // Registered second but used first, and for one request only, so the next upload meets the 500.
  // Swapping the two registrations would refuse the video itself.
  hs_->fail("POST", kUploadPath,
            testkit::Fault::respond(200, R"({"content_uri":"mxc://localhost/clip"})"), 1);
  ASSERT_TRUE(run(send_file_message(*core_, room_, std::nullopt, video)));
  EXPECT_EQ(hs_->requests_to("POST", kUploadPath).size(), 2u);
  auto bodies = sent(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(str(bodies[0], "msgtype"), "m.video");
  // The address is the one from the prepared answer, which proves that the first upload was the
  // video and not the thumbnail.
  EXPECT_EQ(str(bodies[0], "url"), "mxc://localhost/clip");
  const Value* info = bodies[0].find("info");
  // Passes when there is no info at all as well as when it lacks a thumbnail; both mean the video
  // went out without one.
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
  // The timeline loses the item some time after the delete call has returned, hence the polling.
  EXPECT_TRUE(eventually([&] { return items_with_body("never mind") == 0; }));
  // The server's copy may take the echo's place before the send looks for it: the send then
  // answers with its fallback id, and the message is found by what it says.
  auto next = run(send_text_message(*core_, room_, text("after that")));
  ASSERT_TRUE(next);
  auto next_item = sent_item_with_body("after that");
  ASSERT_TRUE(next_item);

  // A sent message is no failed echo, and an item without a handle is not retryable.
  auto not_failed = run(delete_failed_timeline_message(*core_, room_, std::nullopt, *next_item));
  ASSERT_FALSE(not_failed);
  EXPECT_EQ(not_failed.error().text(), "message is not a failed local echo");
  // The same unknown id gets a different text from each operation: the retry says it is not
  // retryable, the deletion that the item was not found.
  auto unknown = run(retry_timeline_message(*core_, room_, "no-such-item"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "message is not retryable");
  auto missing = run(delete_failed_timeline_message(*core_, room_, std::nullopt, "no-such-item"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "message item was not found");
}

// A failed reply deleted from its thread shrinks the thread's list without clearing it: the batch
// is logged as shrinking, and no gap recovery starts, since no event of the thread went.
TEST_F(MessageFacadeTest, AFailedThreadReplyDeletedShrinksTheThreadWithoutARecovery) {
  hs_->fail_with_error("PUT", kSendPath, 403, "M_FORBIDDEN", "not now", 1);
  auto id = run(send_thread_text_message(*core_, room_, bobs_, text("never mind")));
  ASSERT_TRUE(id) << id.error().display();
  // The fixture's failed() looks only at the room's main timeline. A reply lives in the thread's
  // own timeline, so the search is repeated there.
  auto echo_failed = [&] {
    auto thread = matrix_core::testing::thread_timeline(*services_, room_, bobs_);
    if (!thread) return false;
    for (const auto& i : *thread->items()) {
      const auto* event = i ? i->as_event() : nullptr;
      if (i && i->unique_id == *id && event && event->send_state &&
          event->send_state->kind == mxc::ui::SendState::Kind::Failed) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(eventually(echo_failed));
  // The stored thread must hold the reply before it is deleted, so that the deletion really takes
  // a row out of it.
  ASSERT_TRUE(eventually([&] {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      for (const auto& message : m.get_thread_timeline(room_, bobs_, std::nullopt)) {
        if (message.item_id == *id) return true;
      }
      return false;
    });
  }));
  // Starts only now, so the batches that brought the echo in are not counted. The filter silences
  // everything but the services' own log, from info upwards.
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=info");
  hs_->clear_requests();
  auto deleted = run(delete_failed_timeline_message(*core_, room_, bobs_, *id));
  ASSERT_TRUE(deleted) << deleted.error().display();
  ASSERT_TRUE(eventually(
      [&] { return logs.count("thread timeline destructive or shrinking diff applied") == 1; }));
  auto line = logs.lines_with("thread timeline destructive or shrinking diff applied")[0];
  EXPECT_NE(line.find("thread_root_event_id=\"" + bobs_ + "\""), std::string::npos) << line;
  // The log line carries the batch summary as JSON inside a quoted string, so the backslashes in
  // this raw literal are meant to be matched. A count of 0 clears says the list shrank without
  // being emptied.
  EXPECT_NE(line.find(R"(\"clear\":0)"), std::string::npos) << line;
  EXPECT_EQ(matrix_core::testing::thread_gap_recoveries(*services_), 0u);
  EXPECT_EQ(logs.count("gap recovery"), 0u);
  // A recovery would fetch the thread through the relations endpoint. The log was cleared just
  // before the deletion, so requests from opening the thread do not count here.
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/relations/.*").empty());
}

TEST_F(MessageFacadeTest, ASendMadeWhileTheNetworkIsDownGoesOutOnceItIsBack) {
  // The first attempt never reaches the homeserver; the queue tries again by itself.
  hs_->drop("PUT", kSendPath, 1);
  auto id = run(send_text_message(*core_, room_, text("while offline")));
  ASSERT_TRUE(id) << id.error().display();
  // (The send may answer with its fallback id once the server's copy took the echo's place.)
  ASSERT_TRUE(sent_item_with_body("while offline"));
  EXPECT_EQ(items_with_body("while offline"), 1u);
  auto puts = hs_->requests_to("PUT", kSendPath);
  // The dropped attempt is in the request log too: one that was cut off and one that went through.
  // No retry is called by the test, so the second came from the queue.
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].path, puts[1].path);
}

TEST(MimeType, TypeAndSubtypeOfTokensWithParameters) {
  for (std::string_view good :
       {"image/png", "text/plain; charset=utf-8", "application/vnd.a+json"}) {
    EXPECT_TRUE(parse_mime_type(good)) << good;
  }
  // Each one breaks a different rule: nothing at all, no slash, an empty subtype, an empty type, a
  // space inside a token, and a parameter without a value.
  for (std::string_view bad : {"", "png", "image/", "/png", "im age/png", "text/plain; charset"}) {
    EXPECT_FALSE(parse_mime_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace matrix_core::client
