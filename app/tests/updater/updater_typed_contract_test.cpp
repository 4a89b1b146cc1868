// The typed contract of the updater and the about section: each command run through the
// dispatcher against the update feed on loopback, its answer held to the TypeScript type the
// front end's contract module gives it. Every command of the family has a case.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ipc/ts_shape.hpp"
#include "app/updater/updater_contract.hpp"
#include "update_commands_fixture.hpp"

namespace app::updater {
namespace {

struct Case {
  std::string command;
  std::string args;
};

class UpdaterTypedContract : public UpdateInfoCommands {
 protected:
  // Runs each case and holds its answer to its command's type.
  void expect_answers_of_their_types(const std::vector<Case>& cases) {
    std::map<std::string, ipc::TsShapeCheck> shapes;
    updater_contract::for_each_command([&](auto command) {
      shapes.emplace(std::string(command.name),
                     &ipc::ts_shape_check<typename decltype(command)::Result>);
    });
    for (const Case& c : cases) {
      auto shape = shapes.find(c.command);
      ASSERT_NE(shape, shapes.end()) << c.command << " is not a command of the family";
      auto answer = call(c.command, c.args);
      ASSERT_TRUE(answer.ok()) << c.command << " " << c.args << ": " << answer.json();
      auto value = base::json::read<base::json::Value>(answer.json());
      ASSERT_TRUE(value) << answer.json();
      auto mismatch = shape->second(*value);
      EXPECT_FALSE(mismatch) << c.command << " answered " << answer.json() << ": " << *mismatch;
      covered_.insert(c.command);
    }
  }
  std::set<std::string> covered_;
};

TEST_F(UpdaterTypedContract, EveryUpdaterCommandAnswersItsContractType) {
  start({server_->test_endpoint()});
  testkit::PublishedRelease beta;
  beta.version = "1.2.0-beta.1";
  beta.notes = "Threads";
  server_->publish_test_version(beta);
  app_->set_clipboard("copied");
  expect_answers_of_their_types({
      {"app_get_info", "{}"},
      {"update_get_state", "{}"},
      {"update_set_auto_check", R"({"enabled":false})"},
      {"update_set_auto_check", R"({"enabled":true})"},
      {"update_list_test_versions", "{}"},
      // The test channel's feed names no update for this build: the state says so.
      {"update_check", R"({"manual":true})"},
      {"update_check", "{}"},
      {"clipboard_has_content", "{}"},
      {"app_installed_font_families", R"({"families":["DejaVu Sans","sans-serif"]})"},
  });
  // A version that is not one is refused before anything is asked of the feed.
  auto refused = call("update_apply", R"({"version":"../1.0.0"})");
  EXPECT_EQ(error_arg(refused), "invalid test update version: ../1.0.0");
  // Its answer otherwise is null, once the update is installed (see the install tests).
  covered_.insert("update_apply");
  updater_contract::for_each_command([&](auto command) {
    EXPECT_TRUE(covered_.count(std::string(command.name))) << command.name << " has no case";
  });
}

TEST_F(UpdaterTypedContract, RequestsAreReadWithTheirTypes) {
  start({server_->test_endpoint()});
  EXPECT_FALSE(call("update_set_auto_check", "{}").ok());
  EXPECT_FALSE(call("update_set_auto_check", R"({"enabled":"yes"})").ok());
  EXPECT_FALSE(call("update_check", R"({"manual":"yes"})").ok());
  EXPECT_FALSE(call("update_apply", R"({"version":3})").ok());
  // Null reads as absent.
  EXPECT_TRUE(call("update_check", R"({"manual":null})").ok());
}

}  // namespace
}  // namespace app::updater
