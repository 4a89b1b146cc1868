#pragma once
// A minutes service stand-in on loopback and a session context that reaches it: the active
// account, the backend URL, the homeserver's ticket endpoint, and a virtual clock that the test
// advances while a task runs on the runtime.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "minutes/service/minutes_session.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "eventually.hpp"
#include "testkit/minutes_service.hpp"

namespace minutes::testing {

using namespace std::chrono_literals;
using matrix_core::CoreError;

inline constexpr const char* kAlice = "@alice:localhost";

class MinutesServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = testkit::MinutesService::start().value();
    context_.clock = &clock_;
    context_.active_matrix_account_id = [this]() -> base::Task<std::optional<std::string>> {
      return account_now(account());
    };
    context_.minutes_backend_for_platform = [this](std::string platform) {
      return backend_now(platform == "wexel" || platform == "tovra"
                             ? matrix_core::CoreResult<std::string>(service_->base_url())
                             : std::unexpected(CoreError::other(fmt::format(
                                   "Minutes backend is not configured for the {} platform",
                                   platform))));
    };
    context_.send_homeserver_request = [this](matrix_core::AuthedCustomRequest request) {
      return homeserver_now(ticket_answer(request));
    };
    context_.send_minutes_request = [this](base::http::Request request) {
      return send_on_fresh_client(runtime_.executor(), std::move(request));
    };
  }

  static base::Task<std::optional<std::string>> account_now(std::optional<std::string> id) {
    co_return id;
  }
  static base::Task<matrix_core::CoreResult<std::string>> backend_now(
      matrix_core::CoreResult<std::string> url) {
    co_return url;
  }
  static base::Task<matrix_core::CoreResult<matrix_core::AuthedResponse>> homeserver_now(
      matrix_core::CoreResult<matrix_core::AuthedResponse> answer) {
    co_return answer;
  }

  // The homeserver's side: only the minutes ticket endpoint, for the active account.
  matrix_core::CoreResult<matrix_core::AuthedResponse> ticket_answer(
      const matrix_core::AuthedCustomRequest& request) {
    auto user = account();
    if (!user) return std::unexpected(CoreError::not_logged_in());
    EXPECT_EQ(request.method(), "POST");
    EXPECT_EQ(request.segments(), (std::vector<std::string>{"orvanet", "v1", "minutes", "ticket"}));
    auto [status, body] = service_->issue_ticket(*user, request.body());
    return matrix_core::AuthedResponse{.status = static_cast<std::uint16_t>(status),
                                       .body = body,
                                       .content_type = "application/json"};
  }

  std::optional<std::string> account() {
    std::lock_guard lock(mutex_);
    return account_;
  }
  void set_account(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    account_ = std::move(id);
  }

  template <class T>
  T run(base::Task<T> task) {
    return base::testing::block_on(runtime_, std::move(task));
  }
  SessionResult establish(std::string platform = "wexel", std::string workspace = "ws-1") {
    return run(establish_minutes_native_session(context_, workspace, platform));
  }
  // Starts `task` on the runtime; the test advances the clock meanwhile.
  template <class T>
  std::future<T> start(base::Task<T> task) {
    return std::async(std::launch::async, [this, t = std::move(task)]() mutable {
      return base::testing::block_on(runtime_, std::move(t));
    });
  }
  // Waits until one coroutine sleeps on the clock; returns how far off its wake-up is.
  base::Clock::Duration next_pause(std::size_t sleepers = 1) {
    EXPECT_TRUE(eventually([&] { return clock_.sleepers() >= sleepers; }));
    auto deadline = clock_.next_deadline();
    return deadline ? *deadline - clock_.monotonic_now() : base::Clock::Duration{};
  }

  base::Runtime runtime_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::MinutesService> service_;
  MinutesSessionContext context_;
  std::mutex mutex_;
  std::optional<std::string> account_ = kAlice;
};

}  // namespace minutes::testing
