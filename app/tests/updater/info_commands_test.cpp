// The about section's commands through the dispatcher: the automatic-check switch, the test
// channel's versions list from the update feed on loopback, the application information and the
// clipboard question.

#include "app/updater/info_commands.hpp"

#include <gtest/gtest.h>

#include "app/context/context.hpp"
#include "app/events/events.hpp"
#include "app/ipc/command_table.hpp"
#include "app/updater/commands.hpp"
#include "app/updater/updater.hpp"
#include "base/runtime/runtime.hpp"
#include "support/settings_app.hpp"
#include "testkit/update_server.hpp"

namespace app::updater {
namespace {

class UpdateInfoCommands : public testing::SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    auto ca = testkit::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
    auto server = testkit::UpdateServer::start(*ca_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto context = build_app_context();
    ASSERT_TRUE(context) << context.error();
    context_ = std::make_shared<AppContext>(std::move(*context));
  }
  void TearDown() override {
    if (env_) env_->client.reset();
    app_.reset();
    runtime_->shutdown();
    server_.reset();
    SettingsAppTest::TearDown();
  }

  // The application with the update commands and a feed configured as `endpoints`.
  void start(std::vector<std::string> endpoints) {
    auto table = std::make_shared<ipc::CommandTable>();
    register_update_commands(*table);
    shell::AppBuilder builder;
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    builder.manage(runtime_);
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(
        std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_dir_}));
    base::http::ClientOptions options;
    options.ca_file = ca_->ca_cert_file();
    env_ = std::make_shared<UpdaterEnvironment>();
    env_->config.endpoints = endpoints;
    env_->config.current_version = "1.0.0";
    env_->client = std::make_shared<base::http::Client>(runtime_->executor(), options);
    app_->manage(env_);
    manager_ = std::make_shared<UpdaterManager>(true);
    app_->manage(manager_);
    context_->config.plugins.updater_endpoints = std::move(endpoints);
    app_->manage(context_);
  }

  shell::FakeCall call(std::string command, std::string args = "{}") {
    auto c = app_->invoke("main", app_->app_page_origin() + "/index.html", std::move(command),
                          std::move(args));
    // The clipboard is read on the main thread, which this test drives.
    for (int i = 0; i < 400 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(c.wait(std::chrono::seconds(20)));
    return c;
  }
  std::string error_arg(const shell::FakeCall& c) {
    EXPECT_FALSE(c.ok()) << c.json();
    auto v = base::json::parse(c.json());
    if (!v || !v->find("arg") || !v->find("arg")->as_string())
      return "not an error object: " + c.json();
    EXPECT_EQ(*v->find("code")->as_string(), "Other") << c.json();
    return *v->find("arg")->as_string();
  }

  std::shared_ptr<base::Runtime> runtime_ =
      std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 2});
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::UpdateServer> server_;
  std::shared_ptr<AppContext> context_;
  std::shared_ptr<UpdaterEnvironment> env_;
  std::shared_ptr<UpdaterManager> manager_;
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(UpdateInfoCommands, AProductionFeedHasNoTestChannelAndAsksNothing) {
  start({server_->endpoint()});
  auto info = call("app_get_info");
  ASSERT_TRUE(info.ok()) << info.json();
  EXPECT_EQ(info.json(), R"({"name":")" + context_->config.package.product_name +
                             R"(","version":")" + context_->config.package.version +
                             R"(","testChannel":false})");
  EXPECT_EQ(error_arg(call("update_list_test_versions")),
            "The test update channel is not configured.");
  EXPECT_EQ(server_->versions_requests(), 0u);
}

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
  EXPECT_EQ(server_->versions_requests(), 1u);

  // The bare array, and the members that may be left out.
  const std::string entries =
      R"([{"version":"1.3.0"},{"version":"1.1.0","notes":null,"pubDate":"x","platforms":["a","b"]}])";
  const std::string expected =
      R"([{"version":"1.3.0","notes":null,"pubDate":null,"platforms":[]},)"
      R"({"version":"1.1.0","notes":null,"pubDate":"x","platforms":["a","b"]}])";
  server_->set_versions_answer(std::pair{200, entries});
  EXPECT_EQ(call("update_list_test_versions").json(), expected);
  server_->set_versions_answer(std::pair{200, R"({"versions":)" + entries + "}"});
  EXPECT_EQ(call("update_list_test_versions").json(), expected);
}

TEST_F(UpdateInfoCommands, AFeedThatFailsOrBreaksTheFormFailsTheWholeList) {
  start({server_->test_endpoint()});
  struct Case {
    int status;
    std::string body;
    std::string prefix;
  };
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
  EXPECT_EQ(call("update_list_test_versions").json(), "[]");
}

TEST_F(UpdateInfoCommands, AFeedThatCannotBeReachedIsAFetchFailure) {
  start({"https://127.0.0.1:1/messenger/test/update/{{target}}/{{arch}}/{{current_version}}"});
  EXPECT_TRUE(error_arg(call("update_list_test_versions")).starts_with("fetch test versions: "));
}

TEST_F(UpdateInfoCommands, TheAutomaticCheckSwitchStoresPublishesAndAnswersTheState) {
  start({server_->endpoint()});
  auto off = call("update_set_auto_check", R"({"enabled":false})");
  ASSERT_TRUE(off.ok()) << off.json();
  EXPECT_NE(off.json().find(R"("autoUpdate":false)"), std::string::npos) << off.json();
  std::vector<std::string> published;
  for (const auto& e : app_->emitted()) {
    if (e.event == events::kUpdateStateChanged) published.push_back(e.payload);
  }
  EXPECT_EQ(published, std::vector<std::string>{off.json()});
  EXPECT_FALSE(*settings::resolve_auto_update(*app_));
  EXPECT_EQ(call("update_get_state").json(), off.json());
  EXPECT_FALSE(call("update_set_auto_check", R"({"enabled":"no"})").ok());
}

TEST_F(UpdateInfoCommands, ASwitchThatCannotBeSavedChangesNothing) {
  data_dir_ = root_ / "blocker";
  std::ofstream(data_dir_) << "x";
  start({server_->endpoint()});
  auto c = call("update_set_auto_check", R"({"enabled":false})");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.json().find(R"("code":"Storage")"), std::string::npos) << c.json();
  EXPECT_NE(c.json().find("save settings store: "), std::string::npos) << c.json();
  EXPECT_TRUE(manager_->state().auto_update);
  for (const auto& e : app_->emitted()) EXPECT_NE(e.event, events::kUpdateStateChanged);
}

TEST_F(UpdateInfoCommands, TheClipboardHasContentOnlyWhenSomethingWasCopied) {
  start({server_->endpoint()});
  EXPECT_EQ(call("clipboard_has_content").json(), "false");
  app_->set_clipboard("copied");
  EXPECT_EQ(call("clipboard_has_content").json(), "true");
}

TEST(AppInfo, TheNameFallsBackToThePackageName) {
  AppConfig config;
  config.package.package_name = "tovra";
  config.package.version = "2.0.1";
  config.plugins.updater_endpoints = {"https://u.example/messenger/update/x",
                                      "https://u.example/a/messenger/test/update/{{target}}"};
  EXPECT_EQ(app_info_json(app_info(config)),
            R"({"name":"tovra","version":"2.0.1","testChannel":true})");
  config.package.product_name = "Tovra \"Beta\"";
  config.plugins.updater_endpoints = {"https://u.example/messenger/test/"};
  EXPECT_EQ(app_info_json(app_info(config)),
            R"({"name":"Tovra \"Beta\"","version":"2.0.1","testChannel":false})");
}

}  // namespace
}  // namespace app::updater
