// The commands that answer from the core's account registry and media store, through the
// dispatcher against the fake shell, with a core on a fresh data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/commands/account/account_commands.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/people/search_media_commands.hpp"
#include "app/commands/threads/thread_summary_commands.hpp"
#include "app/commands/timeline/forward_commands.hpp"
#include "app/commands/timeline/timeline_commands.hpp"
#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/media/media_downloads.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// The page address that each command is invoked from.
constexpr const char* kPage = "tovra://localhost/index.html";

// Gives the text as a JSON string with its quotes and escapes, the form in which answers arrive,
// so expected messages and paths can be written plainly.
std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}

// Each test gets a real core on its own folder and an application whose state holds a copy of that
// core. Tests prepare data directly through core_ and then ask through the commands, which works
// because both copies reach the same account store and read model.
class CoreCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart. An old folder
    // of the same name is removed first, since a left-over accounts.json would break the tests
    // that start with no account.
    data_ = std::filesystem::temp_directory_path() /
            ("app-core-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    // The core works on the fixture's executor and keeps its secrets in memory, so a test writes
    // nothing to the system's secret storage.
    auto core = matrix_core::MatrixCore::new_managed_for_desktop(
        data_, std::make_shared<matrix_core::testing::RecordingSink>(), "Tovra Desktop",
        matrix_core::CoreEnvironment{
            .executor = runtime_->executor(),
            .secrets = std::make_shared<matrix_core::session::InMemorySecretStore>()});
    // Ends SetUp when the core could not be built, because the next line dereferences it.
    ASSERT_TRUE(core) << core.error().display();
    core_.emplace(*core);
    start(core_);
  }
  // The order matters: the application and then the core are released before the runtime they work
  // on is shut down, and the folder is deleted last, when nothing should be writing to it any
  // more.
  void TearDown() override {
    app_.reset();
    core_.reset();
    runtime_->shutdown();
    std::filesystem::remove_all(data_);
  }

  // The application with the state the setup step builds, with or without a core.
  void start(std::optional<matrix_core::MatrixCore> core) {
    // Only these five groups of commands are known to the dispatcher; a test for a command of
    // another group has to register it here.
    auto table = std::make_shared<ipc::CommandTable>();
    register_account_commands(*table);
    register_search_media_commands(*table);
    register_thread_summary_commands(*table);
    register_forward_commands(*table);
    register_timeline_commands(*table);
    shell::AppBuilder builder;
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    // Also replaces an application made earlier: a test may call start again to get different
    // state, and the previous application is then destroyed.
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    // An empty optional is passed on as it is, which is how a test gets an application without a
    // core.
    app_->manage(std::make_shared<AppState>(*app_, nullptr, false, std::move(core)));
  }

  // Besides waiting for the answer, it checks that the command answered exactly once. Whether the
  // answer is a success is left to the caller, since many tests expect a refusal.
  shell::FakeCall call(std::string command, std::string args = "{}") {
    auto c = app_->invoke("main", kPage, std::move(command), std::move(args));
    EXPECT_TRUE(c.wait());
    EXPECT_EQ(c.answer_count(), 1);
    return c;
  }

  // Saves an account as a sign-in does; the last one saved is the active one.
  std::string save_account(const std::string& user_id) {
    // Two steps under one access to the store: a pending account is created first and gives the
    // id, then that id is activated with its user and server. The callback's result comes back
    // through with(), so the caller receives the id.
    return core_->account_store()->with([&](matrix_core::account::AccountStore& store) {
      auto pending = store.create_pending_account();
      EXPECT_TRUE(pending);
      EXPECT_TRUE(store.activate_new_account(pending->first, user_id, "https://hs.example.org"));
      return pending->first;
    });
  }

  // Declared first and so destroyed last, after the application and the core that use it.
  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  std::filesystem::path data_;
  std::optional<matrix_core::MatrixCore> core_;
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(CoreCommands, AccountListInRegistryOrderWithTheActiveOneMarked) {
  EXPECT_EQ(call("matrix_list_accounts").json(), "[]");
  // Saved in reverse alphabetical order, so the expected list can only match if it follows the
  // order of saving. Amy is saved last and is therefore the active one.
  std::string zed = save_account("@zed:example.org");
  std::string amy = save_account("@amy:example.org");
  // The profile goes to the account that is not active, and the quotes in the name check that the
  // answer escapes them.
  matrix_core::LoginStateDto profile;
  profile.has_session = true;
  profile.display_name = "Zed \"Z\"";
  core_->account_store()->with([&](matrix_core::account::AccountStore& store) {
    EXPECT_TRUE(store.update_account_profile(zed, profile));
  });
  auto answer = call("matrix_list_accounts");
  ASSERT_TRUE(answer.ok()) << answer.json();
  // The whole text is compared, which fixes the order of the keys and requires null, not a missing
  // key, for an absent name or avatar.
  EXPECT_EQ(answer.json(),
            R"([{"id":")" + zed +
                R"(","userId":"@zed:example.org","displayName":"Zed \"Z\"",)"
                R"("avatarUrl":null,"homeserver":"https://hs.example.org","isActive":false},)"
                R"({"id":")" +
                amy +
                R"(","userId":"@amy:example.org","displayName":null,)"
                R"("avatarUrl":null,"homeserver":"https://hs.example.org","isActive":true}])");
}

TEST_F(CoreCommands, ContactInviteSettingOfTheActiveAccountIsStored) {
  // Before any account: off, and it cannot be set.
  EXPECT_EQ(call("matrix_get_auto_accept_contact_invites").json(), "false");
  // Reading without an account answers a plain false, but writing has no account to store the
  // value in and is refused.
  auto refused = call("matrix_set_auto_accept_contact_invites", R"({"enabled":true})");
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.json().find(R"("code":"NotLoggedIn")"), std::string::npos) << refused.json();

  // A saved account accepts them until it is turned off.
  std::string first = save_account("@a:example.org");
  // No value was set for this account, so true is the default of a newly saved one.
  EXPECT_EQ(call("matrix_get_auto_accept_contact_invites").json(), "true");
  auto set = call("matrix_set_auto_accept_contact_invites", R"({"enabled":false})");
  ASSERT_TRUE(set.ok()) << set.json();
  EXPECT_EQ(set.json(), "null");
  EXPECT_EQ(call("matrix_get_auto_accept_contact_invites").json(), "false");
  // Written to the registry file.
  std::ifstream in(data_ / "accounts.json");
  // Reads the file from disk to show that the value does not live in memory only. The text looked
  // for has a space after the colon, so it depends on how the registry file is formatted.
  std::string file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(file.find(R"("auto_accept_contact_invites": false)"), std::string::npos) << file;

  // Another account has its own value; the first keeps its own.
  save_account("@b:example.org");
  // Saving the second account made it active, so the answer is its own default and not the false
  // stored for the first.
  EXPECT_EQ(call("matrix_get_auto_accept_contact_invites").json(), "true");
  core_->account_store()->with(
      [&](matrix_core::account::AccountStore& store) { EXPECT_TRUE(store.set_active(first)); });
  EXPECT_EQ(call("matrix_get_auto_accept_contact_invites").json(), "false");

  // The argument is read before anything changes.
  const std::string cause =
      "invalid args `enabled` for command "
      "`matrix_set_auto_accept_contact_invites`: ";
  // Arguments that cannot be read are answered with a plain JSON string, unlike the NotLoggedIn
  // refusal above, which is an object with a code.
  EXPECT_EQ(call("matrix_set_auto_accept_contact_invites", "{}").json(),
            quote(cause + "command matrix_set_auto_accept_contact_invites missing required key "
                          "enabled"));
  EXPECT_EQ(call("matrix_set_auto_accept_contact_invites", R"({"enabled":"yes"})").json(),
            quote(cause + R"(invalid type: string "yes", expected a boolean)"));
  // Still the first account's false: neither refused call has touched the stored value.
  EXPECT_EQ(call("matrix_get_auto_accept_contact_invites").json(), "false");
}

TEST_F(CoreCommands, CachedSearchMediaAnswersThePathOfEachDownloadedItem) {
  save_account("@a:example.org");
  // The media folder belongs to the active account, which is why an account is saved first.
  auto root = core_->active_media_store_root();
  ASSERT_TRUE(root) << root.error().display();
  // One attachment downloaded the way the media commands store it.
  matrix_core::media_downloads::DownloadIndex index(*root);
  // The address, format, time, type and name given here describe the download; the request below
  // must describe the same item to find it.
  auto request = matrix_core::media_downloads::DownloadRequest::create(
      "mxc://example.org/a", matrix_core::media_store::MediaFormat::file(), 1700000000000,
      std::string("text/plain"), std::string("a.txt"));
  // Reserving fixes the path, the file is written there, and only then is the entry completed with
  // its size, 5 bytes for "hello".
  auto reserved = index.reserve(request);
  ASSERT_TRUE(reserved) << reserved.error().display();
  // An output stream does not create missing folders, and the failed write would go unnoticed
  // here.
  std::filesystem::create_directories(reserved->path.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the entry is completed.
  std::ofstream(reserved->path) << "hello";
  ASSERT_TRUE(index.complete(*reserved, 5));
  const std::string path = quote(reserved->path.string());

  const std::string item =
      R"({"mxcUri":"mxc://example.org/a","filename":"a.txt","mimetype":"text/plain",)"
      R"("createdAtMs":1700000000000})";
  // The same media address under another name and time: sharing the address alone does not make it
  // a hit.
  const std::string other_name =
      R"({"mxcUri":"mxc://example.org/a","filename":"b.txt","mimetype":"text/plain",)"
      R"("createdAtMs":1})";
  // Name and type are left out and the time is negative. Such an item is still accepted and simply
  // not found.
  const std::string missing = R"({"mxcUri":"mxc://example.org/none","createdAtMs":-5})";
  struct Row {
    std::string args;
    std::string answer;
  };
  // Answers are matched to items by position: four items give four entries, null where nothing is
  // found and the path twice for the item asked twice. The last row writes the request as an array
  // of its fields, so the outer brackets stand for the object and the inner ones for its items.
  const std::vector<Row> rows = {
      {R"({"request":{"items":[]}})", "[]"},
      {R"({"request":{"items":[)" + item + "," + other_name + "," + missing + "," + item + "]}}",
       "[" + path + ",null,null," + path + "]"},
      {R"({"request":[[)" + item + "]]}", "[" + path + "]"},
  };
  for (const Row& row : rows) {
    auto answer = call("matrix_resolve_cached_search_media", row.args);
    EXPECT_TRUE(answer.ok()) << row.args;
    EXPECT_EQ(answer.json(), row.answer) << row.args;
  }
  const std::string cause =
      "invalid args `request` for command `matrix_resolve_cached_search_media`: ";
  // In the array form a field may not be left out: an empty array is refused, while an empty list
  // of items answered [] above.
  EXPECT_EQ(call("matrix_resolve_cached_search_media", R"({"request":[]})").json(),
            quote(cause + "invalid length 0, expected struct CachedSearchMediaRequest with 1 "
                          "element"));
  // One item with a fractional time refuses the whole request; the item is not answered as null.
  EXPECT_EQ(call("matrix_resolve_cached_search_media",
                 R"({"request":{"items":[{"mxcUri":"mxc://x","createdAtMs":1.5}]}})")
                .json(),
            quote(cause + "invalid type: floating point `1.5`, expected i64"));

  // A file deleted behind the index is not cached any more.
  std::filesystem::remove(reserved->path);
  // The completed entry alone does not count: the path is answered only while the file is there.
  EXPECT_EQ(
      call("matrix_resolve_cached_search_media", R"({"request":{"items":[)" + item + "]}}").json(),
      "[null]");
}

TEST_F(CoreCommands, ThreadSummaryIsReadFromTheModelByExactIdentifiers) {
  matrix_core::RoomThreadSummary thread;
  thread.room_id = "!Room:example.org";
  thread.thread_root_event_id = "$root";
  thread.topic = "Plans";
  thread.reply_count = 4;
  thread.unread_count = 3;
  // Written straight into the read model, with no account saved in this test, so the command
  // answers without a signed-in account.
  matrix_core::store::AccountStateTestAccess::write(
      *core_->read_model(), [&](matrix_core::store::ReadModel& model) {
        model.set_threads("!Room:example.org", {thread});
      });
  auto args = [](std::string_view room, std::string_view root) {
    return R"({"roomId":)" + quote(room) + R"(,"threadRootEventId":)" + quote(root) + "}";
  };

  auto first = call("matrix_get_thread_summary", args("!Room:example.org", "$root"));
  ASSERT_TRUE(first.ok()) << first.json();
  auto parsed = base::json::parse(first.json());
  ASSERT_TRUE(parsed && parsed->is_object()) << first.json();
  // Every key is written, absent values as null.
  EXPECT_EQ(parsed->as_object()->size(), 35u) << first.json();
  EXPECT_EQ(parsed->find("topic")->to_string(), R"("Plans")");
  EXPECT_EQ(parsed->find("replyCount")->to_string(), "4");
  EXPECT_EQ(parsed->find("unreadCount")->to_string(), "3");
  EXPECT_TRUE(parsed->find("rootBody")->is_null());
  EXPECT_TRUE(parsed->find("stageConclusion")->is_null());
  // Reading changes nothing: the unread count stays and a second read is equal.
  EXPECT_EQ(call("matrix_get_thread_summary", args("!Room:example.org", "$root")).json(),
            first.json());

  // Each pair misses by one detail: letter case, a space before or after, another root, another
  // room. Identifiers are neither trimmed nor folded, and a miss is a successful null, not an
  // error. The first pair is written out so that the braces after it take its type.
  for (auto [room, root] : {std::pair{"!room:example.org", "$root"},
                            {" !Room:example.org", "$root"},
                            {"!Room:example.org ", "$root"},
                            {"!Room:example.org", "$ROOT"},
                            {"!Room:example.org", "$other"},
                            {"!other:example.org", "$root"}}) {
    auto answer = call("matrix_get_thread_summary", args(room, root));
    EXPECT_TRUE(answer.ok()) << room << " " << root;
    EXPECT_EQ(answer.json(), "null") << room << " " << root;
  }

  const std::string cause = "invalid args `{}` for command `matrix_get_thread_summary`: ";
  auto expect_refused = [&](std::string args_json, std::string_view key, std::string tail) {
    std::string text = cause;
    // The first {} in the template is replaced by the key, so "roomId" gives: invalid args
    // `roomId` for command `matrix_get_thread_summary`.
    text.replace(text.find("{}"), 2, key);
    auto answer = call("matrix_get_thread_summary", std::move(args_json));
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.json(), quote(text + tail));
  };
  // The room is read first, so two missing keys report the room.
  expect_refused("{}", "roomId", "command matrix_get_thread_summary missing required key roomId");
  expect_refused(R"({"roomId":"!Room:example.org"})", "threadRootEventId",
                 "command matrix_get_thread_summary missing required key threadRootEventId");
  // A number is not turned into text, although it would make a readable identifier.
  expect_refused(R"({"roomId":"!Room:example.org","threadRootEventId":7})", "threadRootEventId",
                 "invalid type: integer `7`, expected a string");
}

TEST_F(CoreCommands, ForwardingChecksItsRequestBeforeItNeedsAnAccount) {
  // The source room is malformed on purpose; the tests below never get an error about it, because
  // another check answers first.
  auto request = [](std::string_view targets, std::string_view mode) {
    return R"({"request":{"sourceRoomId":"bad","targets":)" + std::string(targets) +
           R"(,"eventIds":["$e"],"mode":")" + std::string(mode) + R"("}})";
  };
  struct Row {
    std::string args;
    std::string answer;
  };
  const std::string cause = "invalid args `request` for command `matrix_forward_messages`: ";
  // A request that cannot be decoded, with an unknown mode or a missing field, is answered with a
  // plain string. One that decodes but breaks a rule gets an object with a code. The row with both
  // lists empty hears about the messages, and it does so signed out, so these checks come before
  // the account check.
  const std::vector<Row> rows = {
      // An absent thread root and a null one name the same target.
      {request(R"([{"roomId":"!r:x"},{"roomId":"!r:x","threadRootEventId":null}])", "bundle"),
       R"({"arg":"forwarding targets must be unique","code":"InvalidArgument",)"
       R"("message":"invalid argument: forwarding targets must be unique"})"},
      // Signed out, the malformed source room is not reached.
      {request(R"([{"roomId":"!r:x"},{"roomId":"!r:x","threadRootEventId":"$t"}])",
               "individually"),
       R"({"code":"NotLoggedIn","message":"not logged in"})"},
      {R"({"request":{"sourceRoomId":"!r:x","targets":[],"eventIds":[],"mode":"bundle"}})",
       R"({"arg":"select at least one message to forward","code":"InvalidArgument",)"
       R"("message":"invalid argument: select at least one message to forward"})"},
      {request(R"([{"roomId":"!r:x"}])", "copy"),
       quote(cause + "unknown variant `copy`, expected `individually` or `bundle`")},
      {R"({"request":{"sourceRoomId":"!r:x","targets":[],"eventIds":[]}})",
       quote(cause + "missing field `mode`")},
      {"{}", quote(cause + "command matrix_forward_messages missing required key request")},
  };
  for (const Row& row : rows) {
    auto answer = call("matrix_forward_messages", row.args);
    EXPECT_FALSE(answer.ok()) << row.args;
    EXPECT_EQ(answer.json(), row.answer) << row.args;
  }
}

// The room is a copy of the read model: it answers with what the model holds and nothing for a
// room it does not know.
TEST_F(CoreCommands, RoomReadsAnswerFromTheReadModel) {
  const std::string room = "!Room:example.org";
  matrix_core::store::AccountStateTestAccess::write(
      *core_->read_model(), [&](matrix_core::store::ReadModel& model) {
        matrix_core::RoomSummary summary;
        summary.room_id = room;
        summary.name = "Plans";
        model.rooms.emplace(room, std::move(summary));
      });
  // Like call, but it demands success and names the command in each message. The command is passed
  // on by copy, not moved, because the messages still need it afterwards.
  auto now = [&](std::string command, const std::string& room_id) {
    auto c = app_->invoke("main", kPage, command, R"({"roomId":)" + quote(room_id) + "}");
    EXPECT_TRUE(c.wait()) << command;
    EXPECT_EQ(c.answer_count(), 1) << command;
    EXPECT_TRUE(c.ok()) << command << ": " << c.json();
    return c.json();
  };
  auto summary = base::json::parse(now("matrix_get_room", room));
  ASSERT_TRUE(summary && summary->is_object());
  EXPECT_EQ(summary->find("roomId")->to_string(), quote(room));
  EXPECT_EQ(summary->find("name")->to_string(), R"("Plans")");

  const std::string other = "!other:example.org";
  // An unknown room is an ordinary answer: the helper has already checked that the call succeeded.
  EXPECT_EQ(now("matrix_get_room", other), "null");
}

TEST_F(CoreCommands, WithoutACoreTheCommandsAnswerAnErrorObject) {
  // Replaces the application from SetUp. The fixture's own core_ still exists, but the new state
  // does not know it.
  start(std::nullopt);
  // Every call carries arguments that are valid for its command, so the absent core is the only
  // thing left to refuse. The setter and the read that answered false without an account both fail
  // here: having no core is not the same as being signed out.
  for (auto [command, args] :
       {std::pair{"matrix_list_accounts", "{}"},
        {"matrix_get_auto_accept_contact_invites", "{}"},
        {"matrix_set_auto_accept_contact_invites", R"({"enabled":true})"},
        {"matrix_resolve_cached_search_media", R"({"request":{"items":[]}})"},
        {"matrix_get_thread_summary", R"({"roomId":"!r:x","threadRootEventId":"$t"})"},
        {"matrix_get_room", R"({"roomId":"!r:x"})"}}) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer.ok()) << command;
    EXPECT_EQ(answer.json(), R"({"arg":"the core is not running","code":"Other",)"
                             R"("message":"the core is not running"})")
        << command;
  }
}

}  // namespace
}  // namespace app::commands
