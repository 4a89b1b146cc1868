// The account's first sync, apart from the services, so that no source of the fixture compiles
// both the services' and the sync answer's headers.
#include <chrono>

#include "base/runtime/testing.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"

namespace matrix_core::testing {

std::optional<std::string> sync_now(base::Runtime& rt, mxc::Client& client) {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto synced = base::testing::block_on(rt, client.sync_once(settings));
  if (!synced) return synced.error().full_message();
  return std::nullopt;
}

}  // namespace matrix_core::testing
