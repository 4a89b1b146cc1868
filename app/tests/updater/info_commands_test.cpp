// The about section's commands through the dispatcher: the automatic-check switch, the test
// channel's versions list from the update feed on loopback, the application information and the
// clipboard question.

#include "app/updater/info_commands.hpp"

#include <gtest/gtest.h>

#include "app/events/events.hpp"
#include "app/updater/updater.hpp"
#include "update_commands_fixture.hpp"

namespace app::updater {
namespace {

// Holds that with only the production endpoint configured the listing is refused before the feed
// is contacted.
TEST_F(UpdateInfoCommands, AProductionFeedHasNoTestChannelAndAsksNothing) {
  start({server_->endpoint()});
  auto info = call("app_get_info");
  ASSERT_TRUE(info.ok()) << info.json();
  // The whole text is compared, so an extra member or another order of members fails here too.
  EXPECT_EQ(info.json(), R"({"name":")" + context_->config.package.product_name +
                             R"(","version":")" + context_->config.package.version +
                             R"(","testChannel":false})");
  EXPECT_EQ(error_arg(call("update_list_test_versions")),
            "The test update channel is not configured.");
  // A count of zero proves the refusal comes from the configured endpoints alone; a request that
  // was sent and then rejected would have counted.
  EXPECT_EQ(server_->versions_requests(), 0u);
}

// The feed may answer with an object holding `versions` or with a bare array, and both must give
// the same list.
TEST_F(UpdateInfoCommands, TheTestChannelListsItsVersionsInEitherShape) {
  start({server_->test_endpoint()});
  EXPECT_NE(call("app_get_info").json().find(R"("testChannel":true)"), std::string::npos);
  testkit::PublishedRelease one;
  one.version = "1.2.0-beta.1";
  one.notes = "Threads";
  server_->publish_test_version(one);
  auto listed = call("update_list_test_versions");
  ASSERT_TRUE(listed.ok()) << listed.json();
  EXPECT_EQ(listed.json(),
            R"([{"version":"1.2.0-beta.1","notes":"Threads","pubDate":"2026-12-01T00:00:00Z",)"
            R"("platforms":["linux-x86_64"]}])");
  // One listing costs exactly one request, and the `app_get_info` call before it cost none.
  EXPECT_EQ(server_->versions_requests(), 1u);

  // The bare array, and the members that may be left out.
  const std::string entries =
      R"([{"version":"1.3.0"},{"version":"1.1.0","notes":null,"pubDate":"x","platforms":["a","b"]}])";
  // Members left out come back as null, or as an empty list for `platforms`, so the answer has the
  // same four members for each entry. The feed's order is kept, 1.3.0 before 1.1.0, and `pubDate`
  // passes through as text: "x" is no date and is still answered.
  const std::string expected =
      R"([{"version":"1.3.0","notes":null,"pubDate":null,"platforms":[]},)"
      R"({"version":"1.1.0","notes":null,"pubDate":"x","platforms":["a","b"]}])";
  // A fixed answer takes the place of the published 1.2.0-beta.1, which is why that version is
  // absent from `expected`.
  server_->set_versions_answer(std::pair{200, entries});
  EXPECT_EQ(call("update_list_test_versions").json(), expected);
  server_->set_versions_answer(std::pair{200, R"({"versions":)" + entries + "}"});
  EXPECT_EQ(call("update_list_test_versions").json(), expected);
}

// One bad entry or a bad status fails the call as a whole; no shortened list is answered.
TEST_F(UpdateInfoCommands, AFeedThatFailsOrBreaksTheFormFailsTheWholeList) {
  start({server_->test_endpoint()});
  struct Case {
    int status;
    std::string body;
    // Only the start of the message is compared, so the wording that follows a prefix such as
    // "parse test versions: " is left open.
    std::string prefix;
  };
  // The status is judged before the body: "{}" with 404 reports the status, though the same body
  // with 200 would lack `versions`. A repeated `version` is an error and does not let the last
  // value win.
  for (const Case& c : std::vector<Case>{
           {404, "{}", "fetch test versions failed with 404 Not Found"},
           {503, "{}", "fetch test versions failed with 503 Service Unavailable"},
           {200, R"([{"notes":"no version"}])", "parse test versions: missing field `version`"},
           {200, R"([{"version":"1.0.0","version":"1.0.1"}])",
            "parse test versions: duplicate field `version`"},
           {200, R"({"releases":[]})", "parse test versions: missing field `versions`"},
           {200, R"("1.0.0")", "parse test versions: "},
           {200, R"([{"version":"1.0.0","platforms":"linux"}])", "parse test versions: "},
       }) {
    server_->set_versions_answer(std::pair{c.status, c.body});
    auto text = error_arg(call("update_list_test_versions"));
    EXPECT_TRUE(text.starts_with(c.prefix)) << c.body << " gave " << text;
  }
  // Nothing is kept from a failure: the next call asks again.
  server_->set_versions_answer(std::pair{200, "[]"});
  // This goes to the same running application that has just seen seven failures, and an empty
  // array is a valid, empty list.
  EXPECT_EQ(call("update_list_test_versions").json(), "[]");
}

TEST_F(UpdateInfoCommands, AFeedThatCannotBeReachedIsAFetchFailure) {
  // The path marks the test channel, so the command gets as far as connecting, and port 1 on
  // loopback is expected to have no listener. With no status to report, the message reads
  // "versions: " where an answered failure reads "versions failed with".
  start({"https://127.0.0.1:1/messenger/test/update/{{target}}/{{arch}}/{{current_version}}"});
  EXPECT_TRUE(error_arg(call("update_list_test_versions")).starts_with("fetch test versions: "));
}

// The answer, the published event and a later `update_get_state` must carry the same text, so a
// listener and a caller never see different states.
TEST_F(UpdateInfoCommands, TheAutomaticCheckSwitchStoresPublishesAndAnswersTheState) {
  start({server_->endpoint()});
  auto off = call("update_set_auto_check", R"({"enabled":false})");
  ASSERT_TRUE(off.ok()) << off.json();
  EXPECT_NE(off.json().find(R"("autoUpdate":false)"), std::string::npos) << off.json();
  std::vector<std::string> published;
  for (const auto& e : app_->emitted()) {
    if (e.event == events::kUpdateStateChanged) published.push_back(e.payload);
  }
  // Comparing with a list of one also proves that the change is published once, not twice.
  EXPECT_EQ(published, std::vector<std::string>{off.json()});
  // Reads the setting through the settings code instead of the manager, so a switch changed only
  // in memory would fail here.
  EXPECT_FALSE(*settings::resolve_auto_update(*app_));
  EXPECT_EQ(call("update_get_state").json(), off.json());
  // The string "no" is not taken for a boolean.
  EXPECT_FALSE(call("update_set_auto_check", R"({"enabled":"no"})").ok());
}

TEST_F(UpdateInfoCommands, ASwitchThatCannotBeSavedChangesNothing) {
  // A regular file stands where the data folder should be, so nothing can be created below it and
  // saving fails. This has to come before `start`, which copies `data_dir_` into the application's
  // settings location.
  data_dir_ = root_ / "blocker";
  std::ofstream(data_dir_) << "x";
  start({server_->endpoint()});
  auto c = call("update_set_auto_check", R"({"enabled":false})");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.json().find(R"("code":"Storage")"), std::string::npos) << c.json();
  EXPECT_NE(c.json().find("save settings store: "), std::string::npos) << c.json();
  // The manager was created with the switch on, so true here means the failed save did not reach
  // the state in memory; no event may announce a change either.
  EXPECT_TRUE(manager_->state().auto_update);
  for (const auto& e : app_->emitted()) EXPECT_NE(e.event, events::kUpdateStateChanged);
}

TEST_F(UpdateInfoCommands, TheClipboardHasContentOnlyWhenSomethingWasCopied) {
  start({server_->endpoint()});
  EXPECT_EQ(call("clipboard_has_content").json(), "false");
  app_->set_clipboard("copied");
  EXPECT_EQ(call("clipboard_has_content").json(), "true");
  // A copied picture or file is content too: the composer takes it when pasted.
  for (const auto& types :
       {std::vector<std::string>{"image/png"},
        std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files"}}) {
    app_->set_clipboard_content(types);
    EXPECT_EQ(call("clipboard_has_content").json(), "true") << types.front();
  }
  // An empty list of types means an empty clipboard, even after content was there before.
  app_->set_clipboard_content({});
  EXPECT_EQ(call("clipboard_has_content").json(), "false");
}

TEST_F(UpdateInfoCommands, OnlyTheFontFamiliesTheSystemHasAreAnswered) {
  start({server_->endpoint()});
  // "notosans CJK sc" finds "Noto Sans CJK SC" because letter case and spaces do not count, while
  // "Noto Sans" finds nothing: the beginning of a family name is not enough.
  app_->set_font_families({"Noto Sans CJK SC", "DejaVu Sans"});
  struct Case {
    std::string args, answer;
  } cases[] = {
      // In the order asked, each as asked; a generic name and a missing family are left out.
      {R"({"families":["Noto Sans","notosans CJK sc","sans-serif","DejaVu Sans"]})",
       R"(["notosans CJK sc","DejaVu Sans"])"},
      {R"({"families":[]})", "[]"},
      // A name no font can have is not looked for.
      {R"({"families":["","DejaVu\u0007Sans",")" + std::string(300, 'a') + R"(","DejaVu Sans"]})",
       R"(["DejaVu Sans"])"},
  };
  for (const auto& c : cases) {
    auto answer = call("app_installed_font_families", c.args);
    ASSERT_TRUE(answer.ok()) << c.args << ": " << answer.json();
    EXPECT_EQ(answer.json(), c.answer) << c.args;
  }
  // Builds F0 to F64, which is 65 names and so one more than the limit; the comma goes before each
  // name but the first.
  std::string many = R"({"families":[)";
  for (int i = 0; i < 65; ++i) many += (i ? ",\"F" : "\"F") + std::to_string(i) + "\"";
  many += "]}";
  auto refused = call("app_installed_font_families", many);
  EXPECT_FALSE(refused.ok());
  // Too many names refuse the call instead of cutting the list. This error is a plain JSON string,
  // not an object with `code` and `arg`, so `error_arg` would not fit it.
  EXPECT_EQ(refused.json(), R"("at most 64 font families are looked for at once")");
  EXPECT_FALSE(call("app_installed_font_families", R"({"families":"DejaVu Sans"})").ok());
}

// Needs neither server nor application, since `app_info` works from the configuration alone. The
// first half has no product name, so the package name is answered.
TEST(AppInfo, TheNameFallsBackToThePackageName) {
  AppConfig config;
  config.package.package_name = "tovra";
  config.package.version = "2.0.1";
  // One test endpoint among several is enough: the first address is a production one, the second
  // contains "/messenger/test/update/".
  config.plugins.updater_endpoints = {"https://u.example/messenger/update/x",
                                      "https://u.example/a/messenger/test/update/{{target}}"};
  EXPECT_EQ(app_info_json(app_info(config)),
            R"({"name":"tovra","version":"2.0.1","testChannel":true})");
  config.package.product_name = "Tovra \"Beta\"";
  // "/messenger/test/" without "update/" after it does not count as the test channel, and the
  // quotes in the product name must come out escaped.
  config.plugins.updater_endpoints = {"https://u.example/messenger/test/"};
  EXPECT_EQ(app_info_json(app_info(config)),
            R"({"name":"Tovra \"Beta\"","version":"2.0.1","testChannel":false})");
}

}  // namespace
}  // namespace app::updater
