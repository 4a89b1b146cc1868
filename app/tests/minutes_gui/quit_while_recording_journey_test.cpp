// The built application on a real display, with a sound server of the test's own: Alice records a
// listening note, goes back to the main window and quits from there with the keyboard shortcut of
// "Quit Tovra". The quit waits for her answer, and the window that asks, the Minutes window, comes
// to the front with the question in it; "Stop and quit" ends the note, keeps its recording and
// quits.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/core/app_state.hpp"
#include "base/json/value.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"
#include "x11_input.hpp"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

// Whether the window `upper` lies above the window `lower` in the X server's stacking order (no
// window manager runs: the toplevels are the root window's own children, bottom first).
std::optional<bool> stacked_above(shell::App& app, const std::string& upper,
                                  const std::string& lower) {
  GtkWindow* a = gtk_window_of(app, upper);
  GtkWindow* b = gtk_window_of(app, lower);
  if (!a || !b) return std::nullopt;
  GdkWindow* ga = gtk_widget_get_window(GTK_WIDGET(a));
  GdkWindow* gb = gtk_widget_get_window(GTK_WIDGET(b));
  if (!ga || !gb || !GDK_IS_X11_WINDOW(ga) || !GDK_IS_X11_WINDOW(gb)) return std::nullopt;
  Display* display = GDK_WINDOW_XDISPLAY(ga);
  const ::Window xa = GDK_WINDOW_XID(ga), xb = GDK_WINDOW_XID(gb);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  int at_a = -1, at_b = -1;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == xa) at_a = static_cast<int>(i);
    if (children[i] == xb) at_b = static_cast<int>(i);
  }
  if (children) XFree(children);
  if (at_a < 0 || at_b < 0) return std::nullopt;
  return at_a > at_b;
}

// Whether the window `label` is shown and has the keyboard, and the window `other` has not.
bool in_front(shell::App& app, const std::string& label, const std::string& other) {
  auto window = app.window(label);
  auto behind = app.window(other);
  return window && behind && window->is_visible().value_or(false) &&
         window->is_focused().value_or(false) && !behind->is_focused().value_or(true) &&
         stacked_above(app, label, other).value_or(false);
}

// The recordings kept under `folder`, each with its size.
std::map<std::string, std::uintmax_t> kept_recordings(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "recording.wav")
      out[it->path().parent_path().filename().string()] = it->file_size();
  }
  return out;
}

TEST(MinutesQuit, QuittingFromTheMainWindowAsksInTheMinutesWindowBroughtToTheFront) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  MinutesJourney journey("minutes-quit");
  const fs::path& root = journey.root();
  ASSERT_NO_FATAL_FAILURE(journey.start_servers(Realtime::HalfSecondSegments));
  testkit::MinutesService* minutes = journey.minutes;
  ASSERT_NO_FATAL_FAILURE(journey.start_sound());
  testkit::SoundServer& sound = *journey.sound;
  auto speech = testkit::SoundServer::speech("We quit in the middle of this note.", sound.folder());
  ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";

  ASSERT_NO_FATAL_FAILURE(journey.sign_in());

  std::string failure;
  std::map<std::string, std::string> seen;
  std::unique_ptr<Speaker> speaker;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        // A quit while the note records waits for an answer: a failed step, or a run that takes too
        // long, confirms it itself.
        poll_until(
            app, [&failure] { return !failure.empty(); },
            [&app](bool failed) {
              if (auto state = app.state<commands::AppState>()) state->exit_confirmed->store(true);
              app.exit(failed ? 1 : 99);
            },
            2400);
        const WindowSteps w{&app, steps, input.get()};
        add_start_note(*steps, w);
        steps->add("recording", recording_until(
                                    app, steps,
                                    [](const auto& state) {
                                      return state.phase ==
                                             minutes::coordinator::MinutesRecordingPhase::Recording;
                                    },
                                    "the note does not record"));
        steps->add("speak", [&](std::function<void()> next) {
          speaker = std::make_unique<Speaker>(sound, speech);
          next();
        });
        steps->add("heard", w.wait_in("minutes", text_once(".minutes-recording", "segment 1")));
        // Back in the main window, which now lies over the Minutes window.
        steps->add("main window", [&app, steps](std::function<void()> next) {
          if (auto main = app.window("main")) (void)main->focus();
          poll_until(
              app, [&app] { return in_front(app, "main", "minutes"); },
              [steps, next](bool front) {
                if (!front) return steps->fail("the main window did not come to the front");
                next();
              },
              200);
        });
        // Quit Tovra, by its shortcut in the main window.
        steps->add("quit", [&input](std::function<void()> next) {
          input->key("q", /*shift=*/false, /*control=*/true);
          input->sync();
          next();
        });
        steps->add("asked in front", [&app, steps](std::function<void()> next) {
          poll_until(
              app, [&app] { return in_front(app, "minutes", "main"); },
              [steps, next](bool front) {
                if (!front) return steps->fail("the Minutes window did not come to the front");
                next();
              },
              200);
        });
        steps->add("the question",
                   w.wait_in("minutes",
                             "(() => { const d = document.querySelector('[role=\"dialog\"]');"
                             " return d && d.getAnimations({ subtree: true }).length === 0 &&"
                             " d.textContent.includes('Quit Messenger') ? "
                             "d.textContent.replace(/\\s+/g, ' ').trim() : null; })()",
                             &seen["question"]));
        steps->add("still in front", [&app, steps](std::function<void()> next) {
          if (!in_front(app, "minutes", "main"))
            return steps->fail("the Minutes window went behind again");
          next();
        });
        steps->add("question picture", w.picture("minutes", "minutes-quit-question.png"));
        steps->add("quiet", [&](std::function<void()> next) {
          speaker.reset();
          next();
        });
        // The application quits on its own once the note has ended.
        steps->add("stop and quit", [w](std::function<void()> next) {
          auto click = click_until_shown(
              w, "minutes", centre_of_button("[role=\"dialog\"]", "Stop and quit"),
              "(document.querySelector('[role=\"dialog\"]') ? null : true)");
          click([] {});
          (void)next;
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  speaker.reset();

  ASSERT_EQ(code, 0) << failure;
  EXPECT_NE(seen["question"].find("Quitting ends the current recording. Stop and quit?"),
            std::string::npos)
      << seen["question"];
  // The note was ended on the service and its recording kept here, for the upload.
  auto listed = minutes->meetings();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].status, "recording");
  const auto kept = kept_recordings(root / "data" / "tamsi.messenger" / "minutes");
  ASSERT_EQ(kept.count(listed[0].meeting_id), 1u)
      << "no recording kept for " << listed[0].meeting_id;
  EXPECT_GT(kept.at(listed[0].meeting_id), 44u + 32000u);
}

}  // namespace
}  // namespace app::testing
