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
    ASSERT_TRUE(run(first->send_raw(testkit::room_id(room_), sealed->type, sealed->content)));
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

}  // namespace
}  // namespace matrix_core::ui_services
