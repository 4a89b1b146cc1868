// The process entry against the fake shell: what it registers, in which order, and how it
// ends when start-up fails before the loop.

#include <pthread.h>

#include <fstream>

#include "app/commands/core/app_state.hpp"
#include "app/context/context.hpp"
#include "app/entry/ipc.hpp"
#include "app/updater/updater.hpp"
#include "app/windows/auxiliary_window_tracking.hpp"
#include "base/json/write.hpp"
#include "entry_fixture.hpp"

namespace app {
namespace {

using testing::EntryTest;

// Answers are compared as raw JSON, so an expected message needs the same quotes and escapes.
std::string json_string(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

TEST_F(EntryTest, SetupShowsTheConfiguredMainWindowAndCreatesTheDataFolder) {
  save_account_record();
  // The 7 has no meaning of its own. It shows that the shell's exit code comes back through the
  // entry unchanged.
  int code = run_with([](shell::FakeApp& app) {
    EXPECT_TRUE(start_result_) << start_result_.error().message;
    auto main = app.fake_window("main");
    if (!main) return 1;
    EXPECT_EQ(main->options().url.value, "index.html");
    EXPECT_EQ(main->options().inner_size, (shell::Size{1100, 720}));
    EXPECT_EQ(main->options().min_inner_size, (shell::Size{976, 528}));
    EXPECT_EQ(main->title().value_or(""), "Tovra");
    EXPECT_TRUE(main->is_visible().value_or(false));
    EXPECT_EQ(app.info().identifier, "tamsi.messenger");
    return 7;
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(std::filesystem::is_directory(data_dir()));
  // The data folder must be open to its owner only, mode 0700, with nothing for group or others.
  EXPECT_EQ(std::filesystem::status(data_dir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::is_empty(root_ / "state" / "tamsi.messenger" / "logs"));
}

// Everything written to the log files below the state folder.
std::string log_text(const std::filesystem::path& root) {
  // With the error code, a missing log folder gives an empty text and no exception. Files come in
  // no fixed order, so callers should search for single lines and not compare positions.
  std::string text;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root / "state" / "tamsi.messenger", ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// The setup step's own lines are on the application's target: the purge of expired Minutes
// diagnostics, and the meeting-app watcher that cannot start a second time in one process
// (a debug line only: the reminders then see no activity).
TEST_F(EntryTest, SetupLogsTheDiagnosticsPurgeAndAWatcherThatDidNotStartOnTheAppTarget) {
  save_account_record();
  const auto archive = data_dir() / "minutes" / "accounts" / "key" / "meeting";
  std::filesystem::create_directories(archive);
  // Together these files make an expired archive: a completed meeting last updated in 2020 whose
  // audio manifest says it was kept for diagnostics. The source events file is the one the purge
  // has to delete, hence removed=1 in the log.
  std::ofstream(archive / "manifest.json")
      << R"({"status":"completed","updatedAt":"2020-01-01T00:00:00Z"})";
  std::ofstream(archive / "audio-manifest.json") << R"({"retainedForDiagnostics":true})";
  std::ofstream(archive / "source-events.jsonl") << "x";
  // The first run purges the archive, and the second is the one whose watcher cannot start. Both
  // write below the same state folder, so one read of the logs afterwards finds both lines.
  for (int run = 0; run < 2; ++run) {
    run_with([](shell::FakeApp&) {
      EXPECT_TRUE(start_result_) << start_result_.error().message;
      return 0;
    });
  }
  EXPECT_FALSE(std::filesystem::exists(archive / "source-events.jsonl"));
  const std::string log = log_text(root_);
  EXPECT_NE(log.find(" INFO app: expired Minutes diagnostic files removed removed=1\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("DEBUG app: minutes app watcher did not start error="), std::string::npos)
      << log;
}

TEST_F(EntryTest, DataFolderThatCannotBeCreatedStopsTheSetup) {
  std::filesystem::create_directories(root_ / "data");
  // Only the parent folder was created above. A plain file now holds the folder's name, so
  // creating the folder must fail whatever rights the test runs with.
  std::ofstream(data_dir()) << "a file where the folder should be";
  run_with([](shell::FakeApp& app) {
    EXPECT_FALSE(start_result_);
    if (!start_result_) {
      EXPECT_TRUE(start_result_.error().message.starts_with(
          "Failed to setup app: create app local data dir: "))
          << start_result_.error().message;
    }
    // The set-up stops before any window is made, so a user never sees a main window without a
    // data folder behind it.
    EXPECT_EQ(app.fake_window("main"), nullptr);
    return 0;
  });
}

TEST_F(EntryTest, NativeSignInWindowIsRefusedEveryApplicationCommand) {
  run_with([](shell::FakeApp& app) {
    struct Case {
      std::string label;
      std::string expected;
    };
    // The refusal is compared in full, so it cannot be confused with the dispatcher's answer for
    // an unknown command.
    const std::string refusal = json_string(kAuthWindowRefusal);
    for (const Case& c : std::vector<Case>{
             {"auth-native-login", refusal},
             // Only the exact label is refused; everything else reaches the dispatcher, which
             // knows no command of that name.
             {"auth-native-login-2", json_string("Command matrix_get_rooms not found")},
             {"main", json_string("Command matrix_get_rooms not found")},
         }) {
      auto call = app.invoke(c.label, app.app_page_origin() + "/index.html", "matrix_get_rooms");
      EXPECT_TRUE(call.wait());
      EXPECT_EQ(call.answer().kind, shell::Answer::Kind::Error) << c.label;
      EXPECT_EQ(call.json(), c.expected) << c.label;
    }
    return 0;
  });
}

// The served table is fixed before the first call: a command registered later is refused, and
// the table's own commands are dispatched by name.
TEST_F(EntryTest, RegisteredCommandsAreDispatchedByName) {
  run_with([](shell::FakeApp& app) {
    auto table = app.state<ipc::CommandTable>();
    // Adding reports false once the table is fixed, and the call below confirms that the handler
    // was not taken in anyway.
    EXPECT_FALSE(table->add_sync("echo", [](ipc::Call&) -> ipc::Outcome { return "1"; }));
    auto late = app.invoke("main", app.app_page_origin() + "/index.html", "echo", "{}");
    EXPECT_TRUE(late.wait());
    EXPECT_EQ(late.json(), json_string("Command echo not found"));
    auto call = app.invoke("main", app.app_page_origin() + "/index.html", "matrix_list_accounts");
    EXPECT_TRUE(call.wait());
    EXPECT_TRUE(call.ok()) << call.json();
    // No account was saved in this test, so an empty list is the right answer and proves that the
    // command really ran.
    EXPECT_EQ(call.json(), "[]");
    // The same command has just answered the main window, so the refusal here is due to the
    // window's label and not to the command.
    auto refused =
        app.invoke("auth-native-login", app.app_page_origin(), "matrix_list_accounts", "[1]");
    EXPECT_TRUE(refused.wait());
    EXPECT_EQ(refused.json(), json_string(kAuthWindowRefusal));
    return 0;
  });
}

TEST_F(EntryTest, RegisteredCommandsRunAndTheSignInWindowCannotReachThem) {
  run_with([](shell::FakeApp& app) {
    auto refused = app.invoke("auth-native-login", app.app_page_origin(), "app_restart");
    EXPECT_TRUE(refused.wait());
    EXPECT_EQ(refused.json(), json_string(kAuthWindowRefusal));
    // The refusal has to come before the command runs: an error answer after a restart had been
    // requested would be too late.
    EXPECT_FALSE(app.restart_requested());
    // The command relaunches as an update does: through the updater's restart, here one that
    // only counts (the real one would start this program again once the test ends).
    auto env = app.state<updater::UpdaterEnvironment>();
    EXPECT_TRUE(env && env->restart);
    if (!env) return 1;
    int relaunches = 0;
    // The environment is shared with the running application, so the command calls this
    // replacement. It has to be in place before the call, and the counter has to outlive it.
    env->restart = [&relaunches] { ++relaunches; };
    auto restart = app.invoke("main", app.app_page_origin() + "/index.html", "app_restart");
    EXPECT_TRUE(restart.wait());
    EXPECT_EQ(restart.json(), "null");
    EXPECT_EQ(relaunches, 1);
    // The shell's own restart stays unused, so the program is not relaunched twice.
    EXPECT_FALSE(app.restart_requested());
    return 0;
  });
}

TEST_F(EntryTest, SetupRegistersOneApplicationState) {
  // With an account saved, the start needs no sign-in, which is why the sign-in flag below is
  // expected to be false.
  save_account_record();
  run_with([](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    EXPECT_NE(state, nullptr);
    if (!state) return 1;
    EXPECT_FALSE(state->startup_sign_in_active.load());
    EXPECT_FALSE(state->exit_confirmed->load());
    EXPECT_NE(state->html_preview_documents, nullptr);
    // A second state is dropped; the first stays with its members.
    auto upload = state->workspace_uploads.register_upload("u");
    // The shell keeps one state of each type and answers false to a second one. Code that already
    // holds the first pointer therefore goes on sharing it with the rest of the application.
    EXPECT_FALSE(app.manage(std::make_shared<commands::AppState>(app, nullptr, true)));
    EXPECT_EQ(app.state<commands::AppState>(), state);
    // The id was registered before the second state was offered. That it is still taken shows that
    // the members are the first state's own.
    EXPECT_FALSE(state->workspace_uploads.register_upload("u"));
    return 0;
  });
}

TEST_F(EntryTest, SecondLaunchBringsTheWindowsBack) {
  // Signed in before: no start-up sign-in holds the windows back.
  save_account_record();
  run_with([](shell::FakeApp& app) {
    auto main = app.fake_window("main");
    // Hidden and minimized are separate conditions, so both are set: showing the window without
    // restoring it would not be enough.
    EXPECT_TRUE(main && main->hide() && main->minimize());
    app.second_instance({"tovra", "--ignored"}, "/somewhere");
    // Runs whatever the second launch queued on the main thread before the window is examined.
    app.fake_main_thread().run_pending();
    // The fallbacks are chosen so that a state that cannot be read counts as a failure: false for
    // visible and focused, true for minimized.
    EXPECT_TRUE(main->is_visible().value_or(false));
    EXPECT_FALSE(main->is_minimized().value_or(true));
    EXPECT_TRUE(main->is_focused().value_or(false));
    return 0;
  });
}

TEST_F(EntryTest, ScreenshotShortcutEmitsItsEventOnce) {
  run_with([](shell::FakeApp& app) {
    EXPECT_TRUE(app.press_shortcut("CmdOrCtrl+Shift+9"));
    auto events = app.emitted();
    // The event has to come exactly once, with a null payload and no target, which means it is not
    // addressed to a single window.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const shell::EmittedEvent& e) {
                              return e.event == "app:screen-capture-shortcut" &&
                                     e.payload == "null" && e.target.empty();
                            }),
              1);
    return 0;
  });
}

TEST_F(EntryTest, ShellCommandsNeedTheirPluginAndThePermissionTable) {
  // Without the clipboard plugin its command is refused even from the main window.
  std::erase_if(hooks_.plugins, [](const PluginSpec& p) { return p.name == "clipboard-manager"; });
  run_with([](shell::FakeApp& app) {
    std::string page = app.app_page_origin() + "/index.html";
    auto clipboard =
        app.invoke("main", page, "plugin:clipboard-manager|write_text", "{\"text\":\"x\"}");
    EXPECT_TRUE(clipboard.wait());
    EXPECT_FALSE(clipboard.ok());
    // An error answer alone would not show that nothing was written, so the clipboard is looked at
    // as well.
    EXPECT_EQ(app.clipboard(), "");
    auto title = app.invoke("main", page, "plugin:app|name");
    EXPECT_TRUE(title.wait());
    EXPECT_TRUE(title.ok());
    EXPECT_EQ(title.json(), "\"Tovra\"");
    // Label and command are those that just succeeded and only the page's origin differs, so a
    // foreign page gains nothing by being shown in the main window.
    auto outside = app.invoke("main", "https://example.com", "plugin:app|name");
    EXPECT_TRUE(outside.wait());
    EXPECT_FALSE(outside.ok());
    return 0;
  });
}

// The shell core's pictures, paths, menus and trays, and a page's global shortcut, answer the
// windows the permission table grants them to and no other.
TEST_F(EntryTest, ShellCoreCommandsAnswerTheGrantedWindowsOnly) {
  run_with([](shell::FakeApp& app) -> int {
    std::string page = app.app_page_origin() + "/index.html";
    // Each request waits for its answer before returning, so a later one can use what an earlier
    // one created.
    auto ask = [&](const char* label, const char* command, const char* args) {
      auto call = app.invoke(label, page, command, args);
      EXPECT_TRUE(call.wait());
      return call;
    };
    // The parts are joined and then normalized: a followed by ../b leaves b, and c.txt is added to
    // it.
    EXPECT_EQ(ask("main", "plugin:path|join", R"({"paths":["a","../b","c.txt"]})").json(),
              "\"b/c.txt\"");
    // One pixel takes four bytes, so four values fit a width and height of 1. The answer is the
    // bare number of the new resource, which goes unquoted into the next request as its rid.
    auto image = ask("main", "plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
    EXPECT_TRUE(image.ok()) << image.json();
    if (!image.ok()) return 1;
    EXPECT_EQ(ask("main", "plugin:image|size", ("{\"rid\":" + image.json() + "}").c_str()).json(),
              R"({"width":1,"height":1})");
    EXPECT_TRUE(
        ask("main", "plugin:menu|new", R"({"kind":"MenuItem","options":{"text":"A"}})").ok());
    // One argument text serves all three commands, as it carries both the kind and the paths. The
    // main window has just used two of them, so the refusals depend on the label.
    for (const char* command : {"plugin:menu|new", "plugin:tray|new", "plugin:path|join"}) {
      EXPECT_FALSE(ask("minutes-detail", command, R"({"kind":"Menu","paths":[]})").ok()) << command;
    }
    // A page may not take the application's own shortcut; one of its own reaches it.
    EXPECT_FALSE(
        ask("main", "plugin:global-shortcut|register", R"({"shortcuts":["CmdOrCtrl+Shift+9"]})")
            .ok());
    EXPECT_TRUE(
        ask("main", "plugin:global-shortcut|register", R"({"shortcuts":["CmdOrCtrl+Alt+F7"]})")
            .ok());
    EXPECT_TRUE(app.press_shortcut("CmdOrCtrl+Alt+F7"));
    auto events = app.emitted();
    // A shortcut registered by a page is reported to that window only, unlike the application's
    // own, whose event has no target.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const shell::EmittedEvent& e) {
      return e.event == "shell://global-shortcut" && e.target == "main";
    }));
    return 0;
  });
}

// Every shell command the permission table grants does something or says why it cannot: none
// answers that it does not exist. Asked from a granted window that is not open, so that nothing
// happens to the open ones.
TEST_F(EntryTest, EveryGrantedShellCommandExists) {
  run_with([](shell::FakeApp& app) -> int {
    auto context = app.state<AppContext>();
    EXPECT_TRUE(context);
    if (!context) return 1;
    std::string page = app.app_page_origin() + "/index.html";
    // The loop follows the permission table itself, so a grant added later is covered without a
    // change here.
    for (const auto& [command, grants] : context->capabilities.allowed_commands) {
      // The empty arguments make many commands fail, which is fine: only the dispatcher's not
      // found answer counts against a command.
      auto call = app.invoke("code-view", page, command, "{}");
      EXPECT_TRUE(call.wait()) << command;
      EXPECT_NE(call.json(), "\"Command " + command + " not found\"") << command;
    }
    return 0;
  });
}

TEST_F(EntryTest, TheOpenerRevealsOnlyFilesOfTheActiveMediaStore) {
  // The media store belongs to the signed-in account, so without a saved one there would be no
  // active store to ask for.
  save_account_record();
  run_with([](shell::FakeApp& app) {
    std::string page = app.app_page_origin() + "/index.html";
    auto state = app.state<commands::AppState>();
    // A missing state is turned into an ordinary error, so one check covers both cases and a null
    // pointer is not followed.
    auto core = state ? state->running_core() : std::unexpected(matrix_core::CoreError::other(""));
    EXPECT_TRUE(core);
    if (!core) return 1;
    auto store = (*core)->active_media_store_root();
    EXPECT_TRUE(store);
    if (!store) return 1;
    std::filesystem::create_directories(*store / "media");
    std::ofstream(*store / "media" / "a.pdf") << "pdf";
    // This file exists just above the store, so it must be refused for where it lies and not
    // because it is missing.
    std::ofstream(store->parent_path() / "secret.txt") << "x";
    auto reveal = [&](const std::filesystem::path& path) {
      auto call = app.invoke("main", page, "plugin:opener|reveal_item_in_dir",
                             "{\"path\":" + json_string(path.string()) + "}");
      EXPECT_TRUE(call.wait());
      return call;
    };
    auto outside = reveal(*store / ".." / "secret.txt");
    EXPECT_FALSE(outside.ok());
    EXPECT_EQ(outside.json(), json_string("media path is outside media-store"));
    // Two dots are not forbidden as such: this path leaves the media folder and comes back, and it
    // resolves to a file inside the store.
    EXPECT_TRUE(reveal(*store / "media" / ".." / "media" / "a.pdf").ok());
    // Just one path was revealed, in its canonical form. The refused request left no trace, and
    // the file manager gets the resolved path, not the page's spelling of it.
    EXPECT_EQ(app.revealed_paths(), std::vector<std::string>{
                                        std::filesystem::canonical(*store / "media" / "a.pdf")});

    return 0;
  });
}

TEST_F(EntryTest, FailingContextEndsWith101BeforeAnyWindow) {
  // Building the context is the entry's first chance to fail, so an error here has to end the
  // process with 101 and one line on the error output, before a shell exists.
  hooks_.build_context = []() -> std::expected<AppContext, std::string> {
    return std::unexpected(std::string("bad constant"));
  };
  EXPECT_EQ(run_expecting_no_shell(), 101);
  EXPECT_FALSE(shell_ran_);
  EXPECT_EQ(stderr_, "the generated context failed during creation: bad constant\n");
}

TEST_F(EntryTest, FailingPluginEndsWith101AndLaterPluginsAreNotInstalled) {
  bool later = false;
  // The list is replaced by two entries, of which the first fails. Plugins are installed in the
  // order listed, so the second one's flag shows whether the entry went on after the error.
  hooks_.plugins = {
      {"dialog", [](shell::AppBuilder&) -> shell::Result<void> { return shell::fail("no bus"); }},
      {"os",
       [&](shell::AppBuilder&) -> shell::Result<void> {
         later = true;
         return {};
       }},
  };
  EXPECT_EQ(run_expecting_no_shell(), 101);
  EXPECT_FALSE(later);
  EXPECT_FALSE(shell_ran_);
  EXPECT_EQ(stderr_, "plugin dialog: no bus\n");
}

TEST_F(EntryTest, UnresolvableDataFolderIsABuildError) {
  // Replaces the fixture's environment with one where every variable is unset, home folder
  // included, so there is nothing to derive the data folder from.
  hooks_.getenv = [](const char*) { return std::optional<std::string>(); };
  EXPECT_EQ(run_expecting_no_shell(), 101);
  EXPECT_FALSE(shell_ran_);
  EXPECT_TRUE(
      stderr_.starts_with("error while building Tamsi Messenger: resolve app local data "
                          "dir: "))
      << stderr_;
}

TEST_F(EntryTest, BuilderCarriesSchemesStateAndWindowStateSettings) {
  // The builder is examined as the entry hands it over and is never started, so what is found here
  // was put in place before the shell runs. The 3 returned at the end shows that this hook was
  // really called.
  hooks_.run_shell = [](shell::AppBuilder builder) {
    shell::AppConfig& c = builder.config();
    EXPECT_EQ(c.app_scheme, "tovra");
    EXPECT_TRUE(c.app_scheme_handler);
    std::vector<std::string> schemes;
    for (auto& s : c.schemes) schemes.push_back(s.name);
    EXPECT_EQ(schemes, (std::vector<std::string>{"html-preview", "minutes-audio", "asset"}));
    // Both states have to be there before the shell starts, as handlers may ask for them from the
    // first call on.
    EXPECT_TRUE(c.states->has<AuxiliaryWindowTracking>());
    EXPECT_TRUE(c.states->has<AppContext>());
    EXPECT_EQ(c.deep_link_schemes, (std::vector<std::string>{"tamsi.messenger"}));
    EXPECT_TRUE(c.on_second_instance);
    EXPECT_TRUE(c.window_state.enabled);
    EXPECT_EQ(c.window_state.file_name, ".window-state.json");
    EXPECT_EQ(c.info.name, "Tovra");
    auto plugins = c.states->get<RegisteredPlugins>();
    // The names are compared in order, so moving a plugin in the entry's list fails this test as
    // well as adding or dropping one.
    EXPECT_EQ(plugins->names,
              (std::vector<std::string>{"single-instance", "deep-link", "dialog", "global-shortcut",
                                        "opener", "clipboard-manager", "process", "store",
                                        "updater", "window-state", "os"}));
    return 3;
  };
  EXPECT_EQ(app::run(hooks_), 3);
}

TEST(ContextThread, RunsTheFactoryOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t caller = pthread_self();
  // The factory runs on the new thread and writes to this test's variables by reference. They are
  // read only after the call has returned with the factory's result.
  auto context = build_context_on_thread([&]() {
    pthread_attr_t attr;
    // If the attributes cannot be read, the size stays 0 and the check below fails, so the test
    // cannot pass without having measured the stack.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    other_thread = !pthread_equal(caller, pthread_self());
    return build_app_context();
  });
  ASSERT_TRUE(context) << context.error().message;
  // At least, not exactly: the system may round a stack up, so only a smaller one is wrong.
  EXPECT_GE(stack, kContextThreadStackSize);
  EXPECT_TRUE(other_thread);
  EXPECT_NE(context->config.find_window("main"), nullptr);
}

TEST(ContextThread, ThreadThatCannotStartIsReported) {
  // No machine has that much address space for one stack.
  auto context = build_context_on_thread([] { return build_app_context(); }, std::size_t{1} << 62);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, ContextThreadError::Kind::Spawn);
  EXPECT_EQ(context.error().message, "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace app
