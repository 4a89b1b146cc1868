// A start whose crypto store holds no account asks the homeserver whether the device's keys were
// published. A network that fails that question for a while is no lost crypto state: the question
// is asked again with back-off (on the core's clock) and the session stays; only an answer that
// the keys are out there sends the user to sign in again.

#include <atomic>
#include <thread>

#include "accounts/accounts_fixture.hpp"
#include "base/runtime/clock.hpp"
#include "base/json/value.hpp"
#include "base/sqlite/sqlite.hpp"
#include "matrix_core/session/session.hpp"

namespace matrix_core::accounts::testing {
namespace {

constexpr std::string_view kKeysQuery = "/_matrix/client/v3/keys/query";
constexpr std::string_view kKeysUpload = "/_matrix/client/v3/keys/upload";

// Moves a virtual clock on to each sleeper's deadline while it runs, and adds up how far.
class ClockMover {
 public:
  explicit ClockMover(base::VirtualClock& clock)
      : clock_(clock), thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (auto next = clock_.next_deadline()) {
              auto step = *next - clock_.monotonic_now();
              if (step < base::Clock::Duration::zero()) step = base::Clock::Duration::zero();
              clock_.advance(step);
              moved_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(step).count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  std::int64_t moved_ms() const { return moved_ms_.load(); }

 private:
  base::VirtualClock& clock_;
  std::atomic<std::int64_t> moved_ms_{0};
  std::jthread thread_;
};

// How the keys query fails at the next start, and what the answer is once it comes through.
struct Failing {
  std::string_view name;
  bool dropped;             // the connection is cut, else 503
  std::size_t failures;     // how many queries fail
  bool keys_published;      // whether the device's keys had reached the homeserver
  bool session_stays;       // the restore's outcome
  std::size_t queries;      // keys queries the start sends
};

class KeysQueryRetryTest : public AccountsFixture, public ::testing::WithParamInterface<Failing> {
 protected:
  void SetUp() override {
    clock_ = &clock;
    mover_.emplace(clock);
    AccountsFixture::SetUp();
  }
  void TearDown() override {
    AccountsFixture::TearDown();
    mover_.reset();
  }

  // Alice signs in and the app closes.
  void sign_in_then_close() {
    auto state = sign_in("alice", "pw-a", false);
    ASSERT_TRUE(state) << state.error().display();
    ASSERT_TRUE(synced());
    account_ = id_of("@alice:localhost");
    core_.reset();
    rt_.reset();
  }

  // Alice signs in, the app closes and the crypto store loses everything of her device, the
  // record of its published keys included, so that the next start must ask.
  void sign_in_then_lose_the_crypto_store(bool keys_published) {
    if (!keys_published) {
      hs_->fail_with_error("POST", std::string(kKeysUpload), 503, "M_UNKNOWN", "down", 1000);
    }
    sign_in_then_close();
    if (HasFatalFailure()) return;
    hs_->clear_faults();
    const auto store = account_dir(account_) / session::kStoreDirName;
    auto db = base::sqlite::Database::open(store / "matrix-sdk-state.sqlite3");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec("DELETE FROM crypto_item"));
    std::filesystem::remove(store / "matrix-sdk-device-keys.json");
  }

  // The queries that ask for this device's keys (not the ones that follow the account's users).
  std::size_t device_queries() {
    std::size_t n = 0;
    for (const auto& r : hs_->requests_to("POST", std::string(kKeysQuery))) {
      auto body = base::json::parse(r.body);
      const auto* keys = body ? body->find("device_keys") : nullptr;
      const auto* mine = keys ? keys->find("@alice:localhost") : nullptr;
      if (mine && mine->is_array() && !mine->as_array()->empty()) ++n;
    }
    return n;
  }

  CoreResult<LoginStateDto> start_app() {
    open_core();
    hs_->clear_requests();
    const auto before = mover_->moved_ms();
    auto out = run(restore_session_with_mode(*core_, SessionRestoreMode::Full,
                                             HomeserverAway::WaitForIt));
    moved_ms_ = mover_->moved_ms() - before;
    return out;
  }

  base::VirtualClock clock;
  std::optional<ClockMover> mover_;
  std::string account_;
  std::int64_t moved_ms_ = 0;
};

TEST_P(KeysQueryRetryTest, TheStartAsksAgainAndOnlyPublishedKeysEndTheSession) {
  const Failing& f = GetParam();
  sign_in_then_lose_the_crypto_store(f.keys_published);
  if (f.dropped) {
    hs_->drop("POST", std::string(kKeysQuery), f.failures);
  } else {
    hs_->fail_with_error("POST", std::string(kKeysQuery), 503, "M_UNKNOWN", "busy", f.failures);
  }

  auto restored = start_app();
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(restored->has_session, f.session_stays);
  EXPECT_EQ(device_queries(), f.queries);
  // Waited between the queries, each wait longer than the one before (1 s, 2 s, 4 s, ...).
  std::int64_t waited = 0;
  for (std::size_t i = 1; i < f.queries; ++i) waited += std::min<std::int64_t>(1000 << (i - 1), 16000);
  EXPECT_GE(moved_ms_, waited);
  // A lost crypto state ends in nothing restored; the front end is sent nothing of its own.
  EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
  // Nothing of the account is gone whatever the outcome.
  EXPECT_TRUE(has_session_file(account_));
  EXPECT_EQ(registry_on_disk().accounts.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KeysQueryRetryTest,
    ::testing::Values(
        // The device never published keys: once the homeserver answers, a new account is made.
        Failing{"ServiceUnavailableThreeTimes", false, 3, false, true, 4},
        Failing{"DroppedThreeTimes", true, 3, false, true, 4},
        // A real loss is still a loss once the answer comes.
        Failing{"PublishedKeysAfterTwoFailures", false, 2, true, false, 3},
        // Never served: the session is kept for the next start, not reset.
        Failing{"NeverServed", false, 100, true, false, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeysQueryRetryTest, ASessionKeptThroughAnOutageGoesOnAtTheNextStart) {
  sign_in_then_lose_the_crypto_store(/*keys_published=*/false);
  hs_->drop("POST", std::string(kKeysQuery), 100);
  auto first = start_app();
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_FALSE(first->has_session);
  EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
  core_.reset();
  rt_.reset();

  hs_->clear_faults();
  auto again = start_app();
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(again->has_session);
  EXPECT_FALSE(hs_->requests_to("POST", std::string(kKeysUpload)).empty());
}

// A homeserver that answers the first request of a start badly (a 503, a cut connection, a rate
// limit) is waited for with back-off and the stored session goes on; only an answer that is no
// passing failure ends the restore.
TEST_F(KeysQueryRetryTest, APassingFailureOfTheVersionsAtTheStartIsWaitedForAndTheSessionStays) {
  constexpr const char* kVersions = "/_matrix/client/versions";
  sign_in_then_close();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    std::string_view name;
    void (*fault)(testkit::Homeserver&);
    bool session_stays;
    std::int64_t min_wait_ms;
  };
  const Case cases[] = {
      {"service unavailable twice",
       [](testkit::Homeserver& hs) {
         hs.fail_with_error("GET", kVersions, 503, "M_UNKNOWN", "starting", 2);
       },
       true, 3000},
      {"connection cut twice", [](testkit::Homeserver& hs) { hs.drop("GET", kVersions, 2); }, true,
       3000},
      {"rate limited", [](testkit::Homeserver& hs) {
         hs.rate_limit("GET", kVersions, std::chrono::milliseconds(5000), 1);
       },
       true, 5000},
      {"no Matrix server there",
       [](testkit::Homeserver& hs) {
         hs.fail_with_error("GET", kVersions, 404, "M_UNRECOGNIZED", "not here", 1);
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    hs_->clear_faults();
    c.fault(*hs_);
    auto restored = start_app();
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(restored->has_session, c.session_stays);
    EXPECT_GE(moved_ms_, c.min_wait_ms);
    EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
    EXPECT_TRUE(has_session_file(account_));
    core_.reset();
    rt_.reset();
  }
  // A restore the user waits on (a switch of accounts) does not wait for the homeserver.
  open_core();
  hs_->clear_faults();
  hs_->fail_with_error("GET", kVersions, 503, "M_UNKNOWN", "starting", 1);
  auto switched = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(switched) << switched.error().display();
  EXPECT_FALSE(switched->has_session);
  EXPECT_TRUE(has_session_file(account_));
}

// A stored homeserver address the client refuses to send to is no homeserver that is away: the
// start sends the window to sign in at once instead of waiting for it.
TEST_F(KeysQueryRetryTest, AStoredHomeserverAddressTheClientRefusesEndsTheStartAtOnce) {
  sign_in_then_close();
  ASSERT_FALSE(HasFatalFailure());
  const auto file = account_dir(account_) / session::kSessionFileName;
  auto original = base::fs::read_file(file);
  ASSERT_TRUE(original);
  for (std::string_view address : {"file:///etc/passwd", "ftp://localhost/", "gopher://x"}) {
    SCOPED_TRACE(std::string(address));
    std::string text = *original;
    const std::string url = hs_->base_url();
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
      text.replace(at, url.size(), address);
      at += address.size();
    }
    ASSERT_NE(text, *original);
    ASSERT_TRUE(base::fs::write_atomic(file, text));
    auto restored = start_app();
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_FALSE(restored->has_session);
    EXPECT_EQ(moved_ms_, 0);
    EXPECT_TRUE(has_session_file(account_));
    core_.reset();
    rt_.reset();
  }
}

}  // namespace
}  // namespace matrix_core::accounts::testing
