#pragma once
// A minutes service stand-in on loopback and a session context that reaches it: the active
// account, the backend URL, the homeserver's ticket endpoint, and a virtual clock that the test
// advances while a task runs on the runtime. The members are defined in
// service_fixture/minutes_service_fixture.cpp, compiled once for the test executables that use it.
#include <gtest/gtest.h>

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
#include "testkit/minutes_service.hpp"

namespace minutes::testing {

using namespace std::chrono_literals;
using matrix_core::CoreError;

inline constexpr const char* kAlice = "@alice:localhost";

class MinutesServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;

  static base::Task<std::optional<std::string>> account_now(std::optional<std::string> id);
  static base::Task<matrix_core::CoreResult<std::string>> backend_now(
      matrix_core::CoreResult<std::string> url);
  static base::Task<matrix_core::CoreResult<matrix_core::AuthedResponse>> homeserver_now(
      matrix_core::CoreResult<matrix_core::AuthedResponse> answer);

  // The homeserver's side: only the minutes ticket endpoint, for the active account.
  matrix_core::CoreResult<matrix_core::AuthedResponse> ticket_answer(
      const matrix_core::AuthedCustomRequest& request);

  std::optional<std::string> account();
  void set_account(std::optional<std::string> id);

  template <class T>
  T run(base::Task<T> task) {
    return base::testing::block_on(runtime_, std::move(task));
  }
  SessionResult establish(std::string platform = "wexel", std::string workspace = "ws-1");
  // Starts `task` on the runtime; the test advances the clock meanwhile.
  template <class T>
  std::future<T> start(base::Task<T> task) {
    return std::async(std::launch::async, [this, t = std::move(task)]() mutable {
      return base::testing::block_on(runtime_, std::move(t));
    });
  }
  // Waits until one coroutine sleeps on the clock; returns how far off its wake-up is.
  base::Clock::Duration next_pause(std::size_t sleepers = 1);

  base::Runtime runtime_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::MinutesService> service_;
  MinutesSessionContext context_;
  std::mutex mutex_;
  std::optional<std::string> account_ = kAlice;
};

}  // namespace minutes::testing
