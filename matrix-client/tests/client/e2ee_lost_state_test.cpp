// A restored device whose crypto store holds no account: it gets one only while the homeserver
// holds none of its keys. A device whose keys were published is refused (CryptoStateLost) and
// uploads nothing under its id, and signing in again with that id takes a new device instead.

#include "base/sqlite/sqlite.hpp"
#include "e2ee_fixture.hpp"

namespace mxc::e2ee_testing {
namespace {

constexpr std::string_view kKeysUpload = "/_matrix/client/v3/keys/upload";
constexpr std::string_view kKeysQuery = "/_matrix/client/v3/keys/query";

class LostCryptoStateTest : public E2eeTest {
 protected:
  // Alice's device as it was signed in, with its keys published, then closed.
  Session published_device() {
    auto alice = device("alice", "alice");
    auto session = *alice->session();
    EXPECT_FALSE(uploads_of(session.device_id).empty());
    run(alice->pause());
    return session;
  }

  void lose_crypto_state() {
    auto db = base::sqlite::Database::open(dir_ / "alice" / "matrix-sdk-state.sqlite3");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec("DELETE FROM crypto_item"));
    ASSERT_GT(db->changes(), 0);
  }

  // Alice signs in again on `c`, asking for `device_id`.
  Session sign_in_again(Client& c, const std::string& device_id) {
    LoginOptions options;
    options.device_id = device_id;
    auto signed_in = run(c.login_password("alice", "pw-alice", options));
    EXPECT_TRUE(signed_in) << signed_in.error().full_message();
    return signed_in.value_or(Session{});
  }

  std::vector<testkit::RecordedRequest> uploads_of(const std::string& device_id) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : hs_->requests_to("POST", std::string(kKeysUpload))) {
      auto body = base::json::parse(r.body);
      const Value* keys = body ? body->find("device_keys") : nullptr;
      const Value* id = keys ? keys->find("device_id") : nullptr;
      if (id && id->as_string() && *id->as_string() == device_id) out.push_back(std::move(r));
    }
    return out;
  }
};

TEST_F(LostCryptoStateTest, ADeviceThatNeverPublishedKeysGetsItsAccountOnRestore) {
  auto fresh = hs_->login("@alice:localhost");
  ASSERT_TRUE(fresh) << fresh.error();
  auto c = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "fresh");
  Session session{fresh->user_id, fresh->device_id, fresh->access_token, std::nullopt};
  auto restored = run(c->restore_session(session));
  ASSERT_TRUE(restored) << restored.error().full_message();
  EXPECT_EQ(uploads_of(fresh->device_id).size(), 1u);
  EXPECT_TRUE(c->identity_keys());
}

// A session signed out elsewhere, restored into a fresh store: the homeserver's refusal of its
// token is a definite answer, told as such (a question it could not answer would keep the
// session for a later start).
TEST_F(LostCryptoStateTest, ARefusedTokenIsToldAsRefusedNotAsAQuestionLeftOpen) {
  auto fresh = hs_->login("@alice:localhost");
  ASSERT_TRUE(fresh) << fresh.error();
  auto out = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "elsewhere");
  Session session{fresh->user_id, fresh->device_id, fresh->access_token, std::nullopt};
  ASSERT_TRUE(run(out->restore_session(session)));
  ASSERT_TRUE(run(out->logout()));
  hs_->clear_requests();

  auto c = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "fresh");
  auto restored = run(c->restore_session(session));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "the homeserver refused the session's access token")
      << restored.error().full_message();
  EXPECT_TRUE(restored.error().find(ErrorKind::NoRefreshToken)) << restored.error().full_message();
  EXPECT_EQ(hs_->requests_to("POST", std::string(kKeysQuery)).size(), 1u) << "asked once";
  EXPECT_FALSE(c->session()) << "the refused session is not kept";
  EXPECT_FALSE(c->user_id());
}

// Where the device's earlier keys are known from.
struct Known {
  std::string_view name;
  bool keep_record;  // the record beside the stores, written at the first upload
};

class LostCryptoStateKnownTest : public LostCryptoStateTest,
                                 public ::testing::WithParamInterface<Known> {};

TEST_P(LostCryptoStateKnownTest, APublishedDeviceIsRefusedAndSignsInAsANewOne) {
  const Session session = published_device();
  lose_crypto_state();
  if (!GetParam().keep_record) {
    ASSERT_TRUE(std::filesystem::remove(dir_ / "alice" / "matrix-sdk-device-keys.json"));
  }
  hs_->clear_requests();

  auto again = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "alice");
  auto restored = run(again->restore_session(session));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind, ErrorKind::CryptoStateLost) << restored.error().full_message();
  EXPECT_TRUE(hs_->requests_to("POST", std::string(kKeysUpload)).empty());
  // The record answers without the server; without it the server is asked.
  EXPECT_EQ(hs_->requests_to("POST", std::string(kKeysQuery)).empty(), GetParam().keep_record);

  // Signing in again with the old device id makes a new device with keys of its own.
  const Session fresh = sign_in_again(*again, session.device_id);
  EXPECT_NE(fresh.device_id, session.device_id);
  EXPECT_TRUE(uploads_of(session.device_id).empty());
  EXPECT_EQ(uploads_of(fresh.device_id).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Knowledge, LostCryptoStateKnownTest,
                         ::testing::Values(Known{"ByTheRecord", true},
                                           Known{"ByTheHomeserver", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LostCryptoStateTest, SigningInAgainWithTheAccountKeepsTheDevice) {
  const Session session = published_device();
  hs_->clear_requests();
  auto again = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "alice");
  EXPECT_EQ(sign_in_again(*again, session.device_id).device_id, session.device_id);
  EXPECT_TRUE(uploads_of(session.device_id).empty());
}

}  // namespace
}  // namespace mxc::e2ee_testing
