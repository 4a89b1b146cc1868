// The built application on a real display, used as a person would, around what a room shows of
// itself. In English: Bob edits his last message and Alice's room list shows the new text; the
// room's topic stands under its name in the header, and Alice changes it in the room settings,
// which Bob then reads on the server. In Chinese: the line of Carol joining is in Chinese, and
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
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The centre of the element `element` (a script giving an element or null) while it shows.
std::string centre_of(std::string_view element) {
  return "(() => { const el = " + std::string(element) +
         "; if (!el) return null; const r = el.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// The first element matching `selector` below `root` whose text holds `text`, as a script.
std::string element_with_text(std::string_view root, std::string_view selector,
                              std::string_view text) {
  return "(() => { const root = " + std::string(root) +
         "; if (!root) return null; return [...root.querySelectorAll(" + js_string(selector) +
         ")].find((el) => el.textContent.includes(" + js_string(text) + ")) ?? null; })()";
}

// True once an element matching `selector` below `root` holds `text`.
std::string shows(std::string_view root, std::string_view selector, std::string_view text) {
  return "(" + element_with_text(root, selector, text) + ") ? true : null";
}

constexpr std::string_view kRoomList = "document.querySelector('nav[aria-label=\"Chats\"]')";
constexpr std::string_view kDialog = "document.querySelector('[role=\"dialog\"]')";

// The page driven by real input; each helper is a step for `Steps`.
class Page {
 public:
  Page(shell::App& app, std::shared_ptr<shell::Window> window, Steps& steps,
       shell::testing::X11Input& input)
      : app_(app), window_(std::move(window)), steps_(steps), input_(input) {}

  // Evaluates `expression` every 50 ms until it gives something other than null.
  void poll(std::string expression, std::function<void(std::string)> done, int tries = 400) {
    window_->evaluate_script_with_result(expression, [this, expression, done, tries](auto r) {
      if (r && *r != "null") return done(*r);
      if (tries <= 0) {
        return window_->evaluate_script_with_result(
            "document.body.innerText.slice(0, 1500)", [this](auto text) {
              fail_with_picture("timed out waiting for the page, which shows:\n" +
                                (text ? *text : std::string()));
            });
      }
      app_.scheduler().schedule(std::chrono::milliseconds(50), [this, expression, done, tries] {
        poll(expression, done, tries - 1);
      });
    });
  }
  Steps::Step wait(std::string expression) {
    return [this, expression](std::function<void()> next) {
      poll(expression, [next](const std::string&) { next(); });
    };
  }
  // Asks `ready` every 100 ms until it is true.
  void until(std::function<bool()> ready, std::function<void()> done, int tries = 300) {
    if (ready()) return done();
    if (tries <= 0) return steps_.fail("timed out waiting for the server");
    app_.scheduler().schedule(std::chrono::milliseconds(100),
                              [this, ready, done, tries] { until(ready, done, tries - 1); });
  }
  // Clicks the point `point_expression` gives once it gives the same twice in a row: a person
  // clicks what has stopped moving.
  Steps::Step click_at(std::string point_expression) {
    return [this, point_expression](std::function<void()> next) {
      settled(point_expression, [this, next](const std::string& point) {
        click(point);
        next();
      });
    };
  }
  // Clicks `point_expression` until `shown` gives a value (a menu that opens): a click that
  // came while the page was still settling is lost, and a person would click again.
  Steps::Step click_until(std::string point_expression, std::string shown) {
    return [this, point_expression, shown](std::function<void()> next) {
      click_again(point_expression, shown, std::move(next), 2);
    };
  }
  // Clicks a field, waits for its focus, selects what it holds and types `text` over it; tries
  // again when keys typed right after the focus moved were lost, as a person would.
  Steps::Step replace_text(std::string point_expression, std::string text) {
    return [this, point_expression, text](std::function<void()> next) {
      attempt(point_expression, text, std::move(next), 2);
    };
  }

 private:
  // Fails the step once the window's picture is written, to show what the page looked like.
  void fail_with_picture(std::string why) {
    window_->snapshot_png([this, why](shell::Result<shell::Bytes> png) {
      if (png) write_screenshot("rooms-journey-failure.png", *png);
      steps_.fail(why);
    });
  }
  void click(const std::string& point) {
    auto [x, y] = parse_point(point);
    auto at = window_->outer_position();
    input_.click((at ? at->x : 0) + x, (at ? at->y : 0) + y);
    input_.sync();
  }
  void settled(std::string point_expression, std::function<void(std::string)> done,
               std::string last = {}, int tries = 200) {
    poll(point_expression, [=, this](const std::string& point) {
      if (point == last) return done(point);
      if (tries <= 0) return steps_.fail("the element kept moving");
      app_.scheduler().schedule(std::chrono::milliseconds(50), [=, this] {
        settled(point_expression, done, point, tries - 1);
      });
    });
  }
  void click_again(std::string point_expression, std::string shown, std::function<void()> next,
                   int left) {
    settled(point_expression, [=, this](const std::string& point) {
      click(point);
      opened(point_expression, shown, next, left, 40);
    });
  }
  void opened(std::string point_expression, std::string shown, std::function<void()> next,
              int left, int tries) {
    window_->evaluate_script_with_result(shown, [=, this](auto r) {
      if (r && *r != "null") return next();
      if (tries > 0) {
        app_.scheduler().schedule(std::chrono::milliseconds(50), [=, this] {
          opened(point_expression, shown, next, left, tries - 1);
        });
        return;
      }
      if (left <= 0) return fail_with_picture("the click never showed what it opens");
      click_again(point_expression, shown, next, left - 1);
    });
  }
  static std::string focused_holding(std::string_view text) {
    return "(() => { const f = document.activeElement; if (!document.hasFocus() || !f ||"
           " !(f.tagName === 'TEXTAREA' || f.tagName === 'INPUT')) return null;"
           " return f.value === " + js_string(text) + " || " + js_string(text) +
           " === '' ? true : null; })()";
  }
  void attempt(std::string point_expression, std::string text, std::function<void()> next,
               int left) {
    settled(point_expression, [=, this](const std::string& point) {
      click(point);
      poll(focused_holding(""), [=, this](const std::string&) {
        input_.key("a", /*shift=*/false, /*control=*/true);
        input_.type(text);
        input_.sync();
        typed(point_expression, text, next, left, 40);
      });
    });
  }
  void typed(std::string point_expression, std::string text, std::function<void()> next,
             int left, int tries) {
    window_->evaluate_script_with_result(focused_holding(text), [=, this](auto r) {
      if (r && *r != "null") return next();
      if (tries > 0) {
        app_.scheduler().schedule(std::chrono::milliseconds(50), [=, this] {
          typed(point_expression, text, next, left, tries - 1);
        });
        return;
      }
      if (left <= 0) return fail_with_picture("typed text never reached the field");
      attempt(point_expression, text, next, left - 1);
    });
  }

  shell::App& app_;
  std::shared_ptr<shell::Window> window_;
  Steps& steps_;
  shell::testing::X11Input& input_;
};

// An edit of `event_id` as its sender's client sends one.
Value edit_of(const std::string& event_id, const std::string& body) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body", "* " + body},
       {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", body}})},
       {"m.relates_to", Value::object({{"rel_type", "m.replace"}, {"event_id", event_id}})}});
}

// The room topic as the user of `token` reads it on the server; empty when none.
std::string topic_seen_by(const testkit::Homeserver& hs, const std::string& token,
                          const std::string& room_id) {
  auto state = client_get(hs, token, room_path(room_id) + "/state/m.room.topic/");
  const Value* topic = state ? state->find("topic") : nullptr;
  return topic && topic->as_string() ? topic->as_string()->str() : std::string();
}

struct Journey {
  std::unique_ptr<testkit::Homeserver> hs;
  testkit::HomeserverUser bob;
  std::string room_id;
  std::filesystem::path root;
};

// Alice and Bob in "Planning" with its topic, and Alice signed in under a fresh folder; the
// settings store holds `language` when one is given.
std::expected<Journey, std::string> journey(const std::string& name, const char* language) {
  auto hs = testkit::Homeserver::start();
  if (!hs) return std::unexpected(hs.error());
  if (auto alice = (*hs)->register_user("alice", "pw-a", "Alice"); !alice)
    return std::unexpected(alice.error());
  auto bob = (*hs)->register_user("bob", "pw-b", "Bob");
  if (!bob) return std::unexpected(bob.error());
  auto room = (*hs)->create_room("@alice:localhost",
                                 Value::object({{"name", "Planning"},
                                                {"topic", "Weekly design review"},
                                                {"preset", "private_chat"}}));
  if (!room) return std::unexpected(room.error());
  if (auto r = (*hs)->invite("@alice:localhost", *room, "@bob:localhost"); !r)
    return std::unexpected(r.error());
  if (auto r = (*hs)->join_room("@bob:localhost", *room); !r) return std::unexpected(r.error());
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-rooms-gui-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const auto data = root / "data" / "tamsi.messenger";
  auto signed_in = sign_in_account(data, (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) return std::unexpected(signed_in.error());
  if (language) {
    std::ofstream(data / "app-settings.json")
        << Value::object({{"language", language}}).to_string();
  }
  return Journey{std::move(*hs), std::move(*bob), std::move(*room), std::move(root)};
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
  int run(const Journey& j, std::function<void(shell::App&, Steps&, Page&)> add) {
    return run_gui_entry(
        j.root,
        [&, add](shell::App& app) -> shell::Result<void> {
          auto window = app.window("main");
          if (!window) return shell::fail("no main window");
          auto steps = std::make_shared<Steps>(app, failure_);
          app.manage(steps);
          auto page = std::make_shared<Page>(app, window, *steps, *input_);
          app.manage(page);
          add(app, *steps, *page);
          steps->add("picture", [window](std::function<void()> next) {
            window->snapshot_png([next](shell::Result<shell::Bytes> r) {
              if (r) write_screenshot(
                  ("rooms-journey-" + std::string(::testing::UnitTest::GetInstance()
                                                      ->current_test_info()
                                                      ->name()) +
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

TEST_F(RoomsJourney, AnEditedLastMessageShowsInTheRoomListAndTheTopicIsShownAndChanged) {
  auto j = journey("edit-topic", nullptr);
  ASSERT_TRUE(j) << j.error();
  auto first = j->hs->send_text("@bob:localhost", j->room_id, "Meet at 3 in the small room");
  ASSERT_TRUE(first) << first.error();
  const std::string new_topic = "Launch checklist and owners";

  int code = run(*j, [&](shell::App&, Steps& steps, Page& page) {
    const std::string list(kRoomList);
    steps.add("the room list shows bob's message",
              page.wait(shows(list, "*", "Meet at 3 in the small room")));
    steps.add("bob edits it", [&](std::function<void()> next) {
      auto sent = j->hs->send_event("@bob:localhost", j->room_id, "m.room.message",
                                    edit_of(*first, "Meet at 4 in the big room"));
      if (!sent) return steps.fail(sent.error());
      next();
    });
    steps.add("the room list shows the edit",
              page.wait("(" + element_with_text(list, "*", "Meet at 4 in the big room") +
                        ") && !(" + element_with_text(list, "*", "Meet at 3") +
                        ") ? true : null"));
    steps.add("open the room", page.click_at(centre_of_text_within(list, "Planning")));
    steps.add("the header shows the topic",
              page.wait(shows("document", "header", "Weekly design review")));
    // The header's buttons move once the members are known: a person waits for them to stand.
    steps.add("the members are shown",
              page.wait("document.querySelector('button[title=\"View all 2 members\"]') ? true : null"));
    const std::string settings_item =
        centre_of(element_with_text("document", "[role=\"menuitem\"]", "Room settings"));
    steps.add("open the room actions",
              page.click_until(
                  centre_of("document.querySelector('button[aria-label=\"Room actions\"]')"),
                  settings_item));
    steps.add("choose Room settings", page.click_at(settings_item));
    steps.add("write the new topic",
              page.replace_text(centre_of("(" + std::string(kDialog) + ")?.querySelector('textarea')"),
                                new_topic));
    steps.add("save it",
              page.click_at(centre_of("(" + std::string(kDialog) +
                                      ")?.querySelector('textarea')?.closest('form')"
                                      "?.querySelector('button[type=\"submit\"]')")));
    steps.add("bob reads the new topic", [&](std::function<void()> next) {
      page.until([&] { return topic_seen_by(*j->hs, j->bob.access_token, j->room_id) == new_topic; },
                 next);
    });
    steps.add("close the settings", [&](std::function<void()> next) {
      input_->key("Escape");
      input_->sync();
      next();
    });
    steps.add("the header shows the new topic", page.wait(shows("document", "header", new_topic)));
  });
  EXPECT_EQ(code, 0) << "stopped at " << failure_;
  std::error_code ec;
  std::filesystem::remove_all(j->root, ec);
}

TEST_F(RoomsJourney, InChineseAJoinIsWordedInChineseAndTheSettingsWindowIsTitledInChinese) {
  auto j = journey("chinese", "zh-CN");
  ASSERT_TRUE(j) << j.error();
  ASSERT_TRUE(j->hs->register_user("carol", "pw-c", "Carol"));
  ASSERT_TRUE(j->hs->invite("@alice:localhost", j->room_id, "@carol:localhost"));
  ASSERT_TRUE(j->hs->join_room("@carol:localhost", j->room_id));
  ASSERT_TRUE(j->hs->send_text("@carol:localhost", j->room_id, "Hello from Carol"));
  std::string title;

  int code = run(*j, [&](shell::App& app, Steps& steps, Page& page) {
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
