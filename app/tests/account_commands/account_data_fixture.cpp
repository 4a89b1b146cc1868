/*
 * Reads and writes account data through the signed-in client, past the commands under test, so
 * that a test can compare a command's answer with what the homeserver holds. SetUp builds the
 * application but signs nobody in; a test calls sign_in before put or get.
 */
#include "account_data_fixture.hpp"

#include <gtest/gtest.h>

#include "app/commands/account_data/account_data_commands.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::commands::account_data_testing {

using base::json::Value;

void AccountDataCommands::SetUp() {
  SignedInCommandsTest::SetUp();
  start({register_account_data_commands});
}

void AccountDataCommands::put(const std::string& type, const std::string& json) {
  auto content = base::json::parse(json);
  ASSERT_TRUE(content) << json;
  auto written =
      base::testing::block_on(*runtime_, client()->set_global_account_data(type, *content));
  ASSERT_TRUE(written) << written.error().full_message();
}

std::optional<Value> AccountDataCommands::get(const std::string& type) {
  auto read = base::testing::block_on(*runtime_, client()->global_account_data(type));
  EXPECT_TRUE(read) << read.error().full_message();
  // A failed read and a type without content both give nullopt, but the failed read has already
  // failed the test.
  return read ? *read : std::nullopt;
}

std::size_t AccountDataCommands::puts_of(const std::string& type) {
  return hs_->requests_to("PUT", ".*/account_data/" + type).size();
}

// emoji_list(2, 3) gives {"recent_emoji":[["e0",3],["e1",3]]}, and n of 0 gives an empty list.
std::string AccountDataCommands::emoji_list(std::size_t n, std::size_t count) {
  std::string out = R"({"recent_emoji":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += "[\"e" + std::to_string(i) + "\"," + std::to_string(count) + "]";
  }
  return out + "]}";
}
}  // namespace app::commands::account_data_testing
