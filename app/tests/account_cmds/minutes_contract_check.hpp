#pragma once
// The Minutes contract tests' check of one family's answers against the contract's result types,
// and of the Minutes events the application emitted against their payloads' types.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/ipc/ts_shape.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "shell/fake/fake_app.hpp"
#include "typed_command_info.hpp"

namespace app::testing {

// The answers of one family's commands held to their result types.
class ContractCheck {
 public:
  // How a test calls a command: the fixture's own call.
  using Caller = shell::FakeCall (*)(shell::FakeApp&, std::string, std::string);

  // The family's commands are those `for_each` visits; each answer's check is the contract's own,
  // compiled once with the list of typed commands.
  template <class ForEach>
  ContractCheck(ForEach for_each, Caller caller) : caller_(caller) {
    std::set<std::string_view> names;
    for_each([&](auto command) { names.insert(command.name); });
    for (const auto& command : tovra_contract::typed_command_infos()) {
      if (names.contains(command.name)) shapes_.emplace(std::string(command.name), command.result_shape);
    }
    EXPECT_EQ(shapes_.size(), names.size()) << "a command of the family is not in the contract's list";
  }

  // Runs the command, which must succeed, and checks its answer; the answer.
  base::json::Value run(shell::FakeApp& app, const std::string& command, const std::string& args = "{}") {
    auto shape = shapes_.find(command);
    EXPECT_NE(shape, shapes_.end()) << command << " is not a command of the family";
    auto answer = caller_(app, command, args);
    EXPECT_TRUE(answer.ok()) << command << " " << args << ": " << answer.json();
    if (!answer.ok() || shape == shapes_.end()) return base::json::Value();
    auto value = base::json::read<base::json::Value>(answer.json());
    EXPECT_TRUE(value) << answer.json();
    if (!value) return base::json::Value();
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << command << " answered " << answer.json() << ": " << *mismatch;
    covered_.insert(command);
    return *value;
  }

  // Every command of the family ran, but those named in `elsewhere`.
  void expect_covered(const std::set<std::string>& elsewhere = {}) const {
    for (const auto& [command, check] : shapes_) {
      if (elsewhere.count(command)) continue;
      EXPECT_TRUE(covered_.count(command)) << command << " has no case";
    }
  }

 private:
  Caller caller_;
  std::map<std::string, ipc::TsShapeCheck> shapes_;
  std::set<std::string> covered_;
};

// The Minutes events the application emitted, each held to its payload's type: the names of
// those heard.
std::set<std::string> heard_minutes_events(const shell::FakeApp& app);

// The string member `key` of `v`, or "" when it has none.
std::string text_of(const base::json::Value& v, std::string_view key);

}  // namespace app::testing
