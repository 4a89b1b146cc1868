// The built application on a real display, used as a person would, around what a room shows of
// itself. In English: Bob edits his last message and Alice's room list shows the new text; the
// header names the room, and the room settings offer Alice the room's name to change, while its
// topic is neither shown nor edited there. In Chinese: the line of Carol joining is in Chinese, and
// the settings window opened from the navigation is titled in Chinese.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_driver.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// True once an element matching `selector` below `root` holds `text`.
std::string shows(std::string_view root, std::string_view selector, std::string_view text) {
  return "(" + element_with_text(root, selector, text) + ") ? true : null";
}

constexpr std::string_view kRoomList = "document.querySelector('nav[aria-label=\"Chats\"]')";
constexpr std::string_view kDialog = "document.querySelector('[role=\"dialog\"]')";

// An edit of `event_id` as its sender's client sends one.
Value edit_of(const std::string& event_id, const std::string& body) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body", "* " + body},
       {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", body}})},
       {"m.relates_to", Value::object({{"rel_type", "m.replace"}, {"event_id", event_id}})}});
}

struct Journey {
  PlanningRoom planning;
  std::filesystem::path root;
};

// Alice and Bob in "Planning" with its topic, and Alice signed in under a fresh folder; the
// settings store holds `language` when one is given.
std::expected<Journey, std::string> journey(const std::string& name, const char* language) {
  auto planning = planning_room(Value::object({{"topic", "Weekly design review"}}));
  if (!planning) return std::unexpected(planning.error());
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-rooms-gui-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const auto data = root / "data" / "tamsi.messenger";
  auto signed_in = sign_in_account(data, planning->hs->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) return std::unexpected(signed_in.error());
  if (language) {
    std::ofstream(data / "app-settings.json")
        << Value::object({{"language", language}}).to_string();
  }
  return Journey{std::move(*planning), std::move(root)};
}

class RoomsJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // Keys become text through GTK's own input method, not one of the desktop's.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    input_ = shell::testing::X11Input::open();
    ASSERT_TRUE(input_) << "the display has no XTEST";
  }

  // Runs the application with the steps `add` gives; the code it exited with.
  int run(const Journey& j, std::function<void(shell::App&, Steps&, Driver&)> add) {
    return run_gui_entry(
        j.root,
        [&, add](shell::App& app) -> shell::Result<void> {
          auto window = app.window("main");
          if (!window) return shell::fail("no main window");
          auto steps = std::make_shared<Steps>(app, failure_);
          app.manage(steps);
          auto page = std::make_shared<Driver>(app, window, *steps, *input_);
          app.manage(page);
          add(app, *steps, *page);
          steps->add("picture", [window](std::function<void()> next) {
            window->snapshot_png([next](shell::Result<shell::Bytes> r) {
              if (r)
                write_screenshot(
                    ("rooms-journey-" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".png")
                        .c_str(),
                    *r);
              next();
            });
          });
          steps->run();
          return {};
        },
        /*signed_in=*/true, std::chrono::seconds(120));
  }

  std::unique_ptr<shell::testing::X11Input> input_;
  std::string failure_;
};

TEST_F(RoomsJourney, AnEditedLastMessageShowsInTheRoomListAndTheSettingsOfferTheNameButNotTheTopic) {
  auto j = journey("edit-topic", nullptr);
  ASSERT_TRUE(j) << j.error();
  testkit::Homeserver& hs = *j->planning.hs;
  const std::string& room = j->planning.room_id;
  auto first = hs.send_text("@bob:localhost", room, "Meet at 3 in the small room");
  ASSERT_TRUE(first) << first.error();

  int code = run(*j, [&](shell::App&, Steps& steps, Driver& page) {
    const std::string list(kRoomList);
    steps.add("the room list shows bob's message",
              page.wait(shows(list, "*", "Meet at 3 in the small room")));
    steps.add("bob edits it", [&](std::function<void()> next) {
      auto sent = hs.send_event("@bob:localhost", room, "m.room.message",
                                edit_of(*first, "Meet at 4 in the big room"));
      if (!sent) return steps.fail(sent.error());
      next();
    });
    steps.add("the room list shows the edit",
              page.wait("(" + element_with_text(list, "*", "Meet at 4 in the big room") +
                        ") && !(" + element_with_text(list, "*", "Meet at 3") + ") ? true : null"));
    steps.add("open the room", page.click_at(centre_of_text_within(list, "Planning")));
    // The header names the room; the room's settings offer its name to change.
    steps.add("the header names the room", page.wait(shows("document", "header", "Planning")));
    // The header's buttons move once the members are known: a person waits for them to stand.
    steps.add(
        "the members are shown",
        page.wait("document.querySelector('button[title=\"View all 2 members\"]') ? true : null"));
    const std::string settings_item =
        centre_of(element_with_text("document", "[role=\"menuitem\"]", "Room settings"));
    const std::string actions =
        centre_of("document.querySelector('button[aria-label=\"Room actions\"]')");
    steps.add("open the room actions", page.hover_then_click(actions, actions, settings_item));
    steps.add("choose Room settings", page.click_at(settings_item));
    const std::string dialog(kDialog);
    steps.add("the name is offered",
              page.wait("[...((" + dialog + ")?.querySelectorAll('[role=\"tabpanel\"] input') ?? [])]"
                        ".some((i) => i.value === 'Planning') || null"));
    // Looked at once the name is there: the section shows all it holds at once.
    steps.add("the topic is not", [&page, dialog](std::function<void()> next) {
      page.poll("(() => { const d = " + dialog + "; return d && !d.querySelector('textarea') &&"
                " !d.textContent.includes('Weekly design review') ? true : null; })()",
                [next](const std::string&) { next(); }, /*tries=*/0);
    });
    steps.add("close the settings", page.press("Escape"));
    steps.add("the settings close", page.wait("(" + dialog + ") ? null : true"));
  });
  EXPECT_EQ(code, 0) << "stopped at " << failure_;
  std::error_code ec;
  std::filesystem::remove_all(j->root, ec);
}

TEST_F(RoomsJourney, InChineseAJoinIsWordedInChineseAndTheSettingsWindowIsTitledInChinese) {
  auto j = journey("chinese", "zh-CN");
  ASSERT_TRUE(j) << j.error();
  testkit::Homeserver& hs = *j->planning.hs;
  const std::string& room = j->planning.room_id;
  ASSERT_TRUE(hs.register_user("carol", "pw-c", "Carol"));
  ASSERT_TRUE(hs.invite("@alice:localhost", room, "@carol:localhost"));
  ASSERT_TRUE(hs.join_room("@carol:localhost", room));
  ASSERT_TRUE(hs.send_text("@carol:localhost", room, "Hello from Carol"));
  std::string title;

  int code = run(*j, [&](shell::App& app, Steps& steps, Driver& page) {
    const std::string list = "document.querySelector('nav[aria-label=\"聊天\"]')";
    steps.add("open the room", page.click_at(centre_of_text_within(list, "Planning")));
    steps.add("carol's join is worded in Chinese",
              page.wait(shows("document", "p", "Carol 加入了房间")));
    steps.add("open the settings",
              page.click_at(centre_of(element_with_text("document", "nav button", "设置"))));
    steps.add("the settings window opens", [&](std::function<void()> next) {
      page.until([&] { return app.window("settings") != nullptr; }, next);
    });
    steps.add("its title is Chinese", [&](std::function<void()> next) {
      page.until(
          [&] {
            auto w = app.window("settings");
            title = w ? w->title().value_or("") : "";
            return title == "设置";
          },
          next, 50);
    });
  });
  EXPECT_EQ(code, 0) << "stopped at " << failure_ << " (settings title: " << title << ")";
  std::error_code ec;
  std::filesystem::remove_all(j->root, ec);
}

}  // namespace
}  // namespace app::testing
