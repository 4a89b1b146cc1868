// Desktop notifications: the body texts, when nothing is shown, and the whole road through
// GNotification to a notification server on a bus of the test's own and back on a click.

#include "app/notifications/notifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/events/events.hpp"
#include "app/notifications/gio_presenter.hpp"
#include "support/log_capture.hpp"
#include "support/settings_app.hpp"
#include "testkit/notification_daemon.hpp"

// GLib's type system and GIO's bus connection and notification backend live as long as the
// process; LeakSanitizer would report them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n";
}

namespace app::notifications {
namespace {

using matrix_core::DesktopNotification;
using matrix_core::NotificationPreview;
using testing::SettingsAppTest;
namespace np = matrix_core::notification_preview;

TEST(NotificationBodyText, InEnglishAndChinese) {
  struct Case {
    NotificationPreview preview;
    std::string en, zh;
  };
  for (const Case& c : std::vector<Case>{
           {np::Text{"hello"}, "hello", "hello"},
           {np::Text{"  [Forwarded messages] a, b"}, "[Chat history]", "[聊天记录]"},
           {np::Text{"\u3000\n[Forwarded messages]"}, "[Chat history]", "[聊天记录]"},
           {np::Text{"  Forwarded messages"}, "  Forwarded messages", "  Forwarded messages"},
           {np::Text{"x [Forwarded messages]"}, "x [Forwarded messages]", "x [Forwarded messages]"},
           {np::MeetingNoteReady{}, "You have a new AI meeting note", "你有一篇新 AI 听记生成"},
           {np::MeetingNoteFailed{}, "AI meeting note generation failed", "AI 听记生成失败"},
           {np::MeetingWithoutTranscript{}, "This meeting has no transcript", "本次会议无转写内容"},
           {np::Processing{}, "Processing...", "处理中..."},
           {np::Media{"m.image", std::nullopt}, "[Image]", "[图片]"},
           {np::Media{"m.video", std::nullopt}, "[Video]", "[视频]"},
           {np::Media{"m.audio", std::nullopt}, "[Voice]", "[语音]"},
           {np::Media{"m.sticker", std::nullopt}, "[Sticker]", "[表情]"},
           {np::Media{"m.file", "report.pdf"}, "[File] report.pdf", "[文件] report.pdf"},
           {np::Media{"m.file", std::nullopt}, "[File]", "[文件]"},
           {np::Media{"m.file", std::string()}, "[File] ", "[文件] "},
           {np::Media{"m.location", std::nullopt}, "[Unsupported message]", "[暂不支持的消息]"},
           {np::Media{"M.IMAGE", std::nullopt}, "[Unsupported message]", "[暂不支持的消息]"},
           {np::MessageRemoved{}, "[Message removed]", "[消息已撤回]"},
           {np::Encrypted{}, "[Encrypted message]", "[加密消息]"},
           {np::Unsupported{}, "[Unsupported message]", "[暂不支持的消息]"},
           {np::Invitation{"Ada"}, "Ada invited you to join the chat", "Ada 邀请你加入聊天"},
           {np::Invitation{""}, " invited you to join the chat", " 邀请你加入聊天"},
       }) {
    EXPECT_EQ(body_text(c.preview, false), c.en);
    EXPECT_EQ(body_text(c.preview, true), c.zh);
  }
  EXPECT_TRUE(is_chinese("zh-CN"));
  EXPECT_TRUE(is_chinese("ZH"));
  EXPECT_FALSE(is_chinese("en"));
}

class RecordingPresenter : public Presenter {
 public:
  bool available() const override { return true; }
  void present(const Notification& n) override { shown.push_back(n); }
  std::vector<Notification> shown;
};

class NotificationGateTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    presenter_ = std::make_shared<RecordingPresenter>();
    app_->manage<Presenter>(presenter_);
    shell::WindowOptions main;
    main.label = "main";
    main.focused = false;
    ASSERT_TRUE(app_->build_window(main));
  }
  DesktopNotification note(bool agent = false) {
    return {"!room:x", "Ada", std::nullopt, np::Media{"m.image", std::nullopt}, agent};
  }
  std::shared_ptr<RecordingPresenter> presenter_;
};

TEST_F(NotificationGateTest, SettingsFocusAndLanguageDecideWhatIsShown) {
  show_desktop_notification(*app_, note());
  ASSERT_EQ(presenter_->shown.size(), 1u);
  EXPECT_EQ(presenter_->shown[0].title, "Ada");
  EXPECT_EQ(presenter_->shown[0].body, "[Image]");
  EXPECT_EQ(presenter_->shown[0].room_id, "!room:x");
  EXPECT_EQ(presenter_->shown[0].id.size(), 36u);

  ASSERT_TRUE(settings::write_language(*app_, "zh-CN"));
  show_desktop_notification(*app_, note());
  ASSERT_EQ(presenter_->shown.size(), 2u);
  EXPECT_EQ(presenter_->shown[1].body, "[图片]");
  EXPECT_NE(presenter_->shown[1].id, presenter_->shown[0].id);

  // Agent messages have a switch of their own; people's messages ignore it.
  ASSERT_TRUE(settings::write_agent_message_notifications_enabled(*app_, false));
  show_desktop_notification(*app_, note(/*agent=*/true));
  EXPECT_EQ(presenter_->shown.size(), 2u);
  show_desktop_notification(*app_, note());
  EXPECT_EQ(presenter_->shown.size(), 3u);

  ASSERT_TRUE(settings::write_message_notifications_enabled(*app_, false));
  show_desktop_notification(*app_, note());
  EXPECT_EQ(presenter_->shown.size(), 3u);
  ASSERT_TRUE(settings::write_message_notifications_enabled(*app_, true));

  // Looking at the main window: nothing; with another window in front: shown.
  ASSERT_TRUE(app_->window("main")->focus());
  show_desktop_notification(*app_, note());
  EXPECT_EQ(presenter_->shown.size(), 3u);
  shell::WindowOptions other;
  other.label = "settings";
  ASSERT_TRUE(app_->build_window(other));
  ASSERT_TRUE(app_->window("settings")->focus());
  show_desktop_notification(*app_, note());
  EXPECT_EQ(presenter_->shown.size(), 4u);
}

TEST_F(NotificationGateTest, AClickWithoutARoomIdentifierIsLoggedAndOpensNothing) {
  testing::LogCapture logs;
  ASSERT_TRUE(logs.installed());
  route_click(*app_, std::nullopt, std::string("$root"));
  EXPECT_EQ(logs.lines_with("macOS notification click missing room identifier").size(), 1u);
  for (const auto& e : app_->emitted()) EXPECT_NE(e.event, events::kDeepLinkNavigationRequested);
}

TEST_F(NotificationGateTest, FromAWorkerThreadTheFocusIsAskedOnTheMainThread) {
  ASSERT_TRUE(app_->window("main")->focus());
  std::thread worker([&] { show_desktop_notification(*app_, note()); });
  // The worker waits for the main thread's answer.
  while (app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(50)) == 0) {
  }
  worker.join();
  EXPECT_TRUE(presenter_->shown.empty());

  // A main thread that does not answer in time lets the notification through.
  std::thread late([&] {
    show_desktop_notification(*app_, note(), std::chrono::milliseconds(20));
  });
  late.join();
  EXPECT_EQ(presenter_->shown.size(), 1u);
  app_->fake_main_thread().run_pending();
}

// The real road: GNotification to a notification server, and its click back into the app.
class DesktopNotificationBusTest : public SettingsAppTest {
 protected:
  // GIO keeps one session bus connection per process, so the bus and its server are the suite's.
  static void SetUpTestSuite() {
    auto bus = testkit::SessionBus::start();
    if (!bus) {
      failure_ = bus.error();
      return;
    }
    bus_ = std::move(*bus).release();
    // Before GIO first asks for the session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    auto daemon = testkit::NotificationDaemon::start(bus_->address());
    if (!daemon) {
      failure_ = daemon.error();
      return;
    }
    daemon_ = std::move(*daemon).release();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(daemon_) << failure_;
    first_ = daemon_->received().size();
    SettingsAppTest::SetUp();
    shell::WindowOptions main;
    main.label = "main";
    main.focused = false;
    ASSERT_TRUE(app_->build_window(main));
    gapp_ = g_application_new("chat.tovra.NotificationTest", G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    ASSERT_TRUE(g_application_register(gapp_, nullptr, &error)) << error->message;
    gio_ = std::make_shared<GioPresenter>(*app_, gapp_);
    app_->manage<Presenter>(gio_);
  }
  void TearDown() override {
    gio_.reset();
    app_.reset();
    if (gapp_) g_object_unref(gapp_);
    SettingsAppTest::TearDown();
  }
  // What this test's notifications were received as.
  std::vector<testkit::ReceivedNotification> received() const {
    auto all = daemon_->received();
    return {all.begin() + static_cast<std::ptrdiff_t>(first_), all.end()};
  }
  // Runs the fake main thread and the GLib loop until `done` or a few seconds passed.
  bool pump_until(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      app_->fake_main_thread().run_pending();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::optional<std::string> navigation() const {
    for (auto& e : app_->emitted()) {
      if (e.event == events::kDeepLinkNavigationRequested) return e.payload;
    }
    return std::nullopt;
  }

  // The bus lives as long as the process, as GIO's connection to it does.
  static inline testkit::SessionBus* bus_ = nullptr;
  static inline testkit::NotificationDaemon* daemon_ = nullptr;
  static inline std::string failure_;
  std::size_t first_ = 0;
  GApplication* gapp_ = nullptr;
  std::shared_ptr<GioPresenter> gio_;
};

TEST_F(DesktopNotificationBusTest, TheServerShowsItAndAClickOpensTheThread) {
  ASSERT_TRUE(gio_->available());
  DesktopNotification n{"!room:x", "Ada in Design", "$root", np::Text{"hi"}, false};
  // The core calls from a worker thread.
  std::thread worker([&] { show_desktop_notification(*app_, n, std::chrono::seconds(5)); });
  // The worker's focus question, then the hand-over to GIO, both on the main thread.
  bool arrived = pump_until([&] { return !received().empty(); });
  worker.join();
  ASSERT_TRUE(arrived);
  auto got = received()[0];
  EXPECT_EQ(got.summary, "Ada in Design");
  EXPECT_EQ(got.body, "hi");
  ASSERT_GE(got.actions.size(), 2u);
  EXPECT_EQ(got.actions[0], "default");

  ASSERT_TRUE(app_->window("main")->minimize());
  ASSERT_TRUE(daemon_->invoke_action(got.id, "default"));
  ASSERT_TRUE(pump_until([&] { return navigation().has_value(); }));
  EXPECT_EQ(*navigation(), R"({"roomId":"!room:x","threadRootEventId":"$root","source":"notification"})");
  EXPECT_TRUE(*app_->window("main")->is_focused());
  EXPECT_FALSE(*app_->window("main")->is_minimized());
}

TEST_F(DesktopNotificationBusTest, ARoomNotificationOpensTheRoomAndAClickWithoutAWindowIsIgnored) {
  gio_->present({"11111111-2222-4333-8444-555555555555", "Ada", "[Image]", "!room:x", std::nullopt});
  ASSERT_TRUE(pump_until([&] { return !received().empty(); }));
  ASSERT_TRUE(daemon_->invoke_action(received()[0].id, "default"));
  ASSERT_TRUE(pump_until([&] { return navigation().has_value(); }));
  EXPECT_EQ(*navigation(), R"({"roomId":"!room:x","threadRootEventId":null,"source":"notification"})");

  ASSERT_TRUE(app_->window("main")->destroy());
  gio_->present({"11111111-2222-4333-8444-555555555556", "Ada", "x", "!other:x", std::nullopt});
  ASSERT_TRUE(pump_until([&] { return received().size() == 2; }));
  std::uint32_t second = received()[1].id;
  ASSERT_TRUE(daemon_->invoke_action(second, "default"));  // no main window: ignored
  // Signals arrive in order: once a later click is seen, the windowless one was handled.
  gio_->present({"11111111-2222-4333-8444-555555555557", "Ada", "x", "!later:x", std::nullopt});
  ASSERT_TRUE(pump_until([&] { return received().size() == 3; }));
  shell::WindowOptions main;
  main.label = "main";
  ASSERT_TRUE(app_->build_window(main));
  ASSERT_TRUE(daemon_->invoke_action(received()[2].id, "default"));
  auto navigations_to = [&](std::string_view room) {
    std::size_t n = 0;
    for (auto& e : app_->emitted()) {
      if (e.event == events::kDeepLinkNavigationRequested &&
          e.payload.find(room) != std::string::npos) {
        ++n;
      }
    }
    return n;
  };
  // Other events (the new window's own) may be emitted after the navigation: look for it
  // among all of them.
  ASSERT_TRUE(pump_until([&] { return navigations_to("!later:x") == 1; }));
  EXPECT_EQ(navigations_to("!other:x"), 0u);
}

TEST_F(DesktopNotificationBusTest, AClickCarryingMinutesOpensTheMinutesWindow) {
  ASSERT_FALSE(app_->window("minutes"));
  auto click = [&](std::initializer_list<std::pair<const char*, const char*>> info) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [key, value] : info) g_variant_builder_add(&builder, "{ss}", key, value);
    g_action_group_activate_action(G_ACTION_GROUP(gapp_), kOpenNotificationAction,
                                   g_variant_builder_end(&builder));
  };
  click({{"minutes", ""}, {"room_id", "!room:x"}});
  ASSERT_TRUE(pump_until([&] { return app_->window("minutes") != nullptr; }));
  EXPECT_FALSE(navigation().has_value()) << "a Minutes click opens no room";

  // An empty room identifier is a room identifier all the same.
  click({{"room_id", ""}});
  ASSERT_TRUE(pump_until([&] { return navigation().has_value(); }));
  EXPECT_EQ(*navigation(), R"({"roomId":"","threadRootEventId":null,"source":"notification"})");
}

}  // namespace
}  // namespace app::notifications
