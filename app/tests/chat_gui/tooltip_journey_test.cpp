// The built application on a real display: the pointer rests on the composer's emoji button at
// the window's bottom edge. Its tooltip is the page's own, whole inside the window (above the
// button, as there is no room below it), with the button's title, which the button keeps; the
// toolkit shows no tooltip window of its own beside it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
// chat_window_test.cpp gives the executable the support header's suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_driver.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// Whether the toolkit shows a tooltip window anywhere in this process.
bool toolkit_tooltip_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at; at = at->next) {
    GtkWindow* window = GTK_WINDOW(at->data);
    if (gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_TOOLTIP &&
        gtk_widget_get_mapped(GTK_WIDGET(window))) {
      shown = true;
    }
  }
  g_list_free(windows);
  return shown;
}

constexpr const char* kEmojiButton =
    "document.querySelector('button[aria-label=\"Choose emoji\"]')";

TEST(TooltipJourney, ATooltipAtTheWindowsBottomEdgeIsThePagesOwnAndWholeInsideTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  const auto root = std::filesystem::temp_directory_path() /
                    ("tovra-tooltip-journey-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in =
      sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(), "alice", "pw-a",
                      std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  bool toolkit_tooltip = false;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        auto owned_steps = std::make_shared<Steps>(app, failure);
        app.manage(owned_steps);
        Steps& steps = *owned_steps;
        auto owned_driver = std::make_shared<Driver>(app, window, steps, *input);
        app.manage(owned_driver);
        Driver& page = *owned_driver;
        const WindowSteps w{&app, &steps, &*input};
        steps.add("open the room", page.click_at(centre_of_text("body", "Planning")));
        steps.add("rest the pointer on the emoji button", [&](std::function<void()> next) {
          page.settled(centre_of(kEmojiButton), [&page, next](const std::string& at) {
            page.hover(at);
            next();
          });
        });
        steps.add(
            "the page's tooltip shows the title inside the window, above the button",
            w.wait_in(
                "main",
                std::string("(() => { const box = document.querySelector('.page-tooltip');"
                            " const button = ") +
                    kEmojiButton +
                    "; if (!box || box.hidden || !button) return null;"
                    " const r = box.getBoundingClientRect(), b = button.getBoundingClientRect();"
                    " return (box.textContent === 'Choose emoji' && button.title === 'Choose emoji'"
                    " && box.getAttribute('aria-hidden') === 'true' && r.left >= 0 && r.top >= 0"
                    " && r.right <= innerWidth && r.bottom <= innerHeight && r.bottom <= b.top)"
                    " || null; })()"));
        // The toolkit's own tooltip comes half a second after the pointer stops, as the page's
        // does: a second more and it would be there.
        steps.add("the toolkit shows none", [&](std::function<void()> next) {
          app.scheduler().schedule(std::chrono::milliseconds(1000), [&, next] {
            toolkit_tooltip = toolkit_tooltip_shown();
            next();
          });
        });
        steps.add("picture", w.picture("main", "tooltip-bottom-edge.png"));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  EXPECT_FALSE(toolkit_tooltip) << "a toolkit tooltip showed beside the page's";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
