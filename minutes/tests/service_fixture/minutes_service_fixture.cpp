#include "service/minutes_service_fixture.hpp"

#include <fmt/format.h>

#include "eventually.hpp"

namespace minutes::testing {

void MinutesServiceTest::SetUp() {
  service_ = testkit::MinutesService::start().value();
  context_.clock = &clock_;
  // The lambda is no coroutine itself: it passes plain values to one that takes them by value, so
  // the task doesn't depend on the lambda's captures once it is created.
  context_.active_matrix_account_id = [this]() -> base::Task<std::optional<std::string>> {
    return account_now(account());
  };
  context_.minutes_backend_for_platform = [this](std::string platform) {
    return backend_now(
        platform == "wexel" || platform == "tovra"
            ? matrix_core::CoreResult<std::string>(service_->base_url())
            : std::unexpected(CoreError::other(
                  fmt::format("Minutes backend is not configured for the {} platform", platform))));
  };
  context_.send_homeserver_request = [this](matrix_core::AuthedCustomRequest request) {
    return homeserver_now(ticket_answer(request));
  };
  context_.send_minutes_request = [this](base::http::Request request) {
    return send_on_fresh_client(runtime_.executor(), std::move(request));
  };
}

base::Task<std::optional<std::string>> MinutesServiceTest::account_now(
    std::optional<std::string> id) {
  co_return id;
}

base::Task<matrix_core::CoreResult<std::string>> MinutesServiceTest::backend_now(
    matrix_core::CoreResult<std::string> url) {
  co_return url;
}

base::Task<matrix_core::CoreResult<matrix_core::AuthedResponse>> MinutesServiceTest::homeserver_now(
    matrix_core::CoreResult<matrix_core::AuthedResponse> answer) {
  co_return answer;
}

matrix_core::CoreResult<matrix_core::AuthedResponse> MinutesServiceTest::ticket_answer(
    const matrix_core::AuthedCustomRequest& request) {
  auto user = account();
  if (!user) return std::unexpected(CoreError::not_logged_in());
  EXPECT_EQ(request.method(), "POST");
  EXPECT_EQ(request.segments(), (std::vector<std::string>{"orvanet", "v1", "minutes", "ticket"}));
  auto [status, body] = service_->issue_ticket(*user, request.body());
  return matrix_core::AuthedResponse{.status = static_cast<std::uint16_t>(status), .body = body};
}

std::optional<std::string> MinutesServiceTest::account() {
  // The account is returned as a copy made under the lock, as tasks may ask for it while a test
  // changes it.
  std::lock_guard lock(mutex_);
  return account_;
}

void MinutesServiceTest::set_account(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  account_ = std::move(id);
}

SessionResult MinutesServiceTest::establish(std::string platform, std::string workspace) {
  // The parameters change places here: workspace goes before platform. Both are strings, so a
  // mix-up would still compile.
  return run(establish_minutes_native_session(context_, workspace, platform));
}

base::Clock::Duration MinutesServiceTest::next_pause(std::size_t sleepers) {
  EXPECT_TRUE(eventually([&] { return clock_.sleepers() >= sleepers; }));
  auto deadline = clock_.next_deadline();
  // Measures from the clock's present to its nearest deadline, and gives zero if nothing is
  // waiting.
  return deadline ? *deadline - clock_.monotonic_now() : base::Clock::Duration{};
}

}  // namespace minutes::testing
