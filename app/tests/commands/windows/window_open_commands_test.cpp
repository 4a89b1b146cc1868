// The auxiliary windows opened for one thing the front end shows, the settings window and the
// main window's focus, against the fake shell: the payload as the page gets it, the window's
// attributes, an open window updated in place, and the close and session rules of the media
// preview and tool-call detail windows.

#include "app/commands/windows/window_open_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/window_command_fixture.hpp"

namespace app::commands {
namespace {

// Goes through the JSON writer rather than adding quote marks by hand, so a quote or backslash in
// the text comes out escaped, as it does in the command's own answer.
std::string quote(std::string_view text) { return base::json::Value(text).to_string(); }

// Runs the window commands through the base fixture's app. Answers are compared as text: "ok: " or
// "error: " followed by the JSON the page would get, so a command without a result reads "ok:
// null". What a command did beyond its answer is read from the fake windows: their options, the
// scripts run in them and their events.
class WindowOpenCommands : public testing::WindowCommandFixture {
 protected:
  WindowOpenCommands() : WindowCommandFixture(register_window_open_commands) {}
  std::string call(const std::string& command, const std::string& args) {
    return call_with(command, args);
  }
  // Filters the application's events by name and keeps their order. The result is a copy taken at
  // the time of the call, so a test that goes on to cause more events has to call it again to see
  // them.
  std::vector<shell::EmittedEvent> emitted(std::string_view event) const {
    std::vector<shell::EmittedEvent> out;
    for (auto& e : app_->emitted()) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }
};

// The answer to arguments that do not parse is a bare JSON string, unlike the object with `arg`
// and `code` that `invalid` builds. For example, ("request", "open_schedule_window", "missing
// field `roomId`") gives: error: "invalid args `request` for command `open_schedule_window`:
// missing field `roomId`".
std::string args_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "error: " + quote("invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + std::string(reason));
}

// Each payload window: its label, page, title and sizes, the payload exactly as the page's
// initialisation script stores it, and the update script of an open window.
TEST_F(WindowOpenCommands, PayloadWindowsOpenOnceAndLaterPayloadsReachTheirPage) {
  // `init` is compared whole, while `update_prefix` covers just the start of the later script, up
  // to the payload's opening brace. `second_args` is sent to the window that `args` opened, so
  // both must lead to the same `label`.
  struct Case {
    std::string command, args, label, page, title;
    shell::Size size, min_size;
    std::string init, update_prefix, second_args;
  };
  // The payloads show what is kept and what is dropped. The code view loses the unknown `extra`
  // and gets null for its absent members. The event id carries a quote, a backslash, a newline and
  // a raw U+2028, which reaches the script unescaped. The schedule's label encodes "!" as _21 and
  // ":" as _3A, and its title uses the trimmed room name while the payload keeps the spaces around
  // it.
  const std::vector<Case> cases = {
      {"open_code_view_window", R"({"payload":{"title":"","extra":1}})", "code-view",
       "pages/code-view.html", "Code View", {1100, 760}, {760, 480},
       R"(window.__MessengerCodeView_initialPayload__ = {"title":"","diff":null,"bridgeWorkspace":null};)",
       "window.__MessengerCodeView_receive__ && window.__MessengerCodeView_receive__({",
       R"({"payload":{"title":"b","diff":{"z":1,"a":[true]},"bridgeWorkspace":{"id":"w","name":"n","bridgeProvider":"p"}}})"},
      {"open_event_source_window",
       "{\"request\":{\"roomId\":\"!r:s\",\"eventId\":\"$e \\\"q\\\" \\\\ \\n \xE2\x80\xA8 \xE6\xBC\xA2\"}}",
       "event-source", "pages/event-source.html", "Event Source", {980, 720}, {640, 420},
       "window.__MessengerEventSource_initialRequest__ = {\"roomId\":\"!r:s\",\"eventId\":\"$e "
       "\\\"q\\\" \\\\ \\n \xE2\x80\xA8 \xE6\xBC\xA2\",\"mergedEventIds\":[]};",
       "window.__MessengerEventSource_receive__ && window.__MessengerEventSource_receive__({",
       R"({"request":{"roomId":"!r:s","eventId":"$f","mergedEventIds":["$g"]}})"},
      {"open_schedule_window", R"({"request":{"roomId":"!AbCd:server","roomName":"  Team  "}})",
       "room-schedule-_21AbCd_3Aserver", "pages/schedule.html", "Schedules - Team", {1180, 780},
       {720, 520},
       R"(window.__MessengerSchedule_initialPayload__ = {"roomId":"!AbCd:server","roomName":"  Team  "};)",
       "window.__MessengerSchedule_receive__ && window.__MessengerSchedule_receive__({",
       R"({"request":{"roomId":"!AbCd:server","roomName":"Renamed"}})"},
  };
  // The cases share one application, so the windows of earlier cases stay open. The distinct
  // labels keep them apart, and the code view can still be looked up after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(c.command, c.args), "ok: null");
    auto window = app_->fake_window(c.label);
    ASSERT_TRUE(window);
    const auto& o = window->options();
    EXPECT_EQ(o.url.value, c.page);
    EXPECT_EQ(o.title, c.title);
    EXPECT_EQ(o.inner_size.width, c.size.width);
    EXPECT_EQ(o.inner_size.height, c.size.height);
    ASSERT_TRUE(o.min_inner_size);
    EXPECT_EQ(o.min_inner_size->width, c.min_size.width);
    // The window's pin state first, then its payload.
    ASSERT_EQ(o.init_scripts.size(), 2u);
    EXPECT_EQ(o.init_scripts[0], "window.__MessengerWindowPinned__ = false;");
    // The exact comparison fixes the order of the members and the nulls as well. A renamed or
    // reordered member fails here.
    EXPECT_EQ(o.init_scripts[1], c.init);
    EXPECT_TRUE(window->is_visible().value_or(false));
    EXPECT_TRUE(window->is_focused().value_or(false));
    shell::NavigationRequest away;
    away.url = "https://evil.example/";
    ASSERT_TRUE(o.on_navigation);
    // A payload window stays on the application's pages: its navigation handler has to turn down
    // an outside address itself.
    EXPECT_EQ(o.on_navigation(away), shell::NavigationDecision::Deny);

    // Minimised first, so that the second call has something to undo. Without this the check that
    // the window is no longer minimised would hold even if the command never restored it.
    ASSERT_TRUE(window->minimize());
    EXPECT_EQ(call(c.command, c.second_args), "ok: null");
    ASSERT_FALSE(window->scripts().empty());
    // `rfind` with position 0 looks at the start of the string alone, so this is a starts-with
    // test. The script names the receive function before calling it, so a page that has not
    // defined it yet raises no error.
    EXPECT_EQ(window->scripts().back().rfind(c.update_prefix, 0), 0u) << window->scripts().back();
    // The title is set at opening and a later payload leaves it alone: the schedule window stays
    // "Schedules - Team" although the second room name is "Renamed".
    EXPECT_EQ(window->title().value_or(""), c.title);
    EXPECT_FALSE(window->is_minimized().value_or(true));

    // With the window open, the payload can reach the page only by a script, so a script that
    // fails must fail the command. The answer is an error object with the code Other and not a
    // quiet "ok: null".
    window->set_fail_scripts(true);
    auto refused = call(c.command, c.second_args);
    EXPECT_NE(refused.find("\"code\":\"Other\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("window: "), std::string::npos) << refused;
  }
  // The diff's members come back in the order of their keys; the workspace as given.
  const auto& scripts = app_->fake_window("code-view")->scripts();
  // Searches the whole list because the refused call came after the one that carried this payload,
  // so the last script need not be the one wanted.
  EXPECT_TRUE(std::ranges::any_of(scripts, [](const std::string& script) {
    return script.find(R"({"title":"b","diff":{"a":[true],"z":1},"bridgeWorkspace":)"
                       R"({"id":"w","name":"n","bridgeProvider":"p"}})") != std::string::npos;
  }));
}

TEST_F(WindowOpenCommands, RequestsAreCheckedBeforeAnyWindow) {
  struct Case {
    std::string command, args, answer;
  };
  // Two kinds of refusal appear here. A blank value, such as " " or a tab, parses and is then
  // refused with an InvalidArgument object, while a missing field fails the parsing and gives the
  // plain string from `args_error`. The two media cases also fix an order: with both `title` and
  // `src` absent, `title` is the one named.
  const std::vector<Case> cases = {
      {"open_schedule_window", R"({"request":{"roomId":" ","roomName":"n"}})",
       R"(error: {"arg":"room id and name are required","code":"InvalidArgument","message":"invalid argument: room id and name are required"})"},
      {"open_schedule_window", R"({"request":{"roomId":"!r","roomName":"\t"}})",
       R"(error: {"arg":"room id and name are required","code":"InvalidArgument","message":"invalid argument: room id and name are required"})"},
      {"open_schedule_window", R"({"request":{"roomName":"n"}})",
       args_error("request", "open_schedule_window", "missing field `roomId`")},
      {"open_code_view_window",
       R"({"payload":{"title":"t","bridgeWorkspace":{"id":"w","name":"n"}}})",
       args_error("payload", "open_code_view_window", "missing field `bridgeProvider`")},
      {"open_media_preview_window", R"({"payload":{"viewerType":"image"}})",
       args_error("payload", "open_media_preview_window", "missing field `title`")},
      {"open_media_preview_window",
       R"({"payload":{"viewerType":"image","title":"a.png","filePath":"/m/a.png"}})",
       args_error("payload", "open_media_preview_window", "missing field `src`")},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.args;
  // Each fragment is spliced in after a valid title and source, so it alone can be the reason for
  // the refusal. The width must fit an unsigned 32-bit integer: 4294967296 is 2^32, one too many,
  // while the media preview test below gets 4294967295 through. The viewer type is matched with
  // its case.
  for (std::string bad : {R"("viewerType":"IMAGE")", R"("viewerType":"image","width":-1)",
                          R"("viewerType":"image","width":4294967296)",
                          R"("viewerType":"image","width":1.5)",
                          R"("viewerType":"pdf","openWith":{"provider":"p","workspaceId":"w"})"}) {
    auto answer = call("open_media_preview_window",
                       R"({"payload":{"title":"t","src":"s",)" + bad + "}}");
    // Compares just the start, which names the argument; the reason that follows differs from
    // fragment to fragment.
    EXPECT_EQ(answer.rfind("error: \"invalid args `payload`", 0), 0u) << bad << " " << answer;
  }
  // The main window is the one label left, so none of the refused requests opened a window before
  // failing.
  EXPECT_EQ(app_->window_labels().size(), 1u);
}

TEST_F(WindowOpenCommands, TheMinutesWindowTakesAPayloadOnlyWithAWorkspace) {
  EXPECT_EQ(call("open_minutes_window", "{}"), "ok: null");
  auto minutes = app_->fake_window("minutes");
  ASSERT_TRUE(minutes);
  // Unlike the payload windows above, this one gets no initialisation script here, not even the
  // one with the pin state.
  EXPECT_TRUE(minutes->options().init_scripts.empty());
  // A null request counts as an absent one. The open window is reused and its page hears nothing,
  // which the empty script list shows.
  EXPECT_EQ(call("open_minutes_window", R"({"request":null})"), "ok: null");
  EXPECT_TRUE(minutes->scripts().empty());
  EXPECT_EQ(call("open_minutes_window", R"({"request":{"workspaceId":""}})"), "ok: null");
  // Three calls have been made by now, and the one that carried a workspace is the one that ran a
  // script.
  ASSERT_EQ(minutes->scripts().size(), 1u);
  EXPECT_EQ(minutes->scripts()[0],
            R"(window.__MessengerMinutes_receive__ && window.__MessengerMinutes_receive__({"workspaceId":""});)");
}

TEST_F(WindowOpenCommands, TheSettingsWindowOpensCentredAndHearsItsSection) {
  EXPECT_EQ(call("open_settings_window", R"({"section":"about"})"), "ok: null");
  auto settings = app_->fake_window("settings");
  ASSERT_TRUE(settings);
  const auto& o = settings->options();
  // The section travels in the query, so a new page can read it from its own address while it
  // loads.
  EXPECT_EQ(o.url.value, "pages/settings.html?section=about");
  EXPECT_EQ(o.title, "Settings");
  EXPECT_FALSE(o.resizable);
  // Both limits must be set before they are read below. The maximum width and the minimum height
  // shown here are also the size used for the centring.
  ASSERT_TRUE(o.min_inner_size && o.max_inner_size);
  EXPECT_EQ(o.max_inner_size->width, 720u);
  EXPECT_EQ(o.min_inner_size->height, 560u);
  EXPECT_TRUE(settings->is_visible().value_or(false));
  // Centred over the main window (at 0,0, 1200 by 800).
  EXPECT_EQ(settings->outer_position()->x, 240);
  EXPECT_EQ(settings->outer_position()->y, 120);
  shell::NavigationRequest with_query;
  with_query.url = "tovra://localhost/pages/settings.html?section=about";
  // The window's own address has to pass its navigation handler with the query attached. A handler
  // that compared the full address with the plain page would block the page it was opened for.
  EXPECT_EQ(o.on_navigation(with_query), shell::NavigationDecision::Allow);
  auto events = emitted("settings:open-section");
  // The event goes out on the first opening too, in addition to the query.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, R"({"section":"about"})");

  // Open: no reload, only the event; without a section not even that.
  ASSERT_TRUE(settings->minimize());
  // The event passes the section on as it was given, so "About" keeps its capital.
  EXPECT_EQ(call("open_settings_window", R"({"section":"About"})"), "ok: null");
  EXPECT_EQ(call("open_settings_window", "{}"), "ok: null");
  EXPECT_FALSE(settings->is_minimized().value_or(true));
  events = emitted("settings:open-section");
  // One event from the opening and one from "About"; the call without a section added none, though
  // it did bring the window forward like the other.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, R"({"section":"About"})");
  EXPECT_EQ(app_->window_labels().size(), 2u);

  settings->destroy();
  // With the old window gone the command builds a new one. "About" does not become a query as
  // "about" did above, so the page opens at its plain address.
  EXPECT_EQ(call("open_settings_window", R"({"section":"About"})"), "ok: null");
  EXPECT_EQ(app_->fake_window("settings")->options().url.value, "pages/settings.html");
}

TEST_F(WindowOpenCommands, FocusMainWindowBringsItBackAndNeverFails) {
  auto main = app_->fake_window("main");
  ASSERT_TRUE(main->hide());
  EXPECT_EQ(call("focus_main_window", "{}"), "ok: null");
  EXPECT_TRUE(main->is_visible().value_or(false));
  EXPECT_TRUE(main->is_focused().value_or(false));
  // Even with no main window left to show, the command answers ok, so a caller has no error to
  // handle.
  main->destroy();
  EXPECT_EQ(call("focus_main_window", "{}"), "ok: null");
}

TEST_F(WindowOpenCommands, TheMediaPreviewIsRetitledByItsViewerAndItsPageFinishesTheClose) {
  // 4294967295 is the largest unsigned 32-bit value and must come out digit for digit, neither
  // rounded nor negative. The unknown `x` is dropped, and the optional members not given appear as
  // null in the script below.
  EXPECT_EQ(call("open_media_preview_window",
                 R"({"payload":{"viewerType":"pdf","title":"a.pdf","src":"","width":4294967295,"x":1}})"),
            "ok: null");
  auto preview = app_->fake_window("media-preview");
  ASSERT_TRUE(preview);
  // The title comes from the viewer type and not from the payload's title: "pdf" gives "File
  // Preview", and the later "video" gives "Media Preview".
  EXPECT_EQ(preview->options().title, "File Preview");
  ASSERT_EQ(preview->options().init_scripts.size(), 2u);
  EXPECT_EQ(preview->options().init_scripts[0], "window.__MessengerWindowPinned__ = false;");
  EXPECT_EQ(preview->options().init_scripts[1],
            R"(window.__MessengerMediaPreview_initialPayload__ = {"viewerType":"pdf","title":"a.pdf","src":"",)"
            R"("filePath":null,"mimeType":null,"width":4294967295,"height":null,"duration":null,)"
            R"("posterSrc":null,"content":null,"contentBase64":null,"openWith":null};)");

  EXPECT_EQ(call("open_media_preview_window",
                 R"({"payload":{"viewerType":"video","title":"v","src":"mxc://s/v"}})"),
            "ok: null");
  EXPECT_EQ(preview->title().value_or(""), "Media Preview");
  auto titles = preview->events();
  ASSERT_FALSE(titles.empty());
  // A page that draws its own title has to be told of the new one, so the window gets it as an
  // event too, as a JSON string.
  EXPECT_EQ(titles.back().event, "app:window-title-changed");
  EXPECT_EQ(titles.back().payload, R"("Media Preview")");

  // The first close is the page's to finish; the second closes without it.
  const auto scripts = preview->scripts().size();
  (void)preview->user_close();
  EXPECT_TRUE(preview->is_alive());
  ASSERT_EQ(preview->scripts().size(), scripts + 1);
  EXPECT_EQ(preview->scripts().back(),
            "window.dispatchEvent(new CustomEvent('messenger-media-preview-close-requested'));");
  (void)preview->user_close();
  EXPECT_FALSE(preview->is_alive());

  // A page still loading misses the event: the window stays until the next request.
  EXPECT_EQ(call("open_media_preview_window",
                 R"({"payload":{"viewerType":"image","title":"i","src":"s"}})"),
            "ok: null");
  auto loading = app_->fake_window("media-preview");
  ASSERT_TRUE(loading);
  (void)loading->user_close();
  EXPECT_TRUE(loading->is_alive());
  (void)loading->user_close();
  EXPECT_FALSE(loading->is_alive());

  // A page that cannot be told closes at once.
  EXPECT_EQ(call("open_media_preview_window",
                 R"({"payload":{"viewerType":"image","title":"i","src":"s"}})"),
            "ok: null");
  auto again = app_->fake_window("media-preview");
  ASSERT_TRUE(again);
  // The close request is delivered by a script. When that fails no page will ever finish the
  // close, so waiting for a second request would only leave the window hanging.
  again->set_fail_scripts(true);
  (void)again->user_close();
  EXPECT_FALSE(again->is_alive());
}

// The same text appears twice, alone as `arg` and after "invalid argument: " in `message`. It is
// put in unescaped, so it must hold no character that JSON would escape.
std::string invalid(std::string_view text) {
  return R"(error: {"arg":")" + std::string(text) + R"(","code":"InvalidArgument",)" +
         R"("message":"invalid argument: )" + std::string(text) + R"("})";
}

// The label is built from the provider, the source and the workspace, with "default" standing in
// for an absent source. Each part is encoded, "-" as _2D for instance, so that a hyphen inside
// "ws-1" cannot be taken for the separator between parts.
TEST_F(WindowOpenCommands, TaskWindowsAreOnePerSourceAndWorkspaceAndSendLinksToTheOpener) {
  EXPECT_EQ(call("open_wexel_task_list_window",
                 R"({"request":{"workspaceId":" ws-1 ","workspaceName":" Team ","bridgeProvider":"wexel",)"
                 R"("initialPhase":" review ","workspaceUrl":"  ","roomId":""}})"),
            "ok: null");
  auto list = app_->fake_window("wexel-task-list-wexel-default-ws_2D1");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->options().title, "Tasks - Team");
  // Values are cleaned before the page sees them: " ws-1 " and " Team " are trimmed, " review "
  // becomes "REVIEW", and the workspace address of two spaces becomes null.
  EXPECT_EQ(list->options().init_scripts.at(1),
            R"(window.__MessengerWexelTaskList_initialPayload__ = {"workspaceId":"ws-1","workspaceName":"Team",)"
            R"("bridgeProvider":"wexel","roomId":null,"sourceType":null,"sourceId":null,"tunnelId":null,)"
            R"("initialPhase":"REVIEW","workspaceUrl":null};)");
  ASSERT_TRUE(list->options().on_new_window);
  for (std::string url : {"https://tasks.example/t/1", "http://tasks.example/", "file:///etc/passwd",
                          "https://user:pw@tasks.example/", "tovra://localhost/index.html"}) {
    shell::NavigationRequest request;
    request.url = url;
    // The answer is Deny even for the link that is accepted, because it opens outside the
    // application and no new webview may appear for it. Whether a link was passed on shows in
    // `opened_urls` below: plain http, a local file, an address with a user name and password, and
    // the application's own scheme are left out.
    EXPECT_EQ(list->options().on_new_window(request), shell::NewWindowDecision::Deny) << url;
  }
  EXPECT_EQ(app_->opened_urls(), std::vector<std::string>{"https://tasks.example/t/1"});

  const std::string detail_args =
      R"({"request":{"workspaceId":"ws-1","workspaceName":"Team","bridgeProvider":"wexel",)"
      R"("sourceId":"!AbCd:server","initialTaskRef":"T-1"}})";
  EXPECT_EQ(call("open_wexel_task_detail_window", detail_args), "ok: null");
  auto detail = app_->fake_window("wexel-task-detail-wexel-_21AbCd_3Aserver-ws_2D1");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->options().title, "Task - Team");
  // The name and the task differ but the provider, source and workspace do not, so this reaches
  // the window already open. Its title keeps the first name, "Team".
  EXPECT_EQ(call("open_wexel_task_detail_window",
                 R"({"request":{"workspaceId":"ws-1","workspaceName":"Other","bridgeProvider":"wexel",)"
                 R"("sourceId":"!AbCd:server","initialTaskRef":"T-2"}})"),
            "ok: null");
  // A page still loading keeps the latest payload in its initial global.
  EXPECT_EQ(detail->scripts().back().rfind(
                "window.__MessengerWexelTaskDetail_receive__ ? window.__MessengerWexelTaskDetail_receive__({", 0),
            0u);
  EXPECT_NE(detail->scripts().back().find(
                R"(: (window.__MessengerWexelTaskDetail_initialPayload__ = {"workspaceId":"ws-1")"),
            std::string::npos);
  EXPECT_EQ(detail->title().value_or(""), "Task - Team");

  struct Case {
    std::string request, answer;
  };
  // Valid on its own, so in the cases built on it the one added field is the cause of the refusal.
  const std::string base = R"("workspaceId":"w","workspaceName":"n","bridgeProvider":"p")";
  // The first case has both a blank id and a blank name and expects the id to be reported, which
  // fixes the order of the checks. The workspace address must parse, use https and carry no user
  // name or password.
  const std::vector<Case> cases = {
      {R"({"workspaceId":" ","workspaceName":" ","bridgeProvider":"p"})", invalid("workspace id is required")},
      {R"({"workspaceId":"w","workspaceName":" ","bridgeProvider":"p"})", invalid("workspace name is required")},
      {R"({"workspaceId":"w","workspaceName":"n","bridgeProvider":"/p"})", invalid("invalid bridge provider")},
      {"{" + base + R"(,"initialPhase":"DONE"})", invalid("invalid task phase")},
      {"{" + base + R"(,"workspaceUrl":"http://x.example/"})", invalid("invalid workspace URL")},
      {"{" + base + R"(,"workspaceUrl":"https://u:p@x.example/"})", invalid("invalid workspace URL")},
      {"{" + base + R"(,"workspaceUrl":"not a url"})", invalid("invalid workspace URL")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("open_wexel_task_list_window", R"({"request":)" + c.request + "}"), c.answer)
        << c.request;
  }
}

// Builds the arguments for both opening and updating. The session and the status go in unescaped,
// so pass plain words.
std::string detail(std::string_view session, int revision, std::string_view status) {
  return R"({"payload":{"sessionId":")" + std::string(session) +
         R"(","revision":)" + std::to_string(revision) + R"(,"name":"grep","status":")" +
         std::string(status) + R"(","input":{"q":1},"output":null,"error":null}})";
}

TEST_F(WindowOpenCommands, ToolCallDetailUpdatesFollowTheOpenSessionUntilTheWindowGoes) {
  // With no detail window open there is no session to follow, so the update is turned down with
  // false, which is an answer and not an error.
  EXPECT_EQ(call("update_tool_call_detail_window", detail("s1", 1, "inprogress")), "ok: false");
  EXPECT_EQ(call("open_tool_call_detail_window", detail("s1", 0, "inprogress")), "ok: null");
  auto window = app_->fake_window("tool-call-detail");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options().title, "Tool Call Details");
  EXPECT_EQ(window->options().init_scripts.at(1).rfind(
                R"(window.__MessengerToolCallDetail_initialPayload__ = {"sessionId":"s1","revision":0,)", 0),
            0u);

  struct Step {
    std::string args, answer;
  };
  // The order matters, since each step meets the state the one before left. The window was opened
  // at revision 0, so revision 0 is not newer. Revision 2 is taken although 1 never arrived:
  // revisions must rise but may skip. Its "completed" then shuts out revision 3.
  const std::vector<Step> steps = {
      {detail("s1", 0, "inprogress"), "ok: false"},   // not newer
      {detail("s2", 5, "inprogress"), "ok: false"},   // another session
      {detail("s1", 2, "completed"), "ok: true"},
      {detail("s1", 3, "inprogress"), "ok: false"},   // final already
  };
  for (const Step& s : steps) EXPECT_EQ(call("update_tool_call_detail_window", s.args), s.answer) << s.args;
  auto updates = emitted("tool-call-detail:updated");
  // Four updates were sent and one was accepted, so a refused update must not reach the page as an
  // event either.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(updates[0].payload.find(R"("revision":2,"name":"grep","status":"completed")"),
            std::string::npos);
  // The snapshot follows the accepted update and not the payload the window was opened with.
  // Asking for a session other than the open one gives null.
  auto snapshot = call("get_tool_call_detail_snapshot", R"({"sessionId":"s1"})");
  EXPECT_NE(snapshot.find(R"("status":"completed")"), std::string::npos) << snapshot;
  EXPECT_EQ(call("get_tool_call_detail_snapshot", R"({"sessionId":"s2"})"), "ok: null");

  // Opening the same call again reopens it, through both globals of the open page.
  EXPECT_EQ(call("open_tool_call_detail_window", detail("s1", 0, "inprogress")), "ok: null");
  ASSERT_FALSE(window->scripts().empty());
  const std::string& pushed = window->scripts().back();
  // Setting the initial global first serves a page that has not defined its receive function yet;
  // the guarded call after it serves one that has.
  EXPECT_EQ(pushed.rfind("window.__MessengerToolCallDetail_initialPayload__ = {", 0), 0u);
  EXPECT_NE(pushed.find(" window.__MessengerToolCallDetail_receive__ && "
                        "window.__MessengerToolCallDetail_receive__({"),
            std::string::npos);

  // The window goes: the main window hears of it once, and the session is gone.
  window->destroy();
  auto closed = emitted("tool-call-detail:closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].payload, R"("s1")");
  EXPECT_EQ(closed[0].target, "main");
  // Revision 9 would be newer than any before it, so the refusal can come only from the session
  // having ended with its window.
  EXPECT_EQ(call("update_tool_call_detail_window", detail("s1", 9, "inprogress")), "ok: false");
  EXPECT_EQ(call("get_tool_call_detail_snapshot", R"({"sessionId":"s1"})"), "ok: null");
}

}  // namespace
}  // namespace app::commands
