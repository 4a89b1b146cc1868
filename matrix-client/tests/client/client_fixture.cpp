/*
 * Starts a homeserver with two registered users and builds clients against it, each with a store
 * on disk. `login` builds a client and then logs it in.
 */
#include "client_fixture.hpp"

namespace mxc::client_testing {

void ClientTest::SetUp() {
  testkit::HomeserverOptions opts;
  opts.access_token_lifetime = std::chrono::hours(1);
  auto hs = testkit::Homeserver::start(opts);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b"));
}

std::shared_ptr<Client> ClientTest::build(const std::string& name) {
  // The coroutine reads its captures by reference; that holds because `run` blocks until it has
  // finished.
  return run([&]() -> base::Task<std::shared_ptr<Client>> {
    ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    // Folder and passphrase both follow from the name, so different names get separate stores.
    builder.store_folder(dir_ / name, store::Passphrase{"secret " + name});
    auto c = co_await builder.build();
    EXPECT_TRUE(c) << c.error().full_message();
    co_return c ? *c : nullptr;
  }());
}

std::shared_ptr<Client> ClientTest::login(const std::string& name, const std::string& pw) {
  auto c = build(name);
  auto s = run(c->login_password(name, pw));
  EXPECT_TRUE(s) << s.error().full_message();
  return c;
}

}  // namespace mxc::client_testing
