/*
 * Runs the update commands in a fake application against a real HTTPS feed on loopback. `SetUp`
 * prepares the certificate authority, the server and the context; a test then calls `start` with
 * its endpoints, and only after that `call`, since `app_` is empty until then. `call` sends a
 * command through the dispatcher and drives the main thread until the answer is there, and
 * `error_arg` takes the message out of a failed one. The environment, manager and context are
 * shared between the fixture and the application, so tests can look at them directly.
 */
#pragma once
// The application with the update commands alone, the update feed on loopback and the
// application's context, for the tests of the update commands through the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context/context.hpp"
#include "app/ipc/command_table.hpp"
#include "app/updater/commands.hpp"
#include "app/updater/updater.hpp"
#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "support/settings_app.hpp"
#include "testkit/update_server.hpp"

namespace app::updater {

class UpdateInfoCommands : public testing::SettingsAppTest {
 protected:
  // A failed ASSERT leaves this method at once, so later members may still be empty when
  // `TearDown` runs.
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
    // `env_` is empty when a test never reached `start`. The client works on the runtime's
    // executor, so it and the application go before the runtime is shut down, and the server goes
    // after them.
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
    // The handler holds its own share of the table, which keeps the commands alive after `start`
    // returns.
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(
        std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_dir_}));
    base::http::ClientOptions options;
    // The server's certificate comes from the test authority, so without this file the client
    // would reject the connection.
    options.ca_file = ca_->ca_cert_file();
    env_ = std::make_shared<UpdaterEnvironment>();
    env_->config.endpoints = endpoints;
    env_->config.current_version = "1.0.0";
    env_->client = std::make_shared<base::http::Client>(runtime_->executor(), options);
    app_->manage(env_);
    manager_ = std::make_shared<UpdaterManager>(true);
    app_->manage(manager_);
    // The endpoints are needed twice, in the updater's environment and in the context that the
    // application information is made from. The move has to be the second use.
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
    // An error of another shape becomes a text that matches no expected message, so the test fails
    // showing the JSON instead of reading an empty value.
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

}  // namespace app::updater
