/*
 * Gives each test a homeserver with two registered users, signs accounts into the data folder
 * before the app runs, and reads back what a run left behind: the registry file, emitted events
 * and the restore command's answer. The server starts in SetUp, so its options must be set before
 * that and accounts signed in after it.
 */
#include "signin/signin_fixture.hpp"

#include "app/signin/core_setup.hpp"
#include "base/fs/fs.hpp"
#include "client/testing/recording_sink.hpp"
#include "support/sign_in_account.hpp"

namespace app::testing {

void SignInTest::SetUp() {
  EntryTest::SetUp();
  auto hs = testkit::Homeserver::start(homeserver_options_);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
}

void SignInTest::sign_in_beforehand(const std::string& user, const std::string& password,
                                    bool new_account) {
  auto signed_in =
      sign_in_account(data_dir(), hs_->base_url(), user, password,
                      std::make_shared<matrix_core::testing::RecordingSink>(), new_account);
  // A fatal assertion leaves only this helper; the calling test is marked failed but runs on.
  ASSERT_TRUE(signed_in) << signed_in.error();
}

matrix_core::account::AccountRegistry SignInTest::registry_on_disk() {
  auto text = base::fs::read_file(data_dir() / matrix_core::account::kRegistryFileName);
  // A missing file and an unparsable one both read as an empty registry.
  if (!text) return {};
  auto parsed = matrix_core::account::parse_registry(*text);
  return parsed ? *parsed : matrix_core::account::AccountRegistry{};
}

std::optional<std::string> SignInTest::last_event(shell::FakeApp& app, std::string_view name) {
  std::optional<std::string> payload;
  for (const auto& e : app.emitted()) {
    // Later matches overwrite earlier ones; nullopt means the event was not emitted, unlike an
    // empty payload.
    if (e.event == name) payload = e.payload;
  }
  return payload;
}

bool SignInTest::startup_restore_ended(shell::FakeApp& app) {
  auto restore = app.state<signin::StartupRestore>();
  EXPECT_TRUE(restore);
  // EXPECT_TRUE does not return, so this null check guards the dereference in the lambda.
  return restore && pump_until(app, [&] { return restore->task.is_finished(); });
}

std::string SignInTest::window_restore(shell::FakeApp& app) {
  auto c = app.invoke("main", "tovra://localhost/index.html", "matrix_restore_session", "{}");
  EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
  EXPECT_TRUE(c.ok()) << c.json();
  return c.ok() ? c.json() : std::string();
}

}  // namespace app::testing
