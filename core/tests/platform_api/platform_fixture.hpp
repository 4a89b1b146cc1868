// The platform client against the test homeserver (which serves the token exchange) and the
// test platform: a signed-in Matrix client, the shared HTTP client, a virtual clock for the
// session cache, and the log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/http/client.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/platform_api/platform_client.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/platform_service.hpp"
#include "testkit/test_ca.hpp"

namespace matrix_core::testing {

class PlatformFixture : public ::testing::Test {
 protected:
  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  // Starts the doubles; `tls` serves the platform over HTTPS.
  void start(bool tls = false) {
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
    store_ = std::make_shared<platform_api::PlatformSessionStore>(clock_);
    source_ = [this]() -> base::Task<CoreResult<platform_api::ActiveClientHandle>> {
      if (!client_) co_return std::unexpected(CoreError::not_logged_in());
      co_return platform_api::ActiveClientHandle{.client = client_, .generation = generation_};
    };
    api_.emplace(source_, *http_, store_);
  }

  void SetUp() override { start(); }

  void TearDown() override {
    api_.reset();
    http_.reset();
    client_.reset();
    rt_.shutdown();
    std::filesystem::remove_all(data_);
  }

  std::shared_ptr<mxc::Client> sign_in() {
    return run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(data_ / "store", mxc::store::Passphrase{"secret"});
      auto built = co_await builder.build();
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

  CoreResult<platform_api::PlatformAccess> access(std::string platform = "wexel",
                                                  bool force = false) {
    return run(api_->platform_access(std::move(platform), force));
  }

  std::string matrix_token() const { return client_->api().session()->access_token; }

  std::size_t exchange_requests() const {
    return hs_->requests_to("POST", "/kelvane/v1/platform-user-token").size();
  }
  // The platform requests for `path` (decoded, without the query), oldest first.
  std::vector<testkit::RecordedRequest> sent(const std::string& path) const {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : platform_->server().requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  std::size_t platform_requests(const std::string& path) const { return sent(path).size(); }

  // Every target, so that a secret written by any layer would show.
  LogCapture log_{"trace"};
  base::Runtime rt_;
  base::VirtualClock clock_;
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::PlatformService> platform_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::string alice_;
  std::filesystem::path data_;
  std::shared_ptr<mxc::Client> client_;
  std::uint64_t generation_ = 1;
  std::unique_ptr<base::http::Client> http_;
  std::shared_ptr<platform_api::PlatformSessionStore> store_;
  platform_api::ActiveClientSource source_;
  std::optional<platform_api::PlatformClient> api_;
};

}  // namespace matrix_core::testing
