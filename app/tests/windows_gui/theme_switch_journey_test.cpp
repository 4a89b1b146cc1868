// The built application on a real display: the user picks the dark theme in the settings window
// with the pointer and the keyboard. At once the toolkit draws its own widgets dark too (the
// windows behind their menu bars, the pop-up list of a drop-down in a page) and the pages hear
// dark as their preferred colour scheme; picking light turns all of it back.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "app_window_steps.hpp"
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

bool toolkit_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

// The relative luminance (0 black, 1 white) of the background the widget's style gives it; none
// when it draws no background of its own.
std::optional<double> background_luminance(GtkWidget* widget) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &colour,
                        nullptr);
  if (!colour) return std::nullopt;
  std::optional<double> out;
  if (colour->alpha > 0.5) {
    out = 0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue;
  }
  gdk_rgba_free(colour);
  return out;
}

// The background of the toplevel titled `title` (what shows behind its menu bar).
std::optional<double> window_luminance(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  std::optional<double> out;
  for (GList* t = toplevels; t && !out; t = t->next) {
    const gchar* shown = gtk_window_get_title(GTK_WINDOW(t->data));
    if (shown && std::string_view(shown) == title) out = background_luminance(GTK_WIDGET(t->data));
  }
  g_list_free(toplevels);
  return out;
}

// The first widget below `widget` (itself included) that draws a background.
std::optional<double> drawn_luminance(GtkWidget* widget) {
  if (auto own = background_luminance(widget)) return own;
  if (!GTK_IS_CONTAINER(widget)) return std::nullopt;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  std::optional<double> out;
  for (GList* c = children; c && !out; c = c->next) out = drawn_luminance(GTK_WIDGET(c->data));
  g_list_free(children);
  return out;
}

// The open pop-up list of a page's drop-down: a visible pop-up toplevel; none while none is open.
std::optional<double> popup_luminance() {
  GList* toplevels = gtk_window_list_toplevels();
  std::optional<double> out;
  for (GList* t = toplevels; t && !out; t = t->next) {
    GtkWindow* w = GTK_WINDOW(t->data);
    const bool open_popup =
        gtk_window_get_window_type(w) == GTK_WINDOW_POPUP && gtk_widget_get_visible(GTK_WIDGET(w));
    if (!open_popup) continue;
    out = drawn_luminance(GTK_WIDGET(w));
  }
  g_list_free(toplevels);
  return out;
}

constexpr const char* kThemeSelect = "document.querySelector('select[aria-label=\"Theme\"]')";
constexpr const char* kPageDark =
    "window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'";

TEST(ThemeSwitchJourney, TheToolkitAndThePagesFollowTheThemeAtOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  const auto root =
      std::filesystem::temp_directory_path() / ("tovra-theme-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::string failure, page_dark, page_light;
  bool toolkit_dark_at_start = true, toolkit_dark = false, toolkit_light = true;
  std::optional<double> window_dark, window_light, popup_dark, popup_light;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const AppWindowSteps w{{&app, steps, input.get()}};
        // Waits until the toolkit's variant is `dark`, then reads what it draws.
        auto toolkit_is = [&app, steps](bool dark, bool* seen, std::optional<double>* window) {
          return [&app, steps, dark, seen, window](std::function<void()> next) {
            poll_until(
                app,
                [dark, seen, window] {
                  *seen = toolkit_prefers_dark();
                  *window = window_luminance("Tovra");
                  return *seen == dark;
                },
                [steps, next](bool ok) {
                  ok ? next() : steps->fail("the toolkit kept its variant");
                });
          };
        };
        // Opens the theme's drop-down, reads its pop-up list, and moves `key` once in it before
        // Return takes the choice.
        auto choose = [&app, &input, steps, w](const char* key, std::optional<double>* popup) {
          return [&app, &input, steps, w, key, popup](std::function<void()> next) {
            w.click("settings", centre_of(kThemeSelect))([&app, &input, steps, key, popup, next] {
              poll_until(
                  app, [popup] { return (*popup = popup_luminance()).has_value(); },
                  [&input, steps, key, next](bool ok) {
                    if (!ok) return steps->fail("the drop-down's list did not open");
                    input->key(key);
                    input->key("Return");
                    input->sync();
                    next();
                  });
            });
          };
        };
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("the toolkit at start", [&toolkit_dark_at_start](std::function<void()> next) {
          toolkit_dark_at_start = toolkit_prefers_dark();
          next();
        });
        steps->add("open settings", w.call("open_settings_window", "{}"));
        steps->add("the general section", w.click_until("settings", centre_of_button("General"),
                                                        centre_of(kThemeSelect)));
        // "Device", "Light", "Dark": from the device's, two down is dark.
        steps->add("to light", choose("Down", &popup_light));
        steps->add("light stored",
                   w.wait_in("settings", std::string(kThemeSelect) + ".value === 'light' || null"));
        steps->add("to dark", choose("Down", &popup_light));
        steps->add("the toolkit dark", toolkit_is(true, &toolkit_dark, &window_dark));
        steps->add("the page prefers dark",
                   w.wait_in("settings", std::string("(") + kPageDark + ") === 'dark' || null",
                             &page_dark));
        steps->add("back to light", choose("Up", &popup_dark));
        steps->add("the toolkit light", toolkit_is(false, &toolkit_light, &window_light));
        steps->add("the page prefers light",
                   w.wait_in("settings", std::string("(") + kPageDark + ") === 'light' || null",
                             &page_light));
        steps->add("picture", w.picture("settings", "theme-switch.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(90));

  EXPECT_EQ(code, 0) << failure;
  // Xvfb's desktop prefers no dark variant: the device's theme is light.
  EXPECT_FALSE(toolkit_dark_at_start);
  EXPECT_TRUE(toolkit_dark);
  EXPECT_FALSE(toolkit_light);
  ASSERT_TRUE(window_dark && window_light);
  EXPECT_LT(*window_dark, 0.4) << *window_dark;
  EXPECT_GT(*window_light, 0.6) << *window_light;
  // The list opened while the theme was dark is drawn dark, the one opened while light, light.
  ASSERT_TRUE(popup_dark && popup_light);
  EXPECT_LT(*popup_dark, 0.4) << *popup_dark;
  EXPECT_GT(*popup_light, 0.6) << *popup_light;
  EXPECT_EQ(page_dark, "true");
  EXPECT_EQ(page_light, "true");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Started with the dark theme stored, the toolkit is dark before the first window shows.
TEST(ThemeSwitchJourney, TheStoredThemeHoldsFromTheStart) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const auto root = std::filesystem::temp_directory_path() /
                    ("tovra-theme-start-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data" / "tamsi.messenger");
  std::ofstream(root / "data" / "tamsi.messenger" / "app-settings.json") << R"({"theme":"dark"})";
  std::string failure, page;
  bool toolkit_dark = false;
  std::optional<double> window;
  int code = run_gui_entry(root, [&](shell::App& app) -> shell::Result<void> {
    toolkit_dark = toolkit_prefers_dark();
    Steps* steps = &Steps::kept_by(app, failure);
    const AppWindowSteps w{{&app, steps}};
    steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
    steps->add("the page prefers dark", w.wait_in("main", kPageDark, &page));
    steps->add("the window", [&window](std::function<void()> next) {
      window = window_luminance("Tovra");
      next();
    });
    steps->run();
    return {};
  });
  EXPECT_EQ(code, 0) << failure;
  EXPECT_TRUE(toolkit_dark);
  EXPECT_EQ(page, "\"dark\"");
  ASSERT_TRUE(window);
  EXPECT_LT(*window, 0.4) << *window;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
