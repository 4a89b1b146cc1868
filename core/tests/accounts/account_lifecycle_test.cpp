// Two accounts on the test homeserver: signing in, switching, removing and logging out, with the
// registry and the session files checked on disk after each step, and the restore at a new start.

#include "accounts/accounts_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/accounts/devices.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/core/shared_room_users_cache.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts::testing {
namespace {

// One story whose steps build on each other: each block starts from the registry and folders the
// one before it left, so the order cannot be changed.
TEST_F(AccountsFixture, LoginSwitchRemoveAndLogoutAcrossTwoAccounts) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  // The registry's own id, not the Matrix user id, names the account's folder and is what
  // switch_account and remove_account take.
  const std::string alice = id_of("@alice:localhost");
  auto bob_state = sign_in("bob", "pw-b", /*new_account=*/true);
  ASSERT_TRUE(bob_state) << bob_state.error().display();
  const std::string bob = id_of("@bob:localhost");
  {
    auto registry = registry_on_disk();
    ASSERT_EQ(registry.accounts.size(), 2u);
    // Signing in makes the new account the active one, and the first account keeps its entry and
    // its session file.
    EXPECT_EQ(registry.active_account_id, bob);
    EXPECT_TRUE(has_session_file(alice));
    EXPECT_TRUE(has_session_file(bob));
  }

  // Switching keeps both sessions; the switched-away one stays valid at the server.
  hs_->clear_requests();
  // The request log was cleared just before, so any logout request found below would come from
  // this switch.
  auto switched = run(switch_account(*core_, alice));
  ASSERT_TRUE(switched) << switched.error().display();
  EXPECT_EQ(switched->user_id, "@alice:localhost");
  EXPECT_EQ(registry_on_disk().active_account_id, alice);
  EXPECT_TRUE(has_session_file(bob));
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/logout").empty());
  EXPECT_TRUE(synced());

  // The same account again: nothing stops.
  auto same = run(switch_account(*core_, alice));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->user_id, "@alice:localhost");

  // Unknown and malformed targets change nothing.
  auto unknown = run(switch_account(*core_, "9b2f63a2-4d1c-4c8e-9f55-0d6f2d5f8a11"));
  // This id has the right form but belongs to no account. The refusal must leave alice active, as
  // the registry check after it shows.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "invalid argument: account not found");
  EXPECT_EQ(registry_on_disk().active_account_id, alice);

  // The active account cannot be removed through account management; bob can, after his
  // session was revoked at the homeserver.
  auto refused = run(remove_account(*core_, alice, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the active account cannot be removed from account management");
  hs_->clear_requests();
  auto removed = run(remove_account(*core_, bob, false));
  ASSERT_TRUE(removed) << removed.error().display();
  // Exactly one request: bob is not the active account, so his stored session has to be brought
  // back for the revocation before his files are deleted.
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  {
    auto registry = registry_on_disk();
    ASSERT_EQ(registry.accounts.size(), 1u);
    EXPECT_EQ(registry.accounts[0].id, alice);
    // The folder must go together with the registry entry, otherwise his session and stores would
    // stay on disk with no account to reach them by.
    EXPECT_FALSE(std::filesystem::exists(account_dir(bob)));
  }

  // Logging out the last account revokes it and leaves nothing behind.
  hs_->clear_requests();
  auto out = run(discard_active_account(*core_, /*logout=*/true));
  ASSERT_TRUE(out) << out.error().display();
  // The result describes the account that goes on. With none left it is a signed-out state and not
  // an error.
  EXPECT_FALSE(out->has_session);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  auto registry = registry_on_disk();
  EXPECT_TRUE(registry.accounts.empty());
  EXPECT_FALSE(registry.active_account_id);
  EXPECT_FALSE(std::filesystem::exists(account_dir(alice)));
  // The login state can also be asked for when no client is running; it then reports that there is
  // no session.
  auto state = run(login_state(*core_));
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->has_session);
}

// The cache is reached through a free function and not through the core, so building the next
// account's client does not replace it. The switch itself has to empty it, or alice could be given
// the users who share a room with bob.
TEST_F(AccountsFixture, SwitchingAccountsForgetsTheUsersSharingARoomWithTheOldOne) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  const std::string alice = id_of("@alice:localhost");
  ASSERT_TRUE(sign_in("bob", "pw-b", /*new_account=*/true));
  // The entry is planted by hand, so the test does not depend on a request filling the cache.
  // `with` passes the stored optional by reference, and the assignment changes the cache itself.
  shared_room_users_cache().with([](std::optional<SharedRoomUsers>& entry) {
    SharedRoomUsers users;
    users.user_id = "@bob:localhost";
    users.users = {"@carol:localhost"};
    entry = std::move(users);
  });
  auto switched = run(switch_account(*core_, alice));
  ASSERT_TRUE(switched) << switched.error().display();
  // The entry must be gone altogether, not merely refilled for the new user.
  EXPECT_FALSE(shared_room_users_cache().with(
      [](const std::optional<SharedRoomUsers>& entry) { return entry.has_value(); }));
}

TEST_F(AccountsFixture, LoggingOutOneOfTwoAccountsContinuesWithTheOther) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(sign_in("bob", "pw-b", true));
  const std::string alice = id_of("@alice:localhost");
  const std::string bob = id_of("@bob:localhost");
  hs_->clear_requests();
  // Bob signed in last and is therefore the active account. Discarding him makes alice active, and
  // the returned state is already hers.
  auto next = run(discard_active_account(*core_, true));
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(next->user_id, "@alice:localhost");
  EXPECT_EQ(registry_on_disk().active_account_id, alice);
  EXPECT_FALSE(std::filesystem::exists(account_dir(bob)));
  EXPECT_TRUE(synced());
}

TEST_F(AccountsFixture, ANewStartRestoresTheActiveAccountAndSyncs) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(sign_in("bob", "pw-b", true));
  // The new core knows only what the old one saved, so the session restored below comes from the
  // files on disk.
  open_core();
  hs_->clear_requests();
  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(restored->has_session);
  // The registry on disk decides which account comes back: bob, as the last one to sign in, and
  // not the first in the list.
  EXPECT_EQ(restored->user_id, "@bob:localhost");
  EXPECT_TRUE(synced());
  // No new login: the stored tokens are used.
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/login").empty());
  // A second restore finds the running client and builds nothing.
  auto again = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->user_id, "@bob:localhost");
}

// A file that cannot be parsed is a storage error and not a signed-out state. The caller can thus
// tell damage from a missing login, and the file keeps its exact text instead of being replaced or
// deleted.
TEST_F(AccountsFixture, ABrokenSessionFileFailsTheRestoreAndKeepsEveryAccount) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(sign_in("bob", "pw-b", true));
  const std::string bob = id_of("@bob:localhost");
  auto file = account_dir(bob) / session::kSessionFileName;
  ASSERT_TRUE(base::fs::write_atomic(file, "{ not json"));
  open_core();
  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind(), CoreError::Kind::Storage);
  EXPECT_EQ(registry_on_disk().accounts.size(), 2u);
  EXPECT_EQ(*base::fs::read_file(file), "{ not json");
}

// Unlike a file that is not JSON, a readable session the library refuses makes the restore succeed
// with has_session = false. The user can sign in again, and the account and its file stay as they
// were.
TEST_F(AccountsFixture, TokensTheServerRefusesEndInTheSignedOutStateAndDeleteNothing) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  const std::string alice = id_of("@alice:localhost");
  auto file = account_dir(alice) / session::kSessionFileName;
  auto text = *base::fs::read_file(file);
  // A session whose user id the library refuses.
  auto broken = text;
  auto at = broken.find("@alice:localhost");
  ASSERT_NE(at, std::string::npos);
  // 16 is the length of @alice:localhost. Only the first occurrence is replaced, and the new text
  // has no quotes or backslashes, so the file is still valid JSON and the failure comes from the
  // user id.
  broken.replace(at, 16, "not-a-user-id");
  ASSERT_TRUE(base::fs::write_atomic(file, broken));
  open_core();
  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_FALSE(restored->has_session);
  EXPECT_EQ(*base::fs::read_file(file), broken);
  EXPECT_EQ(registry_on_disk().accounts.size(), 1u);
}

TEST_F(AccountsFixture, RemovingWithoutAStoredSessionNeedsTheLocalOnlyFlag) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(sign_in("bob", "pw-b", true));
  const std::string alice = id_of("@alice:localhost");
  // Alice is the inactive account here, so her removal is permitted as such. Without the session
  // file there are no tokens to revoke her login with.
  std::filesystem::remove(account_dir(alice) / session::kSessionFileName);
  auto refused = run(remove_account(*core_, alice, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::AccountSessionRevocationFailed);
  // The refusal comes before anything is deleted: both accounts are still registered, which makes
  // the second attempt possible.
  EXPECT_EQ(registry_on_disk().accounts.size(), 2u);
  hs_->clear_requests();
  // With local_only set the revocation is skipped, so the missing session no longer matters.
  ASSERT_TRUE(run(remove_account(*core_, alice, /*local_only=*/true)));
  // Nothing is revoked (bob's sync runs on meanwhile).
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/logout").empty());
  EXPECT_EQ(registry_on_disk().accounts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(account_dir(alice)));
}

// A stored session that cannot be restored for its revocation: the removal fails, the account
// stays, and the warning says why.
struct UnusableRemovedSession {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  std::string_view name;
  std::string_view matrix_session;  // JSON, or empty for none
  std::string_view oauth_session;   // JSON, or empty for none
  // The text that follows "storage error: " in the log. An entry ending in a quote fixes the whole
  // message, because the quote closes the logged field; one ending in a colon and a space leaves
  // the parser's own detail open.
  std::string_view error;
};

class UnusableRemovedSessionTest : public AccountsFixture,
                                   public ::testing::WithParamInterface<UnusableRemovedSession> {};

// Each case signs in for real and then exchanges only the authentication parts of the stored
// session, so that the removal fails for exactly the reason the case names.
TEST_P(UnusableRemovedSessionTest, FailsTheRemovalWithTheStorageError) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(sign_in("bob", "pw-b", true));
  const std::string alice = id_of("@alice:localhost");
  auto file = account_dir(alice) / session::kSessionFileName;
  auto stored = base::json::parse(*base::fs::read_file(file));
  ASSERT_TRUE(stored);
  // The sign-in stored a working session. Both kinds are removed first, or a part left over could
  // make the revocation succeed; the homeserver, store path and passphrase stay.
  stored->erase("matrix_session_json");
  stored->erase("oauth_session_json");
  if (!GetParam().matrix_session.empty()) {
    stored->set("matrix_session_json", *base::json::parse(GetParam().matrix_session));
  }
  if (!GetParam().oauth_session.empty()) {
    stored->set("oauth_session_json", *base::json::parse(GetParam().oauth_session));
  }
  ASSERT_TRUE(base::fs::write_atomic(file, stored->to_string()));
  // Started after the two sign-ins, and open only to warnings of this one module, so the count
  // below covers the removal alone.
  matrix_core::testing::LogCapture logs("off,matrix_core::client::account_switching=warn");
  auto refused = run(remove_account(*core_, alice, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::AccountSessionRevocationFailed);
  EXPECT_EQ(registry_on_disk().accounts.size(), 2u);
  auto warned = logs.lines_with("failed to restore removed account session");
  ASSERT_EQ(warned.size(), 1u);
  // Each case returns the same kind of error, so the reason can be told apart only in this log
  // line.
  EXPECT_NE(warned[0].find("error=\"storage error: " + std::string(GetParam().error)),
            std::string::npos)
      << warned[0];
}

// The cases go from a native session that does not parse, through no session at all, to OAuth
// sessions with a faulty part. A value of the wrong type counts as missing for client_id: the
// number 7 gives the same message as no client_id would.
INSTANTIATE_TEST_SUITE_P(
    Sessions, UnusableRemovedSessionTest,
    ::testing::Values(
        UnusableRemovedSession{"NativeThatDoesNotParse", R"({"user_id":5})", "",
                               "parse Matrix session: "},
        UnusableRemovedSession{"Neither", "", "",
                               "stored Matrix session has no supported authentication data\""},
        UnusableRemovedSession{"OAuthWithoutClientId", "", R"({"client_id":7,"user":{}})",
                               "missing client_id in session\""},
        UnusableRemovedSession{"OAuthWithoutUser", "", R"({"client_id":"app"})",
                               "missing user in session\""},
        UnusableRemovedSession{"OAuthUserThatDoesNotParse", "",
                               R"({"client_id":"app","user":{"user_id":5}})",
                               "parse Matrix user session: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountsFixture, DevicesAreListedCurrentFirstAndTheCurrentOneIsNotLoggedOutHere) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  // A second login made directly at the homeserver, so the account has a device that this core did
  // not create.
  ASSERT_TRUE(hs_->login("@alice:localhost", "phone"));
  auto devices = run(list_login_devices(*core_));
  ASSERT_TRUE(devices) << devices.error().display();
  ASSERT_GE(devices->size(), 2u);
  EXPECT_TRUE((*devices)[0].is_current);
  EXPECT_EQ((*devices)[0].display_name, "Tovra Desktop");
  // The spaces around the id must not hide that it is the current device. Compared untrimmed, it
  // would pass for another device, and the app would end its own session here.
  auto own = run(logout_device(*core_, "  " + (*devices)[0].device_id + " ", std::nullopt));
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().text(), "use logout to end the current device session");
  // Only spaces are left with nothing after trimming, so this is refused as an empty id.
  auto blank = run(logout_device(*core_, "   ", std::nullopt));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "device id is empty");
  // The test homeserver asks for a password or single sign-on; the desktop answers the latter
  // on the fallback page of the session.
  auto other = run(logout_device(*core_, (*devices)[1].device_id, std::nullopt));
  ASSERT_TRUE(other) << other.error().display();
  // The need for single sign-on is a successful result with a type of its own, not an error: the
  // caller needs the session and the address to let the user finish the logout.
  auto* sso = std::get_if<DeviceLogoutSsoRequired>(&*other);
  ASSERT_NE(sso, nullptr);
  EXPECT_FALSE(sso->session.empty());
  // The expected address appends the session without percent-encoding, which fits as long as the
  // test homeserver's sessions contain unreserved characters only.
  EXPECT_EQ(sso->fallback_url,
            hs_->base_url() + "/_matrix/client/v3/auth/m.login.sso/fallback/web?session=" +
                sso->session);
}

// A flow can be used when it contains m.login.sso and each of its other stages is already
// completed, because the sign-on page can finish only its own stage. One such flow among several
// is enough.
TEST(DeviceLogoutSso, TheFirstFlowTheSignOnPageCanFinishGivesTheSession) {
  using Flows = std::vector<std::vector<std::string>>;
  struct Case {
    // Printed with a failed comparison, since all cases run in one loop.
    const char* name;
    Flows flows;
    std::vector<std::string> completed;
    std::optional<std::string> session;
    std::string expected;  // the session, or the error's text
  };
  const std::string kNoFlow = "the homeserver does not offer a supported SSO authentication flow";
  // With the flow password + sso, a completed password leaves only sso open and gives s2, while
  // with nothing completed the password is still due and there is no usable flow. Flows without
  // sso are passed over, even an empty one or one whose stages are all finished. The last case has
  // a usable flow but no session to continue, which has an error text of its own.
  const Case cases[] = {
      {"password or sso", {{"m.login.password"}, {"m.login.sso"}}, {}, "s1", "s1"},
      {"sso after a finished password", {{"m.login.password", "m.login.sso"}},
       {"m.login.password"}, "s2", "s2"},
      {"sso after an unfinished password", {{"m.login.password", "m.login.sso"}}, {}, "s3",
       kNoFlow},
      {"sso beside an unfinished stage", {{"m.login.sso", "m.login.recaptcha"}}, {}, "s4",
       kNoFlow},
      {"password only", {{"m.login.password"}}, {}, "s5", kNoFlow},
      {"finished stages without sso", {{"m.login.password"}}, {"m.login.password"}, "s6", kNoFlow},
      {"an empty flow first", {{}, {"m.login.sso"}}, {}, "s7", "s7"},
      {"no session", {{"m.login.sso"}}, {}, std::nullopt,
       "the homeserver omitted the UIAA session"},
  };
  for (const auto& c : cases) {
    mxc::UiaInfo response;
    response.flows = c.flows;
    response.completed = c.completed;
    response.session = c.session;
    auto session = sso_session_for_device_logout(response);
    // A session and an error text are compared as the same kind of string. Each case has its own
    // session value, so an error text cannot pass for a session.
    EXPECT_EQ(session ? *session : session.error().text(), c.expected) << c.name;
  }
}

// The current device comes first whatever its time: D with 50 stands before C with 300 and A with
// 100. Devices never seen come last, ordered by id, so AAA precedes BBB although it was given
// later.
TEST(LoginDeviceOrder, CurrentThenMostRecentlySeenThenUnseenById) {
  auto device = [](std::string id, std::optional<std::uint64_t> seen, bool current = false) {
    LoginDevice d;
    d.device_id = std::move(id);
    d.last_seen_ts = seen;
    d.is_current = current;
    return d;
  };
  std::vector<LoginDevice> devices = {device("A", 100), device("BBB", std::nullopt),
                                      device("C", 300), device("D", 50, true),
                                      device("AAA", std::nullopt)};
  sort_login_devices(devices);
  std::string order;
  for (const auto& d : devices) order += d.device_id + " ";
  EXPECT_EQ(order, "D C A AAA BBB ");
}

// Both slashes at the end are dropped, or the path would start with an empty segment. A space
// becomes %20 and not a plus sign, and ! * ' ( ) are encoded as well, although JavaScript's
// encodeURIComponent leaves them as they are.
TEST(SsoFallbackUrl, DropsTrailingSlashesAndEncodesAllButTheUnreservedCharacters) {
  EXPECT_EQ(sso_fallback_url("https://hs.example//", "a b/c!*'()-._~Z9"),
            "https://hs.example/_matrix/client/v3/auth/m.login.sso/fallback/web?session="
            "a%20b%2Fc%21%2A%27%28%29-._~Z9");
}

}  // namespace
}  // namespace matrix_core::accounts::testing

namespace matrix_core::accounts::testing {
namespace {

// Two kinds of missing name must be kept apart: a failed query says nothing about the name, so the
// saved one stays, while a successful answer without a name means that the user removed it.
TEST_F(AccountsFixture, AFailedNameQueryKeepsTheSavedNameAndARemovedNameIsCleared) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  const std::string alice = id_of("@alice:localhost");
  hs_->fail_with_error("GET", "/_matrix/client/v3/profile/.*/displayname", 500, "M_UNKNOWN",
                       "down");
  auto state = run(login_state(*core_));
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_EQ(state->display_name, "Alice");
  EXPECT_EQ(registry_on_disk().accounts[0].display_name, "Alice");

  // A user who names nobody: the name goes, in the state and in the record.
  hs_->clear_faults();
  // The closure is a temporary that the coroutine reads its captures through. This works because
  // `run` returns the finished result, and the closure lives until the end of this full
  // expression.
  auto removed = run([&]() -> base::Task<CoreResult<void>> {
    auto active = co_await core_->active_client();
    if (!active) co_return std::unexpected(active.error());
    auto unset = active->client->set_display_name(std::nullopt);
    auto done = co_await std::move(unset);
    // The client library has an error type of its own; it is turned into a CoreError so that the
    // task reports both possible failures in one type.
    if (!done) co_return std::unexpected(CoreError::matrix(done.error().full_message()));
    co_return CoreResult<void>{};
  }());
  ASSERT_TRUE(removed) << removed.error().display();
  auto after = run(login_state(*core_));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->display_name);
  // The record must lose the name too, otherwise the state shown from it at the next start would
  // bring the old name back.
  EXPECT_FALSE(registry_on_disk().accounts[0].display_name);
}

}  // namespace
}  // namespace matrix_core::accounts::testing

namespace matrix_core::accounts::testing {
namespace {

TEST_F(AccountsFixture, TheAvatarIsCachedOnceAndAGoneAvatarClearsTheRecord) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  // A tiny PNG as the user's avatar.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x');
  // The upload only gives the picture a content address; the second request puts that address in
  // the profile. The order is fixed, since the address is not known before the upload has
  // answered.
  auto set = run([&]() -> base::Task<CoreResult<void>> {
    auto active = co_await core_->active_client();
    if (!active) co_return std::unexpected(active.error());
    auto upload = active->client->upload("image/png", png, std::string("me.png"));
    auto uploaded = co_await std::move(upload);
    if (!uploaded) co_return std::unexpected(CoreError::matrix(uploaded.error().full_message()));
    auto avatar = active->client->set_avatar_url(uploaded->content_uri);
    auto done = co_await std::move(avatar);
    if (!done) co_return std::unexpected(CoreError::matrix(done.error().full_message()));
    co_return CoreResult<void>{};
  }());
  ASSERT_TRUE(set) << set.error().display();
  // The sign-in and the upload made requests of their own. Clearing them lets the thumbnail count
  // below cover only the two login_state calls.
  hs_->clear_requests();
  auto state = run(login_state(*core_));
  ASSERT_TRUE(state) << state.error().display();
  ASSERT_TRUE(state->avatar_url);
  // The state carries the path of a local file and not the content address the profile holds, so
  // the front end can show the picture without a request.
  EXPECT_TRUE(std::filesystem::is_regular_file(*state->avatar_url));
  EXPECT_NE(state->avatar_url->find("media-store/objects/avatar/"), std::string::npos);
  EXPECT_EQ(registry_on_disk().accounts[0].avatar_url, state->avatar_url);
  auto again = run(login_state(*core_));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->avatar_url, state->avatar_url);
  // Two calls, one download: the second call finds the picture in the media store and returns the
  // same path.
  EXPECT_EQ(hs_->requests_to("GET", ".*/thumbnail/.*").size(), 1u);

  // The avatar lookup fails: the saved path is kept.
  hs_->fail_with_error("GET", "/_matrix/client/v3/profile/.*/avatar_url", 500, "M_UNKNOWN", "down");
  auto kept = run(login_state(*core_));
  ASSERT_TRUE(kept);
  // The failed lookup leaves the path as it was, so a server error for a moment does not take the
  // picture away.
  EXPECT_EQ(kept->avatar_url, state->avatar_url);
  hs_->clear_faults();

  auto cleared = run([&]() -> base::Task<CoreResult<void>> {
    auto active = co_await core_->active_client();
    if (!active) co_return std::unexpected(active.error());
    auto unset = active->client->set_avatar_url(std::nullopt);
    auto done = co_await std::move(unset);
    if (!done) co_return std::unexpected(CoreError::matrix(done.error().full_message()));
    co_return CoreResult<void>{};
  }());
  ASSERT_TRUE(cleared);
  // This time the lookup succeeds and finds no avatar, so the path is cleared from the state and
  // the record, unlike after the failed lookup above.
  auto gone = run(login_state(*core_));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->avatar_url);
  EXPECT_FALSE(registry_on_disk().accounts[0].avatar_url);
}

}  // namespace
}  // namespace matrix_core::accounts::testing
