// How calls from pages are routed: the rules every shell implementation shares.

#include <gtest/gtest.h>

#include <thread>

#include "base/json/value.hpp"
#include "shell/fake/fake_app.hpp"

namespace shell {
namespace {

// Exercises the routing of page calls: a test configures an AppBuilder, hands it to a FakeApp,
// invokes a command under a window label and page address, and compares the recorded answer. The
// shared `app_builder` installs a guard and a handler, and its `dispatched` list shows whether a
// call got as far as the handler or was refused before it. Later tests leave that builder out and
// check the built-in `plugin:` commands, with their capability and reveal checks. Answers are JSON
// text, so an expected string carries its own quotes, which `quote` adds and escapes.
std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}

// A page of the application itself. Calls made with it pass the origin check that refuses outside
// pages, so a failure must come from the guard, a capability check or the command.
constexpr const char* kApp = "tovra://localhost/index.html";

// A dispatcher with a few commands, and the guard that keeps the sign-in window out.
AppBuilder app_builder(std::vector<std::string>* dispatched) {
  // `dispatched` may be null when a test has no use for the record. Otherwise the handler keeps
  // the bare pointer, so the vector must outlive the app; the tests declare it before the FakeApp
  // for that reason.
  AppBuilder b;
  b.invoke_guard([](const InvokeRequest& req) {
    // Compares the whole label: "auth-native-login-2" is another window and passes.
    if (req.webview_label == "auth-native-login") {
      return GuardDecision::deny(
          quote("Authentication windows cannot invoke application commands"));
    }
    return GuardDecision::allow();
  });
  b.invoke_handler([dispatched](App&, Invoke&& inv) {
    const std::string& c = inv.request.command;
    if (dispatched) dispatched->push_back(c);
    if (c == "app_restart") {
      inv.responder.resolve("null");
      return true;
    }
    if (c == "echo_payload") {
      inv.responder.resolve(inv.request.payload.is_bytes
                                ? std::to_string(inv.request.payload.bytes.size())
                                : inv.request.payload.json);
      return true;
    }
    // Claims the command but never resolves it. The responder then goes away unanswered, which
    // PayloadsAndAnswersFromAnyThread expects to become an error answer.
    if (c == "forgets_to_answer") return true;
    if (c == "answers_later") {
      // Moving the responder into the thread keeps it alive after the handler returns; left
      // behind, it would be dropped unanswered as above. The thread is detached, so a test has to
      // wait on the call before it reads the answer.
      std::thread([r = std::move(inv.responder)]() mutable { r.resolve("\"late\""); }).detach();
      return true;
    }
    // False means that no command matched; the page then gets the "not found" answer that
    // UnknownCommandsAreAnsweredWithTheNameAsSent checks.
    return false;
  });
  return b;
}

TEST(Dispatch, GuardRefusesTheSignInWindowByExactLabel) {
  std::vector<std::string> dispatched;
  FakeApp app(app_builder(&dispatched));
  auto refused = app.invoke("auth-native-login", kApp, "app_restart");
  ASSERT_TRUE(refused.answered());
  EXPECT_EQ(refused.answer().kind, Answer::Kind::Error);
  EXPECT_EQ(refused.json(), "\"Authentication windows cannot invoke application commands\"");
  // An empty list proves that the guard runs ahead of the handler, which would have recorded the
  // command first of all.
  EXPECT_TRUE(dispatched.empty());
  // Also while it shows the sign-in service's own page.
  auto remote = app.invoke("auth-native-login", "https://login.example.com/native-login/x/bootstrap",
                           "app_restart");
  // The address is an outside one, yet the text is the guard's and not "not allowed from", so for
  // this label the guard's refusal wins over the one for the origin.
  EXPECT_EQ(remote.json(), "\"Authentication windows cannot invoke application commands\"");
  EXPECT_TRUE(dispatched.empty());

  EXPECT_TRUE(app.invoke("main", kApp, "app_restart").ok());
  EXPECT_TRUE(app.invoke("auth-native-login-2", kApp, "app_restart").ok());
  // Just the two calls from other labels were recorded; the two refused ones left nothing.
  EXPECT_EQ(dispatched.size(), 2u);
}

TEST(Dispatch, OutsidePagesNeverReachTheDispatcher) {
  std::vector<std::string> dispatched;
  FakeApp app(app_builder(&dispatched));
  struct Case {
    const char* origin;
    const char* error;
  } cases[] = {
      {"https://meet.example.com/room",
       "\"Command app_restart is not allowed from https://meet.example.com\""},
      {"html-preview://localhost/doc",
       "\"Command app_restart is not allowed from html-preview://localhost\""},
      {"about:blank", "\"Command app_restart is not allowed from null\""},
      {"tovra://localhost.evil.test/index.html",
       "\"Command app_restart is not allowed from tovra://localhost.evil.test\""},
  };
  for (auto& c : cases) {
    auto call = app.invoke("main", c.origin, "app_restart");
    EXPECT_EQ(call.answer().kind, Answer::Kind::Error) << c.origin;
    EXPECT_EQ(call.json(), c.error);
  }
  EXPECT_TRUE(dispatched.empty());
}

TEST(Dispatch, UnknownCommandsAreAnsweredWithTheNameAsSent) {
  FakeApp app(app_builder(nullptr));
  // Names are matched as sent, without folding case or trimming: "App_restart" and "app_restart "
  // are both unknown. The empty name gives "Command  not found", with two spaces.
  for (const char* name : {"App_restart", "app_restart ", "", "nope"}) {
    auto call = app.invoke("main", kApp, name);
    EXPECT_EQ(call.json(), quote(std::string("Command ") + name + " not found"));
    EXPECT_EQ(call.answer_count(), 1);
  }
}

TEST(Dispatch, PayloadsAndAnswersFromAnyThread) {
  FakeApp app(app_builder(nullptr));
  EXPECT_EQ(app.invoke("main", kApp, "echo_payload", R"({"roomId":"!r"})").json(),
            R"({"roomId":"!r"})");
  // The handler answers a byte payload with its length, so three bytes give "3"; the JSON payload
  // above comes back as its own text.
  EXPECT_EQ(app.invoke_bytes("main", kApp, "echo_payload", {1, 2, 3}).json(), "3");

  auto dropped = app.invoke("main", kApp, "forgets_to_answer");
  // The handler returned true, so this is not "not found": the call was accepted and its responder
  // dropped, and the page must still hear an end to it.
  EXPECT_EQ(dropped.json(), "\"Command forgets_to_answer ended without an answer\"");

  auto later = app.invoke("main", kApp, "answers_later");
  // The answer comes from a detached thread, so reading it without waiting would race with that
  // thread.
  ASSERT_TRUE(later.wait());
  EXPECT_EQ(later.json(), "\"late\"");
  EXPECT_EQ(later.answer_count(), 1);
}

// The DeathTest suffix makes googletest run this suite ahead of the others, before their threads
// exist. EXPECT_DEATH runs the second resolve in a child process, so the abort does not end the
// test program.
TEST(DispatchDeathTest, AnsweringTwiceIsAProgramError) {
  auto r = Responder::create("twice", [](Answer) {});
  r.resolve("1");
  EXPECT_DEATH(r.resolve("2"), "answered twice");
}

TEST(BuiltIns, FollowTheCapabilityCheck) {
  AppBuilder b;
  std::vector<std::string> asked;
  b.capability_check([&](const CapabilityRequest& req) {
    // Records "command@label" as a string of its own, so the entry stays readable after the
    // request is gone.
    asked.push_back(std::string(req.command) + "@" + std::string(req.window_label));
    return req.is_app_page && req.window_label != "minutes-detail";
  });
  FakeApp app(std::move(b));
  WindowOptions o;
  o.label = "main";
  o.title = "Tovra";
  ASSERT_TRUE(app.build_window(o));
  // The options are reused, so this window differs from the first in its label alone.
  o.label = "minutes-detail";
  ASSERT_TRUE(app.build_window(o));

  EXPECT_EQ(app.invoke("main", kApp, "plugin:window|title").json(), "\"Tovra\"");
  ASSERT_TRUE(app.invoke("main", kApp, "plugin:window|minimize").ok());
  // No label was passed in the arguments: the command acts on the window that made the call.
  EXPECT_TRUE(*app.window("main")->is_minimized());
  auto refused = app.invoke("minutes-detail", kApp, "plugin:window|close");
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(app.window("minutes-detail")->is_alive());
  // The check was asked with the full plugin name and the caller's label, and its refusal kept the
  // window from closing.
  EXPECT_EQ(asked.back(), "plugin:window|close@minutes-detail");
  // The check allows "main" everything from an application page, so this failure is about the
  // missing command and not about permission.
  EXPECT_EQ(app.invoke("main", kApp, "plugin:nope|x").json(),
            "\"Command plugin:nope|x not found\"");
}

TEST(BuiltIns, OpenerOpensOnlyWebMailAndPhoneLinks) {
  FakeApp app{AppBuilder{}};
  EXPECT_TRUE(
      app.invoke("main", kApp, "plugin:opener|open_url", R"({"url":"https://a.test/x"})").ok());
  EXPECT_TRUE(app.invoke("main", kApp, "plugin:opener|open_url", R"({"url":"mailto:a@b.c"})").ok());
  // A known scheme is not enough: "http:/etc/passwd" has a web scheme but no host, and the last
  // link is a mail address with an added attachment.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/tmp/x", "smb://h/s",
                          "http:/etc/passwd", "mailto:a@b.c?attach=/etc/passwd"}) {
    EXPECT_FALSE(
        app.invoke("main", kApp, "plugin:opener|open_url", "{\"url\":" + quote(url) + "}").ok())
        << url;
  }
  // The two accepted links, in call order; none of the six refused ones was handed on.
  EXPECT_EQ(app.opened_urls(), (std::vector<std::string>{"https://a.test/x", "mailto:a@b.c"}));
  // Without a capability table, outside pages get no built-in command at all.
  EXPECT_FALSE(app.invoke("main", "https://a.test/", "plugin:opener|open_url",
                          R"({"url":"https://a.test/x"})")
                   .ok());
}

TEST(BuiltIns, TheOpenerRevealsOnlyWhatTheApplicationAllows) {
  // The text starts with the permitted folder but climbs out of it through "..".
  const std::string ask = R"({"path":"/media-store/../a/f"})";
  // With no reveal check set, revealing is refused outright and nothing is recorded.
  FakeApp closed{AppBuilder{}};
  EXPECT_FALSE(closed.invoke("main", kApp, "plugin:opener|reveal_item_in_dir", ask).ok());
  EXPECT_TRUE(closed.revealed_paths().empty());

  AppBuilder builder;
  // The check returns the path to reveal, which replaces the page's own text: "/media-store/./f"
  // is asked for and "/media-store/f" is revealed. An error from it becomes the answer to the
  // page.
  builder.reveal_check([](App&, std::string_view path) -> Result<std::string> {
    if (path == "/media-store/../a/f") return fail("media path is outside media-store");
    return "/media-store/f";
  });
  FakeApp app{std::move(builder)};
  EXPECT_EQ(app.invoke("main", kApp, "plugin:opener|reveal_item_in_dir", ask).json(),
            "\"media path is outside media-store\"");
  EXPECT_TRUE(
      app.invoke("main", kApp, "plugin:opener|reveal_item_in_dir", R"({"path":"/media-store/./f"})")
          .ok());
  EXPECT_EQ(app.revealed_paths(), (std::vector<std::string>{"/media-store/f"}));
}

TEST(BuiltIns, PageEventsReachBackEndListenersAndAppPages) {
  FakeApp app{AppBuilder{}};
  WindowOptions main;
  main.label = "main";
  ASSERT_TRUE(app.build_window(main));
  WindowOptions remote;
  remote.label = "tamsi-meeting";
  remote.url = WindowUrl::external("https://meet.example.com/");
  ASSERT_TRUE(app.build_window(remote));
  std::string heard;
  app.listen("app:task-thread-selected", [&](std::string_view, std::string_view p) { heard = p; });
  ASSERT_TRUE(app.invoke("main", kApp, "plugin:event|emit",
                         R"({"event":"app:task-thread-selected","payload":{"id":"t1"}})")
                  .ok());
  // The call was made on the main thread, so the listener has already run by the time it returns,
  // without a `run_pending`.
  EXPECT_EQ(heard, R"({"id":"t1"})");
  EXPECT_EQ(app.fake_window("main")->events().size(), 1u);
  // The outside page is open all along but gets none of the application's events.
  EXPECT_TRUE(app.fake_window("tamsi-meeting")->events().empty());
  // A name with a space and a payload that is not complete JSON are both refused.
  EXPECT_FALSE(app.emit("bad name", "{}"));
  EXPECT_FALSE(app.emit("ok", "{not json"));
}

TEST(BuiltIns, FileDialogAnswersPathsOrNull) {
  FakeApp app{AppBuilder{}};
  // Queues one answer. The first dialog uses it up; the second finds the queue empty and answers
  // null, as when the user cancels.
  app.queue_file_dialog_answer({"/home/u/a.png", "/home/u/b.png"});
  auto many = app.invoke("main", kApp, "plugin:dialog|open",
                         R"({"multiple":true,"filters":[{"name":"Images","extensions":["png"]}]})");
  EXPECT_EQ(many.json(), R"(["/home/u/a.png","/home/u/b.png"])");
  ASSERT_EQ(app.file_dialogs().size(), 1u);
  EXPECT_EQ(app.file_dialogs()[0].mode, FileDialogOptions::Mode::OpenFiles);
  // The page sends bare extensions; the dialog options hold file patterns, so "png" becomes
  // "*.png".
  EXPECT_EQ(app.file_dialogs()[0].filters[0].patterns, std::vector<std::string>{"*.png"});
  EXPECT_EQ(app.invoke("main", kApp, "plugin:dialog|open").json(), "null");
}

}  // namespace
}  // namespace shell
