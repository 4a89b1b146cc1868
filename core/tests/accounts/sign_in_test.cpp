// Single sign-on from start to committed account, through the homeserver's login form.

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

#include "accounts/accounts_fixture.hpp"
#include "base/fs/fs.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/accounts/login_state.hpp"

// Defines the shared account fixture and two free helpers, then tests single sign-on through them.
// SetUp starts a test homeserver and opens a core on a data folder; start gets the login address
// from that core, browse signs in there and returns the callback, and complete hands the callback
// back. The pending login sits in the core between start and complete, so both need the same
// core_. Tests check the outcome in the returned state, in the files under data_ and in the
// requests the homeserver recorded.
extern char** environ;

namespace matrix_core::accounts::testing {

// Runs one test of this same binary in a child process and returns its pid without waiting, so the
// caller has to reap it. A return of 0 means the child was not started.
int spawn_test_child(const std::string& test_name, const std::vector<std::string>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // These pointers go into the strings of env_text, so they are taken only once that vector is
  // complete; growing it later could move the strings and leave them dangling.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test_name;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 0;
  return child;
}

// Does what an app start does: opens a core on existing data and restores its session. Only an
// error gives nullopt; a restore that succeeds without finding a session still returns the core.
// The core uses rt's executor, so rt must outlive it.
std::optional<MatrixCore> restored_core(base::Runtime& rt, const std::filesystem::path& data) {
  auto core = MatrixCore::new_managed_for_desktop(
      data, std::make_shared<RecordingSink>(), "Tovra Desktop",
      CoreEnvironment{
          .executor = rt.executor(), .clock = &base::SystemClock::instance(), .secrets = nullptr});
  if (!core) return std::nullopt;
  if (!base::testing::block_on(rt, restore_session_with_mode(*core, SessionRestoreMode::Full))) {
    return std::nullopt;
  }
  return std::move(*core);
}

// The fixture's members (accounts_fixture.hpp), defined beside the first tests: both need the
// same headers.
AccountsFixture::AccountsFixture() = default;
AccountsFixture::~AccountsFixture() = default;

// A failed ASSERT here or in open_core keeps the test body from running, but TearDown still runs,
// so it has to cope with a core_ that was never filled.
void AccountsFixture::SetUp() {
  auto hs = testkit::Homeserver::start(hs_options_);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
  // The pid keeps test processes that run side by side apart, and the test name does so for tests
  // within one process. Leftovers of an earlier run under the same pid are removed before the core
  // opens.
  data_ = std::filesystem::temp_directory_path() /
          ("core-accounts-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(data_);
  open_core();
}

// The core goes before the runtime whose executor it uses, and the folder goes last, when no core
// has files open in it.
void AccountsFixture::TearDown() {
  core_.reset();
  rt_.reset();
  std::filesystem::remove_all(data_);
}

// Also serves as an app restart: the new core reads the same data_ while hs_ keeps running. It
// restores no session, so a saved account stays idle until a test restores it or signs in again.
// The sink is new too, so earlier events are not counted.
void AccountsFixture::open_core() {
  core_.reset();
  // Without this reset the new runtime would be built while the old one still exists, because the
  // assignment destroys the old one last.
  rt_.reset();
  rt_ = std::make_unique<base::Runtime>();
  sink_ = std::make_shared<RecordingSink>();
  auto core = MatrixCore::new_managed_for_desktop(
      data_, sink_, "Tovra Desktop",
      CoreEnvironment{.executor = rt_->executor(), .clock = clock_, .secrets = nullptr});
  ASSERT_TRUE(core) << core.error().display();
  core_.emplace(std::move(*core));
}

CoreResult<SsoLoginStart> AccountsFixture::start(bool new_account) {
  return run(start_sso_login(*core_, hs_->base_url(), oauth_redirect_url(), new_account));
}

// Plays the user's browser and returns the callback address with its state and loginToken. A
// failed visit is recorded as a test failure and gives an empty string, so the caller carries on.
std::string AccountsFixture::browse(const SsoLoginStart& started, const std::string& user,
                                    const std::string& password) {
  auto back = testkit::sso_browser_sign_in(started.authorization_url, user, password);
  EXPECT_TRUE(back) << back.error();
  return back ? *back : std::string();
}

// Blocks until the sign-in is committed or refused. A null token stands for a sign-in that cannot
// be cancelled, as through the browser.
CoreResult<LoginStateDto> AccountsFixture::complete(
    std::string callback, std::shared_ptr<NativeLoginCancellation> token) {
  return run(complete_oidc_login_with_cancellation_and_hook(*core_, std::move(callback),
                                                            std::nullopt, std::move(token), {}));
}

CoreResult<LoginStateDto> AccountsFixture::sign_in(const std::string& user,
                                                   const std::string& password, bool new_account) {
  auto started = start(new_account);
  if (!started) return std::unexpected(started.error());
  return complete(browse(*started, user, password));
}

// Reads the file instead of asking the core, so tests see what the next start would find. A
// registry that does not parse fails the test and comes back empty.
account::AccountRegistry AccountsFixture::registry_on_disk() {
  auto text = base::fs::read_file(data_ / account::kRegistryFileName);
  EXPECT_TRUE(text);
  auto parsed = account::parse_registry(text ? *text : "");
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? *parsed : account::AccountRegistry{};
}

std::filesystem::path AccountsFixture::account_dir(const std::string& id) {
  return data_ / account::kAccountsDirName / id;
}

// Finds committed accounts only, since it goes by the registry file; an unknown user gives an
// empty id.
std::string AccountsFixture::id_of(const std::string& user_id) {
  for (const auto& a : registry_on_disk().accounts) {
    if (a.user_id == user_id) return a.id;
  }
  return {};
}

bool AccountsFixture::has_session_file(const std::string& id) {
  return std::filesystem::exists(account_dir(id) / session::kSessionFileName);
}

// The sync runs in the background after complete returns, so this waits up to ten seconds for a
// first request instead of looking once.
bool AccountsFixture::synced() {
  return hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(10));
}

}  // namespace matrix_core::accounts::testing

namespace matrix_core::accounts::testing {
namespace {

TEST_F(AccountsFixture, SsoSignInCommitsTheAccountAndStartsItsSync) {
  hs_->clear_requests();
  auto started = start(/*new_account=*/false);
  ASSERT_TRUE(started) << started.error().display();
  // The redirect carries exactly one state: the 32 characters handed back.
  EXPECT_EQ(started->state.size(), 32u);
  auto redirect = first_query_value(started->authorization_url, "redirectUrl");
  ASSERT_TRUE(redirect);
  // The whole decoded address is compared, so any further parameter in the redirect would fail
  // here too.
  EXPECT_EQ(*redirect, oauth_redirect_url() + "?state=" + started->state);

  auto state = complete(browse(*started, "alice", "pw-a"));
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_TRUE(state->has_session);
  EXPECT_EQ(state->user_id, "@alice:localhost");
  EXPECT_EQ(state->display_name, "Alice");
  EXPECT_EQ(state->homeserver, hs_->base_url());

  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.active_account_id, registry.accounts[0].id);
  EXPECT_EQ(registry.accounts[0].display_name, "Alice");
  auto file = account_dir(registry.accounts[0].id) / session::kSessionFileName;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600, readable and
  // writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(synced());
  // The device carries the configured name.
  auto devices = hs_->requests_to("PUT", "/_matrix/client/v3/devices/.*");
  ASSERT_FALSE(devices.empty());
  EXPECT_NE(devices.back().body.find("Tovra Desktop"), std::string::npos);
}

// A completed sign-in, through the browser or the app's own sign-in window, keeps the same
// session file: nothing in it says which way it came.
TEST_F(AccountsFixture, ASignInKeepsTheSameSessionFileWhicheverWindowItCameThrough) {
  struct Case {
    const char* user;
    const char* password;
    bool native;
  };
  for (const Case& c : {Case{"alice", "pw-a", false}, Case{"bob", "pw-b", true}}) {
    SCOPED_TRACE(c.user);
    auto started = start(/*new_account=*/true);
    ASSERT_TRUE(started) << started.error().display();
    // The token is what makes this the native route; it is never cancelled here, so the sign-in
    // runs to its end.
    auto token = c.native ? std::make_shared<NativeLoginCancellation>() : nullptr;
    auto state = complete(browse(*started, c.user, c.password), token);
    ASSERT_TRUE(state) << state.error().display();
    auto text = base::fs::read_file(account_dir(id_of(state->user_id.value_or(""))) /
                                    session::kSessionFileName);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("native_sign_in"), std::string::npos) << *text;
  }
}

TEST_F(AccountsFixture, ACallbackOfAnotherSignInLeavesThePendingLoginWaiting) {
  auto started = start(false);
  ASSERT_TRUE(started);
  std::string callback = browse(*started, "alice", "pw-a");

  struct Case {
    std::string callback;
    CoreError::Kind kind;
  };
  // The token comes from a real visit, so the refusals below are due to the rest of the address
  // and not to a bad token.
  std::string token = *first_query_value(callback, "loginToken");
  // The callbacks have no state, the right state behind a wrong one, and no readable address. The
  // second shows that a matching state somewhere in the query is not enough.
  for (const Case& c : {
           Case{oauth_redirect_url() + "?loginToken=" + token, CoreError::Kind::Matrix},
           Case{oauth_redirect_url() + "?state=other&state=" + started->state +
                    "&loginToken=" + token,
                CoreError::Kind::Matrix},
           Case{"::not a url::", CoreError::Kind::InvalidArgument},
       }) {
    auto refused = complete(c.callback);
    ASSERT_FALSE(refused) << c.callback;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.callback;
  }
  // Nothing was exchanged: the right callback still completes the sign-in.
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/login").empty());
  auto state = complete(callback);
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_TRUE(state->has_session);
  // The first completion used up the pending login, so the same callback now finds none, which is
  // a different error from a state that does not match.
  auto again = complete(callback);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::NoPendingLogin);
}

TEST_F(AccountsFixture, ACallbackForAnotherAppAddressIsRefusedAndLeavesTheSignInWaiting) {
  auto started = start(false);
  ASSERT_TRUE(started);
  std::string callback = browse(*started, "alice", "pw-a");
  std::string token = *first_query_value(callback, "loginToken");
  // State and token are both right, so only the address in front of them can be the reason for the
  // refusal.
  auto refused = complete("https://evil.example/oauth-callback?state=" + started->state +
                          "&loginToken=" + token);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "invalid argument: oauth callback url");
  // Nothing was exchanged, and the app's own callback still completes the sign-in.
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/login").empty());
  auto state = complete(callback);
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_TRUE(state->has_session);
}

// A failed token exchange is the command's error, not a log line.
TEST_F(AccountsFixture, AFailedTokenExchangeIsAnsweredWithoutALogLine) {
  {
    auto started = start(false);
    ASSERT_TRUE(started);
    std::string callback = browse(*started, "alice", "pw-a");
    // Set after browse, so the visit to the login form succeeds and only the token exchange is
    // refused.
    hs_->fail_with_error("POST", "/_matrix/client/v3/login", 403, "M_FORBIDDEN", "token expired");
    matrix_core::testing::LogCapture logs("off,matrix_core=warn");
    auto failed = complete(callback);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().display().starts_with("matrix error: finish SSO login: "))
        << failed.error().display();
    EXPECT_EQ(logs.count("finishing the SSO login failed"), 0u);
  }
}

TEST_F(AccountsFixture, ACancelledNativeSignInRevokesTheNewSession) {
  auto started = start(false);
  ASSERT_TRUE(started);
  auto token = std::make_shared<NativeLoginCancellation>();
  // Cancelled before the callback is handed over, yet the token is still exchanged: the single
  // logout expected below ends the session that exchange made.
  ASSERT_TRUE(token->transition(NativeLoginCancellation::kCancelled));
  hs_->clear_requests();
  auto cancelled = complete(browse(*started, "alice", "pw-a"), token);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), CoreError::Kind::LoginCancelled);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  EXPECT_TRUE(registry_on_disk().accounts.empty());
  // The accounts folder itself stays, but the folder prepared for this sign-in must be gone from
  // it.
  EXPECT_TRUE(std::filesystem::is_empty(data_ / account::kAccountsDirName));
}

TEST_F(AccountsFixture, SigningInAsASavedUserNamesThatAccountAndChangesNothing) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  const std::string alice = id_of("@alice:localhost");
  hs_->clear_requests();
  auto again = sign_in("alice", "pw-a", /*new_account=*/true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::AccountAlreadySaved);
  // For this kind of error the text is the saved account's id, not a message.
  EXPECT_EQ(again.error().text(), alice);
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.active_account_id, alice);
  // The duplicate session was revoked; alice's running one was not.
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  auto state = run(login_state(*core_));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->user_id, "@alice:localhost");
}

// The pending sign-in keeps the account registry it prepared its account in, for as long as it
// waits for its callback.
TEST_F(AccountsFixture, APendingSignInHoldsTheAccountStoreItWasPreparedIn) {
  using StoreHandle = std::remove_cvref_t<decltype(core_->account_store())>;
  ASSERT_TRUE(start(true));
  // The lambda is a temporary, and its coroutine uses the captures through it. That holds because
  // run blocks until the coroutine has finished.
  auto held = run([&]() -> base::Task<StoreHandle> {
    auto inner = co_await core_->lock_inner();
    co_return inner->pending_login ? inner->pending_login->account_store : nullptr;
  }());
  ASSERT_TRUE(held);
  EXPECT_EQ(held, core_->account_store());
}

TEST_F(AccountsFixture, StartingTwiceLeavesOnlyTheSecondPendingLogin) {
  auto first = start(true);
  auto second = start(true);
  ASSERT_TRUE(first && second);
  // The homeserver still accepts the first address, so this callback is genuine; it fails because
  // the second start replaced the state it carries.
  auto stale = complete(browse(*first, "alice", "pw-a"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().display(), "matrix error: state mismatch");
  ASSERT_TRUE(complete(browse(*second, "bob", "pw-b")));
  // The first start's folder went with it.
  std::size_t folders = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(data_ / "accounts"))
    ++folders;
  EXPECT_EQ(folders, 1u);
}

// The redirect handed to the homeserver carries exactly one "state", the 32 characters the start
// answers, whatever the given address held.
TEST_F(AccountsFixture, TheRedirectCarriesExactlyOneStateThatTheStartAnswers) {
  for (const std::string& redirect :
       {oauth_redirect_url(), oauth_redirect_url() + "?state=stale"}) {
    SCOPED_TRACE(redirect);
    auto started = run(start_sso_login(*core_, hs_->base_url(), redirect, false));
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_EQ(started->state.size(), 32u);
    auto address = base::url::Url::parse(started->authorization_url);
    ASSERT_TRUE(address);
    std::optional<std::string> sent;
    // Two layers are decoded: this query yields redirectUrl, and the query inside that address
    // yields the states. All of them are collected, so a kept "stale" would show up as an extra
    // entry.
    for (auto& [name, value] : base::url::form_urlencoded_parse(address->query().value_or(""))) {
      if (name == "redirectUrl") sent = value;
    }
    ASSERT_TRUE(sent) << started->authorization_url;
    auto back = base::url::Url::parse(*sent);
    ASSERT_TRUE(back) << *sent;
    std::vector<std::string> states;
    for (auto& [name, value] : base::url::form_urlencoded_parse(back->query().value_or(""))) {
      if (name == "state") states.push_back(value);
    }
    EXPECT_EQ(states, std::vector<std::string>{started->state}) << *sent;
  }
}

// The active account whose client is not running (a start before its restore) is signed in
// again in its own folder, with its store, passphrase and device.
TEST_F(AccountsFixture, SigningInAgainToTheIdleActiveAccountReusesItsFolderStoreAndDevice) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  const std::string alice = id_of("@alice:localhost");
  auto before = session::load_session(account_dir(alice));
  ASSERT_TRUE(before && *before);
  // Drops the running client without logging out, which leaves the account active but idle.
  open_core();
  auto again = sign_in("alice", "pw-a", false);
  ASSERT_TRUE(again) << again.error().display();
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.active_account_id, alice);
  std::size_t folders = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(data_ / "accounts"))
    ++folders;
  EXPECT_EQ(folders, 1u);
  auto after = session::load_session(account_dir(alice));
  // The result holds an optional, so both levels are checked: the load did not fail, and there was
  // a session to load.
  ASSERT_TRUE(after && *after);
  EXPECT_EQ((*after)->client_session.db_path, (*before)->client_session.db_path);
  EXPECT_EQ((*after)->client_session.passphrase, (*before)->client_session.passphrase);
  auto device = [](const session::StoredSession& s) -> std::string {
    const base::json::Value* id =
        s.matrix_session_json ? s.matrix_session_json->find("device_id") : nullptr;
    return id && id->as_string() ? std::string(*id->as_string()) : std::string();
  };
  // Two missing ids would compare equal below, so the first must be known to exist.
  EXPECT_FALSE(device(**before).empty());
  EXPECT_EQ(device(**after), device(**before));
}

// The same against another homeserver is refused before anything is written.
TEST_F(AccountsFixture, SigningInAgainToTheIdleActiveAccountOnAnotherHomeserverIsRefused) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  const std::string alice = id_of("@alice:localhost");
  auto other = testkit::Homeserver::start({});
  ASSERT_TRUE(other) << other.error();
  open_core();
  auto read = [](const std::filesystem::path& path) {
    auto text = base::fs::read_file(path);
    return text ? *text : std::string();
  };
  const std::string registry_text = read(data_ / account::kRegistryFileName);
  const std::string session_text = read(account_dir(alice) / session::kSessionFileName);
  // read answers a failure with an empty string, and two of those would pass the comparisons below
  // as unchanged.
  ASSERT_FALSE(registry_text.empty() || session_text.empty());
  auto refused = run(start_sso_login(*core_, (*other)->base_url(), oauth_redirect_url(), false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::Storage);
  EXPECT_EQ(refused.error().text(),
            "an encrypted store exists for another homeserver; log out before switching");
  EXPECT_EQ(read(data_ / account::kRegistryFileName), registry_text);
  EXPECT_EQ(read(account_dir(alice) / session::kSessionFileName), session_text);
  std::size_t folders = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(data_ / "accounts"))
    ++folders;
  EXPECT_EQ(folders, 1u);
  // The refusal comes from what is stored locally: the other homeserver was not contacted at all.
  EXPECT_TRUE((*other)->requests().empty());
}

}  // namespace
}  // namespace matrix_core::accounts::testing
