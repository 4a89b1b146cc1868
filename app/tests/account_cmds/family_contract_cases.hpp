// Runs a family of typed commands case by case and holds each answer to its command's TypeScript
// type, shared by the contract tests that run their families against the test services.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ipc/ts_shape.hpp"
#include "base/json/value.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

struct FamilyCase {
  std::string command;
  std::string args;
};

// Runs each case and holds its answer to the type of its command in `family`; every command of
// the family must have a case.
template <class Family>
void expect_answers_of_their_types(const std::vector<FamilyCase>& cases, Family family,
                                   const std::function<shell::FakeCall(const FamilyCase&)>& run) {
  std::map<std::string, ipc::TsShapeCheck> shapes;
  family([&](auto command) {
    shapes.emplace(std::string(command.name),
                   &ipc::ts_shape_check<typename decltype(command)::Result>);
  });
  std::set<std::string> covered;
  for (const auto& c : cases) {
    auto shape = shapes.find(c.command);
    ASSERT_NE(shape, shapes.end()) << c.command << " is not a command of the family";
    auto answer = run(c);
    ASSERT_TRUE(answer.ok()) << c.command << " " << c.args << ": " << answer.json();
    auto value = base::json::read<base::json::Value>(answer.json());
    ASSERT_TRUE(value) << answer.json();
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << c.command << " answered " << answer.json() << ": " << *mismatch;
    covered.insert(c.command);
  }
  for (const auto& [name, shape] : shapes) {
    EXPECT_TRUE(covered.count(name)) << name << " has no case";
  }
}

}  // namespace app::testing
