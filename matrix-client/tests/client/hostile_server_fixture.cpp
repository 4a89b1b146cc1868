/*
 * Starts a test homeserver with the user alice for each test and connects clients to it. SetUp
 * must come first, as try_build takes the server's URL; login builds on try_build, and last_since
 * reads the requests the server recorded.
 */
#include "hostile_server_fixture.hpp"

namespace mxc::hostile_testing {

void HostileServerTest::SetUp() {
  auto hs = testkit::Homeserver::start({});
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
}

std::expected<std::shared_ptr<Client>, Error> HostileServerTest::try_build(
    base::http::ClientOptions http) {
  // The coroutine uses the lambda's captures, which stay alive because run blocks until it ends.
  return run([&]() -> base::Task<std::expected<std::shared_ptr<Client>, Error>> {
    ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    builder.store_folder(dir_ / "alice", store::Passphrase{"secret"});
    builder.http_options(http);
    auto building = builder.build();
    co_return co_await std::move(building);
  }());
}

std::shared_ptr<Client> HostileServerTest::login() {
  auto c = try_build();
  EXPECT_TRUE(c) << c.error().full_message();
  auto s = run((*c)->login_password("alice", "pw-a"));
  EXPECT_TRUE(s) << s.error().full_message();
  return *c;
}

std::string HostileServerTest::last_since() const {
  auto syncs = hs_->requests_to("GET", kSync);
  // Kept apart from "", which means a sync that carried no token.
  if (syncs.empty()) return "<no sync>";
  auto it = syncs.back().params.find("since");
  return it == syncs.back().params.end() ? "" : it->second;
}

}  // namespace mxc::hostile_testing
