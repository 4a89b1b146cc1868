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
  void start(bool tls = false);

  void SetUp() override { start(); }
  void TearDown() override;

  std::shared_ptr<mxc::Client> sign_in();

  CoreResult<platform_api::PlatformAccess> access(std::string platform = "wexel",
                                                  bool force = false);

  std::string matrix_token() const;

  std::size_t exchange_requests() const;
  // The platform requests for `path` (decoded, without the query), oldest first.
  std::vector<testkit::RecordedRequest> sent(const std::string& path) const;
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
  std::shared_ptr<platform_auth::PlatformSessionStore> store_;
  platform_api::ActiveClientSource source_;
  std::optional<platform_api::PlatformClient> api_;
};

}  // namespace matrix_core::testing
