// The text field menu of an auxiliary window on a real display, used as a person would: Alice
// opens the settings from the main window's rail, starts editing her display name, right-clicks
// the field, and dismisses the menu with Escape. The menu goes, the settings window stays and the
// field takes her typing; a second Escape, with no menu open, closes the window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/testing/recording_sink.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

constexpr std::string_view kNameField = "#settings-display-name";
constexpr std::string_view kMenuShown =
    "document.querySelector('[role=\"menu\"] [role=\"menuitem\"]') ? true : null";
constexpr std::string_view kMenuGone = "document.querySelector('[role=\"menu\"]') ? null : true";

// Right-clicks the point ("x,y" in the page) that an earlier wait wrote to `point` in the window
// `label`.
Steps::Step right_click(const WindowSteps& w, std::string label, const std::string* point) {
  return [w, label, point](std::function<void()> next) {
    auto window = w.app->window(label);
    if (!window) return w.steps->fail("no window " + label);
    auto [x, y] = parse_point(*point);
    if (x < 0) return w.steps->fail("no point to right-click: " + *point);
    auto at = window->page_position();
    w.input->right_click((at ? at->x : 0) + x, (at ? at->y : 0) + y);
    w.input->sync();
    next();
  };
}

Steps::Step press(const WindowSteps& w, std::string keysym) {
  return [w, keysym](std::function<void()> next) {
    if (!w.input->key(keysym)) return w.steps->fail("no key " + keysym);
    w.input->sync();
    next();
  };
}

TEST(TextFieldMenuJourney, EscapeDismissesTheMenuAndLeavesTheWindowOpen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-text-field-menu-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  std::string failure;
  std::string field_point;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps& steps = Steps::kept_by(app, failure);
        const WindowSteps w{&app, &steps, &*input};
        steps.add("open the settings",
                  w.click_until_window("main", centre_of_button("Settings"), "settings"));
        steps.add("edit the display name",
                  w.click_until("settings", centre_of("document.querySelector('button[aria-label="
                                                      "\"Display name\"]')"),
                                "document.querySelector('" + std::string(kNameField) +
                                    "') ? true : null"));
        steps.add("find the name field",
                  w.wait_in("settings",
                            centre_of("document.querySelector('" + std::string(kNameField) + "')"),
                            &field_point));
        steps.add("right-click the name", right_click(w, "settings", &field_point));
        steps.add("the menu offers its items", w.wait_in("settings", std::string(kMenuShown)));
        steps.add("press Escape", press(w, "Escape"));
        steps.add("the menu is gone", w.wait_in("settings", std::string(kMenuGone)));
        // Typing still reaches the field: the window that held the menu is open and usable.
        steps.add("the field has the keyboard again",
                  w.wait_in("settings", focused_field_within("document.body", "")));
        steps.add("type", [w](std::function<void()> next) {
          if (!w.input->type("x")) return w.steps->fail("cannot type");
          w.input->sync();
          next();
        });
        steps.add("the field took the typing",
                  w.wait_in("settings", focused_field_within("document.body", "x")));
        steps.add("press Escape without a menu", press(w, "Escape"));
        steps.add("the settings window closes", w.until_gone("settings"));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  EXPECT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
