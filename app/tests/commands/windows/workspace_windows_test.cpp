// The task board and bridge explorer windows against the fake shell: payload, label, the first
// opening and the update of an open window.

#include "app/commands/windows/workspace_windows.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/commands/core/app_state.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/runtime.hpp"
#include "commands/window_command_fixture.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {


// Gives the text as a JSON string with its quotes and escapes, the form in which argument decoding
// errors follow "error: ".
std::string quote(std::string_view text) { return base::json::Value(text).to_string(); }

// Registers just the workspace window commands on the fake shell. Tests that need settings or
// monitors add them to app_ themselves.
class WorkspaceWindows : public testing::WindowCommandFixture {
 protected:
  WorkspaceWindows() : WindowCommandFixture(register_workspace_window_commands) {}
  // Wraps the request under the "request" key and returns the whole answer as text, starting with
  // "ok: " or "error: ", so a test compares outcome and content in one step.
  std::string call(const std::string& command, const std::string& request) {
    return call_with(command, R"({"request":)" + request + "}");
  }
};

// The expected answer of a request that decodes but breaks a rule: an object whose "arg" is the
// bare text and whose "message" adds a prefix. The text is inserted without escaping, so it must
// hold no quotes or backslashes.
std::string invalid(std::string_view text) {
  return R"(error: {"arg":")" + std::string(text) + R"(","code":"InvalidArgument",)" +
         R"("message":"invalid argument: )" + std::string(text) + R"("})";
}

TEST_F(WorkspaceWindows, ATaskBoardOpensOnceAndLaterPayloadsReachItsPage) {
  // One request for several clean-up rules: outer spaces are trimmed, a blank or empty optional
  // field becomes null, and the unknown "extra" is dropped.
  const std::string request =
      R"({"workspaceId":" ws 1 ","workspaceName":" Team ","bridgeProvider":"  wexel  ",)"
      R"("roomId":"   ","initialTaskSlug":"","extra":1})";
  EXPECT_EQ(call("open_task_board_window", request), "ok: null");
  // The workspace id is trimmed to "ws 1" before it is encoded, and the space becomes _20, which
  // gives ws_201. The absent source type and source id give "hosted" and "default".
  auto board = app_->fake_window("task-board-hosted-default-ws_201");
  ASSERT_TRUE(board);
  // Compared as text, so the order of the keys counts, and an absent optional field must appear as
  // null instead of being left out.
  const std::string payload =
      R"({"workspaceId":"ws 1","workspaceName":"Team","bridgeProvider":"wexel","roomId":null,)"
      R"("sourceType":null,"sourceId":null,"tunnelId":null,"initialTaskSlug":null,)"
      R"("initialStatus":null,"initialView":null})";
  const auto& options = board->options();
  EXPECT_EQ(options.url.value, "pages/task-board.html");
  EXPECT_EQ(options.title, "Tasks - Team");
  EXPECT_EQ(options.inner_size.width, 1180u);
  EXPECT_EQ(options.inner_size.height, 780u);
  // The pin state comes first and the payload second; the tests here find both by position.
  ASSERT_EQ(options.init_scripts.size(), 2u);
  EXPECT_EQ(options.init_scripts[0], "window.__MessengerWindowPinned__ = false;");
  EXPECT_EQ(options.init_scripts[1], "window.__MessengerTaskBoard_initialPayload__ = " + payload + ";");
  EXPECT_TRUE(board->is_visible().value_or(false));
  EXPECT_TRUE(board->is_focused().value_or(false));
  // The guard keeps the window on its page.
  ASSERT_TRUE(options.on_navigation);
  shell::NavigationRequest to_page;
  to_page.url = "tovra://localhost/pages/task-board.html";
  shell::NavigationRequest away;
  away.url = "https://evil.example/";
  // The window is opened with a relative page path, but the guard is asked about the full address.
  EXPECT_EQ(options.on_navigation(to_page), shell::NavigationDecision::Allow);
  EXPECT_EQ(options.on_navigation(away), shell::NavigationDecision::Deny);

  // The same workspace with another task and name: the open window gets the payload.
  ASSERT_TRUE(board->minimize());
  ASSERT_TRUE(app_->fake_window("main")->focus());
  EXPECT_EQ(call("open_task_board_window",
                 R"({"workspaceId":"ws 1","workspaceName":"Renamed","bridgeProvider":"wexel",)"
                 R"("initialTaskSlug":"T-7"})"),
            "ok: null");
  ASSERT_FALSE(board->scripts().empty());
  EXPECT_NE(board->scripts().back().find(R"("initialTaskSlug":"T-7")"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test. The script checks
  // that the receiver exists before calling it, so a page that has not defined it yet ignores the
  // script.
  EXPECT_EQ(board->scripts().back().rfind(
                "window.__MessengerTaskBoard_receive__ && window.__MessengerTaskBoard_receive__({", 0),
            0u);
  // The payload carried the name "Renamed", yet the title stays as it was at the first opening.
  EXPECT_EQ(board->options().title, "Tasks - Team");
  EXPECT_TRUE(board->is_focused().value_or(false));
  EXPECT_FALSE(board->is_minimized().value_or(true));

  // A page that cannot take the script.
  board->set_fail_scripts(true);
  auto failed = call("open_task_board_window",
                     R"({"workspaceId":"ws 1","workspaceName":"T","bridgeProvider":"wexel"})");
  // Only the start is compared, which shows the step that failed; the shell's own words after it
  // are left open.
  EXPECT_EQ(failed.rfind(R"(error: {"arg":"update task board window: )", 0), 0u) << failed;
}

// Two kinds of refusal differ in form: a request that does not decode answers a plain string
// naming the argument and command, while one that decodes but breaks a rule answers an
// InvalidArgument object.
TEST_F(WorkspaceWindows, RequestsAreCheckedBeforeAnyWindow) {
  const std::string cause = "invalid args `request` for command `open_task_board_window`: ";
  struct Case {
    std::string request, answer;
  };
  // In the first row both the id and the name are blank, and the id is the one reported, so it is
  // checked first.
  const std::vector<Case> cases = {
      {R"({"workspaceId":" ","workspaceName":"","bridgeProvider":"x"})",
       invalid("workspace id is required")},
      {R"({"workspaceId":"w","workspaceName":" ","bridgeProvider":"x"})",
       invalid("workspace name is required")},
      {R"({"workspaceName":"n","bridgeProvider":"x"})",
       "error: " + quote(cause + "missing field `workspaceId`")},
      {R"({"workspaceId":"w","workspaceName":"n","bridgeProvider":"x","roomId":5})",
       "error: " + quote(cause + "invalid type: integer `5`, expected a string")},
  };
  for (const Case& c : cases) EXPECT_EQ(call("open_task_board_window", c.request), c.answer);
  // Refused are an empty provider, a slash at either end, an empty, "." or ".." segment, a scheme
  // and a backslash. The last literal has four backslashes in C++, two in the JSON text and one
  // once parsed.
  for (std::string provider : {"", "/wexel", "wexel/", "a//b", "a/../b", "a/./b", "a://b", "a\\\\b"}) {
    EXPECT_EQ(call("open_task_board_window",
                   R"({"workspaceId":"w","workspaceName":"n","bridgeProvider":")" + provider + R"("})"),
              invalid("invalid bridge provider"))
        << provider;
  }
  const std::string explorer = "invalid args `request` for command `open_bridge_explorer_window`: ";
  // These fields may be left out, as other requests in this file do, but an explicit null is not
  // the same as absent and fails to decode.
  for (std::string key : {"readOnly", "environmentCandidates", "externalFilePath"}) {
    EXPECT_EQ(call("open_bridge_explorer_window",
                   R"({"workspaceId":"w","workspaceName":"n","bridgeProvider":"x",")" + key +
                       R"(":null})"),
              "error: " + quote(explorer + "invalid type: null, expected " +
                                (key == "environmentCandidates" ? "a sequence" : "a boolean")))
        << key;
  }
  // The main window is still the only one, so none of the refused requests opened anything on the
  // way.
  EXPECT_EQ(app_->window_labels(), std::vector<std::string>{"main"});
}

// Unlike the task board's label, the explorer's can also carry the provider, the account and the
// room, depending on the source type.
TEST_F(WorkspaceWindows, TheExplorerPayloadKeepsItsFileKeysAndItsLabelNamesTheAccount) {
  EXPECT_EQ(call("open_bridge_explorer_window",
                 R"({"workspaceId":"w9","workspaceName":"Files","bridgeProvider":"wexel",)"
                 R"("sourceType":"Wexel","sourceId":"a1","roomId":"  ","uploadMaxBytes":0,)"
                 R"("initialLine":0,"initialFilePath":" a.txt ","environmentCandidates":[{"id":1},"x"],)"
                 R"("downloadEnabled":false})"),
            "ok: null");
  // "Wexel" with a capital is not the "wexel" source type, so no account is looked up and the
  // label has just the three basic parts.
  auto explorer = app_->fake_window("bridge-explorer-Wexel-a1-w9");
  ASSERT_TRUE(explorer);
  EXPECT_EQ(explorer->options().title, "Workspace - Files");
  // Shows which values are normalised: a blank room, a zero upload limit and a zero line become
  // null, while the file path keeps its outer spaces and the candidates pass through as given, an
  // object beside a string.
  EXPECT_EQ(explorer->options().init_scripts[1],
            "window.__MessengerBridgeExplorer_initialPayload__ = "
            R"({"workspaceId":"w9","workspaceName":"Files","workspacePath":null,)"
            R"("bridgeProvider":"wexel","roomId":null,"conversationId":null,"sourceType":"Wexel",)"
            R"("sourceId":"a1","tunnelId":null,"uploadMaxBytes":null,"initialFilePath":" a.txt ",)"
            R"("initialPathKind":null,"initialLine":null,"externalFilePath":false,)"
            R"("externalFilePathFallback":false,"source":null,"executionEnvironmentId":null,)"
            R"("environmentCandidates":[{"id":1},"x"],"readOnly":false,"downloadEnabled":false,)"
            R"("browserUrl":null};)");

  // The "wexel" source type reads the active account, which needs the core.
  EXPECT_EQ(call("open_bridge_explorer_window",
                 R"({"workspaceId":"w9","workspaceName":"Files","bridgeProvider":"wexel",)"
                 R"("sourceType":"wexel","sourceId":"a1"})"),
            R"(error: {"arg":"the core is not running","code":"Other",)"
            R"("message":"the core is not running"})");

  // The label function takes the account as an argument, so the account forms can be tested
  // without a running core.
  OpenBridgeExplorerWindowRequest r;
  r.workspace_id = "w9";
  r.bridge_provider = "wexel";
  r.source_type = "wexel";
  r.source_id = "a1";
  r.room_id = "!r:hs";
  // The three basic parts are followed by provider, account and room. In the room "!r:hs" the "!"
  // becomes _21 and the ":" _3A, giving _21r_3Ahs.
  EXPECT_EQ(bridge_explorer_window_label_of(r, "acc1"),
            "bridge-explorer-wexel-a1-w9-wexel-acc1-_21r_3Ahs");
  // An empty account keeps its place: the two dashes side by side hold the empty part, so the room
  // cannot be taken for an account.
  EXPECT_EQ(bridge_explorer_window_label_of(r, ""), "bridge-explorer-wexel-a1-w9-wexel--_21r_3Ahs");
  // The "tovra" source type gets the longer label too, and an absent room leaves the label ending
  // in a dash.
  r.source_type = "tovra";
  r.room_id.reset();
  EXPECT_EQ(bridge_explorer_window_label_of(r, "acc1"), "bridge-explorer-tovra-a1-w9-wexel-acc1-");
}

// Each builder: its prefix, then source type, source id and workspace id, with its defaults for
// an absent source type or source id; a present one is used even when empty.
TEST(WindowLabels, EachBuilderJoinsItsPrefixAndThreeParts) {
  using Build = std::string (*)(const std::optional<std::string>&,
                                const std::optional<std::string>&, std::string_view);
  const std::optional<std::string> none;
  // The fallbacks differ by builder: the wexel task list takes "wexel" as its source type where
  // the task board and the explorer take "hosted". The row with an empty source id shows that
  // nothing is put in its place, hence "tovra--w9".
  const struct {
    // The builders share one signature, so a plain function pointer lets one loop run them all.
    Build build;
    std::optional<std::string> source_type, source_id;
    std::string expected;
  } cases[] = {
      {task_board_window_label, none, none, "task-board-hosted-default-w9"},
      {bridge_explorer_window_label, none, none, "bridge-explorer-hosted-default-w9"},
      {bridge_explorer_window_label, "wexel", "a1", "bridge-explorer-wexel-a1-w9"},
      {bridge_explorer_window_label, "tovra", "", "bridge-explorer-tovra--w9"},
      {wexel_task_list_window_label, none, none, "wexel-task-list-wexel-default-w9"},
      {wexel_task_detail_window_label, "tovra", "s", "wexel-task-detail-tovra-s-w9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.build(c.source_type, c.source_id, "w9"), c.expected) << c.expected;
  }
}

// Labels made from identifiers name one window per identifier: texts that differ anywhere give
// parts that differ, and no part holds the "-" between parts.
TEST(WindowLabels, APartOfALabelIsTheTextEncodedOneToOne) {
  // ASCII letters and digits stay, and the other bytes here become "_" and two upper-case hex
  // digits. The underscore is encoded too: otherwise "a-b", which gives a_2Db, would meet the
  // literal text "a_2Db", which gives a_5F2Db. The last row is one character of two UTF-8 bytes,
  // each encoded by itself.
  const std::pair<std::string, std::string> cases[] = {
      {"ws1", "ws1"},
      {"", ""},
      {"!AbCd:server", "_21AbCd_3Aserver"},
      {"#AbCd:server", "_23AbCd_3Aserver"},
      {"a-b", "a_2Db"},
      {"a_b", "a_5Fb"},
      {"a_2Db", "a_5F2Db"},
      {"a b.c", "a_20b_2Ec"},
      {"\xC3\xA9", "_C3_A9"},
  };
  for (const auto& [text, part] : cases) EXPECT_EQ(label_safe(text), part) << text;
  // Joined without encoding, both would read task-board-hosted-a-b-c. Encoded, the first ends in
  // a-b_2Dc and the second in a_2Db-c.
  OpenTaskBoardWindowRequest a, b;
  a.workspace_id = "b-c";
  a.source_id = "a";
  b.workspace_id = "c";
  b.source_id = "a-b";
  EXPECT_NE(task_board_window_label(a.source_type, a.source_id, a.workspace_id),
            task_board_window_label(b.source_type, b.source_id, b.workspace_id));
}

TEST_F(WorkspaceWindows, ANewWindowIsPinnedWhenItsLabelWasPinned) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // settings.
  auto data = std::filesystem::temp_directory_path() /
              ("app-workspace-windows-" + std::to_string(::getpid()));
  // Process ids are reused, so a folder left by an earlier run could hold old pins.
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  // Has to come before open_store, which is given nothing but the app to find the settings by.
  app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data}));
  auto store = settings::open_store(*app_);
  ASSERT_TRUE(store);
  // The pins of all windows lie under one key, as JSON text that maps a label to its state. Label
  // "c" is left out on purpose: an unknown label must open unpinned, like one stored as false.
  ASSERT_TRUE((*store)->update({{std::string(kWindowPinsKey),
                                 R"({"task-board-hosted-default-a":true,)"
                                 R"("task-board-hosted-default-b":false})"}}));
  for (auto [id, pinned] : {std::pair{"a", true}, {"b", false}, {"c", false}}) {
    EXPECT_EQ(call("open_task_board_window", std::string(R"({"workspaceId":")") + id +
                                                 R"(","workspaceName":"n","bridgeProvider":"p"})"),
              "ok: null");
    auto w = app_->fake_window(std::string("task-board-hosted-default-") + id);
    ASSERT_TRUE(w) << id;
    // If the state cannot be read, the fallback is the opposite of the expected value, so the
    // check fails for pinned and unpinned alike.
    EXPECT_EQ(w->is_always_on_top().value_or(!pinned), pinned) << id;
    // The page is handed the same state at creation, so its pin control starts in it.
    ASSERT_FALSE(w->scripts().empty()) << id;
    EXPECT_EQ(w->scripts().front(), std::string("window.__MessengerWindowPinned__ = ") +
                                        (pinned ? "true" : "false") + ";")
        << id;
  }
  std::filesystem::remove_all(data);
}

// The saved place is found again by label: the same request gives the same label, so the second
// window takes the place of the first.
TEST_F(WorkspaceWindows, TaskBoardsAndExplorersOpenCentredAndComeBackWhereTheyWereLeft) {
  auto data = std::filesystem::temp_directory_path() /
              ("app-workspace-placement-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data}));
  app_->manage(std::make_shared<AuxiliaryWindowTracking>());
  // At scale 1.0 logical and physical sizes are the same numbers, so centring is plain arithmetic:
  // the board lands at (1920 - 1180) / 2 = 370 and (1080 - 780) / 2 = 150, the explorer at (1920 -
  // 1100) / 2 = 410 and (1080 - 760) / 2 = 160.
  app_->set_monitors({shell::Monitor{"DP-1", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}, 1.0,
                                     true}});
  const std::string board_request =
      R"({"workspaceId":"ws","workspaceName":"Team","bridgeProvider":"wexel"})";
  ASSERT_EQ(call("open_task_board_window", board_request), "ok: null");
  auto board = app_->fake_window("task-board-hosted-default-ws");
  ASSERT_TRUE(board);
  // 1180 × 780 in the middle of the monitor.
  EXPECT_EQ(board->outer_position().value(), (shell::Position{370, 150}));
  // A place well away from the centred 370, 150, so the reopened window shows whether the saved
  // one was used.
  ASSERT_TRUE(board->set_position({40, 60}));
  // Saved by a direct call while the window still exists, since its position is read from the
  // window itself.
  save_window_state_contexts(*app_, board.get(), board->label(), /*live=*/true);
  ASSERT_TRUE(board->destroy());
  ASSERT_EQ(call("open_task_board_window", board_request), "ok: null");
  // Fetched anew, because the old pointer still refers to the destroyed window.
  board = app_->fake_window("task-board-hosted-default-ws");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->outer_position().value(), (shell::Position{40, 60}));

  ASSERT_EQ(call("open_bridge_explorer_window",
                 R"({"workspaceId":"ws","bridgeProvider":"wexel","workspaceName":"Team"})"),
            "ok: null");
  std::shared_ptr<shell::FakeWindow> explorer;
  // Searches by prefix, so this test depends on the placement and not on how the rest of the label
  // is built.
  for (const std::string& label : app_->window_labels()) {
    if (label.starts_with("bridge-explorer-")) explorer = app_->fake_window(label);
  }
  ASSERT_TRUE(explorer);
  // 1100 × 760.
  EXPECT_EQ(explorer->outer_position().value(), (shell::Position{410, 160}));
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace app::commands
