/*
 * Sets up a test homeserver with two logged-in clients, Alice and Bob, who share one room, and a
 * media store in a temporary folder of its own. The helpers are blocking wrappers: each runs a
 * client call to its end on the fixture's runtime and records a failure in the running test. What
 * one client changes reaches the other's local state only through sync, so tests sync after a
 * change and before they read.
 */
#include "media_client/fixture.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/results.hpp"

#include <unistd.h>

#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::media::testing {

MediaFixture::MediaFixture() = default;
MediaFixture::~MediaFixture() = default;

void MediaFixture::run_void(base::Task<void> t) {
  base::testing::block_on(rt_, std::move(t));
}

// The order matters: accounts need the server, logins need the accounts, and Bob can join only
// after Alice's invitation.
void MediaFixture::SetUp() {
  auto hs = testkit::Homeserver::start({});
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
  // Process id and test name keep parallel runs apart. The folder is cleared first in case an
  // earlier process with the same id left one behind.
  dir_ = std::filesystem::temp_directory_path() /
         ("core-media-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  alice_ = login("alice", "pw-a");
  bob_ = login("bob", "pw-b");
  ASSERT_TRUE(alice_ && bob_);
  auto room = run(alice_->create_room(Value::object({{"name", "Plans"}})));
  ASSERT_TRUE(room) << room.error().full_message();
  room_ = *room;
  ASSERT_TRUE(
      run(alice_->invite_user(testkit::room_id(room_), testkit::user_id("@bob:localhost"))));
  ASSERT_TRUE(run(bob_->join_room(room_)));
  // Both sync after the join, so that each client's local state holds the room with both members.
  sync(alice_);
  sync(bob_);
  store_.emplace(dir_ / "media-store");
}

void MediaFixture::TearDown() {
  // With an error code the removal does not throw, and a folder that cannot be deleted does not
  // fail the test.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Returns null when the client cannot be built. A refused password is recorded as a test failure,
// but the client is still returned.
std::shared_ptr<mxc::Client> MediaFixture::login(const std::string& name, const std::string& pw) {
  // The coroutine refers to the captures of this temporary lambda. They stay alive because run()
  // blocks until it has finished.
  return run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    builder.in_memory_store();
    auto c = co_await builder.build();
    EXPECT_TRUE(c) << c.error().full_message();
    // The ASSERT macros use a plain return, which a coroutine does not allow, hence EXPECT
    // followed by this check.
    if (!c) co_return nullptr;
    auto request = (*c)->login_password(name, pw);
    auto s = co_await std::move(request);
    EXPECT_TRUE(s) << s.error().full_message();
    co_return *c;
  }());
}

// A failed assertion here returns from this helper only, and the calling test goes on.
void MediaFixture::sync(const std::shared_ptr<mxc::Client>& c) {
  auto r = run(c->sync_once());
  ASSERT_TRUE(r) << r.error().full_message();
}

// Alice's client does the upload whoever uses the address later. On failure the result is an empty
// string.
std::string MediaFixture::upload(const std::string& bytes, std::string type) {
  auto r = run(alice_->upload(std::move(type), bytes));
  EXPECT_TRUE(r) << r.error().full_message();
  return r ? r->content_uri : std::string();
}

bool MediaFixture::set_avatar(const std::shared_ptr<mxc::Client>& c, const std::string& uri) {
  auto r = run(c->set_avatar_url(uri));
  EXPECT_TRUE(r) << r.error().full_message();
  return r.has_value();
}

bool MediaFixture::set_display_name(const std::shared_ptr<mxc::Client>& c,
                                    const std::string& name) {
  auto r = run(c->set_display_name(name));
  EXPECT_TRUE(r) << r.error().full_message();
  return r.has_value();
}

std::optional<std::string> MediaFixture::create_room(const std::shared_ptr<mxc::Client>& c,
                                                     const std::string& name) {
  auto r = run(c->create_room(Value::object({{"name", name}})));
  EXPECT_TRUE(r) << r.error().full_message();
  return r ? std::optional<std::string>(*r) : std::nullopt;
}

bool MediaFixture::invite(const std::shared_ptr<mxc::Client>& c, const std::string& room_id,
                          const std::string& user_id) {
  auto r = run(c->invite_user(testkit::room_id(room_id), testkit::user_id(user_id)));
  EXPECT_TRUE(r) << r.error().full_message();
  return r.has_value();
}

bool MediaFixture::join(const std::shared_ptr<mxc::Client>& c, const std::string& room_id) {
  auto r = run(c->join_room(room_id));
  EXPECT_TRUE(r) << r.error().full_message();
  return r.has_value();
}

std::size_t MediaFixture::requests(const std::string& pattern) const {
  return hs_->requests_to("GET", pattern).size();
}

// Lists the stored media files without the index database and its side files, such as
// "index.sqlite3-wal". A store folder that does not exist yet gives an empty list.
std::vector<std::filesystem::path> MediaFixture::files() const {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (!std::filesystem::exists(dir_ / "media-store")) return out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir_ / "media-store", ec)) {
    if (e.is_regular_file() && e.path().filename() != "index.sqlite3" &&
        !e.path().filename().string().starts_with("index.sqlite3-")) {
      out.push_back(e.path());
    }
  }
  return out;
}

}  // namespace matrix_core::media::testing
