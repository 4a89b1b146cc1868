/*
 * Saves, loads and clears a session in a real folder, with and without a secret store for the
 * passphrase, and checks the exact file text, the file mode and the error prefixes. Tests mostly
 * start from sample(), pass it through save_session and inspect session.json directly or through
 * load_session. A load result has two layers, an error outside and an optional session inside,
 * which is why many checks dereference twice.
 */
#include "matrix_core/session/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fs/fault_injection.hpp"
#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::session {
namespace {

// The folder name holds the process id and the test name, so tests run in parallel processes do
// not touch each other's files.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("session_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of the same name, so old content is
    // dropped first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A failed ASSERT returns from this helper only; the test is marked as failed, but its body goes
  // on.
  void write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::fs::write_atomic(dir_ / name, text));
  }
  std::string read(std::string_view name) { return *base::fs::read_file(dir_ / name); }

  // The db_path must be the store folder inside dir_: loading derives the path from the folder it
  // is given, so a sample with another path would not compare equal after a round trip.
  StoredSession sample() {
    StoredSession s;
    s.client_session = {.homeserver = "https://hs",
                        .db_path = dir_ / "store",
                        .passphrase = "secretsecret",
                        .sso_logout_url = std::nullopt};
    s.matrix_session_json = *base::json::parse(
        R"({"user_id":"@me:hs","device_id":"D","access_token":"t","refresh_token":"r"})");
    return s;
  }
  std::filesystem::path dir_;
};

TEST_F(SessionTest, MissingFileOrFolderIsNoSession) {
  // The outer dereference needs a successful result, so absence is a normal answer and not an
  // error.
  EXPECT_EQ(*load_session(dir_), std::nullopt);
  EXPECT_EQ(*load_session(dir_ / "absent"), std::nullopt);
}

TEST_F(SessionTest, SavedFileIsPrivatePrettyAndReadsBack) {
  auto s = sample();
  ASSERT_TRUE(save_session(dir_, s));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "session.json").c_str(), &st), 0);
  // The file can hold the passphrase and tokens, so only the owner may read or write it. The mask
  // drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Keys of matrix_session_json come out sorted, although sample() lists user_id first. The unset
  // sso_logout_url is left out altogether.
  EXPECT_EQ(
      read("session.json"),
      "{\n  \"client_session\": {\n    \"homeserver\": \"https://hs\",\n    \"db_path\": \"" +
          (dir_ / "store").string() +
          "\",\n    \"passphrase\": \"secretsecret\"\n  },\n  \"matrix_session_json\": {\n"
          "    \"access_token\": \"t\",\n    \"device_id\": \"D\",\n    \"refresh_token\": \"r\",\n"
          "    \"user_id\": \"@me:hs\"\n  }\n}");
  EXPECT_EQ(**load_session(dir_), s);
}

TEST_F(SessionTest, ReadingRules) {
  write(
      "session.json",
      R"({"client_session":{"homeserver":"h","db_path":"/elsewhere","sso_logout_url":null,"x":1},"y":2})");
  auto loaded = load_session(dir_);
  ASSERT_TRUE(loaded && *loaded);
  // The stored "/elsewhere" is overridden by the store folder under the directory passed to
  // load_session.
  EXPECT_EQ((*loaded)->client_session.db_path, dir_ / "store");
  EXPECT_EQ((*loaded)->client_session.passphrase, "");
  EXPECT_EQ((*loaded)->client_session.sso_logout_url, std::nullopt);
  // Saving the loaded value shows that an empty passphrase and an unset URL are omitted, not
  // written as "" or null.
  ASSERT_TRUE(save_session(dir_, **loaded));
  EXPECT_EQ(read("session.json").find("passphrase"), std::string::npos);
  EXPECT_EQ(read("session.json").find("sso_logout_url"), std::string::npos);

  // An empty file is a parse error, unlike a missing one, which counts as no session.
  struct Case {
    std::string text;
    std::string error_start;
  } cases[] = {
      {R"({"client_session":{"homeserver":"a","homeserver":"b","db_path":"p"}})",
       "parse session: duplicate field `homeserver`"},
      {"", "parse session: EOF while parsing a value"},
      {R"({"client_session":{"db_path":"p"}})", "parse session: missing field `homeserver`"},
  };
  for (const auto& c : cases) {
    write("session.json", c.text);
    auto r = load_session(dir_);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().text().starts_with(c.error_start)) << r.error().text();
  }
}

TEST_F(SessionTest, FailedWriteKeepsThePreviousFile) {
  ASSERT_TRUE(save_session(dir_, sample()));
  auto before = read("session.json");
  auto changed = sample();
  changed.client_session.homeserver = "https://other";
  // The fault lasts until the end of the scope, so the first save must come before it. It targets
  // writes, which leaves the read at the end unaffected.
  base::fs::testing::ScopedFault fault(base::fs::testing::FaultPoint::kWrite, ENOSPC);
  auto r = save_session(dir_, changed);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("write session: "));
  EXPECT_EQ(read("session.json"), before);
}

TEST_F(SessionTest, InvalidUtf8DbPathFailsToSerialize) {
  auto s = sample();
  // The byte 0xff cannot occur in UTF-8, so this path has no JSON string form and the save must
  // fail instead of altering it.
  s.client_session.db_path = std::string("/tmp/\xff");
  EXPECT_EQ(save_session(dir_, s).error(),
            CoreError::storage("serialize session: path contains invalid UTF-8 characters"));
}

TEST_F(SessionTest, PassphraseGoesToTheSecretStoreWhenItAnswers) {
  InMemorySecretStore secrets;
  ASSERT_TRUE(save_session(dir_, sample(), &secrets));
  EXPECT_EQ(read("session.json").find("secretsecret"), std::string::npos);
  EXPECT_EQ(*load_session(dir_, &secrets), sample());
  // Without the store the session still loads, only with an empty passphrase.
  EXPECT_EQ((*load_session(dir_))->client_session.passphrase, "");

  // When the store does not answer, the save still succeeds and puts the passphrase in the file,
  // from where the next load takes it.
  secrets.set_available(false);
  ASSERT_TRUE(save_session(dir_, sample(), &secrets));
  EXPECT_NE(read("session.json").find("secretsecret"), std::string::npos);
  EXPECT_EQ((*load_session(dir_, &secrets))->client_session.passphrase, "secretsecret");

  // Saving again with the store back gives clear_session_state an entry to remove there, besides
  // the files in the folder.
  secrets.set_available(true);
  ASSERT_TRUE(save_session(dir_, sample(), &secrets));
  ASSERT_TRUE(clear_session_state(dir_, &secrets));
  EXPECT_EQ(secrets.size(), 0u);
}

TEST_F(SessionTest, LibsecretWithoutAServiceReportsAnError) {
  // A child, so that the bus address seen by libsecret is the broken one.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must leave through _exit: returning would run TearDown and the remaining tests a
  // second time. Its exit code is 0 only if both the store and the lookup fail.
  if (pid == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    LibsecretStore store;
    bool failed = !store.store("acct", "pw").has_value() && !store.lookup("acct").has_value();
    ::_exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code means something only after a normal exit, so a child killed by a signal also
  // fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SessionTest, ClearStoreAndOrphans) {
  std::filesystem::create_directories(dir_ / "store" / "x");
  ASSERT_TRUE(save_session(dir_, sample()));
  // While session.json exists the store belongs to a session and is kept; the same call deletes it
  // once that file is gone.
  ASSERT_TRUE(clear_orphan_store(dir_));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "store" / "x"));
  std::filesystem::remove(dir_ / "session.json");
  ASSERT_TRUE(clear_orphan_store(dir_));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "store"));
}

TEST_F(SessionTest, ClearSessionStateRemovesSessionStateFilesAndStoreOnly) {
  EXPECT_TRUE(clear_session_state(dir_));  // empty folder
  ASSERT_TRUE(save_session(dir_, sample()));
  // The first three files go with the session, while the last two must survive it, as must
  // media-store.
  for (auto name : {"unread-state.json", "agent-thread-turns.json", "unread-mentions.json",
                    "avatar-sync.json", "push-rules-migration.json"}) {
    write(name, "{}");
  }
  std::filesystem::create_directories(dir_ / "store");
  std::filesystem::create_directories(dir_ / "media-store");
  ASSERT_TRUE(clear_session_state(dir_));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    left.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"avatar-sync.json", "media-store",
                                            "push-rules-migration.json"}));
}

TEST_F(SessionTest, RandomPassphraseIsThirtyTwoLettersAndDigits) {
  auto a = random_passphrase();
  auto b = random_passphrase();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  // The cast matters because isalnum has undefined behaviour for negative char values.
  for (char c : *a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

TEST_F(SessionTest, RemoveFileTexts) {
  EXPECT_TRUE(remove_file_if_exists(dir_ / "none", "remove session"));
  // A non-empty directory in place of the file forces the removal to fail. The second argument
  // becomes the prefix of the error text.
  std::filesystem::create_directories(dir_ / "session.json" / "x");
  auto r = remove_file_if_exists(dir_ / "session.json", "remove session");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("remove session: ")) << r.error().text();
}

}  // namespace
}  // namespace matrix_core::session
