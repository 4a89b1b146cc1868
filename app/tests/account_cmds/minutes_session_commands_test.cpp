// The minutes session commands in the real application: alice signed in at the test homeserver,
// which issues her minutes tickets for the minutes service stand-in that its configuration names.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <future>
#include <fstream>

#include "app/commands/minutes/minutes_session_commands.hpp"
#include "minutes_commands_fixture.hpp"
#include "minutes_session_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Each creation trades one ticket for a session, and the newest session is the one the get command
// verifies with the service. Creation answers the identity inside a wrapper, the get answers it
// bare.
TEST_F(MinutesSessionCommandsTest, AWorkspaceSessionIsCreatedVerifiedAndReplacedByTheNextPlatform) {
  with_app([&](shell::FakeApp& app) {
    auto none = call(app, "minutes_get_native_session");
    EXPECT_EQ(minutes_failure(none),
              std::make_pair(std::string("MINUTES_NATIVE_FAILURE"),
                             std::string("Minutes Native session is not established")));

    auto created = call(app, "minutes_create_native_session", create_args("ws-1", "wexel"));
    ASSERT_TRUE(created.ok()) << created.json();
    ASSERT_EQ(service_->exchanges().size(), 1u);
    // The user id is read back from the service's record of the exchange, because the expected
    // subject and matrixUserId are both built from it. The size check above has to come first, or
    // index 0 might not exist.
    const std::string alice = service_->exchanges()[0].user_id;
    // Compared as serialized text, so key order counts, and email and name have to be present as
    // null: leaving them out would fail the comparison.
    const std::string identity = R"({"subject":"sub-)" + alice + R"(","matrixUserId":")" + alice +
                                 R"(","organizationId":"org-1","email":null,"name":null,)"
                                 R"("workspaceId":"ws-1","workspacePlatform":"wexel",)"
                                 R"("workspaceRole":"member"})";
    EXPECT_EQ(created.json(), R"({"expiresIn":3600,"identity":)" + identity +
                                  R"(,"featureFlags":{"liveSummary":true}})");
    auto verified = call(app, "minutes_get_native_session");
    ASSERT_TRUE(verified.ok()) << verified.json();
    EXPECT_EQ(verified.json(), identity);

    // No step ends the wexel session before this. The next get answers tovra and ws-2, so a
    // creation replaces the active session whatever its platform.
    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-2", "tovra")).ok());
    auto active = answer_value(call(app, "minutes_get_native_session"));
    EXPECT_EQ(*active.find("workspacePlatform")->as_string(), "tovra");
    EXPECT_EQ(*active.find("workspaceId")->as_string(), "ws-2");

    // Another subject in the service's answer: refused, and the session stays.
    service_->set_subject(alice, "someone-else");
    EXPECT_EQ(minutes_failure(call(app, "minutes_get_native_session")).second,
              "invalid Minutes Native session verification response");
    // With the old subject back, the same session verifies again without a new creation. The
    // ticket count below confirms it: one for ws-1, one for ws-2, none for the verifications.
    service_->set_subject(alice, "sub-" + alice);
    EXPECT_TRUE(call(app, "minutes_get_native_session").ok());
    EXPECT_EQ(service_->tickets_issued(), 2u);
  });
}

TEST_F(MinutesSessionCommandsTest, FailuresComeBackAsTheMinutesErrorObject) {
  with_app([&](shell::FakeApp& app) {
    // The platform name is matched with its case, so "Wexel" is refused where "wexel" passes. The
    // ticket count of 0 shows that the check comes before the ticket request.
    auto platform = minutes_failure(
        call(app, "minutes_create_native_session", create_args("ws-1", "Wexel")));
    EXPECT_EQ(platform.first, "MINUTES_INVALID_ARGUMENT");
    EXPECT_NE(platform.second.find("不支持的 workspace 平台：Wexel"), std::string::npos)
        << platform.second;
    EXPECT_EQ(service_->tickets_issued(), 0u);

    // The fault answers the next request the service receives, so no other service call may come
    // between this line and the creation. The code and message of its body end up inside the error
    // text, while the object's own code is UNAUTHORIZED.
    service_->server().fail_next(testkit::Fault::respond(403, R"({"code":"NO","message":"no"})"));
    auto refused = call(app, "minutes_create_native_session", create_args("ws-1", "wexel"));
    EXPECT_EQ(minutes_failure(refused),
              std::make_pair(std::string("UNAUTHORIZED"),
                             std::string("exchange Minutes Native session: NO: no (HTTP 403 "
                                         "Forbidden)")));
    // minutes_failure keeps just the code and the message, so the answer is parsed again for the
    // retryable flag.
    const Value refusal = answer_value(refused);
    const Value* retryable = refusal.find("retryable");
    // as_bool tells here whether the field is a boolean at all; the dereference on the next line
    // reads its value, which must be false.
    ASSERT_TRUE(retryable && retryable->as_bool());
    EXPECT_FALSE(*retryable->as_bool());
    service_->set_next_session_tweak(testkit::MinutesService::SessionTweak::LowerCaseTokenType);
    EXPECT_EQ(minutes_failure(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")))
                  .second,
              "invalid Minutes Native session response");
    // Neither the refused exchange nor the unacceptable session answer left anything behind that a
    // later get could take for a session.
    EXPECT_EQ(minutes_failure(call(app, "minutes_get_native_session")).second,
              "Minutes Native session is not established");
  });
}

TEST_F(MinutesSessionCommandsTest, AnotherMinutesServerDropsTheSessions) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_TRUE(call(app, "settings_set_dev_mode", R"({"enabled":true})").ok());
    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")).ok());
    // Verified before the move, so that the "not established" answer after it can be put down to
    // the change of server.
    ASSERT_TRUE(call(app, "minutes_get_native_session").ok());
    auto moved = call(app, "settings_set_custom_minutes_server",
                      Value::object({{"enabled", Value(true)},
                                     {"server", Value(service_->server().base_url())}})
                          .to_string());
    ASSERT_TRUE(moved.ok()) << moved.json();
    EXPECT_EQ(minutes_failure(call(app, "minutes_get_native_session")).second,
              "Minutes Native session is not established");
    // The custom server is the stand-in too: a new session comes from it.
    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")).ok());
    EXPECT_TRUE(call(app, "minutes_get_native_session").ok());
  });
}

TEST_F(MinutesSessionCommandsTest, TheWorkspaceIdKeepsToTheIdentifierRuleAndCreationsWaitForTheSessionLock) {
  with_app([&](shell::FakeApp& app) {
    const auto refused = std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"),
                                        std::string("invalid argument: 无效的 workspace_id"));
    // Empty, too long at 257 characters, a dot, a slash, letters outside ASCII, a space. The
    // creation further down succeeds with "ws-1:a_b", so hyphen, colon and underscore are allowed.
    for (const std::string& ws : {std::string(""), std::string(257, 'w'), std::string("ws.1"),
                                 std::string("../ws"), std::string("工作区"), std::string("ws 1")}) {
      EXPECT_EQ(minutes_failure(call(app, "minutes_create_native_session", create_args(ws, "wexel"))), refused)
          << ws;
    }
    // The platform is checked first.
    EXPECT_NE(minutes_failure(call(app, "minutes_create_native_session", create_args("ws.1", "Wexel")))
                  .second.find("不支持的 workspace 平台"),
              std::string::npos);
    // Seven creations were refused up to here, six for the id and one for the platform, and none
    // of them reached the ticket request.
    EXPECT_EQ(service_->tickets_issued(), 0u);

    // While another minutes operation holds the session lock, a creation waits, then runs.
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    // invoke hands back a call that may still be unanswered, so the test can go on while it holds
    // the lock.
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_create_native_session",
                              create_args("ws-1:a_b", "wexel"));
    // The application is pumped for up to 1.5 seconds, which gives a creation that ignored the
    // lock time to answer and fail the check below. The deadline is part of the condition, since
    // the expected outcome is that no answer comes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    pump_until(app, [&] { return waiting.answered() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(waiting.answered());
    // The creation waits before it asks for a ticket, not between the ticket and the exchange.
    EXPECT_EQ(service_->tickets_issued(), 0u);
    held->unlock();
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_TRUE(waiting.ok()) << waiting.json();
  });
}

}  // namespace
}  // namespace app::testing
