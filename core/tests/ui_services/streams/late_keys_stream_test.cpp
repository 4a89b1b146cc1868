// Keys restored from the backup on a new device: the room list's preview of an encrypted room
// opens without another sync, read from the event cache that holds the message opened now; also
// when the device quit and started again between the message and its key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/key_backup.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class LateKeysStreamTest : public UiStreamsTest {
 protected:
  // Alice's first device writes in her encrypted room and backs its key up; the device under
  // test is her second, signed in after that, which holds the message but not its key.
  void SetUp() override {
    matrix_core::testing::CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    auto first = login("alice", "pw-a");
    ASSERT_TRUE(first);
    auto created = run(first->create_room(Value::object(
        {{"name", "Secret team"},
         {"initial_state",
          Value::array({Value::object(
              {{"type", "m.room.encryption"},
               {"state_key", ""},
               {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})})}})));
    ASSERT_TRUE(created) << created.error().full_message();
    room_ = *created;
    auto sealed = run(first->encrypt_room_event(
        testkit::room_id(room_), "m.room.message",
        Value::object({{"msgtype", "m.text"}, {"body", "the launch moves to friday"}})));
    ASSERT_TRUE(sealed) << sealed.error().full_message();
    auto sent = run(first->send_raw(testkit::room_id(room_), sealed->type, sealed->content));
    ASSERT_TRUE(sent) << sent.error().full_message();
    message_ = *sent;
    if (auto more = first_device_writes_more(*first); !more.empty()) FAIL() << more;
    auto recovery = run(first->create_key_backup());
    ASSERT_TRUE(recovery) << recovery.error().full_message();
    recovery_ = *recovery;

    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    // The folder the fixture's login gave this client.
    store_folder_ = data_ / ("store-alice" + std::to_string(logins_ - 1));
    make_services();
    install();
  }

  // What the first device writes after the message, before it backs the keys up; a failure's
  // text, or empty.
  virtual std::string first_device_writes_more(mxc::Client&) { return {}; }

  // The core's account, as signing in makes it: what restoring the backup reaches.
  void install() {
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
  }

  // The app quits and starts again: the device's client on the same store, its session restored,
  // and the services built again.
  void restart() {
    auto session = client_->session();
    ASSERT_TRUE(session);
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client.reset();
      inner->ui_services.reset();
    }());
    matrix_core::testing::shut_down(rt_, services_);
    client_.reset();
    client_ = run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(store_folder_, mxc::store::Passphrase{"secret alice"});
      auto built = co_await builder.build();
      EXPECT_TRUE(built) << built.error().full_message();
      if (!built) co_return nullptr;
      auto restoring = (*built)->restore_session(*session);
      auto restored = co_await std::move(restoring);
      EXPECT_TRUE(restored) << restored.error().full_message();
      co_return *built;
    }());
    ASSERT_TRUE(client_);
    make_services();
    install();
  }

  // What the room list shows of the room: "<encrypted>" for a message it cannot read.
  std::string preview() {
    auto s = core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room_); });
    if (!s || !s->latest_preview) return "<none>";
    if (std::holds_alternative<preview::Encrypted>(*s->latest_preview)) return "<encrypted>";
    return s->latest_body.value_or("<no body>");
  }

  std::string room_;
  std::string message_;
  std::string recovery_;
  std::filesystem::path store_folder_;
};

TEST_F(LateKeysStreamTest, KeysRestoredFromTheBackupOpenTheRoomsPreview) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(eventually([&] { return preview() == "<encrypted>"; })) << preview();

  auto restored = run(accounts::restore_key_backup(*core_, recovery_));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(eventually([&] { return preview() == "the launch moves to friday"; })) << preview();
}

TEST_F(LateKeysStreamTest, KeysRestoredAfterARestartOpenThePreviewOfWhatTheCacheKeptEncrypted) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(eventually([&] { return preview() == "<encrypted>"; })) << preview();

  // Nothing of the message is in memory after the restart: only the event cache holds it.
  restart();
  matrix_core::testing::follow_room_list(*services_);
  ASSERT_TRUE(eventually([&] { return preview() == "<encrypted>"; })) << preview();

  auto restored = run(accounts::restore_key_backup(*core_, recovery_));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(eventually([&] { return preview() == "the launch moves to friday"; })) << preview();
}

// The first device answers the message with a reply, edits the reply and then withdraws it: the
// newest events are the encrypted edit and the redaction, and none of them is a message of its
// own once the keys open them.
class WithdrawnReplyStreamTest : public LateKeysStreamTest {
 protected:
  std::string first_device_writes_more(mxc::Client& first) override {
    const auto room = testkit::room_id(room_);
    auto send = [&](Value content) -> std::string {
      auto sealed = run(first.encrypt_room_event(room, "m.room.message", std::move(content)));
      if (!sealed) return "";
      auto sent = run(first.send_raw(room, sealed->type, sealed->content));
      return sent.value_or("");
    };
    reply_ = send(Value::object(
        {{"msgtype", "m.text"},
         {"body", "> <@alice:localhost> the launch moves to friday\n\nwhich friday?"},
         {"m.relates_to",
          Value::object({{"m.in_reply_to", Value::object({{"event_id", message_}})}})}}));
    if (reply_.empty()) return "the reply was not sent";
    const std::string edit = send(Value::object(
        {{"msgtype", "m.text"},
         {"body", "* which friday, the 12th?"},
         {"m.new_content",
          Value::object({{"msgtype", "m.text"}, {"body", "which friday, the 12th?"}})},
         {"m.relates_to", Value::object({{"rel_type", "m.replace"}, {"event_id", reply_}})}}));
    if (edit.empty()) return "the edit was not sent";
    auto redacted = run(first.redact(room, testkit::event_id(reply_), std::nullopt));
    if (!redacted) return redacted.error().full_message();
    return {};
  }

  std::string reply_;
};

TEST_F(WithdrawnReplyStreamTest, KeysRestoredShowTheWithdrawnReplyAsTheTimelineDoes) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(eventually([&] { return preview() != "<none>"; })) << preview();
  auto restored = run(accounts::restore_key_backup(*core_, recovery_));
  ASSERT_TRUE(restored) << restored.error().display();
  // The reply is shown withdrawn: neither its encrypted edit nor the reply's old text.
  EXPECT_TRUE(eventually([&] { return preview() == "[redacted]"; })) << preview();
  auto s = core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room_); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->latest_event_id, reply_);
}

TEST_F(WithdrawnReplyStreamTest, KeysRestoredAfterARestartShowTheWithdrawnReply) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(eventually([&] { return preview() != "<none>"; })) << preview();
  restart();
  matrix_core::testing::follow_room_list(*services_);
  auto restored = run(accounts::restore_key_backup(*core_, recovery_));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(eventually([&] { return preview() == "[redacted]"; })) << preview();
}

}  // namespace
}  // namespace matrix_core::ui_services
