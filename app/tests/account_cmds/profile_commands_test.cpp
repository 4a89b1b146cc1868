// The display name, the avatar and a room's name and avatar through the commands: what reaches
// the homeserver, what the room list shows at once, and the exact refusals.

#include "account_cmds_fixture.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Two arguments fit matrix_set_avatar; the room adds the roomId that matrix_set_room_avatar takes.
// Size 2 with room "!r" gives the bytes [0,1] and roomId "!r", while size 0 gives an empty array
// for the refusal checks. The bytes count up and wrap at 256, so pictures of different sizes
// differ in content.
std::string avatar_arg(std::size_t size, const std::string& mime, const std::string& room = "") {
  Value bytes = Value::array({});
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint64_t>(i % 256));
  Value args =
      Value::object({{"avatar", Value::object({{"bytes", std::move(bytes)}, {"mimeType", mime}})}});
  if (!room.empty()) args.set("roomId", room);
  return args.to_string();
}

// Gives "<null>" when the value is no object or the member is absent or not a string. An empty
// string is returned as it is, so the tests can tell a removed name from one set to "".
std::string text_of(const Value& v, std::string_view key) {
  const Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string()->str() : std::string("<null>");
}

TEST_F(AccountCommandsTest, TheDisplayNameIsSetTrimmedAndRemovedWhenBlankOrAbsent) {
  with_app([&](shell::FakeApp& app) {
    // In the raw string \t is a JSON escape, so the command receives a real tab after the name.
    auto set = call(app, "matrix_set_display_name", R"({"displayName":"  Alice Cooper \t"})");
    ASSERT_TRUE(set.ok()) << set.json();
    EXPECT_EQ(text_of(answer_value(set), "displayName"), "Alice Cooper");
    EXPECT_EQ(text_of(answer_value(set), "userId"), "@alice:localhost");
    // The profile is read straight from the homeserver, so the check does not rest on the
    // command's own answer.
    auto profile = http("GET", "/_matrix/client/v3/profile/@alice:localhost");
    ASSERT_TRUE(profile);
    EXPECT_EQ(text_of(*base::json::read<Value>(profile->body), "displayname"), "Alice Cooper");

    // Four ways to ask for removal: only blanks, null, no member at all, and the empty string.
    for (const char* args :
         {R"({"displayName":"   "})", R"({"displayName":null})", "{}", R"({"displayName":""})"}) {
      // A name is set before each form; otherwise the first removal would leave nothing for the
      // later ones to remove.
      ASSERT_TRUE(call(app, "matrix_set_display_name", R"({"displayName":"x"})").ok());
      auto cleared = call(app, "matrix_set_display_name", args);
      ASSERT_TRUE(cleared.ok()) << args << " " << cleared.json();
      auto after = http("GET", "/_matrix/client/v3/profile/@alice:localhost");
      ASSERT_TRUE(after);
      // "<null>" means the profile has no displayname any more; a name stored as "" would fail
      // here.
      EXPECT_EQ(text_of(*base::json::read<Value>(after->body), "displayname"), "<null>") << args;
    }
  });
}

// The new name and picture come back in the answer's login state; the commands announce no
// member change of their own (the rooms' member events tell of it as they sync).
TEST_F(AccountCommandsTest, ANewNameOrPictureIsAnsweredWithoutAMemberChangeOfNoRoom) {
  with_app([&](shell::FakeApp& app) {
    // Counts the member events whose roomId is present but empty. An event without a roomId reads
    // as "<null>" and one for a real room has its id, so neither is counted.
    const auto announced = [&] {
      std::size_t n = 0;
      for (const auto& e : app.emitted()) {
        if (e.event != "matrix:members-updated") continue;
        auto payload = base::json::read<Value>(e.payload);
        if (payload && text_of(*payload, "roomId").empty()) ++n;
      }
      return n;
    };
    // Signing in may have emitted such events already, so the test compares counts instead of
    // expecting zero.
    const std::size_t before = announced();
    auto named = call(app, "matrix_set_display_name", R"({"displayName":"Alice C."})");
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(text_of(answer_value(named), "displayName"), "Alice C.");
    ASSERT_TRUE(call(app, "matrix_set_avatar",
                     R"({"avatar":{"bytes":[137,80,78,71],"mimeType":"image/png"}})")
                    .ok());
    // A refused picture must not announce anything either.
    EXPECT_FALSE(call(app, "matrix_set_avatar", avatar_arg(0, "image/png")).ok());
    EXPECT_EQ(announced(), before);
  });
}

TEST_F(AccountCommandsTest, AvatarUploadsAreCheckedBeforeAnythingIsSent) {
  with_app([&](shell::FakeApp& app) {
    struct Case {
      std::size_t size;
      std::string mime;
      std::string error;
    };
    // The second case is wrong in both ways, empty and of an unsupported type, and expects the
    // empty image error: the size is checked before the type.
    const Case cases[] = {
        {0, "image/png", "avatar image is empty"},
        {0, "text/plain", "avatar image is empty"},
        {4, "text/plain", "unsupported avatar mime type: text/plain"},
    };
    // Forgets the requests made so far, so that the upload check below sees only what the refused
    // commands sent.
    hs_->clear_requests();
    for (const Case& c : cases) {
      auto answer = call(app, "matrix_set_avatar", avatar_arg(c.size, c.mime));
      EXPECT_EQ(failure(answer), std::make_pair(std::string("InvalidArgument"), c.error))
          << c.mime << " " << c.size;
    }
    // A type that cannot be parsed at all is a separate refusal from a well-formed but unsupported
    // one. Only its prefix is compared, which leaves the parser's wording free.
    auto not_mime = failure(call(app, "matrix_set_avatar", avatar_arg(4, "no mime type")));
    EXPECT_EQ(not_mime.first, "InvalidArgument");
    EXPECT_TRUE(not_mime.second.starts_with("avatar mime type: ")) << not_mime.second;
    EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/media/.*upload").empty());

    // The name of the file plays no part.
    auto set =
        call(app, "matrix_set_avatar",
             R"({"avatar":{"bytes":[137,80,78,71],"mimeType":"image/png","filename":"a.txt"}})");
    ASSERT_TRUE(set.ok()) << set.json().substr(0, 300);
    auto profile = http("GET", "/_matrix/client/v3/profile/@alice:localhost");
    ASSERT_TRUE(profile);
    // The homeserver chooses the media id, so only the scheme of the content URI can be expected.
    EXPECT_TRUE(
        text_of(*base::json::read<Value>(profile->body), "avatar_url").starts_with("mxc://"));
  });
}

// Provides two rooms: room_, which alice created under the name "Old", and invited_, which belongs
// to bob and which alice is not part of until a test invites her.
class RoomIdentityTest : public AccountCommandsTest {
 protected:
  // The base SetUp comes first because the rooms are created on its homeserver. They exist before
  // a test starts the app, which therefore has to sync them before the commands can rely on them.
  void SetUp() override {
    AccountCommandsTest::SetUp();
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", "Old"}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    auto invited = hs_->create_room("@bob:localhost", Value::empty_object());
    ASSERT_TRUE(invited);
    invited_ = *invited;
  }

  // Bob is one of Alice's contacts, whose invitations are accepted by default: the invitation
  // stays pending only once that is switched off.
  void invite_alice_without_auto_accept(shell::FakeApp& app) {
    // The order matters: were the invitation sent first, a sync could accept it before the setting
    // is off.
    ASSERT_TRUE(call(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":false})").ok());
    ASSERT_TRUE(hs_->invite("@bob:localhost", invited_, "@alice:localhost"));
  }

  // Building the object through Value escapes the name, so a line break in it reaches the command
  // intact.
  std::string name_args(const std::string& room, const std::string& name) {
    return Value::object({{"roomId", room}, {"name", name}}).to_string();
  }

  // The path ends in a slash because the state key is empty. The result is the event's content, or
  // a default Value when the request or the parsing fails.
  Value room_state(const std::string& type) {
    auto r = http("GET", "/_matrix/client/v3/rooms/" + room_ + "/state/" + type + "/");
    if (!r) return Value();
    auto v = base::json::read<Value>(r->body);
    return v ? *v : Value();
  }

  std::string room_;
  std::string invited_;
};

TEST_F(RoomIdentityTest, ARoomNameIsSentTrimmedAndTheRoomListFollowsAtOnce) {
  with_app([&](shell::FakeApp& app) {
    // The command works on rooms the app knows, so the test first waits until the room is synced
    // under its old name.
    ASSERT_TRUE(wait_room_synced(app, room_, "Old"));
    // The same name is sent again; the room list stream may announce the room meanwhile.
    ASSERT_TRUE(call(app, "matrix_set_room_name", name_args(room_, "Old")).ok());
    // The baseline is taken only after the repeated name has been answered, so that announcements
    // up to then do not count for the change.
    auto before = room_announcements(app, room_);
    auto set = call(app, "matrix_set_room_name", name_args(room_, "  Team room  "));
    ASSERT_TRUE(set.ok()) << set.json();
    // The command answers only null, so the result is looked up both on the homeserver and in the
    // room list.
    EXPECT_EQ(set.json(), "null");
    EXPECT_EQ(text_of(room_state("m.room.name"), "name"), "Team room");
    // The count has to grow but not by exactly one, as the sync may announce the room as well.
    EXPECT_GT(room_announcements(app, room_), before);
    // There is deliberately no wait here: the list must show the new name as soon as the command
    // has answered.
    auto shown = listed_room(app, room_);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name, "Team room");
  });
}

TEST_F(RoomIdentityTest, RoomNamesAreRefusedForBlankNamesAndRoomsNotJoined) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_));
    // Alice now has a pending invitation, so the app knows this room although she has not joined
    // it.
    invite_alice_without_auto_accept(app);
    ASSERT_TRUE(wait_room_synced(app, invited_));
    hs_->clear_requests();
    // The room is joined and the name holds only blanks and a line break, so the name is the sole
    // reason to refuse.
    EXPECT_EQ(failure(call(app, "matrix_set_room_name", name_args(room_, " \n "))),
              std::make_pair(std::string("InvalidArgument"), std::string("room name is required")));
    // Both the room and the name are wrong here, and the room is what gets reported: membership is
    // checked before the name.
    EXPECT_EQ(failure(call(app, "matrix_set_room_name", name_args(invited_, "  "))),
              std::make_pair(std::string("RoomNotFound"), invited_));
    // The picture itself is acceptable, which leaves the missing membership as the reason.
    EXPECT_EQ(failure(call(app, "matrix_set_room_avatar", avatar_arg(4, "image/png", invited_))),
              std::make_pair(std::string("RoomNotFound"), invited_));
    // A Matrix room id starts with "!", so "room" fails as an id before any room is looked up.
    auto bad = failure(call(app, "matrix_set_room_name", name_args("room", "x")));
    EXPECT_EQ(bad.first, "InvalidArgument");
    EXPECT_TRUE(bad.second.starts_with("room id: ")) << bad.second;
    // None of the four refusals may have written room state since the requests were cleared.
    EXPECT_TRUE(hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/state/.*").empty());
  });
}

TEST_F(RoomIdentityTest, ARoomAvatarCarriesItsTypeAndSizeAndIsShownFromTheCacheOrByItsUri) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(wait_room_synced(app, room_, "Old"));
    // The refused type comes before the baseline below, so it cannot affect the announcement
    // count.
    auto refused = failure(call(app, "matrix_set_room_avatar", avatar_arg(4, "text/plain", room_)));
    EXPECT_EQ(refused.second, "unsupported avatar mime type: text/plain");
    auto announced = room_announcements(app, room_);
    // The unusual capitals are intended: the type must be accepted regardless of case, and yet be
    // stored as it was written.
    auto set = call(app, "matrix_set_room_avatar", avatar_arg(64, "image/PNG", room_));
    ASSERT_TRUE(set.ok()) << set.json();
    Value avatar = room_state("m.room.avatar");
    std::string uri = text_of(avatar, "url");
    EXPECT_TRUE(uri.starts_with("mxc://")) << avatar.to_string();
    const Value* info = avatar.find("info");
    ASSERT_TRUE(info);
    // The size is the number of bytes sent, 64, and the type keeps its capitals.
    EXPECT_EQ(info->to_string(), R"({"mimetype":"image/PNG","size":64})");
    auto shown = listed_room(app, room_);
    ASSERT_TRUE(shown);
    // The room list shows the cached picture file.
    ASSERT_TRUE(shown->avatar_url);
    EXPECT_TRUE(std::filesystem::is_regular_file(*shown->avatar_url)) << *shown->avatar_url;
    EXPECT_GT(room_announcements(app, room_), announced);
    // A fresh baseline, so that the second picture has to be announced in its own right.
    announced = room_announcements(app, room_);

    // When the picture cannot be cached, the content URI stands in.
    hs_->fail_with_error("GET", "/_matrix/.*thumbnail.*", 500, "M_UNKNOWN", "down", 10);
    // Only thumbnail requests fail, so the upload and the state event still go through and the
    // command succeeds. One byte more than before makes this a different picture.
    ASSERT_TRUE(call(app, "matrix_set_room_avatar", avatar_arg(65, "image/png", room_)).ok());
    std::string second = text_of(room_state("m.room.avatar"), "url");
    // A new URI on the homeserver shows that the second picture replaced the first, so the list
    // check below cannot pass on the old value.
    EXPECT_NE(second, uri);
    EXPECT_EQ(listed_room(app, room_)->avatar_url, second);
    EXPECT_GT(room_announcements(app, room_), announced);
  });
}

TEST_F(RoomIdentityTest, RoomStateComesFromTheHomeserverWithCustomTypesUnchanged) {
  // The custom event is written directly to the homeserver before the app starts, so it owes
  // nothing to the app's own commands.
  auto put = http("PUT", "/_matrix/client/v3/rooms/" + room_ + "/state/tamsi.workspaces/",
                  R"({"workspaces":[{"id":"w"}]})");
  ASSERT_TRUE(put && put->status == 200);
  with_app([&](shell::FakeApp& app) {
    auto got =
        call(app, "matrix_get_room_state_data", Value::object({{"roomId", room_}}).to_string());
    ASSERT_TRUE(got.ok()) << got.json();
    Value events = answer_value(got);
    ASSERT_TRUE(events.is_array());
    // The order of the events is not fixed, so the loop only notes whether both were seen: the
    // custom one, and the name event that came with creating the room as "Old".
    bool custom = false, name = false;
    for (const auto& e : *events.as_array()) {
      if (text_of(e, "type") == "tamsi.workspaces") {
        custom = true;
        // Comparing the serialised content shows that nothing was added, dropped or renamed in a
        // type the Matrix standard does not define.
        EXPECT_EQ(e.find("content")->to_string(), R"({"workspaces":[{"id":"w"}]})");
        EXPECT_EQ(text_of(e, "sender"), "@alice:localhost");
      }
      if (text_of(e, "type") == "m.room.name") name = true;
    }
    EXPECT_TRUE(custom && name) << events.to_string().substr(0, 500);

    // From here on the recorded requests tell whether the malformed id was sent anywhere.
    hs_->clear_requests();
    auto bad = failure(call(app, "matrix_get_room_state_data", R"({"roomId":"abc"})"));
    EXPECT_EQ(bad.first, "InvalidArgument");
    EXPECT_TRUE(bad.second.starts_with("room id: ")) << bad.second;
    // Only the bad id's own request counts: the account's sync may read other rooms meanwhile.
    EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/abc/.*").empty());
    // A room the account never joined is still asked for; the refusal comes back.
    auto theirs = hs_->create_room("@bob:localhost", Value::empty_object());
    ASSERT_TRUE(theirs);
    auto refused = failure(
        call(app, "matrix_get_room_state_data", Value::object({{"roomId", *theirs}}).to_string()));
    // The kind is Matrix, not RoomNotFound as with the naming commands: here the homeserver
    // decides, and its refusal is passed on behind a prefix.
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_TRUE(refused.second.starts_with("get room state data: ")) << refused.second;
    // An answer that is no list of events is the reader's failure.
    hs_->fail("GET", "/_matrix/client/v3/rooms/.*/state", testkit::Fault::respond(200, R"({"a":1})"));
    // The faked answer has status 200 and is valid JSON, but an object where a list is due. The
    // error therefore begins with "parse", which tells it apart from the "get" of a refused
    // request.
    auto odd = failure(
        call(app, "matrix_get_room_state_data", Value::object({{"roomId", room_}}).to_string()));
    EXPECT_EQ(odd, std::make_pair(std::string("Matrix"),
                                  std::string("parse room state data: invalid type: expected a sequence")));
  });
}

}  // namespace
}  // namespace app::testing
