// Every argument these command tests read is held to the contract (see ipc/contract_guard.hpp).

#include "ipc/contract_guard.hpp"

namespace {
[[maybe_unused]] ::testing::Environment* const kContractGuard =
    ::testing::AddGlobalTestEnvironment(new app::ipc::testing::ContractGuard);
}  // namespace
