// The contact list cache: the avatar refresh works on the list the last listing kept, without
// reading the contacts directory again, and tells the window when it found avatars for it.

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "account_cmds_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

constexpr const char* kDirectory = "/corvid-gate/v1/contacts";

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

}  // namespace
}  // namespace app::testing
