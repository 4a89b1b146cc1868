/*
 * Builds and tears down the surroundings of the platform tests: a test platform, a homeserver that
 * hands token exchanges to it, a signed-in Matrix client and the PlatformClient under test.
 * start() runs from SetUp and creates them in an order in which later parts can use the earlier
 * ones. An access() without a cached session goes through source_ to the Matrix client, then to
 * the homeserver's exchange and on to the platform. The counting helpers read the requests that
 * the two servers recorded.
 */
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {

void PlatformFixture::start(bool tls) {
  if (tls) {
    auto ca = testkit::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
  }
  auto platform = testkit::PlatformService::start({.tls = ca_ ? &*ca_ : nullptr});
  ASSERT_TRUE(platform) << platform.error();
  platform_ = std::move(*platform);
  testkit::HomeserverOptions options;
  options.access_token_lifetime = std::chrono::hours(1);
  // Holds the platform by raw pointer, so the platform must exist before the homeserver starts and
  // outlive it.
  options.platform_token_exchange =
      [p = platform_.get()](std::string_view user, std::string_view body, std::string_view type) {
        auto answer = p->exchange(user, body, type);
        return std::pair{answer.status, answer.body};
      };
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  auto alice = hs_->register_user("alice", "pw-a", "Alice");
  ASSERT_TRUE(alice);
  alice_ = alice->user_id;
  data_ = std::filesystem::temp_directory_path() /
          ("platform-api-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(data_);
  client_ = sign_in();
  ASSERT_TRUE(client_);
  base::http::ClientOptions http_options;
  if (ca_) http_options.ca_file = ca_->ca_cert_file();
  http_ = std::make_unique<base::http::Client>(rt_.executor(), http_options);
  store_ = std::make_shared<platform_auth::PlatformSessionStore>(clock_);
  source_ = [this]() -> base::Task<CoreResult<platform_api::ActiveClientHandle>> {
    if (!client_) co_return std::unexpected(CoreError::not_logged_in());
    co_return platform_api::ActiveClientHandle{.client = client_, .generation = generation_};
  };
  api_.emplace(source_, *http_, store_);
}

void PlatformFixture::TearDown() {
  // The platform client goes before the HTTP client it refers to, and the clients before the
  // runtime whose executor they use. The folder goes after the Matrix client that keeps its store
  // there.
  api_.reset();
  http_.reset();
  client_.reset();
  rt_.shutdown();
  std::filesystem::remove_all(data_);
}

std::shared_ptr<mxc::Client> PlatformFixture::sign_in() {
  return run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    builder.store_folder(data_ / "store", mxc::store::Passphrase{"secret"});
    auto built = co_await builder.build();
    // ASSERT_TRUE leaves by a plain `return`, which a coroutine cannot contain, hence EXPECT_TRUE
    // followed by co_return.
    EXPECT_TRUE(built) << built.error().full_message();
    if (!built) co_return nullptr;
    mxc::LoginOptions options;
    options.request_refresh_token = true;
    auto request = (*built)->login_password("alice", "pw-a", options);
    auto session = co_await std::move(request);
    EXPECT_TRUE(session) << session.error().full_message();
    co_return *built;
  }());
}

CoreResult<platform_api::PlatformAccess> PlatformFixture::access(std::string platform, bool force) {
  return run(api_->platform_access(std::move(platform), force));
}

std::string PlatformFixture::matrix_token() const {
  return client_->api().session()->access_token;
}

std::size_t PlatformFixture::exchange_requests() const {
  return hs_->requests_to("POST", "/kelvane/v1/platform-user-token").size();
}

std::vector<testkit::RecordedRequest> PlatformFixture::sent(const std::string& path) const {
  std::vector<testkit::RecordedRequest> out;
  for (auto& r : platform_->server().requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace matrix_core::testing
