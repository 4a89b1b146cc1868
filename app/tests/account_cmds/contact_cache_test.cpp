// The contact list cache: the avatar refresh works on the list the last listing kept, without
// reading the contacts directory again, and tells the window when it found avatars for it.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "account_cmds_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "synced_rooms.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

constexpr const char* kDirectory = "/orvanet/v1/contacts";

class ContactCacheTest : public AccountCommandsTest {
 protected:
  // Bob's profile gets a small picture.
  void give_bob_an_avatar() {
    auto bob = hs_->login("@bob:localhost");
    ASSERT_TRUE(bob) << bob.error();
    httplib::Client c(hs_->base_url());
    httplib::Headers auth{{"Authorization", "Bearer " + bob->access_token}};
    const std::string png{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0,
                          0,      13,  'I', 'H', 'D',  'R',  0,      0,    0, 3,
                          0,      0,   0,   2,   8,    2,    0,      0,    0};
    auto up = c.Post("/_matrix/media/v3/upload?filename=bob.png", auth, png, "image/png");
    ASSERT_TRUE(up && up->status == 200) << (up ? up->body : "unreachable");
    auto uploaded = base::json::parse(up->body);
    ASSERT_TRUE(uploaded);
    const auto* uri = uploaded->find("content_uri")->as_string();
    ASSERT_TRUE(uri);
    auto set =
        c.Put("/_matrix/client/v3/profile/@bob:localhost/avatar_url", auth,
              Value::object({{"avatar_url", std::string(*uri)}}).to_string(), "application/json");
    ASSERT_TRUE(set && set->status == 200) << (set ? set->body : "unreachable");
  }

  // A small picture whose bytes tell it apart (its width).
  static std::string png_of_width(char width) {
    return std::string{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0,   0, 13, 'I', 'H',
                       'D',    'R', 0,   0,   0,    width, 0,   0,    0, 2, 8,  2,  0,   0, 0};
  }
  static std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Sets the user's profile picture to `uri`.
  void set_profile_avatar(const std::string& user, const std::string& uri) {
    auto session = hs_->login(user);
    ASSERT_TRUE(session) << session.error();
    httplib::Client c(hs_->base_url());
    auto set = c.Put("/_matrix/client/v3/profile/" + user + "/avatar_url",
                     httplib::Headers{{"Authorization", "Bearer " + session->access_token}},
                     Value::object({{"avatar_url", uri}}).to_string(), "application/json");
    ASSERT_TRUE(set && set->status == 200) << (set ? set->body : "unreachable");
  }

  static std::size_t contact_events(shell::FakeApp& app) {
    auto emitted = app.emitted();
    return static_cast<std::size_t>(std::ranges::count_if(
        emitted, [](const auto& e) { return e.event == "matrix:contacts-updated"; }));
  }
  static std::optional<std::string> avatar_of(const Value& contacts, const std::string& user) {
    for (const Value& c : *contacts.as_array()) {
      if (*c.find("userId")->as_string() != user) continue;
      const Value* avatar = c.find("avatarUrl");
      if (avatar && avatar->as_string()) return std::string(*avatar->as_string());
    }
    return std::nullopt;
  }
};

TEST_F(ContactCacheTest, AnAvatarRefreshUsesTheCachedListAndAnnouncesWhatItFound) {
  give_bob_an_avatar();
  if (HasFatalFailure()) return;
  with_app([&](shell::FakeApp& app) {
    auto listed = call(app, "matrix_list_contact_candidates_snapshot");
    ASSERT_TRUE(listed.ok()) << listed.json();
    EXPECT_FALSE(avatar_of(*answer_value(listed).find("contacts"), "@bob:localhost"));
    const std::size_t reads = hs_->requests_to("GET", kDirectory).size();
    ASSERT_EQ(reads, 1u);

    auto first = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(first.ok()) << first.json();
    auto avatar = avatar_of(*answer_value(first).find("contacts"), "@bob:localhost");
    ASSERT_TRUE(avatar) << first.json();
    EXPECT_EQ(hs_->requests_to("GET", kDirectory).size(), reads) << "the cached list serves";
    ASSERT_EQ(contact_events(app), 1u);
    std::string payload;
    for (const auto& e : app.emitted()) {
      if (e.event == "matrix:contacts-updated") payload = e.payload;
    }
    auto announced = base::json::parse(payload);
    ASSERT_TRUE(announced) << payload;
    EXPECT_EQ(avatar_of(*announced->find("contacts"), "@bob:localhost"), avatar);

    // Nothing more to find: no directory read, no announcement, the same list.
    auto second = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(second.ok()) << second.json();
    EXPECT_EQ(hs_->requests_to("GET", kDirectory).size(), reads);
    EXPECT_EQ(contact_events(app), 1u);
    EXPECT_EQ(avatar_of(*answer_value(second).find("contacts"), "@bob:localhost"), avatar);

    // A new listing reads the directory again and keeps the avatars it knows of.
    auto again = call(app, "matrix_list_contact_candidates_snapshot");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_EQ(hs_->requests_to("GET", kDirectory).size(), reads + 1);
  });
}

TEST_F(ContactCacheTest, WithNothingCachedTheRefreshListsFirst) {
  with_app([&](shell::FakeApp& app) {
    auto refreshed = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(refreshed.ok()) << refreshed.json();
    EXPECT_EQ(hs_->requests_to("GET", kDirectory).size(), 1u);
    std::vector<std::string> ids;
    const Value answer = answer_value(refreshed);
    for (const Value& c : *answer.find("contacts")->as_array()) {
      ids.emplace_back(*c.find("userId")->as_string());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"@bob:localhost"}));
    EXPECT_EQ(contact_events(app), 0u) << "no avatar was found";
    call(app, "matrix_refresh_contact_avatars");
    EXPECT_EQ(hs_->requests_to("GET", kDirectory).size(), 1u);
  });
}

// A profile that takes longer than 15 seconds to answer is given up for this refresh, and not
// remembered: the next refresh asks again and finds the avatar.
TEST_F(ContactCacheTest, ASlowProfileIsGivenUpAndAskedAgainByTheNextRefresh) {
  give_bob_an_avatar();
  if (HasFatalFailure()) return;
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(call(app, "matrix_list_contact_candidates_snapshot").ok());
    const std::string profile = "/_matrix/client/v3/profile/@bob:localhost.*";
    hs_->delay("GET", profile, std::chrono::seconds(25));
    auto slow = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(slow.ok()) << slow.json();
    EXPECT_FALSE(avatar_of(*answer_value(slow).find("contacts"), "@bob:localhost")) << slow.json();
    EXPECT_EQ(contact_events(app), 0u);

    auto again = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_TRUE(avatar_of(*answer_value(again).find("contacts"), "@bob:localhost")) << again.json();
    EXPECT_GE(hs_->requests_to("GET", profile).size(), 2u);
  });
}

// What a user's profile gives for their avatar decides the refresh's answer and the one debug
// record that says why there is no picture.
TEST_F(ContactCacheTest, TheProfileAvatarsOutcomeDecidesTheRefreshOfOneUser) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    std::optional<std::string> error;  // the refresh's error text; none: answered null
    const char* logged;                // the debug record, or "" for none
    const char* logged_error;          // the start of its error field
  };
  const Case cases[] = {
      {"no avatar field", 200, R"({"displayname":"Bob"})", std::nullopt, "", ""},
      {"null avatar", 200, R"({"avatar_url":null})", std::nullopt, "", ""},
      {"an empty text", 200, R"({"avatar_url":""})", "failed to download avatar for @bob:localhost",
       "failed to resolve contact profile avatar", "matrix error: contact profile avatar: "},
      {"a number", 200, R"({"avatar_url":5})", "failed to refresh avatar for @bob:localhost",
       "contact profile avatar is not a valid mxc uri", "invalid type: integer `5`"},
      {"an object", 200, R"({"avatar_url":{}})", "failed to refresh avatar for @bob:localhost",
       "contact profile avatar is not a valid mxc uri", "invalid type: map"},
      {"no such user", 404, R"({"errcode":"M_NOT_FOUND","error":"Profile was not found"})",
       "failed to refresh avatar for @bob:localhost", "failed to load contact profile avatar", ""},
      // Any text is tried; only the download decides.
      {"not a content URI", 200, R"({"avatar_url":"https://example.org/bob.png"})",
       "failed to download avatar for @bob:localhost", "failed to resolve contact profile avatar",
       "matrix error: contact profile avatar: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed before the application, which otherwise installs its own.
    matrix_core::testing::LogCapture logs("off,matrix_core::client::rooms_people=debug");
    with_app([&](shell::FakeApp& app) {
      hs_->fail("GET", "/_matrix/client/v3/profile/@bob:localhost",
                testkit::Fault::respond(c.status, c.body));
      auto refreshed = call(app, "matrix_refresh_user_avatar", R"({"userId":"@bob:localhost"})");
      if (c.error) {
        EXPECT_EQ(failure(refreshed), std::make_pair(std::string("Matrix"), *c.error));
      } else {
        ASSERT_TRUE(refreshed.ok()) << refreshed.json();
        EXPECT_EQ(refreshed.json(), "null");
      }
      for (const char* record :
           {"contact profile avatar is not a valid mxc uri", "failed to load contact profile avatar",
            "failed to resolve contact profile avatar"}) {
        auto lines = logs.lines_with(record);
        if (std::string_view(c.logged) != record) {
          EXPECT_TRUE(lines.empty()) << lines.front();
          continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("DEBUG"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("user_id=\"@bob:localhost\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(std::string("error=\"") + c.logged_error), std::string::npos)
            << lines[0];
      }
    });
  }
}

// A contact known from a joined room whose picture cannot be fetched is logged as the contact's,
// with the member avatar's download error, and the contact keeps no picture.
TEST_F(ContactCacheTest, AMemberAvatarThatCannotBeFetchedIsLoggedAsTheContacts) {
  give_bob_an_avatar();
  if (HasFatalFailure()) return;
  matrix_core::testing::LogCapture logs("off,matrix_core::client::rooms_people=debug");
  with_app([&](shell::FakeApp& app) {
    // From the start: a picture fetched for anything else (the room's member avatars, a sender's
    // avatar) is the same file, and the contact would find it.
    hs_->fail("GET", ".*/thumbnail/.*", testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"),
              100000);
    auto created = call(
        app, "matrix_create_group_room",
        Value::object({{"request", Value::object({{"name", "Pictures"},
                                                  {"invitees", Value::array({"@bob:localhost"})},
                                                  {"encrypted", false}})}})
            .to_string());
    ASSERT_TRUE(created.ok()) << created.json();
    const std::string room = std::string(answer_value(created).as_string()->str());
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
    ASSERT_TRUE(call(app, "matrix_list_contact_candidates_snapshot").ok());
    ASSERT_TRUE(pump_until(app, [&] { return client_active_member_count(app, room) == 2; }));
    auto refreshed = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(refreshed.ok()) << refreshed.json();
    EXPECT_FALSE(avatar_of(*answer_value(refreshed).find("contacts"), "@bob:localhost"));
    auto lines = logs.lines_with("failed to resolve contact avatar");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("user_id=\"@bob:localhost\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("error=\"matrix error: member avatar: "), std::string::npos)
        << lines[0];
  });
}

// The other person of a direct chat is listed as every room member is made a contact: an
// assistant account is an agent of its platform, and the avatar is left to the avatar refresh. A
// direct target who has left the room is passed over for the one still in it.
TEST_F(ContactCacheTest, ADirectChatsAssistantIsListedAsAnAgentWithoutItsAvatarUrl) {
  ASSERT_TRUE(hs_->register_user("_wexel_helper", "pw-h", "Helper"));
  ASSERT_TRUE(hs_->register_user("_tovra_gone", "pw-g", "Gone"));
  const std::string helper = "@_wexel_helper:localhost";
  const std::string gone = "@_tovra_gone:localhost";
  auto room = hs_->create_room(
      "@alice:localhost",
      Value::object({{"is_direct", true}, {"invite", Value::array({helper, gone})}}));
  ASSERT_TRUE(room) << room.error();
  httplib::Client c(hs_->base_url());
  // The helper's picture is in its membership event once it joins.
  auto helper_session = hs_->login(helper);
  ASSERT_TRUE(helper_session) << helper_session.error();
  auto pictured = c.Put("/_matrix/client/v3/profile/" + helper + "/avatar_url",
                        httplib::Headers{{"Authorization", "Bearer " + helper_session->access_token}},
                        Value::object({{"avatar_url", "mxc://localhost/helper"}}).to_string(),
                        "application/json");
  ASSERT_TRUE(pictured && pictured->status == 200) << (pictured ? pictured->body : "unreachable");
  ASSERT_TRUE(hs_->join_room(helper, *room));
  ASSERT_TRUE(hs_->join_room(gone, *room));
  auto gone_session = hs_->login(gone);
  ASSERT_TRUE(gone_session) << gone_session.error();
  auto left = c.Post("/_matrix/client/v3/rooms/" + *room + "/leave",
                     httplib::Headers{{"Authorization", "Bearer " + gone_session->access_token}},
                     "{}", "application/json");
  ASSERT_TRUE(left && left->status == 200) << (left ? left->body : "unreachable");
  auto direct = http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/m.direct",
                     Value::object({{gone, Value::array({*room})}, {helper, Value::array({*room})}})
                         .to_string());
  ASSERT_TRUE(direct && direct->status == 200);
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, *room));
    ASSERT_TRUE(pump_until(app, [&] {
      return client_room_is_direct(app, *room) && client_active_member_count(app, *room) == 2;
    }));
    auto listed = call(app, "matrix_list_contact_candidates");
    ASSERT_TRUE(listed.ok()) << listed.json();
    const Value contacts = answer_value(listed);
    const Value* entry = nullptr;
    for (const Value& candidate : *contacts.as_array()) {
      if (*candidate.find("userId")->as_string() == helper) entry = &candidate;
    }
    ASSERT_TRUE(entry) << listed.json();
    EXPECT_EQ(std::string(*entry->find("kind")->as_string()), "agent") << listed.json();
    const Value* source = entry->find("agentSource");
    ASSERT_TRUE(source && source->as_string()) << listed.json();
    EXPECT_EQ(std::string(*source->as_string()), "wexel_assistant");
    EXPECT_EQ(std::string(*entry->find("displayName")->as_string()), "Helper");
    EXPECT_FALSE(avatar_of(contacts, helper)) << listed.json();
  });
}

// The avatar refresh asks a direct room for its counterpart first, whatever its membership, as long
// as one of its direct targets still wants a picture; the members of all rooms come after. Bob is
// only invited to two rooms, with another picture in each (the one his profile had when he was
// invited); the room visited later is the direct one, and its picture is the one he gets.
TEST_F(ContactCacheTest, AnInvitedDirectCounterpartsPictureComesBeforeOtherRoomsMembers) {
  const std::string png_a = png_of_width(3), png_b = png_of_width(5);
  const std::string uri_a = hs_->put_media("@bob:localhost", png_a, "image/png", "a.png");
  const std::string uri_b = hs_->put_media("@bob:localhost", png_b, "image/png", "b.png");
  std::string first_room, second_room;
  for (const auto& [uri, room] : {std::pair{uri_a, &first_room}, std::pair{uri_b, &second_room}}) {
    set_profile_avatar("@bob:localhost", uri);
    if (HasFatalFailure()) return;
    auto created = hs_->create_room(
        "@alice:localhost", Value::object({{"invite", Value::array({"@bob:localhost"})}}));
    ASSERT_TRUE(created) << created.error();
    *room = *created;
  }
  // The rooms are visited in the order of their ids: the later one is made the direct chat.
  const bool first_is_direct = first_room > second_room;
  const std::string& direct_room = first_is_direct ? first_room : second_room;
  const std::string& direct_png = first_is_direct ? png_a : png_b;
  auto direct =
      http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/m.direct",
           Value::object({{"@bob:localhost", Value::array({direct_room})}}).to_string());
  ASSERT_TRUE(direct && direct->status == 200);
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, first_room));
    ASSERT_TRUE(wait_room_synced(app, second_room));
    ASSERT_TRUE(pump_until(app, [&] {
      return client_room_is_direct(app, direct_room) &&
             client_active_member_count(app, first_room) == 2 &&
             client_active_member_count(app, second_room) == 2;
    }));
    ASSERT_TRUE(call(app, "matrix_list_contact_candidates_snapshot").ok());
    auto refreshed = call(app, "matrix_refresh_contact_avatars");
    ASSERT_TRUE(refreshed.ok()) << refreshed.json();
    auto avatar = avatar_of(*answer_value(refreshed).find("contacts"), "@bob:localhost");
    ASSERT_TRUE(avatar) << refreshed.json();
    EXPECT_EQ(file_bytes(*avatar), direct_png) << *avatar;
  });
}

// The other person of a direct chat is never the user, even when m.direct lists the room under
// the user's own id as well (before the other's): the other one is listed.
TEST_F(ContactCacheTest, ADirectRoomListedUnderTheOwnIdStillListsTheOtherPerson) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto room = hs_->create_room(
      "@alice:localhost",
      Value::object({{"is_direct", true}, {"invite", Value::array({"@carol:localhost"})}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(hs_->join_room("@carol:localhost", *room));
  auto direct = http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/m.direct",
                     Value::object({{"@alice:localhost", Value::array({*room})},
                                    {"@carol:localhost", Value::array({*room})}})
                         .to_string());
  ASSERT_TRUE(direct && direct->status == 200);
  // Without the directory only the direct chats' counterparts are listed.
  hs_->fail("GET", kDirectory, testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"), 100);
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, *room));
    ASSERT_TRUE(pump_until(app, [&] {
      return client_room_is_direct(app, *room) && client_active_member_count(app, *room) == 2;
    }));
    auto listed = call(app, "matrix_list_contact_candidates");
    ASSERT_TRUE(listed.ok()) << listed.json();
    const Value contacts = answer_value(listed);
    std::vector<std::string> ids;
    for (const Value& c : *contacts.as_array()) ids.emplace_back(*c.find("userId")->as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"@carol:localhost"})) << listed.json();
  });
}

}  // namespace
}  // namespace app::testing
