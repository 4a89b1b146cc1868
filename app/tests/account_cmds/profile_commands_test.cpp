// The display name and the avatar through the commands: what reaches the homeserver and the exact
// refusals. A room's name and avatar are in room_identity_test.cpp.

#include "account_cmds_fixture.hpp"
#include "profile_args.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using profile_testing::avatar_arg;
using profile_testing::text_of;

TEST_F(AccountCommandsTest, TheDisplayNameIsSetTrimmedAndRemovedWhenBlankOrAbsent) {
  with_app([&](shell::FakeApp& app) {
    auto set = call(app, "matrix_set_display_name", R"({"displayName":"  Alice Cooper \t"})");
    ASSERT_TRUE(set.ok()) << set.json();
    EXPECT_EQ(text_of(answer_value(set), "displayName"), "Alice Cooper");
    EXPECT_EQ(text_of(answer_value(set), "userId"), "@alice:localhost");
    auto profile = http("GET", "/_matrix/client/v3/profile/@alice:localhost");
    ASSERT_TRUE(profile);
    EXPECT_EQ(text_of(*base::json::read<Value>(profile->body), "displayname"), "Alice Cooper");

    for (const char* args :
         {R"({"displayName":"   "})", R"({"displayName":null})", "{}", R"({"displayName":""})"}) {
      ASSERT_TRUE(call(app, "matrix_set_display_name", R"({"displayName":"x"})").ok());
      auto cleared = call(app, "matrix_set_display_name", args);
      ASSERT_TRUE(cleared.ok()) << args << " " << cleared.json();
      auto after = http("GET", "/_matrix/client/v3/profile/@alice:localhost");
      ASSERT_TRUE(after);
      EXPECT_EQ(text_of(*base::json::read<Value>(after->body), "displayname"), "<null>") << args;
    }
  });
}

TEST_F(AccountCommandsTest, AvatarUploadsAreCheckedBeforeAnythingIsSent) {
  with_app([&](shell::FakeApp& app) {
    struct Case {
      std::size_t size;
      std::string mime;
      std::string error;
    };
    const Case cases[] = {
        {0, "image/png", "avatar image is empty"},
        {0, "text/plain", "avatar image is empty"},
        {4, "text/plain", "unsupported avatar mime type: text/plain"},
    };
    hs_->clear_requests();
    for (const Case& c : cases) {
      auto answer = call(app, "matrix_set_avatar", avatar_arg(c.size, c.mime));
      EXPECT_EQ(failure(answer), std::make_pair(std::string("InvalidArgument"), c.error))
          << c.mime << " " << c.size;
    }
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
    EXPECT_TRUE(
        text_of(*base::json::read<Value>(profile->body), "avatar_url").starts_with("mxc://"));
  });
}

}  // namespace
}  // namespace app::testing
