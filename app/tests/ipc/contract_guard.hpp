#pragma once
// Holds every argument a test program reads to the contract: included by one source file of a
// test program, it fails the running test when a command of the contract reads a key its
// contract entry does not name. Commands outside the contract (a test's own) are not checked.

#include <gtest/gtest.h>

#include <string_view>

#include "app/ipc/args.hpp"
#include "app/ipc/contract.hpp"

namespace app::ipc::testing {

inline void check_arg_read(std::string_view command, std::string_view key) {
  const contract::CommandSpec* spec = contract::find_command(command);
  if (spec == nullptr || contract::takes_arg(*spec, key)) return;
  ADD_FAILURE() << "command " << command << " reads the argument `" << key
                << "`, which its entry in app/include/app/ipc/contract.hpp does not name";
}

class ContractGuard : public ::testing::Environment {
 public:
  void SetUp() override { set_arg_read_observer(&check_arg_read); }
  void TearDown() override { set_arg_read_observer(nullptr); }
};

inline ::testing::Environment* const kContractGuard =
    ::testing::AddGlobalTestEnvironment(new ContractGuard);

}  // namespace app::ipc::testing
