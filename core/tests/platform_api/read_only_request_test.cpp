// A custom request to the homeserver that only reads goes again when the connection it went out
// on dies after the homeserver read it; one that acts is not sent twice.
#include <algorithm>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;
using ReadOnlyRequest = PlatformFixture;

TEST_F(ReadOnlyRequest, OnlyAReadIsSentAgainWhenItsAnswerIsLost) {
  struct Case {
    const char* name;
    std::vector<std::string> segments;
    bool read_only;
  };
  const Case cases[] = {
      {"a lookup", {"wexel", "conversation-locations"}, true},
      {"an action", {"wexel", "workspaces", "w1", "assistants", "ensure"}, false},
  };
  // The requests on the connection of the last one. The test homeserver closes a connection
  // after its fifth request: one with fewer stays open for the next request.
  const auto on_last_connection = [&] {
    auto all = hs_->requests();
    if (all.empty()) return std::size_t{0};
    const int port = all.back().remote_port;
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [port](const auto& r) { return r.remote_port == port; }));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A request leaves its connection open for the next.
    for (int i = 0; i < 3 && (i == 0 || on_last_connection() > 4); ++i) {
      auto warm = AuthedCustomRequest::create("GET", {"wexel", "dingtalk", "status"});
      ASSERT_TRUE(warm);
      auto answered = run(send_with_reauth(client_, std::move(*warm), 1 << 20));
      ASSERT_TRUE(answered) << answered.error().cause;
    }
    ASSERT_LE(on_last_connection(), 4u);
    std::string path;
    for (const auto& segment : c.segments) path += "/" + segment;
    const std::size_t before = hs_->requests_to("POST", path).size();
    hs_->fail("POST", path, testkit::Fault::drop_answer());
    auto created = AuthedCustomRequest::create("POST", c.segments);
    ASSERT_TRUE(created);
    auto request = std::move(*created).with_json_body(
        Value::object({{"conversation_ids", Value::array({Value("c1")})}}));
    if (c.read_only) request = std::move(request).as_read_only();
    auto answer = run(send_with_reauth(client_, std::move(request), 1 << 20));
    if (c.read_only) {
      EXPECT_TRUE(answer) << answer.error().cause;
      EXPECT_EQ(hs_->requests_to("POST", path).size(), before + 2);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, AuthedSendError::Kind::Unreachable);
      EXPECT_NE(answer.error().cause.find("may have reached the server"), std::string::npos)
          << answer.error().cause;
      EXPECT_EQ(hs_->requests_to("POST", path).size(), before + 1);
    }
  }
}

}  // namespace
}  // namespace matrix_core::testing
