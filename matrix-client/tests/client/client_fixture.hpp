#pragma once
// The fixture and helpers shared by the test files of client_test.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <type_traits>

#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace client_testing {

using base::json::Value;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::HomeserverOptions opts;
    opts.access_token_lifetime = std::chrono::hours(1);
    auto hs = testkit::Homeserver::start(opts);
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
    ASSERT_TRUE(hs_->register_user("bob", "pw-b"));
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::shared_ptr<Client> build(const std::string& name) {
    return run([&]() -> base::Task<std::shared_ptr<Client>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(dir_ / name, store::Passphrase{"secret " + name});
      auto c = co_await builder.build();
      EXPECT_TRUE(c) << c.error().full_message();
      co_return c ? *c : nullptr;
    }());
  }
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw) {
    auto c = build(name);
    auto s = run(c->login_password(name, pw));
    EXPECT_TRUE(s) << s.error().full_message();
    return c;
  }
  static SyncSettings quick() {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    return s;
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-client"};
};

}  // namespace client_testing
}  // namespace mxc
