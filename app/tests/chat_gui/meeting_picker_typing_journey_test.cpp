// The built application on a real display: a click on "Start a meeting" in a room opens the
// invitee picker, and the name typed as soon as the picker shows, with no click on its search
// field, reaches that field whole; so does the name typed straight after the click, before the
// picker's window is there (the picker the meeting window opens for "Invite members" is the same
// page).

#include <gtest/gtest.h>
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
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

constexpr const char* kPicker = "meeting-invitee-picker";

// When the name is typed: as soon as the picker shows, or straight after the click on "Start a
// meeting", before the picker's window exists (its first keys reach the room's page).
enum class Typed { WhenThePickerShows, WithTheClick };

void type_a_name_into_the_picker(Typed when) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  const auto root = std::filesystem::temp_directory_path() /
                    ("tovra-meeting-picker-typing-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string typed = "bob";
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click_until("main", centre_of_text("body", "Planning"),
                                                  "document.querySelector('button[aria-label=\"Start a meeting\"]:enabled') ? true : null"));
        // The header's buttons stand right-aligned, so one that comes in moves "Start a meeting"
        // aside: the room's schedule entry shows once its capability check has answered (here,
        // with no schedule service, as its Retry button). The click waits for it, or it can land
        // on the button that took the place just read (the header then changes under the pointer
        // for a person too, who would click again, which keys typed at once do not allow).
        steps->add("the room's header has all its buttons",
                   w.wait_in("main", "document.querySelector('header button[title=\"Schedule capability could not be checked.\"],"
                                     " header button[aria-label=\"Open schedules\"]') ? true : null"));
        const std::string start_button =
            "(() => { const b = document.querySelector('button[aria-label=\"Start a meeting\"]:enabled');"
            " if (!b) return null; const r = b.getBoundingClientRect();"
            " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
        if (when == Typed::WithTheClick) {
          steps->add("note the keys of the room's page", [&](std::function<void()> next) {
            if (auto main = app.window("main")) {
              (void)main->evaluate_script(
                  "window.__keys = []; window.addEventListener('keydown', (e) => window.__keys.push(e.key + '>' +"
                  " e.target.tagName + '.' + e.target.className + (e.defaultPrevented ? ' prevented' : '') +"
                  " ' ts' + Math.round(e.timeStamp)), false);"
                  "window.addEventListener('pointerdown', (e) => window.__keys.push('pd ts' + Math.round(e.timeStamp)), true);"
                  "window.addEventListener('click', (e) => window.__keys.push('click ' +"
                  " (e.target.closest('button')?.getAttribute('aria-label') ?? e.target.tagName) + ' ts' + Math.round(e.timeStamp)), true);");
            }
            next();
          });
          steps->add("start a meeting", w.click("main", start_button));
          steps->add("type at once", [&](std::function<void()> next) {
            type_quickly(app, *input, typed, std::chrono::milliseconds(15), next);
          });
          // Should it not open, where the click and the keys went.
          steps->add("the picker opens", [&, steps](std::function<void()> next) {
            poll_until(
                app, [&app] { return app.window(kPicker) != nullptr; },
                [&app, steps, next](bool shown) {
                  if (shown) return next();
                  auto main = app.window("main");
                  if (!main) return steps->fail(std::string(kPicker) + " did not open");
                  main->evaluate_script_with_result(
                      "JSON.stringify(window.__keys ?? null)", [steps](auto keys) {
                        steps->fail(std::string(kPicker) + " did not open; the click and the keys in the main window: " +
                                    (keys ? *keys : std::string("?")));
                      });
                });
          });
        } else {
          steps->add("start a meeting", w.click_until_window("main", start_button, kPicker));
        }
        // As soon as the picker's page shows its search field (nothing of it need have loaded its
        // people yet) and its window has the keyboard: the keys, with no click anywhere.
        steps->add("the picker shows",
                   w.wait_in(kPicker, "document.hasFocus() && document.querySelector('input[type=\"search\"]') ? true : null"));
        // Where each key went, to say so should one be lost.
        steps->add("note the keys", [&](std::function<void()> next) {
          for (const char* label : {"main", kPicker}) {
            if (when == Typed::WithTheClick && std::string_view(label) == "main") continue;
            if (auto window = app.window(label)) {
              (void)window->evaluate_script(
                  "window.__keys = []; window.addEventListener('keydown', (e) => window.__keys.push(e.key + '>' +"
                  " e.target.tagName + (document.hasFocus() ? '' : ' unfocused')), true);"
                  "window.addEventListener('blur', () => window.__keys.push('blur'));");
            }
          }
          next();
        });
        if (when == Typed::WhenThePickerShows) {
          steps->add("type at once", [&](std::function<void()> next) {
            type_quickly(app, *input, typed, std::chrono::milliseconds(15), next);
          });
        }
        steps->add("the search field holds every key typed",
                   [&, steps](std::function<void()> next) {
                     auto picker = app.window(kPicker);
                     if (!picker) return steps->fail("the picker closed");
                     shell::testing::poll_global(
                         app, picker,
                         "(() => { const f = document.querySelector('input[type=\"search\"]');"
                         " return f && f === document.activeElement && f.value === " +
                             std::string(js_string(typed)) + " ? true : null; })()",
                         [&app, steps, picker, next](std::string r) {
                           if (r != "timeout") return next();
                           picker->evaluate_script_with_result(
                               "JSON.stringify([document.querySelector('input[type=\"search\"]')?.value ?? null,"
                               " document.activeElement?.tagName ?? null, window.__keys])",
                               [&app, steps](auto shown) {
                                 auto main = app.window("main");
                                 if (!main) return steps->fail("the search field, the focus and the keys: " + (shown ? *shown : std::string("?")));
                                 main->evaluate_script_with_result(
                                     "JSON.stringify([window.__keys ?? null, document.querySelector('.composer [contenteditable]')?.textContent])",
                                     [steps, picker_said = shown ? *shown : std::string("?")](auto in_main) {
                                       steps->fail("the search field, the focus and the keys: " + picker_said +
                                                   "; in the main window, the keys and the composer: " + (in_main ? *in_main : std::string("?")));
                                     });
                               });
                           (void)app;
                         },
                         /*tries=*/100);
                   });
        // None of them stays in the room's composer, which had the focus before the click.
        steps->add("the room's composer holds none of them",
                   w.wait_in("main", "[...document.querySelectorAll('.composer [data-slate-string]')].map((s) => s.textContent).join('')"
                                     ".replace(/\\ufeff/g, '') === '' ? true : null"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  ASSERT_EQ(code, 0) << failure;
}

TEST(MeetingPickerTypingJourney, ANameTypedAsSoonAsThePickerShowsReachesItsSearchField) {
  type_a_name_into_the_picker(Typed::WhenThePickerShows);
}

TEST(MeetingPickerTypingJourney, ANameTypedWithTheClickThatOpensThePickerReachesItsSearchField) {
  type_a_name_into_the_picker(Typed::WithTheClick);
}

}  // namespace
}  // namespace app::testing
