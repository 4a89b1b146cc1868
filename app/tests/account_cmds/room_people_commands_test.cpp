// Rooms and people through the commands, with alice in the application and bob and carol at the
// test homeserver: creating groups and direct chats, the member list with its roles and removals,
// invitations and leaving, each checked against what the homeserver then holds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "account_cmds_fixture.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "synced_rooms.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

std::string text_of(const Value& v, std::string_view key) {
  const Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string()->str() : std::string("<none>");
}

// The room id a command answered; empty for a failure.
std::string room_of(const shell::FakeCall& c) {
  auto v = base::json::read<Value>(c.json());
  return c.ok() && v && v->as_string() ? v->as_string()->str() : std::string();
}

class RoomPeopleTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  }

  // The state event's content as alice's other device reads it; null when there is none.
  Value state(const std::string& room, const std::string& type, const std::string& key = "") {
    auto r = http("GET", "/_matrix/client/v3/rooms/" + room + "/state/" + type + "/" + key);
    if (!r || r->status != 200) return Value();
    auto v = base::json::read<Value>(r->body);
    return v ? *v : Value();
  }
  std::string membership(const std::string& room, const std::string& user) {
    return text_of(state(room, "m.room.member", user), "membership");
  }
  std::size_t joined_rooms() {
    auto r = http("GET", "/_matrix/client/v3/joined_rooms");
    auto v = r ? base::json::read<Value>(r->body) : base::json::read<Value>("null");
    const Value* list = v && v->is_object() ? v->find("joined_rooms") : nullptr;
    return list && list->is_array() ? list->as_array()->size() : 0;
  }

  std::string group(shell::FakeApp& app, const Value& invitees) {
    auto c = call(
        app, "matrix_create_group_room",
        Value::object(
            {{"request",
              Value::object({{"name", " Team "}, {"invitees", invitees}, {"encrypted", false}})}})
            .to_string());
    EXPECT_TRUE(c.ok()) << c.json();
    return room_of(c);
  }

  static std::string room_arg(const std::string& room) {
    return Value::object({{"roomId", room}}).to_string();
  }
  static std::string request(Value body) {
    return Value::object({{"request", std::move(body)}}).to_string();
  }

  std::vector<std::string> member_ids(shell::FakeApp& app, const std::string& args) {
    auto c = call(app, "matrix_get_room_members", args);
    EXPECT_TRUE(c.ok()) << c.json();
    std::vector<std::string> out;
    auto v = answer_value(c);
    if (!v.is_array()) return out;
    for (const Value& m : *v.as_array()) {
      out.push_back(text_of(m, "userId") + "=" + text_of(m, "membership"));
    }
    return out;
  }

};

TEST_F(RoomPeopleTest, AGroupIsCreatedWithItsMembersOrNotAtAll) {
  with_app([&](shell::FakeApp& app) {
    std::string room =
        group(app, Value::array({"@bob:localhost", " @carol:localhost ", "@bob:localhost", ""}));
    ASSERT_FALSE(room.empty());
    EXPECT_EQ(text_of(state(room, "m.room.name"), "name"), "Team");
    EXPECT_EQ(membership(room, "@bob:localhost"), "invite");
    EXPECT_EQ(membership(room, "@carol:localhost"), "invite");
    EXPECT_EQ(state(room, "m.room.encryption"), Value());

    // A user the homeserver does not know: nothing is left behind.
    const std::size_t before = joined_rooms();
    auto unknown = call(
        app, "matrix_create_group_room",
        request(Value::object({{"name", "Ghosts"},
                               {"invitees", Value::array({"@bob:localhost", "@nobody:localhost"})},
                               {"encrypted", true}})));
    auto [code, text] = failure(unknown);
    EXPECT_EQ(code, "Matrix");
    EXPECT_TRUE(text.starts_with("create group room: ")) << text;
    EXPECT_EQ(joined_rooms(), before);

    auto invalid =
        call(app, "matrix_create_group_room",
             request(Value::object(
                 {{"name", "X"}, {"invitees", Value::array({"bob"})}, {"encrypted", false}})));
    auto bad = failure(invalid);
    EXPECT_EQ(bad.first, "InvalidArgument");
    EXPECT_TRUE(bad.second.starts_with("user id: ")) << bad.second;
    EXPECT_FALSE(
        call(app, "matrix_create_group_room", request(Value::object({{"name", "X"}}))).ok());
    EXPECT_EQ(joined_rooms(), before);
  });
}

// This device's store fills up while the homeserver makes the room: the room stands, once. The
// answer is the room the homeserver made; asking again (a second press of the button) makes no
// second room.
TEST_F(RoomPeopleTest, ARoomTheHomeserverMadeIsTheAnswerWhenThisDeviceCannotStoreIt) {
  struct Case {
    const char* name;
    std::string command;
    std::string args;
  };
  const Case cases[] = {
      {"a group", "matrix_create_group_room",
       request(Value::object({{"name", "Full disk"},
                              {"invitees", Value::array({"@bob:localhost"})},
                              {"encrypted", true}}))},
      {"a direct chat", "matrix_start_direct_chat",
       request(Value::object({{"userId", "@carol:localhost"}}))},
      {"a new direct chat by name", "matrix_create_direct_chat_by_localpart",
       R"({"localpart":"bob"})"},
  };
  with_app([&](shell::FakeApp& app) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::size_t before = joined_rooms();
      auto release = std::make_shared<testkit::StopSignal>();
      auto release_sync = std::make_shared<testkit::StopSignal>();
      struct Release {
        std::shared_ptr<testkit::StopSignal> signal;
        ~Release() { signal->raise(); }
      } released{release}, sync_released{release_sync};
      // The syncs wait meanwhile: only the room's own write meets the full store.
      hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::hold_until(release_sync), 1000);
      hs_->clear_requests();
      ASSERT_TRUE(http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                       R"({"n":1})"));
      ASSERT_TRUE(
          hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(30)));
      hs_->fail("POST", "/_matrix/client/v3/createRoom", testkit::Fault::hold_until(release));
      auto running = app.invoke("main", "tovra://localhost/index.html", c.command, c.args);
      ASSERT_TRUE(hs_->wait_for_requests("POST", "/_matrix/client/v3/createRoom", 1,
                                         std::chrono::seconds(30)));
      ASSERT_TRUE(fill_client_store(app, true));
      release->raise();
      ASSERT_TRUE(pump_until(app, [&] { return running.answered(); }));
      ASSERT_TRUE(fill_client_store(app, false));
      release_sync->raise();
      hs_->clear_faults();

      ASSERT_TRUE(running.ok()) << running.json();
      const std::string room = room_of(running);
      EXPECT_EQ(joined_rooms(), before + 1);
      EXPECT_EQ(membership(room, "@alice:localhost"), "join");
      if (c.command == "matrix_start_direct_chat") {
        // Started again, the chat is the one the homeserver made.
        ASSERT_TRUE(pump_until(app, [&] { return client_room_is_direct(app, room); }));
        EXPECT_EQ(room_of(call(app, c.command, c.args)), room);
        EXPECT_EQ(joined_rooms(), before + 1);
      }
    }
  });
}

// A line sent into a room the homeserver made while this device's store was full always has an
// answer: with the room not on this device at all it is refused as a room not found (the window
// puts it back in the composer) and nothing reaches the homeserver; once a sync brought the room,
// which the store could not write either, it is queued and sent, once; and so after there is room.
TEST_F(RoomPeopleTest, ALineSentIntoARoomThisDeviceCouldNotStoreIsRefusedOrSentOnce) {
  struct Case {
    const char* name;
    std::string command;
    std::string args;
  };
  const Case cases[] = {
      {"a group", "matrix_create_group_room",
       request(Value::object({{"name", "Full disk"},
                              {"invitees", Value::array({"@bob:localhost"})},
                              {"encrypted", true}}))},
      {"a direct chat", "matrix_start_direct_chat",
       request(Value::object({{"userId", "@carol:localhost"}}))},
  };
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto release = std::make_shared<testkit::StopSignal>();
      auto release_sync = std::make_shared<testkit::StopSignal>();
      struct Release {
        std::shared_ptr<testkit::StopSignal> signal;
        ~Release() { signal->raise(); }
      } released{release}, sync_released{release_sync};
      hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::hold_until(release_sync), 1000);
      hs_->clear_requests();
      ASSERT_TRUE(http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                       R"({"n":1})"));
      ASSERT_TRUE(
          hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(30)));
      hs_->fail("POST", "/_matrix/client/v3/createRoom", testkit::Fault::hold_until(release));
      auto store = client_state_store(app);
      ASSERT_TRUE(store);
      auto making = app.invoke("main", "tovra://localhost/index.html", c.command, c.args);
      ASSERT_TRUE(hs_->wait_for_requests("POST", "/_matrix/client/v3/createRoom", 1,
                                         std::chrono::seconds(30)));
      ASSERT_TRUE(fill_store(*store, true));
      release->raise();
      ASSERT_TRUE(pump_until(app, [&] { return making.answered(); }));
      ASSERT_TRUE(making.ok()) << making.json();
      const std::string room = room_of(making);
      const std::string sends = "/_matrix/client/v3/rooms/" + room + "/send/.*";
      hs_->clear_requests();

      auto send = [&](const std::string& body) {
        return app.invoke("main", "tovra://localhost/index.html", "matrix_send_text_message",
                          Value::object({{"roomId", room},
                                         {"content", Value::object({{"body", body}})}})
                              .to_string());
      };
      // Not on this device at all: the send is refused with the reason, and nothing is queued.
      auto unheld = send("before any sync");
      ASSERT_TRUE(pump_until(app, [&] { return unheld.answered(); })) << "the send never answered";
      EXPECT_EQ(failure(unheld).first, "RoomNotFound") << unheld.json();

      // The sync under way brings the room, which the full store cannot write either: the
      // client holds it meanwhile (and asks for no later sync until it is written), and a line
      // sent now is queued.
      release_sync->raise();
      hs_->clear_faults();
      ASSERT_TRUE(pump_until(app, [&] { return client_knows_room(app, room); }));
      auto held = send("after a sync");
      ASSERT_TRUE(pump_until(app, [&] { return held.answered(); })) << "the send never answered";
      EXPECT_TRUE(held.ok()) << held.json();
      // Queued, it goes once there is room (an encrypted room's keys are stored first).
      ASSERT_TRUE(fill_store(*store, false));
      ASSERT_TRUE(hs_->wait_for_requests("PUT", sends, 1, std::chrono::seconds(30)))
          << "a queued line was not sent";
      auto after = send("with room again");
      ASSERT_TRUE(pump_until(app, [&] { return after.answered(); }));
      EXPECT_TRUE(after.ok()) << after.json();
      ASSERT_TRUE(hs_->wait_for_requests("PUT", sends, 2, std::chrono::seconds(30)));
      // Each line once: the refused one never went.
      EXPECT_EQ(hs_->requests_to("PUT", sends).size(), 2u);
    }
    stop_ui_services(app, services_);
  });
}

// A message queued into a room this device does not hold (made on the homeserver while the store
// was full, the syncs that would bring it not yet answered) whose send fails for good is set aside
// for a retry, and the room's queue goes on with the message behind it: neither waits for good.
TEST_F(RoomPeopleTest, AQueuedMessageOfARoomThisDeviceDoesNotHoldIsSetAsideAndTheNextGoesOn) {
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    matrix_core::testing::follow_send_queue_recovery(*services_);
    auto release = std::make_shared<testkit::StopSignal>();
    auto release_sync = std::make_shared<testkit::StopSignal>();
    struct Release {
      std::shared_ptr<testkit::StopSignal> signal;
      ~Release() { signal->raise(); }
    } released{release}, sync_released{release_sync};
    hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::hold_until(release_sync), 1000);
    hs_->clear_requests();
    ASSERT_TRUE(http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                     R"({"n":1})"));
    ASSERT_TRUE(
        hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(30)));
    hs_->fail("POST", "/_matrix/client/v3/createRoom", testkit::Fault::hold_until(release));
    auto store = client_state_store(app);
    ASSERT_TRUE(store);
    auto making = app.invoke(
        "main", "tovra://localhost/index.html", "matrix_create_group_room",
        request(Value::object({{"name", "Full disk"},
                               {"invitees", Value::array({"@bob:localhost"})},
                               {"encrypted", false}})));
    ASSERT_TRUE(hs_->wait_for_requests("POST", "/_matrix/client/v3/createRoom", 1,
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(fill_store(*store, true));
    release->raise();
    ASSERT_TRUE(pump_until(app, [&] { return making.answered(); }));
    ASSERT_TRUE(making.ok()) << making.json();
    const std::string room = room_of(making);
    ASSERT_FALSE(client_knows_room(app, room));

    // The first message's answers cannot be read, however often it is sent.
    const std::string sends = "/_matrix/client/v3/rooms/" + room + "/send/m.room.message/.*";
    hs_->clear_requests();
    hs_->fail("PUT", sends, testkit::Fault::respond(200, "not an answer"), 1000);
    ASSERT_TRUE(queue_text(app, room, "first"));
    ASSERT_TRUE(queue_text(app, room, "second"));
    ASSERT_TRUE(hs_->wait_for_requests("PUT", sends, 1, std::chrono::seconds(30)));
    const std::string first_txn = hs_->requests_to("PUT", sends).front().path;
    // The second goes out once the first is set aside.
    ASSERT_TRUE(pump_until(app, [&] {
      for (const auto& r : hs_->requests_to("PUT", sends)) {
        if (r.path != first_txn) return true;
      }
      return false;
    })) << "the message behind the failed one was never sent ("
         << hs_->requests_to("PUT", sends).size() << " sends)";
    hs_->clear_faults();
    ASSERT_TRUE(fill_store(*store, false));
    release_sync->raise();
    stop_ui_services(app, services_);
  });
}

// This device's store fills up while the homeserver joins alice to a room she was invited to:
// the invitation is accepted (she is in the room), and the next sync the store can write brings
// the room.
TEST_F(RoomPeopleTest, AnInvitationTheHomeserverJoinedIsAcceptedWhenThisDeviceCannotStoreIt) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    auto room = hs_->create_room("@carol:localhost", Value::object({{"name", "Full disk"}}));
    ASSERT_TRUE(room) << room.error();
    ASSERT_TRUE(hs_->invite("@carol:localhost", *room, "@alice:localhost"));
    ASSERT_TRUE(wait_room_synced(app, *room));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);

    auto release = std::make_shared<testkit::StopSignal>();
    auto release_sync = std::make_shared<testkit::StopSignal>();
    struct Release {
      std::shared_ptr<testkit::StopSignal> signal;
      ~Release() { signal->raise(); }
    } released{release}, sync_released{release_sync};
    // The syncs wait meanwhile: only the join's own write meets the full store.
    hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::hold_until(release_sync), 1000);
    hs_->clear_requests();
    ASSERT_TRUE(http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                     R"({"n":1})"));
    ASSERT_TRUE(
        hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(30)));
    hs_->fail("POST", "/_matrix/client/v3/join/.*", testkit::Fault::hold_until(release));
    // Taken now: the accepting holds the client.
    auto store = client_state_store(app);
    ASSERT_TRUE(store);
    auto running = app.invoke("main", "tovra://localhost/index.html",
                              "matrix_accept_room_invitation", room_arg(*room));
    ASSERT_TRUE(hs_->wait_for_requests("POST", "/_matrix/client/v3/join/.*", 1,
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(fill_store(*store, true));
    release->raise();
    ASSERT_TRUE(pump_until(app, [&] { return running.answered(); }));
    ASSERT_TRUE(fill_store(*store, false));
    release_sync->raise();
    hs_->clear_faults();

    EXPECT_TRUE(running.ok()) << running.json();
    EXPECT_EQ(membership(*room, "@alice:localhost"), "join");
    // The next sync the store can write brings the joined room.
    EXPECT_TRUE(pump_until(app, [&] { return client_room_is_joined(app, *room); }));
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, AGroupIsPrivateEncryptedWhenAskedAndClosedToGuests) {
  with_app([&](shell::FakeApp& app) {
    for (bool encrypted : {true, false}) {
      SCOPED_TRACE(encrypted ? "encrypted" : "plain");
      auto c = call(app, "matrix_create_group_room",
                    request(Value::object({{"name", "Private"},
                                           {"invitees", Value::array({"@bob:localhost"})},
                                           {"encrypted", encrypted}})));
      const std::string room = room_of(c);
      ASSERT_FALSE(room.empty()) << c.json();
      EXPECT_EQ(text_of(state(room, "m.room.join_rules"), "join_rule"), "invite");
      EXPECT_EQ(text_of(state(room, "m.room.guest_access"), "guest_access"), "forbidden");
      EXPECT_EQ(text_of(state(room, "m.room.encryption"), "algorithm"),
                encrypted ? "m.megolm.v1.aes-sha2" : "<none>");
    }
  });
}

// A name or topic left out, null or of white space alone makes a room without one.
TEST_F(RoomPeopleTest, AGroupWithoutANameOrTopicIsCreatedWithoutThem) {
  with_app([&](shell::FakeApp& app) {
    const Value bodies[] = {
        Value::object({{"invitees", Value::array({})}, {"encrypted", false}}),
        Value::object({{"name", Value()}, {"topic", Value()}, {"encrypted", false}}),
        Value::object({{"name", " \t "}, {"topic", "\n  "}, {"encrypted", false}}),
    };
    for (const auto& body : bodies) {
      SCOPED_TRACE(body.to_string());
      auto c = call(app, "matrix_create_group_room", request(body));
      const std::string room = room_of(c);
      ASSERT_FALSE(room.empty()) << c.json();
      EXPECT_EQ(state(room, "m.room.name"), Value());
      EXPECT_EQ(state(room, "m.room.topic"), Value());
      EXPECT_EQ(text_of(state(room, "m.room.join_rules"), "join_rule"), "invite");
    }
  });
}

TEST_F(RoomPeopleTest, MembersAreListedAndRolesAndRemovalsFollowTheRules) {
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({"@bob:localhost", "@carol:localhost"}));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));

    // The room's name can sync before bob's join does: ask until the join has come.
    std::vector<std::string> all;
    EXPECT_TRUE(pump_until(app, [&] {
      all = member_ids(app, room_arg(room));
      return std::ranges::find(all, "@bob:localhost=join") != all.end();
    }));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(std::ranges::find(all, "@bob:localhost=join"), all.end());
    EXPECT_NE(std::ranges::find(all, "@carol:localhost=invite"), all.end());

    // Exactly the six rights, in this order, and nothing else.
    auto caps = call(app, "matrix_get_room_capabilities", room_arg(room));
    ASSERT_TRUE(caps.ok()) << caps.json();
    EXPECT_EQ(caps.json(),
              R"({"canInvite":true,"canMentionRoom":true,"canSetRoomName":true,)"
              R"("canSetRoomAvatar":true,"canManageMemberRoles":true,"canKickMembers":true})");

    auto role = [&](const std::string& user, std::int64_t level) {
      return call(
          app, "matrix_update_room_member_role",
          request(Value::object({{"roomId", room}, {"userId", user}, {"powerLevel", level}})));
    };
    struct Refusal {
      std::string user;
      std::int64_t level;
      std::string text;
    };
    const Refusal refusals[] = {
        {"@bob:localhost", 75, "member role power level must be 0, 50, or 100"},
        {"@alice:localhost", 50, "the last administrator cannot demote themselves"},
        {"@carol:localhost", 50, "target user is not a joined room member"},
        {" ", 50, "user id is required"},
    };
    for (const auto& r : refusals) {
      EXPECT_EQ(failure(role(r.user, r.level)),
                std::make_pair(std::string("InvalidArgument"), r.text))
          << r.user << " " << r.level;
    }
    ASSERT_TRUE(role("@bob:localhost", 50).ok());
    Value levels = state(room, "m.room.power_levels");
    const Value* users = levels.find("users");
    ASSERT_TRUE(users && users->find("@bob:localhost"));
    EXPECT_EQ(users->find("@bob:localhost")->as_i64(), 50);
    // The room's default level is not written: the entry goes.
    ASSERT_TRUE(role("@bob:localhost", 0).ok());
    levels = state(room, "m.room.power_levels");
    users = levels.find("users");
    EXPECT_TRUE(users && !users->find("@bob:localhost"));

    auto remove = [&](const std::string& user, const std::string& expected) {
      return call(app, "matrix_remove_room_member",
                  request(Value::object(
                      {{"roomId", room}, {"userId", user}, {"expectedMembership", expected}})));
    };
    EXPECT_EQ(failure(remove("@carol:localhost", "join")),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("target user's room membership changed before removal")));
    EXPECT_EQ(membership(room, "@carol:localhost"), "invite");
    EXPECT_EQ(failure(remove("@alice:localhost", "join")).second,
              "use leave room instead of removing yourself");
    EXPECT_FALSE(remove("@carol:localhost", "banned").ok());
    ASSERT_TRUE(remove("@carol:localhost", "invite").ok());
    EXPECT_EQ(membership(room, "@carol:localhost"), "leave");
    auto after = member_ids(app, room_arg(room));
    EXPECT_EQ(std::ranges::find(after, "@carol:localhost=invite"), after.end());
  });
}

// The window asks for the members again on each members event; after an invitation and the
// join that answers it, the list it then gets holds the new member as joined, and reading it
// again changes nothing and so announces nothing.
TEST_F(RoomPeopleTest, AMemberWhoJoinsAfterAnInvitationIsListedAsJoined) {
  with_app([&](shell::FakeApp& app) {
    const std::string room = bobs_room_with_alice(app, Value::object({{"name", "Planning"}}));
    ASSERT_FALSE(room.empty());
    auto members_events = [&] {
      return std::ranges::count_if(app.emitted(), [&](const auto& e) {
        return e.event == "matrix:members-updated" && e.payload.find(room) != std::string::npos;
      });
    };
    auto carol = [&] {
      for (const auto& m : member_ids(app, room_arg(room))) {
        if (m.starts_with("@carol:localhost=")) return m;
      }
      return std::string("@carol:localhost=<none>");
    };
    // Asks once per members event that arrived since the last answer, as the window does, until
    // carol is listed as `expected`: an announcement of an earlier change can come after
    // `change` began, and its answer still shows the list before it.
    auto listed_after = [&](const std::function<bool()>& change, const std::string& expected) {
      auto seen = members_events();
      EXPECT_TRUE(change());
      std::string listed;
      for (int answers = 0; answers < 10 && listed != expected; ++answers) {
        if (!pump_until(app, [&] { return members_events() > seen; })) break;
        seen = members_events();
        listed = carol();
      }
      return listed;
    };
    // The sync that brought alice's join announces its members after the room is known.
    ASSERT_TRUE(pump_until(app, [&] { return members_events() > 0; }));
    EXPECT_EQ(carol(), "@carol:localhost=<none>");
    EXPECT_EQ(listed_after([&] { return static_cast<bool>(hs_->invite("@bob:localhost", room, "@carol:localhost")); },
                           "@carol:localhost=invite"),
              "@carol:localhost=invite");
    EXPECT_EQ(listed_after([&] { return static_cast<bool>(hs_->join_room("@carol:localhost", room)); },
                           "@carol:localhost=join"),
              "@carol:localhost=join");
    // Reading a list that has not changed announces nothing: an announcement would make the
    // window read it again, and a read it starts anew cancels the one whose answer it awaits.
    const auto settled = members_events();
    EXPECT_EQ(carol(), "@carol:localhost=join");
    EXPECT_EQ(carol(), "@carol:localhost=join");
    EXPECT_EQ(members_events(), settled);
  });
}

TEST_F(RoomPeopleTest, ALeftRoomIsGoneFromTheListAndItsCachedEventsStay) {
  with_app([&](shell::FakeApp& app) {
    auto made = hs_->create_room("@bob:localhost", Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(made);
    const std::string room = *made;
    ASSERT_TRUE(hs_->invite("@bob:localhost", room, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room));
    auto hello = hs_->send_text("@bob:localhost", room, "hello");
    ASSERT_TRUE(hello);
    ASSERT_TRUE(wait_room_synced(app, room, "Plans"));
    auto cached_hello = [&] {
      return std::ranges::count(cached_room_events(app, room), *hello) > 0;
    };
    // Sync has carried the message (nothing else fetches it yet): were it still to come, the
    // leave's own sync would bring it along with the leave and cache it again.
    ASSERT_TRUE(pump_until(app, cached_hello));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    ASSERT_TRUE(call(app, "matrix_paginate_room_timeline",
                     Value::object({{"roomId", room},
                                    {"direction", "backward"},
                                    {"limit", 40}})
                         .to_string())
                    .ok());
    ASSERT_TRUE(listed_room(app, room));

    EXPECT_EQ(failure(call(app, "matrix_leave_room", room_arg("!unknown:localhost"))).first,
              "RoomNotFound");
    ASSERT_TRUE(call(app, "matrix_leave_room", room_arg(room)).ok());
    EXPECT_EQ(text_of(state(room, "m.room.member", "@alice:localhost"), "membership"), "<none>");
    // The room list stream may still deliver an update it made before the leave.
    EXPECT_TRUE(pump_until(app, [&] { return !listed_room(app, room); }));
    // The event cache keeps the room's history.
    EXPECT_TRUE(cached_hello());
    EXPECT_GT(room_announcements(app, room), 0u);
    // A sync that was on its way before the leave can still name the room joined, until the next
    // one brings the leave.
    EXPECT_TRUE(pump_until(app, [&] {
      return failure(call(app, "matrix_leave_room", room_arg(room))) ==
             std::make_pair(std::string("InvalidArgument"), std::string("room is not joined"));
    }));
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, TheLastAdministratorStaysWhileOthersRemain) {
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({"@bob:localhost"}));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    ASSERT_TRUE(pump_until(app, [&] {
      auto members = member_ids(app, room_arg(room));
      return std::ranges::find(members, "@bob:localhost=join") != members.end();
    }));
    EXPECT_EQ(failure(call(app, "matrix_leave_room", room_arg(room))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("the last administrator cannot leave while other "
                                         "members remain")));
    EXPECT_EQ(membership(room, "@alice:localhost"), "join");
    ASSERT_TRUE(call(app, "matrix_update_room_member_role",
                     request(Value::object(
                         {{"roomId", room}, {"userId", "@bob:localhost"}, {"powerLevel", 100}})))
                    .ok());
    // With a second administrator the first may go.
    ASSERT_TRUE(
        pump_until(app, [&] { return call(app, "matrix_leave_room", room_arg(room)).ok(); }));
    EXPECT_EQ(text_of(state(room, "m.room.member", "@alice:localhost"), "membership"), "<none>");
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, AnIgnoredInvitationIsAnnouncedOnce) {
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    // An invitation the client no longer holds is listed as unavailable until it is ignored.
    const std::string gone = "!gone:localhost";
    EXPECT_EQ(failure(call(app, "matrix_accept_room_invitation", room_arg(gone))).first,
              "RoomInvitationUnavailable");
    const std::size_t before = room_announcements(app, gone);
    ASSERT_TRUE(call(app, "matrix_ignore_room_invitation", room_arg(gone)).ok());
    EXPECT_EQ(room_announcements(app, gone), before + 1);
    // Ignoring it again changes nothing in the list, and is still announced once.
    ASSERT_TRUE(call(app, "matrix_ignore_room_invitation", room_arg(gone)).ok());
    EXPECT_EQ(room_announcements(app, gone), before + 2);
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, InvitationsAreDeclinedAcceptedOrTidiedAway) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    auto declined = hs_->create_room("@bob:localhost", Value::object({{"name", "No"}}));
    auto accepted = hs_->create_room("@carol:localhost", Value::object({{"name", "Yes"}}));
    ASSERT_TRUE(declined && accepted);
    ASSERT_TRUE(hs_->invite("@bob:localhost", *declined, "@alice:localhost"));
    ASSERT_TRUE(hs_->invite("@carol:localhost", *accepted, "@alice:localhost"));
    ASSERT_TRUE(wait_room_synced(app, *declined));
    ASSERT_TRUE(wait_room_synced(app, *accepted));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);

    EXPECT_EQ(
        failure(call(app, "matrix_reject_room_invitation", room_arg("!never:localhost"))).first,
        "RoomNotFound");
    EXPECT_TRUE(call(app, "matrix_ignore_room_invitation", room_arg("!never:localhost")).ok());
    EXPECT_EQ(failure(call(app, "matrix_ignore_room_invitation", room_arg("never"))).first,
              "InvalidArgument");

    ASSERT_TRUE(call(app, "matrix_reject_room_invitation", room_arg(*declined)).ok());
    auto r = hs_->join_room("@alice:localhost", *declined);
    EXPECT_FALSE(r);  // the invitation is gone
    EXPECT_FALSE(listed_room(app, *declined));

    ASSERT_TRUE(call(app, "matrix_accept_room_invitation", room_arg(*accepted)).ok());
    EXPECT_EQ(membership(*accepted, "@alice:localhost"), "join");
    EXPECT_EQ(
        failure(call(app, "matrix_reject_room_invitation", room_arg(*accepted))),
        std::make_pair(std::string("InvalidArgument"), std::string("room is not an invitation")));
    EXPECT_EQ(failure(call(app, "matrix_accept_room_invitation", room_arg(""))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("room id: leading sigil is incorrect or missing")));
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, ADirectChatIsReusedAndBecomesAGroupOnlyWhenAllowed) {
  with_app([&](shell::FakeApp& app) {
    auto start = [&](const std::string& user) {
      return call(app, "matrix_start_direct_chat", request(Value::object({{"userId", user}})));
    };
    auto first = start("@bob:localhost");
    ASSERT_TRUE(first.ok()) << first.json();
    std::string room = room_of(first);
    EXPECT_EQ(membership(room, "@bob:localhost"), "invite");
    const Value* direct = nullptr;
    auto m_direct = http("GET", "/_matrix/client/v3/user/@alice:localhost/account_data/m.direct");
    ASSERT_TRUE(m_direct && m_direct->status == 200);
    auto listed = base::json::read<Value>(m_direct->body);
    direct = listed ? listed->find("@bob:localhost") : nullptr;
    ASSERT_TRUE(direct && direct->is_array());
    EXPECT_EQ(direct->to_string(), Value::array({room}).to_string());

    // The cached room serves again once the client holds it as direct, also by localpart.
    ASSERT_TRUE(pump_until(app, [&] { return client_room_is_direct(app, room); }));
    EXPECT_EQ(room_of(start(" @bob:localhost ")), room);
    EXPECT_EQ(room_of(call(app, "matrix_start_direct_chat_by_localpart", R"({"localpart":"bob"})")),
              room);
    auto fresh = call(app, "matrix_create_direct_chat_by_localpart", R"({"localpart":"@bob"})");
    ASSERT_TRUE(fresh.ok()) << fresh.json();
    EXPECT_NE(room_of(fresh), room);

    struct Refusal {
      std::string command;
      std::string args;
      std::string text;
    };
    const Refusal refusals[] = {
        {"matrix_start_direct_chat", request(Value::object({{"userId", "@alice:localhost"}})),
         "cannot start a direct chat with yourself"},
        {"matrix_start_direct_chat", request(Value::object({{"userId", "  "}})),
         "user id is required"},
        {"matrix_create_direct_chat_by_localpart", R"({"localpart":"alice"})",
         "cannot start a direct chat with yourself"},
        {"matrix_start_direct_chat_by_localpart", R"({"localpart":" @ "})",
         "user id localpart is required"},
        {"matrix_create_direct_chat_by_localpart", R"({"localpart":"bob:elsewhere"})",
         "user id localpart must not include a server name"},
    };
    for (const auto& r : refusals) {
      EXPECT_EQ(failure(call(app, r.command, r.args)),
                std::make_pair(std::string("InvalidArgument"), r.text))
          << r.command << " " << r.args;
    }

    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(wait_room_synced(app, room));
    auto invite = [&](bool allow) {
      return call(app, "matrix_invite_room_users",
                  request(Value::object({{"roomId", room},
                                         {"userIds", Value::array({"@carol:localhost", " "})},
                                         {"allowDirectRoomConversion", allow}})));
    };
    // Asked only once the client holds bob's join: an invitation sent while it did not yet would
    // go out, and carol would be in the room before the question could be asked.
    ASSERT_TRUE(pump_until(app, [&] {
      return client_room_is_direct(app, room) && client_active_member_count(app, room) == 2 &&
             membership(room, "@bob:localhost") == "join";
    }));
    auto refused = invite(false);
    ASSERT_FALSE(refused.ok()) << refused.json();
    EXPECT_EQ(failure(refused).first, "DirectRoomConversionRequired");
    EXPECT_EQ(membership(room, "@carol:localhost"), "<none>");
    ASSERT_TRUE(invite(true).ok());
    EXPECT_EQ(membership(room, "@carol:localhost"), "invite");
    EXPECT_EQ(
        failure(call(app, "matrix_invite_room_users",
                     request(Value::object({{"roomId", room}, {"userIds", Value::array({" "})}})))),
        std::make_pair(std::string("InvalidArgument"),
                       std::string("at least one user id is required")));
    // Now a group: starting a chat with bob makes a new room.
    auto again = start("@bob:localhost");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_NE(room_of(again), room);
  });
}

TEST_F(RoomPeopleTest, AGroupIsDissolvedByItsAdministratorWithProgress) {
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({"@bob:localhost", "@carol:localhost"}));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);

    auto preview = call(app, "matrix_preview_room_dissolve", room_arg(room));
    ASSERT_TRUE(preview.ok()) << preview.json();
    auto planned = answer_value(preview);
    ASSERT_TRUE(planned.find("removable") && planned.find("removable")->is_array());
    EXPECT_EQ(planned.find("removable")->as_array()->size(), 2u) << preview.json();
    EXPECT_EQ(planned.find("blocked")->to_string(), "[]");
    EXPECT_EQ(planned.find("boundWorkspaces")->to_string(), "[]");
    EXPECT_EQ(membership(room, "@bob:localhost"), "join");

    // Bob, a plain member, may not dissolve his own copy of the room.
    auto bobs = hs_->create_room("@bob:localhost", Value::object({{"name", "Bob's"}}));
    ASSERT_TRUE(bobs);
    ASSERT_TRUE(hs_->invite("@bob:localhost", *bobs, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", *bobs));
    ASSERT_TRUE(wait_room_synced(app, *bobs, "Bob's"));
    ASSERT_TRUE(pump_until(app, [&] {
      return failure(call(app, "matrix_dissolve_room", room_arg(*bobs))).second ==
             "only administrators can dissolve a room";
    }));
    EXPECT_EQ(membership(*bobs, "@bob:localhost"), "join");

    hs_->clear_requests();
    auto dissolved = call(app, "matrix_dissolve_room", room_arg(room));
    ASSERT_TRUE(dissolved.ok()) << dissolved.json();
    auto result = answer_value(dissolved);
    EXPECT_EQ(result.find("left")->to_string(), "true") << dissolved.json();
    EXPECT_EQ(result.find("removed")->as_array()->size(), 2u) << dissolved.json();
    EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/members").size(), 2u)
        << "the plan and the re-check read the members; the leave itself does not";
    EXPECT_EQ(result.find("failed")->to_string(), "[]");
    EXPECT_FALSE(result.find("error"));
    EXPECT_EQ(membership(*bobs, "@alice:localhost"), "join");
    std::vector<std::string> phases;
    for (const auto& e : app.emitted()) {
      if (e.event != "matrix:room-dissolve-progress") continue;
      auto p = base::json::read<Value>(e.payload);
      ASSERT_TRUE(p);
      phases.push_back(text_of(*p, "phase") + " " + p->find("completed")->to_string() + "/" +
                       p->find("total")->to_string());
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"members 0/2", "members 1/2", "members 2/2",
                                                "unbinding 0/0", "leaving 0/1", "leaving 1/1"}));
    EXPECT_TRUE(pump_until(app, [&] { return !listed_room(app, room); }));
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, TheContactWaitAsksTheDirectoryForOneToSixtySeconds) {
  with_app([&](shell::FakeApp& app) {
    const std::pair<std::string, std::string> cases[] = {
        {"18446744073709551615", "60000"}, {"60001", "60000"}, {"0", "1000"}, {"30000", "30000"}};
    for (const auto& [asked, sent] : cases) {
      hs_->clear_requests();
      // Without `since` the directory answers at once, whatever the wait.
      auto answer =
          call(app, "matrix_wait_for_contact_candidates", R"({"timeoutMs":)" + asked + "}");
      ASSERT_TRUE(answer.ok()) << asked << ": " << answer.json();
      auto waited = hs_->requests_to("GET", "/orvanet/v1/contacts");
      ASSERT_EQ(waited.size(), 1u) << asked;
      EXPECT_EQ(waited[0].params.count("timeout") ? waited[0].params.find("timeout")->second : "",
                sent)
          << asked;
    }
    // `since` is sent with every byte but letters, digits and "-._~" escaped.
    hs_->clear_requests();
    auto answer = call(app, "matrix_wait_for_contact_candidates",
                       R"({"since":"v!'()*~ x","timeoutMs":1000})");
    ASSERT_TRUE(answer.ok()) << answer.json();
    auto waited = hs_->requests_to("GET", "/orvanet/v1/contacts");
    ASSERT_EQ(waited.size(), 1u);
    EXPECT_NE(waited[0].query.find("since=v%21%27%28%29%2A~%20x"), std::string::npos)
        << waited[0].query;
  });
}

// A dissolution that stops after its removals reports the error as the user is shown it.
TEST_F(RoomPeopleTest, ADissolutionStoppedAfterTheRemovalsReportsTheShownErrorText) {
  with_app([&](shell::FakeApp& app) {
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    struct Case {
      std::string name;
      bool bound;
      std::string method, path;
      std::string error_prefix;
      std::string unbound;
    };
    const Case cases[] = {
        {"unbinding", true, "PUT", "/_matrix/client/v3/rooms/.*/state/tamsi.workspaces.*",
         "unbind workspace: matrix error: set room workspace: ", "[]"},
        {"leaving", false, "POST", "/_matrix/client/v3/rooms/.*/leave",
         "matrix error: leave room: ", "[]"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::string room = group(app, Value::array({"@bob:localhost"}));
      ASSERT_TRUE(wait_room_synced(app, room, "Team"));
      if (c.bound) {
        ASSERT_TRUE(call(app, "matrix_set_room_bridge_workspace",
                         request(Value::object({{"roomId", room},
                                                {"workspaceId", "w1"},
                                                {"workspaceName", "Docs"},
                                                {"bridgeProvider", "acme"}})))
                        .ok());
        ASSERT_TRUE(pump_until(app, [&] {
          return stored_state_content(app, room, "tamsi.workspaces").find("\"w1\"") !=
                 std::string::npos;
        }));
      }
      hs_->fail_with_error(c.method, c.path, 500, "M_UNKNOWN", "busy", 1);
      auto dissolved = call(app, "matrix_dissolve_room", room_arg(room));
      hs_->clear_faults();
      ASSERT_TRUE(dissolved.ok()) << dissolved.json();
      auto result = answer_value(dissolved);
      EXPECT_EQ(result.find("left")->to_string(), "false") << dissolved.json();
      ASSERT_TRUE(result.find("error") && result.find("error")->as_string()) << dissolved.json();
      EXPECT_TRUE(std::string(*result.find("error")->as_string()).starts_with(c.error_prefix))
          << dissolved.json();
      EXPECT_EQ(result.find("unboundWorkspaceIds")->to_string(), c.unbound);
      EXPECT_EQ(membership(room, "@alice:localhost"), "join");
    }
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, ContactsComeFromTheDirectoryAndTheirWaitEndsOnAChange) {
  with_app([&](shell::FakeApp& app) {
    auto snapshot = call(app, "matrix_list_contact_candidates_snapshot");
    ASSERT_TRUE(snapshot.ok()) << snapshot.json();
    auto listed = answer_value(snapshot);
    std::vector<std::string> names;
    for (const Value& c : *listed.find("contacts")->as_array())
      names.push_back(text_of(c, "displayName"));
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Carol"}));
    const std::string version = text_of(listed, "version");
    auto plain = answer_value(call(app, "matrix_list_contact_candidates"));
    EXPECT_EQ(plain, *listed.find("contacts"));

    auto since = Value::object({{"since", version}, {"timeoutMs", 20}}).to_string();
    auto unchanged = call(app, "matrix_wait_for_contact_candidates", since);
    ASSERT_TRUE(unchanged.ok()) << unchanged.json();
    EXPECT_EQ(unchanged.json(), "null");
    auto waited = hs_->requests_to("GET", "/orvanet/v1/contacts");
    ASSERT_FALSE(waited.empty());

    ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
    auto changed = call(app, "matrix_wait_for_contact_candidates", since);
    ASSERT_TRUE(changed.ok()) << changed.json();
    auto now = answer_value(changed);
    EXPECT_NE(text_of(now, "version"), version);
    EXPECT_EQ(now.find("contacts")->as_array()->size(), 3u) << changed.json();

    EXPECT_EQ(failure(call(app, "matrix_refresh_user_avatar", R"({"userId":"bob:localhost"})")),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("invalid user id: bob:localhost")));
    auto none = call(app, "matrix_refresh_user_avatar", R"({"userId":"@bob:localhost"})");
    ASSERT_TRUE(none.ok()) << none.json();
    EXPECT_EQ(none.json(), "null");

    std::string room = group(app, Value::array({"@bob:localhost", "@carol:localhost"}));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(pump_until(app, [&] {
      auto members = member_ids(app, room_arg(room));
      return std::ranges::find(members, "@bob:localhost=join") != members.end();
    }));
    // Carol is only invited; each user is answered once, in the order asked.
    auto shared = call(app, "matrix_list_shared_room_users",
                       R"({"userIds":["@carol:localhost","@bob:localhost","@bob:localhost"]})");
    ASSERT_TRUE(shared.ok()) << shared.json();
    EXPECT_EQ(shared.json(), R"(["@bob:localhost"])");
    EXPECT_EQ(call(app, "matrix_list_shared_room_users", R"({"userIds":[]})").json(), "[]");

    // Carol joins: once sync has brought her join, the lookup is made again rather than answered
    // from what it remembered a moment ago (which it would for another 15 seconds).
    ASSERT_TRUE(hs_->join_room("@carol:localhost", room));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string both;
    ASSERT_TRUE(pump_until(app, [&] {
      both = call(app, "matrix_list_shared_room_users",
                  R"({"userIds":["@carol:localhost","@bob:localhost"]})")
                 .json();
      return both == R"(["@carol:localhost","@bob:localhost"])" ||
             std::chrono::steady_clock::now() > until;
    }));
    EXPECT_EQ(both, R"(["@carol:localhost","@bob:localhost"])");
  });
}

TEST_F(RoomPeopleTest, AMemberListThatCannotBeReadAfterTheKicksIsReportedInTheAnswer) {
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({"@bob:localhost"}));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    // The kick is held until the member list has started failing.
    auto release = std::make_shared<testkit::StopSignal>();
    hs_->fail("POST", "/_matrix/client/v3/rooms/.*/kick", testkit::Fault::hold_until(release));
    struct Release {
      std::shared_ptr<testkit::StopSignal> signal;
      ~Release() { signal->raise(); }
    } released{release};
    hs_->clear_requests();
    auto running = app.invoke("main", "tovra://localhost/index.html", "matrix_dissolve_room",
                              room_arg(room));
    ASSERT_TRUE(hs_->wait_for_requests("POST", "/_matrix/client/v3/rooms/.*/kick", 1,
                                       std::chrono::seconds(30)));
    hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/.*/members", 500, "M_UNKNOWN",
                         "members are away", 10);
    release->raise();
    ASSERT_TRUE(pump_until(app, [&] { return running.answered(); }));
    // The members were removed already: the answer tells what was done, and the trouble.
    ASSERT_TRUE(running.ok()) << running.json();
    auto outcome = answer_value(running);
    EXPECT_EQ(outcome.find("removed")->to_string(), R"(["@bob:localhost"])") << running.json();
    EXPECT_EQ(*outcome.find("left"), Value(false));
    ASSERT_NE(outcome.find("error"), nullptr) << running.json();
    EXPECT_TRUE(outcome.find("error")->as_string()->str().starts_with(
        "matrix error: room members: "))
        << running.json();
    EXPECT_EQ(membership(room, "@alice:localhost"), "join") << "the room was left anyway";
    hs_->clear_faults();
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, AWorkspaceIsBoundAuthorisedReplacedAndUnboundByTheDissolution) {
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({"@bob:localhost"}));
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    auto bind = [&](Value fields) {
      fields.set("roomId", room);
      return call(app, "matrix_set_room_bridge_workspace", request(std::move(fields)));
    };
    struct Refusal {
      Value fields;
      std::string text;
    };
    const Refusal refusals[] = {
        {Value::object({{"workspaceId", "w1"}, {"bridgeProvider", "acme"}}),
         "workspace id, name, and bridge provider are required together"},
        {Value::object({{"workspaceName", "Docs"}}),
         "workspace id, name, and bridge provider are required together"},
        {Value::object(
             {{"workspaceId", "w1"}, {"workspaceName", "Docs"}, {"bridgeProvider", "a/../b"}}),
         "invalid bridge provider"},
    };
    for (const auto& r : refusals) {
      EXPECT_EQ(failure(bind(r.fields)), std::make_pair(std::string("InvalidArgument"), r.text))
          << r.fields.to_string();
    }
    EXPECT_TRUE(hs_->requests_to("PUT", "/acme/.*").empty());

    hs_->clear_requests();
    ASSERT_TRUE(bind(Value::object({{"workspaceId", " w1 "},
                                    {"workspaceName", "Docs"},
                                    {"bridgeProvider", "/acme/"},
                                    {"sourceType", "tunnel"},
                                    {"tunnelId", "t1"}}))
                    .ok());
    auto granted = hs_->requests_to("PUT", "/acme/workspaces/w1/authorized-rooms/.*");
    ASSERT_EQ(granted.size(), 1u);
    // A request without a body goes without one, and without a type.
    EXPECT_EQ(granted[0].body, "");
    EXPECT_FALSE(granted[0].has_header("Content-Type"));
    Value bound = state(room, "tamsi.workspaces");
    EXPECT_EQ(
        bound.to_string(),
        Value::object({{"workspaces", Value::array({Value::object({{"id", "w1"},
                                                                   {"name", "Docs"},
                                                                   {"bridge_provider", "acme"},
                                                                   {"tunnel_id", "t1"},
                                                                   {"source_type", "tunnel"}})})}})
            .to_string());

    // A second workspace of the same bridge takes the first one's place.
    // The client learns the binding by sync; the next change starts from what it stores.
    ASSERT_TRUE(pump_until(app, [&] {
      return stored_state_content(app, room, "tamsi.workspaces").find("\"w1\"") !=
             std::string::npos;
    }));
    ASSERT_TRUE(
        bind(Value::object(
                 {{"workspaceId", "w2"}, {"workspaceName", "Code"}, {"bridgeProvider", "acme"}}))
            .ok());
    EXPECT_EQ(hs_->requests_to("PUT", "/acme/workspaces/w2/authorized-rooms/.*").size(), 1u);
    EXPECT_EQ(hs_->requests_to("DELETE", "/acme/workspaces/w1/authorized-rooms/.*").size(), 1u);
    bound = state(room, "tamsi.workspaces");
    const Value* list = bound.find("workspaces");
    ASSERT_TRUE(list && list->is_array() && list->as_array()->size() == 1) << bound.to_string();
    EXPECT_EQ(text_of(list->as_array()->front(), "id"), "w2");

    ASSERT_TRUE(pump_until(app, [&] {
      Value preview = answer_value(call(app, "matrix_preview_room_dissolve", room_arg(room)));
      const Value* ws = preview.find("boundWorkspaces");
      return ws && ws->is_array() && ws->as_array()->size() == 1 &&
             text_of(ws->as_array()->front(), "id") == "w2";
    }));
    auto dissolved = call(app, "matrix_dissolve_room", room_arg(room));
    ASSERT_TRUE(dissolved.ok()) << dissolved.json();
    auto result = answer_value(dissolved);
    EXPECT_EQ(result.find("unboundWorkspaceIds")->to_string(), R"(["w2"])") << dissolved.json();
    EXPECT_EQ(result.find("left")->to_string(), "true") << dissolved.json();
    EXPECT_EQ(hs_->requests_to("DELETE", "/acme/workspaces/w2/authorized-rooms/.*").size(), 1u);
    stop_ui_services(app, services_);
  });
}

TEST_F(RoomPeopleTest, AWorkspaceGroupIsFoundAgainUnderItsAlias) {
  with_app([&](shell::FakeApp& app) {
    auto create = [&](const std::string& policy) {
      Value body = Value::object(
          {{"name", "Docs team"},
           {"invitees", Value::array({"@bob:localhost"})},
           {"encrypted", false},
           {"workspace",
            Value::object({{"id", "w1"}, {"name", "Docs"}, {"bridgeProvider", "acme"}})}});
      if (!policy.empty()) body.set("workspaceAliasPolicy", policy);
      return call(app, "matrix_create_group_room", request(std::move(body)));
    };
    auto first = create("");
    ASSERT_TRUE(first.ok()) << first.json();
    const std::string room = room_of(first);
    auto alias = text_of(state(room, "m.room.canonical_alias"), "alias");
    auto bound = state(room, "tamsi.workspaces");
    ASSERT_TRUE(bound.find("workspaces")) << bound.to_string();
    EXPECT_EQ(text_of(bound.find("workspaces")->as_array()->front(), "id"), "w1");
    EXPECT_EQ(hs_->requests_to("PUT", "/acme/workspaces/w1/authorized-rooms/.*").size(), 1u);
    auto listed = hs_->requests_to("POST", "/_matrix/client/v3/createRoom");
    ASSERT_EQ(listed.size(), 1u);
    auto sent = base::json::read<Value>(listed.front().body);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(text_of(*sent, "room_alias_name").starts_with("ws-")) << listed.front().body;

    // Once the client holds the room's state, the same workspace finds the same room.
    ASSERT_TRUE(pump_until(app, [&] { return room_of(create("reuse")) == room; }));
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 1u);
    auto separate = create("none");
    ASSERT_TRUE(separate.ok()) << separate.json();
    EXPECT_NE(room_of(separate), room);
    EXPECT_EQ(
        failure(call(
            app, "matrix_create_group_room",
            request(Value::object(
                {{"name", "X"},
                 {"encrypted", false},
                 {"workspace",
                  Value::object({{"id", "w1"}, {"name", "Docs"}, {"bridgeProvider", "a b"}})}})))),
        std::make_pair(std::string("InvalidArgument"), std::string("invalid bridge provider")));
    (void)alias;
  });
}

// Bob made the workspace's group under its alias first; alice's Collaborate then finds his room.
TEST_F(RoomPeopleTest, AWorkspaceGroupAnotherMemberMadeIsJoinedWhenInvitedAndRefusedOtherwise) {
  // Installed before the application, which otherwise installs its own.
  matrix_core::testing::LogCapture logs("off,matrix_core::client::room_message_facade=info");
  with_app([&](shell::FakeApp& app) {
    // What the look under the alias logged, shown when the case fails.
    struct ShowLogs {
      const matrix_core::testing::LogCapture& logs;
      ~ShowLogs() {
        if (!::testing::Test::HasFailure()) return;
        for (const auto& line : logs.lines_with("")) {
          std::fprintf(stderr, "log: %s\n", line.c_str());
        }
      }
    } show_logs{logs};
    // Alice's client would accept bob's invitations on its own, and then hold the rooms before
    // Collaborate runs (or not, as the sync goes): here she only holds the invitations.
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    auto bobs_group = [&](const std::string& workspace_id, bool invite_alice) {
      matrix_core::RoomWorkspace w;
      w.id = workspace_id;
      w.bridge_provider = "acme";
      Value binding = Value::object({{"id", workspace_id}, {"name", "Docs"}, {"bridgeProvider", "acme"}});
      Value create = Value::object(
          {{"preset", "private_chat"},
           {"name", "Docs"},
           {"room_alias_name", matrix_core::workspace_group_alias_localpart(w)},
           {"initial_state",
            Value::array({Value::object({{"type", "tamsi.workspaces"},
                                         {"state_key", ""},
                                         {"content", Value::object({{"workspaces",
                                                                     Value::array({binding})}})}})})}});
      auto room = hs_->create_room("@bob:localhost", create);
      EXPECT_TRUE(room) << room.error();
      if (room && invite_alice) {
        EXPECT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
      }
      return room ? *room : std::string();
    };
    auto collaborate = [&](const std::string& workspace_id) {
      return call(app, "matrix_create_group_room",
                  request(Value::object(
                      {{"name", "Docs"},
                       {"invitees", Value::array({})},
                       {"encrypted", false},
                       {"workspace", Value::object({{"id", workspace_id},
                                                    {"name", "Docs"},
                                                    {"bridgeProvider", "acme"}})},
                       {"workspaceAliasPolicy", "reuse"}})));
    };

    const std::string invited = bobs_group("w1", true);
    ASSERT_FALSE(invited.empty());
    auto joined = collaborate("w1");
    ASSERT_TRUE(joined.ok()) << joined.json();
    EXPECT_EQ(room_of(joined), invited);
    EXPECT_EQ(membership(invited, "@alice:localhost"), "join");
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 0u);

    // A group alice was not invited to stays bob's: nothing is joined or made, and she is told
    // that the workspace's group chat is unavailable.
    const std::string closed = bobs_group("w2", false);
    ASSERT_FALSE(closed.empty());
    auto refused = failure(collaborate("w2"));
    EXPECT_EQ(refused.first, "WorkspaceGroupRoomUnavailable");
    EXPECT_EQ(membership(closed, "@alice:localhost"), "<none>");
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 0u);
    EXPECT_EQ(logs.count("workspace group room is not available locally"), 2u);
    EXPECT_EQ(logs.count("skipping workspace group room under alias: the room is bound elsewhere"),
              1u);
    EXPECT_EQ(logs.count("reusing workspace group room by alias"), 1u);

    // "reclaim" takes the alias back only on evidence: a binding that could not be read is none.
    auto reclaim = [&](const std::string& workspace_id) {
      return call(app, "matrix_create_group_room",
                  request(Value::object(
                      {{"name", "Docs"},
                       {"encrypted", false},
                       {"workspace", Value::object({{"id", workspace_id},
                                                    {"name", "Docs"},
                                                    {"bridgeProvider", "acme"}})},
                       {"workspaceAliasPolicy", "reclaim"}})));
    };
    const std::string unreadable = bobs_group("w3", true);
    ASSERT_FALSE(unreadable.empty());
    hs_->fail("GET", "/_matrix/client/v3/rooms/.*/state/tamsi.workspaces.*",
              testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"down"})"), 100);
    EXPECT_EQ(failure(reclaim("w3")).first, "WorkspaceGroupRoomUnavailable");
    hs_->clear_faults();
    EXPECT_EQ(hs_->requests_to("DELETE", "/_matrix/client/v3/directory/room/.*").size(), 0u);
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 0u);
    EXPECT_EQ(logs.count("load workspace binding of group room"), 1u);
    // Nor is one that comes but cannot be read, which is told as such.
    const std::string garbled = bobs_group("w4", true);
    ASSERT_FALSE(garbled.empty());
    hs_->fail("GET", "/_matrix/client/v3/rooms/.*/state/tamsi.workspaces.*",
              testkit::Fault::respond(200, "{\"workspaces\":"), 100);
    EXPECT_EQ(failure(reclaim("w4")).first, "WorkspaceGroupRoomUnavailable");
    hs_->clear_faults();
    EXPECT_EQ(hs_->requests_to("DELETE", "/_matrix/client/v3/directory/room/.*").size(), 0u);
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 0u);
    const auto unread = logs.lines_with("read workspace binding of group room");
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_NE(unread[0].find("WARN"), std::string::npos) << unread[0];
    EXPECT_NE(unread[0].find(garbled), std::string::npos) << unread[0];
    EXPECT_EQ(logs.count("load workspace binding of group room"), 1u);
    // A room alice cannot join is evidence: the alias is taken back for a new room.
    auto taken = reclaim("w2");
    ASSERT_TRUE(taken.ok()) << taken.json();
    EXPECT_NE(room_of(taken), closed);
    EXPECT_EQ(hs_->requests_to("DELETE", "/_matrix/client/v3/directory/room/.*").size(), 1u);
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 1u);
  });
}

// The races of a workspace's group under its alias: another client takes the alias between the
// look and the creation, the alias is gone already when "reclaim" removes it, and the bridge
// refuses the authorisation; each ends with a room for the workspace or says why not.
TEST_F(RoomPeopleTest, AWorkspaceGroupCreationGoesOnThroughAliasRacesAndARefusedAuthorisation) {
  matrix_core::testing::LogCapture logs("off,matrix_core::client::room_message_facade=info");
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    const std::string kDirectory = "/_matrix/client/v3/directory/room/.*";
    const std::string kCreate = "/_matrix/client/v3/createRoom";
    const auto binding = [](const std::string& id) {
      return Value::object({{"id", id}, {"name", "Docs"}, {"bridgeProvider", "acme"}});
    };
    // Bob's group bound to `workspace_id`, under its alias when `aliased`.
    auto bobs_group = [&](const std::string& workspace_id, bool aliased, bool invite_alice) {
      matrix_core::RoomWorkspace w;
      w.id = workspace_id;
      w.bridge_provider = "acme";
      Value create = Value::object(
          {{"preset", "private_chat"},
           {"name", "Docs"},
           {"initial_state",
            Value::array({Value::object(
                {{"type", "tamsi.workspaces"},
                 {"state_key", ""},
                 {"content",
                  Value::object({{"workspaces", Value::array({binding(workspace_id)})}})}})})}});
      if (aliased) create.set("room_alias_name", matrix_core::workspace_group_alias_localpart(w));
      auto room = hs_->create_room("@bob:localhost", create);
      EXPECT_TRUE(room) << room.error();
      if (room && invite_alice) {
        EXPECT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
      }
      return room ? *room : std::string();
    };
    auto create = [&](const std::string& workspace_id, const std::string& policy) {
      return call(app, "matrix_create_group_room",
                  request(Value::object({{"name", "Docs"},
                                         {"encrypted", false},
                                         {"workspace", binding(workspace_id)},
                                         {"workspaceAliasPolicy", policy}})));
    };
    auto sent_alias = [&](std::size_t index) {
      auto listed = hs_->requests_to("POST", kCreate);
      if (listed.size() <= index) return std::string("<no creation>");
      auto body = base::json::read<Value>(listed[index].body);
      return body ? text_of(*body, "room_alias_name") : std::string("<unreadable>");
    };

    // Bob takes the alias after alice's look found none: her creation meets it, and his room,
    // to which she is invited, is hers.
    const std::string bobs = bobs_group("w1", true, true);
    ASSERT_FALSE(bobs.empty());
    hs_->fail("GET", kDirectory,
              testkit::Fault::respond(404, R"({"errcode":"M_NOT_FOUND","error":"no alias"})"));
    auto conflict = create("w1", "reuse");
    ASSERT_TRUE(conflict.ok()) << conflict.json();
    EXPECT_EQ(room_of(conflict), bobs);
    EXPECT_EQ(membership(bobs, "@alice:localhost"), "join");
    EXPECT_EQ(hs_->requests_to("POST", kCreate).size(), 1u);
    EXPECT_TRUE(sent_alias(0).starts_with("ws-")) << sent_alias(0);
    const auto reused = logs.lines_with("reusing workspace group room after create conflict");
    ASSERT_EQ(reused.size(), 1u);
    EXPECT_NE(reused[0].find(bobs), std::string::npos) << reused[0];
    EXPECT_NE(reused[0].find("Room alias already taken"), std::string::npos) << reused[0];

    // Under "reclaim" the alias turns out to be a room alice cannot have: a second creation
    // without the alias follows, and its own failure is the one reported.
    hs_->clear_requests();
    const std::string closed = bobs_group("w2", true, false);
    ASSERT_FALSE(closed.empty());
    hs_->fail("GET", kDirectory,
              testkit::Fault::respond(404, R"({"errcode":"M_NOT_FOUND","error":"no alias"})"));
    // The latest fault that matches plays first: the alias is in use, then the server is down.
    hs_->fail("POST", kCreate,
              testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"server is down"})"));
    hs_->fail("POST", kCreate,
              testkit::Fault::respond(
                  400, R"({"errcode":"M_ROOM_IN_USE","error":"Room alias already taken"})"));
    auto second = failure(create("w2", "reclaim"));
    hs_->clear_faults();
    EXPECT_EQ(second.first, "Matrix") << second.second;
    EXPECT_TRUE(second.second.starts_with("create group room: ")) << second.second;
    EXPECT_NE(second.second.find("server is down"), std::string::npos) << second.second;
    EXPECT_EQ(second.second.find("Room alias already taken"), std::string::npos) << second.second;
    ASSERT_EQ(hs_->requests_to("POST", kCreate).size(), 2u);
    EXPECT_TRUE(sent_alias(0).starts_with("ws-")) << sent_alias(0);
    EXPECT_EQ(sent_alias(1), "<none>");
    EXPECT_EQ(logs.count("workspace group room alias conflict after reclaim; creating without it"),
              1u);
    EXPECT_EQ(membership(closed, "@alice:localhost"), "<none>");

    // The alias names a room bound elsewhere, but is gone by the time "reclaim" removes it: the
    // removal's "not found" is as good as a removal, and the new room takes the alias.
    hs_->clear_requests();
    const std::string elsewhere = bobs_group("w9", false, false);
    ASSERT_FALSE(elsewhere.empty());
    hs_->fail("GET", kDirectory,
              testkit::Fault::respond(200, Value::object({{"room_id", elsewhere},
                                                          {"servers", Value::array({"localhost"})}})
                                               .to_string()));
    auto reclaimed = create("w3", "reclaim");
    ASSERT_TRUE(reclaimed.ok()) << reclaimed.json();
    EXPECT_NE(room_of(reclaimed), elsewhere);
    const auto removals = hs_->requests_to("DELETE", kDirectory);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(hs_->requests_to("POST", kCreate).size(), 1u);
    EXPECT_TRUE(sent_alias(0).starts_with("ws-")) << sent_alias(0);
    EXPECT_NE(text_of(state(room_of(reclaimed), "m.room.canonical_alias"), "alias"), "<none>");

    // The bridge refuses the authorisation: the room is made and bound all the same.
    hs_->fail("PUT", "/acme/workspaces/w4/authorized-rooms/.*",
              testkit::Fault::respond(403, R"({"error":"not allowed"})"));
    auto refused = create("w4", "reuse");
    ASSERT_TRUE(refused.ok()) << refused.json();
    const std::string made = room_of(refused);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(hs_->requests_to("PUT", "/acme/workspaces/w4/authorized-rooms/.*").size(), 1u);
    auto bound = state(made, "tamsi.workspaces");
    ASSERT_TRUE(bound.find("workspaces")) << bound.to_string();
    EXPECT_EQ(text_of(bound.find("workspaces")->as_array()->front(), "id"), "w4");
    const auto warned = logs.lines_with("authorize workspace for group room");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("WARN"), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find(made), std::string::npos) << warned[0];
  });
}

TEST_F(RoomPeopleTest, ALargeMemberListIsAnsweredWhole) {
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({}));
    ASSERT_TRUE(hs_->invite("@alice:localhost", room, "@bob:localhost"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    constexpr int kUsers = 118;
    for (int i = 0; i < kUsers; ++i) {
      const std::string name = "member" + std::to_string(i);
      ASSERT_TRUE(hs_->register_user(name, "pw", "Member " + std::to_string(i)));
      ASSERT_TRUE(hs_->invite("@alice:localhost", room, "@" + name + ":localhost"));
      ASSERT_TRUE(hs_->join_room("@" + name + ":localhost", room));
    }
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));
    // The whole list (alice, bob and 118 others), whatever else the call names.
    auto all = member_ids(app, room_arg(room));
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 120u);
    EXPECT_EQ(member_ids(
                  app, Value::object({{"roomId", room}, {"offset", 50}, {"limit", 50}}).to_string())
                  .size(),
              120u);
  });
}

// Every invitee is tried: one the homeserver refuses costs only its own invitation, is logged and
// is the call's error; a membership that cannot be read stops the call before anything is sent.
TEST_F(RoomPeopleTest, InvitationsGoOutPastARefusalAndNeedEveryMembershipRead) {
  std::mutex mutex;
  std::vector<std::string> lines;
  auto logger = std::make_shared<base::log::Logger>(
      base::log::LoggerOptions{.filter = base::log::Filter::default_filter(),
                               .color = false,
                               .clock = {},
                               .output = [&](std::string&& line) {
                                 std::lock_guard lock(mutex);
                                 lines.push_back(std::move(line));
                               }});
  ASSERT_TRUE(base::log::install_logger(logger));
  with_app([&](shell::FakeApp& app) {
    std::string room = group(app, Value::array({"@bob:localhost"}));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(wait_room_synced(app, room, "Team"));
    auto invite = [&](const Value& users) {
      return call(app, "matrix_invite_room_users",
                  request(Value::object({{"roomId", room}, {"userIds", users}})));
    };

    ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
    hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/.*/state/m.room.member/@dave:localhost",
                         500, "M_UNKNOWN", "member store is down");
    auto unread = failure(invite(Value::array({"@dave:localhost"})));
    EXPECT_EQ(unread.first, "Matrix");
    EXPECT_TRUE(unread.second.starts_with("read invitee membership: ")) << unread.second;
    EXPECT_EQ(membership(room, "@dave:localhost"), "<none>");

    // Bob is in the room already, so his invitation is refused; carol's still goes out.
    auto refused = failure(invite(Value::array({"@bob:localhost", "@carol:localhost"})));
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_TRUE(refused.second.starts_with("invite @bob:localhost: ")) << refused.second;
    EXPECT_EQ(membership(room, "@carol:localhost"), "invite");
  });
  base::log::uninstall_logger(logger.get());
  std::lock_guard lock(mutex);
  auto warned = std::ranges::count_if(lines, [](const std::string& line) {
    return line.find("room invite failed") != std::string::npos &&
           line.find("matrix_core::client::ui_facade") != std::string::npos &&
           line.find("@bob:localhost") != std::string::npos;
  });
  EXPECT_EQ(warned, 1);
}

}  // namespace
}  // namespace app::testing
