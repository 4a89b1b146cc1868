#pragma once
// Helpers of the end-to-end encryption tests: clients with a store folder, and a quick sync
// (defined in e2ee_helpers.cpp).

#include <filesystem>
#include <memory>
#include <string>

#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"

namespace mxc::e2ee_test {

// A client of the homeserver at `url` whose store is `folder`; null when it cannot be built.
std::shared_ptr<Client> open_client(base::Runtime& rt, const std::string& url,
                                    const std::filesystem::path& folder);

// One sync that returns at once.
SyncResult sync_now(base::Runtime& rt, const std::shared_ptr<Client>& c);

}  // namespace mxc::e2ee_test
