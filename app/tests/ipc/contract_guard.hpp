#pragma once
// Holds every argument a test program reads to the contract: a test program that registers
// ContractGuard (see commands/contract_reads.cpp) fails the running test when a command of the
// contract reads a key its entry does not name, or reads it as another JSON type than the entry
// declares (a key read without a declared type fails too, so that every key a test reads has
// its type in the contract). Commands outside the contract (a test's own) are not checked.

#include <gtest/gtest.h>

#include <string_view>

#include "app/ipc/args.hpp"
#include "app/ipc/contract.hpp"

namespace app::ipc::testing {

inline void check_arg_read(std::string_view command, std::string_view key, std::string_view type) {
  const contract::CommandSpec* spec = contract::find_command(command);
  if (spec == nullptr) return;
  const contract::ArgEntry entry = contract::find_arg(*spec, key);
  if (!entry.found) {
    ADD_FAILURE() << "command " << command << " reads the argument `" << key
                  << "`, which its entry in app/include/app/ipc/contract.hpp does not name";
  } else if (entry.type != type) {
    ADD_FAILURE() << "command " << command << " reads the argument `" << key << "` as " << type
                  << ": its entry in app/include/app/ipc/contract.hpp should say `" << key << ":"
                  << type << "`, not `" << key << (entry.type.empty() ? "" : ":") << entry.type
                  << "`";
  }
}

class ContractGuard : public ::testing::Environment {
 public:
  void SetUp() override { set_arg_read_observer(&check_arg_read); }
  void TearDown() override { set_arg_read_observer(nullptr); }
};


}  // namespace app::ipc::testing
