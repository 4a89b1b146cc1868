// The bot and DingTalk commands with alice signed in: the bots she may use are read from the work
// platform itself (her own published bots first, then the marketplace), a bot is connected
// through the bridge, and a DingTalk account is bound with a device authorisation, reported and
// removed again.

#include <map>

#include "app/commands/agents/dingtalk_contract.hpp"
#include "app/ipc/ts_shape.hpp"
#include "platform_commands_fixture.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Checks the bot and DingTalk commands against two back ends. Listing bots goes to the work
// platform with a token exchanged for it, while connecting a bot and the DingTalk binding go
// through the homeserver's bridge service. A test seeds records or plants a failure on one of
// these, calls the command and compares the JSON or the error. The DingTalk steps build on each
// other: a session is started, polled, approved, polled again and then the binding is deleted, so
// their order matters.
Value platform_bot(std::string id, bool published, std::string icon = "") {
  // The tags mix a padded word, an empty string and a number. The listing keeps one of them,
  // trimmed to "code". The markup in the description comes through unchanged.
  Value b = Value::object({{"id", id},
                           {"name", "Bot " + id},
                           {"description", "<b>helps</b>"},
                           {"isPublished", published},
                           {"tags", Value::array({" code ", "", 3})}});
  // An empty icon leaves the key out altogether, so the default makes a record without an icon
  // rather than one with a blank icon.
  if (!icon.empty()) b.set("icon", icon);
  return b;
}

using AgentBotCommandsTest = PlatformCommandsTest;

TEST_F(AgentBotCommandsTest, BotsComeFromThePlatformOwnedFirstAndARejectedTokenIsRenewedOnce) {
  // The four records give two bots. The draft is dropped because it is unpublished, and "own" is
  // in both scopes but is listed once, as owned. The icon of "shop" is not a web address, so its
  // avatarUrl is null.
  platform_->add_bot("OWNED", platform_bot("own", true, "/icons/own.png"));
  platform_->add_bot("OWNED", platform_bot("draft", false));
  platform_->add_bot("MARKETPLACE", platform_bot("own", true));
  platform_->add_bot("MARKETPLACE", platform_bot("shop", true, "javascript:alert(1)"));
  with_app([&](shell::FakeApp& app) {
    auto listed = call(app, "wexel_bots_list", args({{"provider", "wexel"}}));
    ASSERT_TRUE(listed.ok()) << listed.json();
    // The icon path "/icons/own.png" is resolved against the platform's base: the expected text is
    // api_base() followed directly by "icons/own.png", without the leading slash of the path.
    EXPECT_EQ(listed.json(),
              R"({"bots":[{"id":"own","name":"Bot own","description":"<b>helps</b>",)"
              R"("category":null,"connected":false,"assistantScope":"owned","avatarUrl":")" +
                  platform_->api_base() +
                  R"(icons/own.png","tags":["code"]},{"id":"shop","name":"Bot shop",)"
                  R"("description":"<b>helps</b>","category":null,"connected":false,)"
                  R"("assistantScope":"marketplace","avatarUrl":null,"tags":["code"]}]})");
    // A token the platform no longer takes is exchanged again once, and the listing repeated.
    const auto exchanges = platform_->exchanges().size();
    // The exchanges were counted after the first listing, so a difference of exactly one means a
    // single renewal. A loop of renewals, or a fresh token for each request, would give another
    // number.
    platform_->expire_tokens();
    EXPECT_EQ(call(app, "wexel_bots_list", args({{"provider", "wexel"}})).json(), listed.json());
    EXPECT_EQ(platform_->exchanges().size(), exchanges + 1);
    // Both platforms answer the same records here, so the JSON cannot tell them apart. The
    // platform named in the last exchange shows that tovra got a token of its own.
    EXPECT_EQ(call(app, "tovra_bots_list", args({{"provider", "tovra"}})).json(), listed.json());
    EXPECT_EQ(platform_->exchanges().back().platform, "tovra");
    // The owned listing's failure is the command's failure.
    platform_->fail_query("scope=OWNED", 503, R"({"code":"DOWN"})");
    // The marketplace query was left working, yet its bots are not answered as a partial list.
    auto failed = failure(call(app, "wexel_bots_list", args({{"provider", "wexel"}})));
    EXPECT_EQ(failed.first, "Matrix");
    EXPECT_TRUE(failed.second.starts_with("[503] ")) << failed.second;
    // The error text is handed to the front end, so it must not carry the authorization header of
    // the request that failed.
    EXPECT_EQ(failed.second.find("Bearer"), std::string::npos);
  });
}

TEST_F(AgentBotCommandsTest, ABotIsConnectedThroughTheBridgeOfItsPlatform) {
  // The record has a null description, an extra key in its category and connected set to false.
  // The answer gives "", a category with just the name, and connected true.
  service().add_connectable_bot(
      "tovra", "bot.7:x",
      Value::object({{"id", "bot.7:x"},
                     {"name", "Seven"},
                     {"description", Value()},
                     {"category", Value::object({{"name", "Ops"}, {"extra", 1}})},
                     {"connected", false},
                     {"tags", Value::array({"a"})}}),
      "@seven:localhost");
  with_app([&](shell::FakeApp& app) {
    // The provider names the bridge and the command names the platform, so the two may differ: the
    // request goes to /wexel/tovra/bots/.
    auto connected =
        call(app, "tovra_bot_connect", args({{"provider", "wexel"}, {"botId", " bot.7:x "}}));
    EXPECT_EQ(connected.json(),
              R"({"bot":{"id":"bot.7:x","name":"Seven","description":"","category":{"name":"Ops"},)"
              R"("connected":true,"assistantScope":null,"avatarUrl":null,"tags":["a"]},)"
              R"("botUserId":"@seven:localhost"})");
    // The id is a segment of the path. Its blanks are trimmed, while '.' and ':' are allowed in
    // it.
    EXPECT_EQ(hs_->requests_to("POST", "/wexel/tovra/bots/bot.7:x/connect").size(), 1u);
    // The same bot is not one of the Wexel platform's.
    auto other = failure(
        call(app, "wexel_bot_connect", args({{"provider", "wexel"}, {"botId", "bot.7:x"}})));
    EXPECT_EQ(other.first, "Matrix");
    EXPECT_TRUE(other.second.starts_with("wexel bot connect: ")) << other.second;

    // The two connect calls above were posted, so the log has to be emptied before it can show
    // that bad ids send nothing.
    hs_->clear_requests();
    // A slash would split the path, a blank inside is not removed by trimming, 257 characters are
    // too many, and blanks alone trim to nothing. All four give the same message.
    for (const std::string& bad :
         {std::string("a/b"), std::string("a b"), std::string(257, 'a'), std::string("   ")}) {
      EXPECT_EQ(
          failure(call(app, "wexel_bot_connect", args({{"provider", "wexel"}, {"botId", bad}}))),
          std::make_pair(std::string("InvalidArgument"), std::string("invalid Wexel bot id")));
    }
    // A letter outside ASCII is refused too. The message names Tovra although the provider is
    // wexel, because it follows the command.
    EXPECT_EQ(failure(call(app, "tovra_bot_connect", args({{"provider", "wexel"}, {"botId", "ü"}})))
                  .second,
              "invalid Tovra bot id");
    EXPECT_TRUE(hs_->requests_to("POST", ".*/connect").empty());
  });
}

TEST_F(AgentBotCommandsTest, ADingtalkAccountIsBoundReportedAndRemoved) {
  with_app([&](shell::FakeApp& app) {
    const std::string provider = args({{"provider", "wexel"}});
    // This text is compared twice, before the binding and after its removal, so a deletion that
    // left any part of the status behind would be noticed.
    const std::string empty_status =
        R"({"binding":null,"sync":{"conversations":0,"messages":0,"lastSyncedAt":null},)"
        R"("policy":{"initialActiveConversations":20,"historyHours":72,"encrypted":false,)"
        R"("futureGroups":"ask"}})";
    EXPECT_EQ(call(app, "dingtalk_status", provider).json(), empty_status);
    auto started = call(app, "dingtalk_binding_start", provider);
    EXPECT_EQ(started.json(), R"({"sessionId":"dts-1","userCode":"WDJB-MJHT",)"
                              R"("verificationUri":"https://login.dingtalk.invalid/device",)"
                              R"("verificationUriComplete":null,"expiresIn":600,"interval":5})");
    // The same poll is sent before and after the approval, so the change from pending to active
    // comes from the service alone. The session id is padded to show that it is trimmed.
    const std::string poll = args({{"provider", "wexel"}, {"sessionId", " dts-1 "}});
    EXPECT_EQ(call(app, "dingtalk_binding_poll", poll).json(),
              R"({"status":"pending","account":null})");
    // This plays the user's consent on the verification page. The tenant, user id and name given
    // here are the ones the next poll answers.
    service().approve_dingtalk_session("dts-1", "Alice Ding", "tenant-9", "ding-alice");
    EXPECT_EQ(call(app, "dingtalk_binding_poll", poll).json(),
              R"({"status":"active","account":{"tenantId":"tenant-9","userId":"ding-alice",)"
              R"("displayName":"Alice Ding"}})");
    EXPECT_NE(call(app, "dingtalk_status", provider)
                  .json()
                  .find(R"("binding":{"status":"active","displayName":"Alice Ding",)"
                        R"("tenantId":"tenant-9","lastError":null})"),
              std::string::npos);
    // The bound status has to be taken before the deletion. The contract check below needs it,
    // since the empty status has no binding object whose shape could be compared.
    const std::string bound = call(app, "dingtalk_status", provider).json();
    EXPECT_EQ(call(app, "dingtalk_binding_delete", provider).json(), "null");
    EXPECT_EQ(call(app, "dingtalk_status", provider).json(), empty_status);
    // Each answer has the type the front end's contract gives it.
    const std::map<std::string, std::vector<std::string>> answers = {
        {"dingtalk_status", {empty_status, bound}},
        {"dingtalk_binding_start", {started.json()}},
        {"dingtalk_binding_poll",
         {R"({"status":"pending","account":null})",
          R"({"status":"active","account":{"tenantId":"tenant-9","userId":"ding-alice",)"
          R"("displayName":"Alice Ding"}})"}},
        {"dingtalk_binding_delete", {"null"}}};
    // The lambda runs for each command of the contract, whose type carries the Result to check
    // against. A command added to the contract without sample answers fails here. A fatal
    // assertion leaves the lambda only, so the other commands are still checked.
    commands::dingtalk_contract::for_each_command([&](auto command) {
      auto given = answers.find(std::string(command.name));
      ASSERT_NE(given, answers.end()) << command.name << " has no case";
      for (const std::string& text : given->second) {
        auto value = base::json::read<Value>(text);
        ASSERT_TRUE(value) << text;
        // The check gives back a description of the first thing that does not fit, and nothing
        // when the value has the right shape.
        auto mismatch = ipc::ts_shape_check<typename decltype(command)::Result>(*value);
        EXPECT_FALSE(mismatch) << command.name << " answered " << text << ": " << *mismatch;
      }
    });
    // The binding is already gone, so deleting is not repeatable like inviting is: the service's
    // 404 becomes an error.
    auto again = failure(call(app, "dingtalk_binding_delete", provider));
    EXPECT_EQ(again.first, "Matrix");
    EXPECT_TRUE(
        again.second.starts_with("delete dingtalk binding: the server returned an error: [404] "))
        << again.second;

    // An answer the reader refuses names the command's context.
    hs_->fail(
        "POST", "/wexel/dingtalk/bindings",
        testkit::Fault::respond(200, R"({"session_id":"s","sessionId":"s","user_code":"u",)"
                                     R"("verification_uri":"v","expires_in":1,"interval":1})"));
    // The planted body has both session_id and sessionId. The reader takes them as two spellings
    // of one field, so the second counts as a duplicate even though the values are equal.
    auto duplicate = failure(call(app, "dingtalk_binding_start", provider));
    EXPECT_TRUE(duplicate.second.starts_with("start dingtalk binding: duplicate field"))
        << duplicate.second;
    // An answer that cannot be read whole is told as such, without the command's context.
    hs_->fail("GET", "/wexel/dingtalk/status", testkit::Fault::huge(5ull << 20));
    // The size given to the fault is 5 times 1,048,576, or 5,242,880. Reading fails before there
    // is a document to parse, which is why the message has another beginning than the parser's
    // errors.
    auto unread = failure(call(app, "dingtalk_status", provider));
    EXPECT_EQ(unread.first, "Matrix");
    EXPECT_TRUE(unread.second.starts_with("read authenticated response: ")) << unread.second;
    EXPECT_EQ(failure(call(app, "dingtalk_binding_poll",
                           args({{"provider", "wexel"}, {"sessionId", std::string(257, 's')}})))
                  .second,
              "invalid DingTalk binding session id");
  });
}

TEST_F(AgentBotCommandsTest, SignedOutTheBotAndDingtalkCommandsAreNotLoggedIn) {
  with_app(
      [&](shell::FakeApp& app) {
        // Apart from the listing of bots, the calls carry a provider or an id that would be
        // refused, so NotLoggedIn also shows that the account is checked first.
        const std::pair<std::string, std::string> calls[] = {
            {"wexel_bot_connect", args({{"provider", "."}, {"botId", ""}})},
            {"tovra_bot_connect", args({{"provider", "."}, {"botId", ""}})},
            {"wexel_bots_list", args({{"provider", "wexel"}})},
            {"dingtalk_binding_start", args({{"provider", "."}})},
            {"dingtalk_binding_poll", args({{"provider", "."}, {"sessionId", ""}})},
            {"dingtalk_status", args({{"provider", "."}})},
            {"dingtalk_binding_delete", args({{"provider", "."}})},
        };
        for (const auto& [command, a] : calls) {
          EXPECT_EQ(failure(call(app, command, a)).first, "NotLoggedIn") << command;
        }
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing
