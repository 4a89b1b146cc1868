// The fixture of the account data command tests: a signed-in account with the account data
// commands, and the account's data written and read as another client of the account would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "account_fixture.hpp"
#include "base/json/value.hpp"

namespace app::commands::account_data_testing {

using Error = std::pair<std::string, std::string>;

class AccountDataCommands : public testing::SignedInCommandsTest {
 protected:
  void SetUp() override;
  // Stores a content as another client of the account does.
  void put(const std::string& type, const std::string& json);
  std::optional<base::json::Value> get(const std::string& type);
  std::size_t puts_of(const std::string& type);
  static std::string emoji_list(std::size_t n, std::size_t count = 1);
};

}  // namespace app::commands::account_data_testing
