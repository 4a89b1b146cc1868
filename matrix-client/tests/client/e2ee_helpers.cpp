/*
 * Blocks the calling test until a client is built or a sync ends; a failure is recorded as a
 * non-fatal expectation, so the test runs on.
 */
#include "e2ee_helpers.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/results.hpp"

#include <gtest/gtest.h>

namespace mxc::e2ee_test {

std::shared_ptr<Client> open_client(base::Runtime& rt, const std::string& url,
                                    const std::filesystem::path& folder) {
  // The lambda object outlives the coroutine using its captures, since block_on returns first.
  return base::testing::block_on(rt, [&]() -> base::Task<std::shared_ptr<Client>> {
    ClientBuilder builder(rt.executor());
    builder.homeserver_url(url);
    // The passphrase comes from the folder's last name, "secret bob" for ".../bob", so reopening a
    // store needs the same name.
    builder.store_folder(folder, store::Passphrase{"secret " + folder.filename().string()});
    auto built = co_await builder.build();
    EXPECT_TRUE(built) << built.error().full_message();
    co_return built ? *built : nullptr;
  }());
}

SyncResult sync_now(base::Runtime& rt, const std::shared_ptr<Client>& c) {
  SyncSettings s;
  s.timeout = std::chrono::milliseconds(0);
  auto r = base::testing::block_on(rt, c->sync_once(s));
  EXPECT_TRUE(r) << r.error().full_message();
  return r ? std::move(*r) : SyncResult{};
}

}  // namespace mxc::e2ee_test
