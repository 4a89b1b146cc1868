// Keys restored from the backup on a new device: the room list's preview of an encrypted room
// opens without another sync, read from the event cache that holds the message opened now.
#include <gtest/gtest.h>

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
    make_services();
    // The core's account, as signing in makes it: what restoring the backup reaches.
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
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
};

TEST_F(LateKeysStreamTest, KeysRestoredFromTheBackupOpenTheRoomsPreview) {
  matrix_core::testing::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(eventually([&] { return preview() == "<encrypted>"; })) << preview();

  auto restored = run(accounts::restore_key_backup(*core_, recovery_));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(eventually([&] { return preview() == "the launch moves to friday"; })) << preview();
}

}  // namespace
}  // namespace matrix_core::ui_services
