// The key backup commands as the settings window calls them: the state, a backup set up with its
// recovery key, and a restore that refuses a key that is not the backup's.

#include "base/json/value.hpp"
#include "signin/session_commands_fixture.hpp"

namespace app::testing {
namespace {

// The steps share one run and build on each other: the restored session comes first, the state is
// read before and after the creation to show both backup flags turn true, and the key from the
// creation answer goes into the last restore.
TEST_F(SessionCommandsTest, KeyBackupCommandsSetABackupUpAndRefuseAWrongRecoveryKey) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    EXPECT_EQ(call(app, "matrix_get_key_backup_state").json(),
              R"({"hasEncryptedRooms":false,"backupEnabled":false,"serverBackup":false})");
    auto created = call(app, "matrix_create_key_backup");
    EXPECT_TRUE(created.ok()) << created.json();
    auto answer = base::json::parse(created.json());
    // This points into `answer`, which must therefore stay alive until the last restore writes the
    // key out. There to_string() supplies the JSON quotes, so the literal around it has none.
    const auto* key = answer ? answer->find("recoveryKey") : nullptr;
    EXPECT_TRUE(key && key->as_string() && key->as_string()->size() > 40) << created.json();
    EXPECT_EQ(call(app, "matrix_get_key_backup_state").json(),
              R"({"hasEncryptedRooms":false,"backupEnabled":true,"serverBackup":true})");

    auto wrong = call(app, "matrix_restore_key_backup", R"({"recoveryKey":"EsT not a key"})");
    EXPECT_FALSE(wrong.ok());
    EXPECT_NE(wrong.json().find(R"("code":"InvalidArgument")"), std::string::npos) << wrong.json();
    // A call without a recovery key must fail as well; only the failure is checked, not its code.
    EXPECT_FALSE(call(app, "matrix_restore_key_backup").ok());
    auto restored = call(app, "matrix_restore_key_backup",
                         R"({"recoveryKey":)" + key->to_string() + "}");
    EXPECT_TRUE(restored.ok()) << restored.json();
    EXPECT_NE(restored.json().find(R"("imported":)"), std::string::npos) << restored.json();
    return 0;
  });
  // Counted over the whole run: the creation posts one backup version, and neither the refused
  // restores nor the successful one may add another.
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/room_keys/version").size(), 1u);
}

TEST_F(SessionCommandsTest, KeyBackupCommandsNeedASignedInAccount) {
  run_with([&](shell::FakeApp& app) {
    for (const char* command : {"matrix_get_key_backup_state", "matrix_create_key_backup"}) {
      auto c = call(app, command);
      EXPECT_FALSE(c.ok()) << command;
      EXPECT_NE(c.json().find(R"("code":"NotLoggedIn")"), std::string::npos) << c.json();
    }
    return 0;
  });
}

}  // namespace
}  // namespace app::testing
