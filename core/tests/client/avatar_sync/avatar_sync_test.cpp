// The avatar copy of the active account against the test homeserver: the service beside it names
// where the avatar lives, a loopback server holds the picture, and the profile and the media
// repository are the homeserver's own. Each outcome as the state file keeps it.

#include "matrix_core/client/avatar_sync/avatar_sync.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/avatar_sync/avatar_sync_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/http_server.hpp"

namespace matrix_core::client::avatar_sync {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');

class AvatarCopyTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    adjust_homeserver_ = [this](testkit::HomeserverOptions& options) {
      if (!with_service_) return;
      options.avatar_source = [this](std::string_view) {
        std::lock_guard lock(mutex_);
        return std::make_pair(200, source_body_);
      };
    };
    CoreFixture::SetUp();
    auto pictures = testkit::HttpServer::start();
    ASSERT_TRUE(pictures) << pictures.error();
    pictures_ = std::move(*pictures);
    pictures_->get("/a.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPng, "image/jpeg");
    });
    pictures_->get("/a.bmp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("BM" + std::string(60, 'b'), "image/png");
    });
    alice_ = login("alice", "pw-a");
    ASSERT_TRUE(alice_);
    activate(alice_);
  }
  void TearDown() override {
    pictures_.reset();
    CoreFixture::TearDown();
  }

  void activate(std::shared_ptr<mxc::Client> client) {
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client;
      ++inner->sync_generation;
    }());
  }
  void names(std::string avatar_url) {
    std::lock_guard lock(mutex_);
    auto body = base::json::Value::object({{"source", "dingtalk"}, {"source_id", "u-1"},
                                           {"fetched_at", "2026-01-01T00:00:00Z"}});
    if (!avatar_url.empty()) body.set("avatar_url", avatar_url);
    source_body_ = body.to_string();
  }
  CoreResult<void> sync() { return run(maybe_sync_tovra_avatar_on_startup(*core_)); }
  AvatarSyncState state() { return AvatarSyncState::load(data_); }
  std::optional<std::string> avatar_of(const std::shared_ptr<mxc::Client>& client) {
    auto profile = run(client->get_profile(*mxc::UserId::parse(*client->user_id())));
    EXPECT_TRUE(profile);
    return profile ? profile->avatar_url : std::nullopt;
  }
  std::size_t source_requests() { return hs_->requests_to("GET", "/orvanet/v1/me/avatar-source").size(); }

  bool with_service_ = true;
  std::mutex mutex_;
  std::string source_body_;
  std::unique_ptr<testkit::HttpServer> pictures_;
  std::shared_ptr<mxc::Client> alice_;
};

TEST_F(AvatarCopyTest, TheUpstreamPictureBecomesTheProfileAvatarOnce) {
  names(pictures_->url("/a.png"));
  ASSERT_TRUE(sync());
  auto avatar = avatar_of(alice_);
  ASSERT_TRUE(avatar);
  EXPECT_TRUE(avatar->starts_with("mxc://localhost/")) << *avatar;
  // The picture's own format, not the server's label, names what was uploaded.
  auto uploads = hs_->requests_to("POST", "/_matrix/media/v3/upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].header("Content-Type"), "image/png");
  EXPECT_EQ(uploads[0].body, kPng);
  auto saved = state();
  EXPECT_EQ(saved.status, "done");
  EXPECT_EQ(saved.reason, "synced");
  EXPECT_EQ(saved.source_id, "u-1");
  EXPECT_EQ(saved.mxc_uri, avatar);
  EXPECT_EQ(saved.attempts, 0u);

  // Done is done: the next start asks nothing.
  ASSERT_TRUE(sync());
  EXPECT_EQ(source_requests(), 1u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/media/v3/upload").size(), 1u);
}

TEST_F(AvatarCopyTest, EndingsWithoutACopyAreKeptAsDone) {
  // Upstream has no avatar.
  names("  ");
  ASSERT_TRUE(sync());
  EXPECT_EQ(state().reason, "no_source");
  EXPECT_EQ(state().status, "done");

  // The profile has an avatar already: it is never replaced, and the service is not asked.
  std::filesystem::remove(data_ / kAvatarSyncFileName);
  hs_->clear_requests();
  ASSERT_TRUE(run(alice_->set_avatar_url("mxc://localhost/mine")));
  names(pictures_->url("/a.png"));
  ASSERT_TRUE(sync());
  EXPECT_EQ(state().reason, "existing_avatar");
  EXPECT_EQ(source_requests(), 0u);
  EXPECT_EQ(avatar_of(alice_), "mxc://localhost/mine");
}

TEST_F(AvatarCopyTest, AProfileTheHomeserverDoesNotKnowHasNoAvatarYet) {
  names(pictures_->url("/a.png"));
  // A user without any profile field is answered 404 M_NOT_FOUND: no avatar, so the copy goes on.
  hs_->fail("GET", ".*/profile/.*", testkit::Fault::respond(404, R"({"errcode":"M_NOT_FOUND"})"),
            2);
  ASSERT_TRUE(sync());
  EXPECT_EQ(state().reason, "synced");
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/media/v3/upload").size(), 1u);

  // Any other failure of the first read ends the run with nothing recorded.
  std::filesystem::remove(data_ / kAvatarSyncFileName);
  hs_->fail("GET", ".*/profile/.*", testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"), 1);
  auto failed = sync();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("read current avatar: ")) << failed.error().display();
  EXPECT_FALSE(std::filesystem::exists(data_ / kAvatarSyncFileName));
}

class AvatarCopyWithoutServiceTest : public AvatarCopyTest {
 protected:
  void SetUp() override {
    with_service_ = false;
    AvatarCopyTest::SetUp();
  }
};

TEST_F(AvatarCopyWithoutServiceTest, AHomeserverWithoutTheServiceEndsTheCopyQuietly) {
  ASSERT_TRUE(sync());
  EXPECT_EQ(state().status, "done");
  EXPECT_EQ(state().reason, "unsupported");
  EXPECT_EQ(source_requests(), 1u);
}

TEST_F(AvatarCopyTest, TheThirdFailedAttemptEndsTheRetries) {
  names(pictures_->url("/a.bmp"));
  for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) {
    auto result = sync();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::other("download avatar: unsupported avatar format: BMP"))
        << result.error().display();
    EXPECT_EQ(state().attempts, attempt);
    EXPECT_EQ(state().status, attempt < 3 ? "pending" : "done");
  }
  EXPECT_EQ(state().reason, "failed");
  ASSERT_TRUE(sync());
  EXPECT_EQ(source_requests(), 3u);
  EXPECT_EQ(avatar_of(alice_), std::nullopt);

  // A bad answer of the service counts as a failed attempt too.
  std::filesystem::remove(data_ / kAvatarSyncFileName);
  {
    std::lock_guard lock(mutex_);
    source_body_ = R"({"avatar_url":"https://cdn.example/a.png"})";
  }
  auto result = sync();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("parse avatar source response: missing field `fetched_at`"))
      << result.error().display();
  EXPECT_EQ(state().attempts, 1u);
}

// The picture server holds its answer until the test has acted.
class HeldPictureTest : public AvatarCopyTest {
 protected:
  void SetUp() override {
    AvatarCopyTest::SetUp();
    pictures_->get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
      requested_ = true;
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (fail_picture_) {
        res.status = 500;
        return;
      }
      res.set_content(kPng, "image/png");
    });
    names(pictures_->url("/held.png"));
  }
  // Runs the copy; `meanwhile` runs while the picture is being fetched.
  CoreResult<void> sync_while(const std::function<void()>& meanwhile) {
    std::thread acting([&] {
      while (!requested_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      meanwhile();
      release_ = true;
    });
    auto result = sync();
    acting.join();
    return result;
  }
  std::atomic<bool> requested_ = false;
  std::atomic<bool> release_ = false;
  std::atomic<bool> fail_picture_ = false;
};

TEST_F(HeldPictureTest, AnAccountSwitchDuringTheDownloadLeavesTheFirstAccountsStateAlone) {
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  auto result = sync_while([&] { activate(bob); });
  EXPECT_TRUE(result) << result.error().display();
  EXPECT_FALSE(std::filesystem::exists(data_ / kAvatarSyncFileName));
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/media/v3/upload").empty());
  EXPECT_EQ(avatar_of(alice_), std::nullopt);
  EXPECT_EQ(avatar_of(bob), std::nullopt);
}

TEST_F(HeldPictureTest, ACopyThatFailsAfterItsAccountWasSignedOutStillRecordsTheFailure) {
  // Signing out ends the client and removes the account's folder while the picture is on its way;
  // the failed download is counted in the state of the account the copy began with.
  fail_picture_ = true;
  auto result = sync_while([&] {
    activate(nullptr);
    std::filesystem::remove_all(data_);
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("download avatar: ")) << result.error().display();
  EXPECT_EQ(state().attempts, 1u);
  EXPECT_EQ(state().status, "pending");
}

TEST_F(HeldPictureTest, ASignOutAndSignInAgainDuringTheDownloadLeavesTheNewSessionsCopyAlone) {
  // The same account comes back with a client of its own, and that sign-in's own copy has ended
  // already; the copy that began with the signed-out client neither uploads nor writes the state.
  AvatarSyncState copied;
  copied.finish("synced");
  copied.source_id = "u-1";
  copied.mxc_uri = "mxc://localhost/copied";
  auto result = sync_while([&] {
    EXPECT_TRUE(base::testing::block_on(rt_, alice_->logout()));
    auto again = login("alice", "pw-a");
    EXPECT_TRUE(again);
    activate(again);
    EXPECT_TRUE(copied.save(data_));
  });
  EXPECT_TRUE(result) << result.error().display();
  EXPECT_EQ(state(), copied);
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/media/v3/upload").empty());
}

TEST_F(HeldPictureTest, AnAvatarSetDuringTheDownloadIsKept) {
  auto other_device = login("alice", "pw-a");
  ASSERT_TRUE(other_device);
  auto result = sync_while([&] {
    auto set = base::testing::block_on(rt_, other_device->set_avatar_url("mxc://localhost/chosen"));
    EXPECT_TRUE(set);
  });
  EXPECT_TRUE(result) << result.error().display();
  EXPECT_EQ(state().reason, "existing_avatar");
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/media/v3/upload").empty());
  EXPECT_EQ(avatar_of(alice_), "mxc://localhost/chosen");
}

}  // namespace
}  // namespace matrix_core::client::avatar_sync
