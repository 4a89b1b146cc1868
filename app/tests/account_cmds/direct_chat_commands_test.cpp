// Direct chats and invitations as the signed-in account meets them through sync, with bob at the
// test homeserver acting as another client would: bob's direct chat is named after him in the
// room list and is the one "Message" opens, and his invitation shows who sent it, with his name
// and picture from the invitation's state.

#include <httplib.h>

#include <filesystem>
#include <string>

#include "account_cmds_fixture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "synced_rooms.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

std::string room_of(const shell::FakeCall& c) {
  auto v = base::json::read<Value>(c.json());
  return c.ok() && v && v->as_string() ? v->as_string()->str() : std::string();
}

class DirectChatTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    auto bob = hs_->login("@bob:localhost", "bob's phone");
    ASSERT_TRUE(bob) << bob.error();
    bob_token_ = bob->access_token;
  }

  // A request as bob's phone; the answer's body when it answered 200.
  std::optional<Value> as_bob(const std::string& method, const std::string& path,
                              const std::string& body, const std::string& type) {
    httplib::Client c(hs_->base_url());
    httplib::Headers headers{{"Authorization", "Bearer " + bob_token_}};
    httplib::Result r = method == "PUT" ? c.Put(path, headers, body, type)
                                        : c.Post(path, headers, body, type);
    if (!r || r->status != 200) return std::nullopt;
    auto v = base::json::read<Value>(r->body);
    return v ? std::optional<Value>(*v) : std::nullopt;
  }

  // Bob gives himself a picture; its content URI.
  std::string bob_takes_a_picture() {
    auto uploaded = as_bob("POST", "/_matrix/media/v3/upload?filename=bob.png",
                           std::string(64, 'p'), "image/png");
    const Value* uri = uploaded ? uploaded->find("content_uri") : nullptr;
    EXPECT_TRUE(uri && uri->as_string());
    if (!uri || !uri->as_string()) return {};
    EXPECT_TRUE(as_bob("PUT", "/_matrix/client/v3/profile/@bob:localhost/avatar_url",
                       Value::object({{"avatar_url", *uri}}).to_string(), "application/json"));
    return uri->as_string()->str();
  }

  // The direct chat bob's client starts with alice: a private room, alice invited as direct.
  std::string bobs_direct_chat() {
    auto room = hs_->create_room(
        "@bob:localhost", Value::object({{"preset", "trusted_private_chat"},
                                         {"is_direct", true},
                                         {"invite", Value::array({"@alice:localhost"})}}));
    EXPECT_TRUE(room) << room.error();
    return room.value_or("");
  }

  // The rooms alice's m.direct account data lists for bob, as JSON text.
  std::string alices_direct_rooms_with_bob() {
    auto r = http("GET", "/_matrix/client/v3/user/@alice:localhost/account_data/m.direct");
    if (!r || r->status != 200) return "<none>";
    auto v = base::json::read<Value>(r->body);
    const Value* rooms = v ? v->find("@bob:localhost") : nullptr;
    return rooms ? rooms->to_string() : "<none>";
  }

  std::string bob_token_;
};

TEST_F(DirectChatTest, BobsInvitationShowsHimAndHisDirectChatIsNamedAfterHimAndReused) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    matrix_core::testing::follow_room_list(*services_);
    ASSERT_FALSE(bob_takes_a_picture().empty());
    const std::string room = bobs_direct_chat();

    // The invitation names bob from its state, with his picture, and is the direct chat with him.
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && shown->invitation && shown->invitation->inviter_avatar_url &&
             shown->avatar_url;
    }));
    auto invited = listed_room(app, room);
    EXPECT_EQ(invited->membership, "invite");
    EXPECT_EQ(invited->invitation->inviter_user_id, "@bob:localhost");
    EXPECT_EQ(invited->invitation->inviter_display_name, "Bob");
    EXPECT_TRUE(std::filesystem::is_regular_file(*invited->invitation->inviter_avatar_url))
        << *invited->invitation->inviter_avatar_url;
    EXPECT_EQ(invited->avatar_url, invited->invitation->inviter_avatar_url) << "bob's picture";
    EXPECT_TRUE(invited->is_direct);
    EXPECT_EQ(invited->name, "Bob");

    // Accepted, the room is alice's direct chat with bob, named after him.
    auto accepted = call(app, "matrix_accept_room_invitation", Value::object({{"roomId", room}}).to_string());
    ASSERT_TRUE(accepted.ok()) << accepted.json();
    EXPECT_EQ(alices_direct_rooms_with_bob(), Value::array({room}).to_string());
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && shown->membership == "join" && shown->is_direct;
    }));
    auto joined = listed_room(app, room);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->name, "Bob");
    EXPECT_EQ(joined->direct_user_id, "@bob:localhost");

    // "Message" on bob's card opens that room; no other room is made.
    hs_->clear_requests();
    auto message = call(app, "matrix_start_direct_chat",
                        Value::object({{"request", Value::object({{"userId", "@bob:localhost"}})}})
                            .to_string());
    ASSERT_TRUE(message.ok()) << message.json();
    EXPECT_EQ(room_of(message), room);
    EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").empty());
    stop_ui_services(app, services_);
  });
}

TEST_F(DirectChatTest, AContactsDirectChatIsJoinedWithTheSettingAsTheDirectChatWithThem) {
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    matrix_core::testing::follow_room_list(*services_);
    const std::string room = bobs_direct_chat();
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && shown->membership == "join" && shown->is_direct;
    }));
    EXPECT_EQ(listed_room(app, room)->name, "Bob");
    EXPECT_EQ(alices_direct_rooms_with_bob(), Value::array({room}).to_string());
    auto message = call(app, "matrix_start_direct_chat_by_localpart", R"({"localpart":"bob"})");
    EXPECT_EQ(room_of(message), room) << message.json();
    stop_ui_services(app, services_);
  });
}

TEST_F(DirectChatTest, ANewDirectChatStartsEncryptedAndClosedToGuests) {
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    matrix_core::testing::follow_room_list(*services_);
    auto started = call(app, "matrix_start_direct_chat",
                        Value::object({{"request", Value::object({{"userId", "@bob:localhost"}})}})
                            .to_string());
    ASSERT_TRUE(started.ok()) << started.json();
    const std::string room = room_of(started);
    ASSERT_FALSE(room.empty());

    auto state = [&](const std::string& type) -> std::optional<Value> {
      auto r = http("GET", "/_matrix/client/v3/rooms/" + room + "/state/" + type + "/");
      if (!r || r->status != 200) return std::nullopt;
      auto v = base::json::read<Value>(r->body);
      return v ? std::optional<Value>(*v) : std::nullopt;
    };
    auto encryption = state("m.room.encryption");
    ASSERT_TRUE(encryption) << "the direct chat has no encryption state";
    const Value* algorithm = encryption->find("algorithm");
    ASSERT_TRUE(algorithm && algorithm->as_string());
    EXPECT_EQ(algorithm->as_string()->str(), "m.megolm.v1.aes-sha2");
    auto guests = state("m.room.guest_access");
    ASSERT_TRUE(guests);
    EXPECT_EQ(guests->to_string(), R"({"guest_access":"forbidden"})");

    // The room list shows it as an encrypted direct chat, so its header carries the lock.
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && shown->is_direct && shown->is_encrypted;
    }));
    stop_ui_services(app, services_);
  });
}

TEST_F(DirectChatTest, ADirectChatThatGrewIntoAGroupIsNotReusedAndLosesItsMarker) {
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    matrix_core::testing::follow_room_list(*services_);
    const std::string start =
        Value::object({{"request", Value::object({{"userId", "@bob:localhost"}})}}).to_string();
    auto first = call(app, "matrix_start_direct_chat", start);
    ASSERT_TRUE(first.ok()) << first.json();
    const std::string room = room_of(first);
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && shown->membership == "join" && shown->is_direct;
    }));

    // Bob joins and brings carol along: three people, no direct chat any more.
    ASSERT_TRUE(hs_->register_user("carol", "pw"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(hs_->invite("@bob:localhost", room, "@carol:localhost"));
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && shown->active_member_count == 3;
    }));

    auto second = call(app, "matrix_start_direct_chat", start);
    ASSERT_TRUE(second.ok()) << second.json();
    EXPECT_NE(room_of(second), room);
    EXPECT_EQ(alices_direct_rooms_with_bob(), Value::array({room_of(second)}).to_string());
    ASSERT_TRUE(pump_until(app, [&] {
      auto shown = listed_room(app, room);
      return shown && !shown->is_direct;
    }));
    stop_ui_services(app, services_);
  });
}

}  // namespace
}  // namespace app::testing
