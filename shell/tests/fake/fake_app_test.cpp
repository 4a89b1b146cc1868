// The fake's life cycle and window rules, which application tests rely on.

#include "shell/fake/fake_app.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/api/settings_store.hpp"

namespace shell {
namespace {

// Checks the fake application that other tests build on: state kept by type, start-up, windows,
// exit, second instances, tray and shortcuts. Callbacks are registered on an AppBuilder before it
// is moved into the FakeApp, and they write into local variables that the test then compares.
// Nothing posted from another thread and nothing scheduled runs by itself: a test drives the
// main-thread queue with `run_pending` and the clock with `advance`.
struct Counter {
  int value = 0;
};

TEST(FakeApp, ManagedStateIsOnePerType) {
  AppBuilder b;
  EXPECT_TRUE(b.manage(std::make_shared<Counter>(Counter{1})));
  // The type is the key, so a second Counter is refused and the first, with value 1, stays in
  // place.
  EXPECT_FALSE(b.manage(std::make_shared<Counter>(Counter{2})));
  FakeApp app(std::move(b));
  ASSERT_TRUE(app.state<Counter>());
  EXPECT_EQ(app.state<Counter>()->value, 1);
  EXPECT_FALSE(app.state<int>());
}

TEST(FakeApp, SetupRunsOnceThenReady) {
  AppBuilder b;
  std::vector<std::string> order;
  b.setup([&](App&) -> Result<void> {
    order.push_back("setup");
    return {};
  });
  b.on_run_event([&](App&, const RunEvent& e) {
    if (e.kind == RunEvent::Kind::Ready) order.push_back("ready");
  });
  FakeApp app(std::move(b));
  ASSERT_TRUE(app.start());
  // A second start fails and calls nothing: `order` still holds one "setup" and one "ready", in
  // that order.
  EXPECT_FALSE(app.start());
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready"}));

  AppBuilder failing;
  failing.setup([](App&) -> Result<void> { return fail("no folder"); });
  FakeApp broken(std::move(failing));
  auto r = broken.start();
  ASSERT_FALSE(r);
  // The message of the setup callback is kept, behind a prefix that says which stage failed.
  EXPECT_EQ(r.error().message, "Failed to setup app: no folder");
}

TEST(FakeApp, WindowsByLabel) {
  FakeApp app{AppBuilder{}};
  WindowOptions o;
  o.label = "main";
  ASSERT_TRUE(app.build_window(o));
  auto again = app.build_window(o);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "build window: a window with the label `main` already exists");
  // A space is not allowed in a label.
  o.label = "bad label";
  EXPECT_FALSE(app.build_window(o));
  // The label is valid here, so the address alone can cause the failure.
  o.label = "x";
  o.url = WindowUrl::external("not a url");
  EXPECT_FALSE(app.build_window(o));
  // None of the failed builds left a window behind.
  EXPECT_EQ(app.window_labels(), std::vector<std::string>{"main"});
  // No address was set in the options, so the window shows the application's index page.
  EXPECT_EQ(*app.window("main")->url(), "tovra://localhost/index.html");
  EXPECT_FALSE(app.window("nope"));
}

TEST(FakeApp, CloseRequestHeldBackHidesMainWindowAndLastWindowEndsTheApp) {
  AppBuilder b;
  std::vector<WindowEventKind> global;
  b.on_window_event([&](App&, const WindowEvent& e) { global.push_back(e.kind); });
  FakeApp app(std::move(b));
  WindowOptions o;
  o.label = "main";
  auto w = *app.build_window(o);
  auto id = w->on_event([&](const WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested) {
      // Holding the request back turns a close into a hide: the window stays alive, and
      // `user_close` reports false.
      e.prevent_close();
      (void)w->hide();
    }
  });
  EXPECT_FALSE(app.fake_window("main")->user_close());
  EXPECT_TRUE(w->is_alive());
  EXPECT_FALSE(*w->is_visible());
  // With the listener still in place, the next close would be held back as well.
  w->remove_listener(id);
  ASSERT_TRUE(w->close());
  EXPECT_FALSE(w->is_alive());
  // The handle outlives its window; operations on it then fail instead of reaching a window that
  // is gone.
  EXPECT_FALSE(w->show());
  // One request for `user_close`, which was held back, and one for `close`, which went on to
  // Destroyed. The application-wide handler sees requests even when a window's own listener
  // prevents them.
  EXPECT_EQ(global, (std::vector<WindowEventKind>{WindowEventKind::CloseRequested,
                                                  WindowEventKind::CloseRequested,
                                                  WindowEventKind::Destroyed}));
  // Destroying the last window ended the application with code 0, without a call to `exit`.
  EXPECT_EQ(app.exit_code(), 0);
}

TEST(FakeApp, ExitCanBeHeldBackUntilConfirmed) {
  AppBuilder b;
  bool confirmed = false;
  std::vector<std::optional<int>> requested;
  b.on_run_event([&](App&, const RunEvent& e) {
    if (e.kind == RunEvent::Kind::ExitRequested) {
      requested.push_back(e.exit_code);
      if (!confirmed) e.prevent_exit();
    }
  });
  FakeApp app(std::move(b));
  app.exit(0);
  // Tests that no code is set at all. An exit that had gone through with 0 would hold a value and
  // fail here.
  EXPECT_FALSE(app.exit_code());
  confirmed = true;
  app.exit(3);
  EXPECT_EQ(app.exit_code(), 3);
  // The handler is asked on each `exit`, with the code passed in; the held-back 0 is forgotten and
  // 3 becomes the result.
  EXPECT_EQ(requested, (std::vector<std::optional<int>>{0, 3}));
}

TEST(FakeApp, SecondInstanceForwardsArgumentsAndDeepLinks) {
  AppBuilder b;
  std::vector<std::string> args_seen, links;
  b.single_instance([&](App&, std::vector<std::string> args, std::string) { args_seen = args; });
  b.deep_links({"tamsi.messenger"}, [&](App&, std::vector<std::string> urls) { links = urls; });
  FakeApp app(std::move(b));
  app.second_instance({"--flag", "tamsi.messenger://open?room_id=%21r", "https://x.test"}, "/");
  // The argument callback gets the full list, links included.
  EXPECT_EQ(args_seen.size(), 3u);
  // Just the address with the registered scheme counts as a deep link; its percent escapes are
  // passed on undecoded.
  EXPECT_EQ(links, std::vector<std::string>{"tamsi.messenger://open?room_id=%21r"});
}

TEST(FakeApp, NotesWindowOperationsMadeOffTheMainThread) {
  FakeApp app{AppBuilder{}};
  WindowOptions options;
  options.label = "main";
  options.visible = false;
  auto window = app.build_window(options);
  ASSERT_TRUE(window);
  EXPECT_TRUE((*window)->show());
  // Building and showing the window on the thread that made the app leaves no note.
  EXPECT_EQ(app.off_main_thread_window_operations(), std::vector<std::string>{});

  // Joining at once makes it valid for the thread to use the locals by reference and for the test
  // to read the list afterwards.
  std::thread([&] {
    (void)(*window)->hide();
    (void)(*window)->focus();
    options.label = "other";
    (void)app.build_window(options);
  }).join();
  // A note is "label: operation" in call order; for a build it is the label of the new window.
  EXPECT_EQ(app.off_main_thread_window_operations(),
            (std::vector<std::string>{"main: hide", "main: focus", "other: build_window"}));
}

TEST(FakeApp, MainThreadAndSchedulerAreDrivenByTheTest) {
  FakeApp app{AppBuilder{}};
  int ran = 0;
  // Posting from another thread just queues the task: `ran` is still 0 after the join, and becomes
  // 1 when the test drains the queue.
  std::thread([&] { app.main_thread().post([&] { ++ran; }); }).join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(app.main_thread().is_main_thread());
  // The return value is the number of tasks that ran.
  EXPECT_EQ(app.fake_main_thread().run_pending(), 1u);
  EXPECT_EQ(ran, 1);

  std::vector<int> order;
  // Scheduled in the reverse of their due order, so the result shows that due time decides and not
  // the order of the calls.
  app.scheduler().schedule(std::chrono::milliseconds(200), [&] { order.push_back(2); });
  app.scheduler().schedule(std::chrono::milliseconds(100), [&] { order.push_back(1); });
  app.manual_scheduler().advance(std::chrono::milliseconds(150));
  EXPECT_EQ(order, std::vector<int>{1});
  // 150 + 50 reaches exactly 200 ms: a task runs at its due time, not first after it.
  app.manual_scheduler().advance(std::chrono::milliseconds(50));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(FakeApp, SettingsStoreSavesOnTheVirtualClock) {
  FakeApp app{AppBuilder{}};
  // The process id keeps test programs running side by side out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("shell-fake-" + std::to_string(getpid()));
  auto store = *SettingsStore::open(dir / "app-settings.json", &app.scheduler());
  ASSERT_TRUE(store->set("language", "\"zh-CN\""));
  // A change is written 100 ms after it was set: at 99 ms there is no file, and one more
  // millisecond creates it. The store takes its time from the fake's scheduler, so no real waiting
  // is involved.
  app.manual_scheduler().advance(std::chrono::milliseconds(99));
  EXPECT_FALSE(std::filesystem::exists(dir / "app-settings.json"));
  app.manual_scheduler().advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(std::filesystem::exists(dir / "app-settings.json"));
  std::filesystem::remove_all(dir);
}

TEST(FakeApp, TrayShortcutsAndMenuEvents) {
  AppBuilder b;
  std::vector<std::string> menu;
  b.on_menu_event([&](App&, const std::string& id) { menu.push_back(id); });
  FakeApp app(std::move(b));
  // There is no tray yet to carry a badge.
  EXPECT_FALSE(app.set_tray_badge(3, false));
  ASSERT_TRUE(app.create_tray({"tray", "/icons/tray.png", "Tovra", {}, ""}));
  ASSERT_TRUE(app.set_tray_badge(3, true));
  EXPECT_EQ(app.tray_badge(), (std::pair<std::uint32_t, bool>(3, true)));
  int pressed = 0;
  ASSERT_TRUE(app.register_shortcut("CmdOrCtrl+Shift+9", [&] { ++pressed; }));
  // The combination is taken; the first callback stays registered, as the single press counted
  // below shows.
  EXPECT_FALSE(app.register_shortcut("CmdOrCtrl+Shift+9", [] {}));
  // "Hyper" is not accepted as a modifier.
  EXPECT_FALSE(app.register_shortcut("Hyper+9", [] {}));
  EXPECT_TRUE(app.press_shortcut("CmdOrCtrl+Shift+9"));
  EXPECT_EQ(pressed, 1);
  app.activate_menu_item("quit");
  EXPECT_EQ(menu, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(FakeApp, EventsFromWorkerThreadsArriveOnTheMainThread) {
  FakeApp app{AppBuilder{}};
  WindowOptions o;
  o.label = "main";
  ASSERT_TRUE(app.build_window(o));
  o.label = "oauth-matrix";
  o.url = WindowUrl::external("https://id.example.com/login");
  ASSERT_TRUE(app.build_window(o));
  std::thread([&] {
    EXPECT_TRUE(app.emit("matrix:rooms-updated", "null"));
    EXPECT_TRUE(app.emit_to("oauth-matrix", "app:x", "1"));
    EXPECT_TRUE(app.emit_to("main", "app:window-title-changed", "\"Tovra\""));
  }).join();
  // `emit` and `emit_to` returned true on the worker, but delivery waits for the main thread's
  // queue.
  EXPECT_TRUE(app.fake_window("main")->events().empty());
  app.fake_main_thread().run_pending();
  auto events = app.fake_window("main")->events();
  // "main" gets the broadcast first and then the event sent to it by name.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "matrix:rooms-updated");
  EXPECT_EQ(events[1].target, "main");
  // The outside page gets neither the broadcast nor the event addressed to it, although that
  // `emit_to` succeeded.
  EXPECT_TRUE(app.fake_window("oauth-matrix")->events().empty());
  // `emitted` counts what was sent, so it includes the event that no page received.
  EXPECT_EQ(app.emitted().size(), 3u);
}

}  // namespace
}  // namespace shell
