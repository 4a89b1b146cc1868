// The prelude of the audio upload commands: the session, the read-only refusal, and the binding
// of a stored upload to the backend it first went to.
#include "minutes/upload/upload_context.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "minutes/ledger/archive_files.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload {
namespace {

using namespace std::chrono_literals;

class UploadContextTest : public testing::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    // Comes before any `store_session`, which copies `token_`.
    start_service();
    context_.clock = &clock_;
    context_.active_matrix_account_id = []() -> base::Task<std::optional<std::string>> {
      co_return std::string("@alice:localhost");
    };
    context_.send_minutes_request = [this](base::http::Request request) {
      return send_on_fresh_client(runtime_.executor(), std::move(request));
    };
  }
  void store_session(std::string role, std::string backend) {
    MinutesNativeSession s;
    s.access_token = token_;
    s.identity = MinutesNativeIdentity{.subject = "sub-alice", .matrix_user_id = "@alice:localhost",
                                       .organization_id = "org-1", .email = "alice@example.org",
                                       .name = std::nullopt, .workspace_id = "ws-1",
                                       .workspace_platform = "wexel", .workspace_role = std::move(role)};
    s.backend_url = std::move(backend);
    s.workspace_platform = "wexel";
    s.matrix_account_id = "@alice:localhost";
    // Measured on the virtual clock that the context also uses; nothing here advances it, so the
    // session does not run out during a test.
    s.expires_at = clock_.monotonic_now() + 3600s;
    // Read at the moment of storing, so a session stored after `clear()` carries the generation
    // current by then.
    s.generation = context_.sessions.generation();
    ASSERT_TRUE(context_.sessions.store(s));
  }
  std::expected<OfflineUploadContext, MinutesCommandError> open(bool write) {
    return run(offline_upload_context(
        context_, [this]() -> std::expected<std::filesystem::path, MinutesCommandError> {
          // Counted before the error is returned, so a failed resolution counts too.
          ++roots_resolved_;
          if (root_error_) return std::unexpected(*root_error_);
          return minutes_;
        }, write));
  }

  // Declared before `context_`, which points to it, and so destroyed after it.
  base::VirtualClock clock_;
  MinutesSessionContext context_;
  int roots_resolved_ = 0;
  std::optional<MinutesCommandError> root_error_;
};

// The archive root is resolved only for a session that may go on: a missing session and a
// read-only refusal come first, and a root that cannot be resolved ends the prelude with its error.
TEST_F(UploadContextTest, TheArchiveRootIsResolvedAfterTheSessionAndTheRoleCheck) {
  // Set from the start: a prelude that resolved the root too early would raise the count even
  // though it failed.
  root_error_ = MinutesCommandError::make("MINUTES_NATIVE_STORAGE", "no minutes directory");
  EXPECT_EQ(open(true).error().message, "Minutes Native session is not established");
  store_session("viewer", service_->base_url());
  EXPECT_EQ(open(true).error().code, "FORBIDDEN");
  EXPECT_EQ(roots_resolved_, 0);
  // A viewer may read, so this call passes the role check and is the first to reach the resolver.
  auto unresolved = open(false);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().message, "no minutes directory");
  EXPECT_EQ(roots_resolved_, 1);
}

TEST_F(UploadContextTest, ViewersMayOnlyRead) {
  EXPECT_EQ(open(false).error().message, "Minutes Native session is not established");
  store_session("viewer", service_->base_url());
  auto refused = open(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "FORBIDDEN");
  EXPECT_EQ(refused.error().message, "当前空间角色为只读，不能上传音频");
  auto reading = open(false);
  ASSERT_TRUE(reading) << reading.error().message;
  EXPECT_EQ(reading->subject_key, ledger::subject_key("sub-alice"));
  EXPECT_EQ(reading->owner().workspace_platform, "wexel");
}

TEST_F(UploadContextTest, AStoredUploadStaysWithTheBackendItFirstWentTo) {
  store_session("member", service_->base_url());
  ASSERT_TRUE(open(true)) << "no session file: nothing to check";
  auto session = add_files(minutes_, OfflineUploadOwner{ledger::subject_key("sub-alice"), "ws-1", "wexel"}, {audio("a.mp3", 3).string()});
  ASSERT_TRUE(session);
  // Now there is a session file, so this call binds the upload to the service's URL; the ledger
  // finds it by the session's `created_at`.
  ASSERT_TRUE(open(true));
  auto bound = ledger::RuntimeLedger::open(minutes_).value().upload_backend("offline", session->created_at);
  EXPECT_EQ(bound.value(), service_->base_url());

  // The new session keeps the user, workspace and role, so only the backend differs from the bound
  // one.
  context_.sessions.clear();
  store_session("member", "https://other.example/");
  auto other = open(true);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, "MINUTES_UPLOAD_BACKEND_MISMATCH");
  EXPECT_FALSE(other.error().retryable);

  // An unreadable session file cannot be checked, so nothing goes on.
  std::ofstream(minutes_ / kSessionFileName) << "{";
  EXPECT_EQ(open(false).error().message, "cannot inspect offline upload session");
}

}  // namespace
}  // namespace minutes::upload
