// The built application on a real display, just started: a click on a room and the keys typed
// straight after it, with no wait for the room to show, all reach the composer in order (the
// room's page is still being fetched and drawn while the first of them arrive), and Enter sends
// the whole text to Bob. So do the keys typed right after "Message" on Bob's card and after
// "Create group", while the chat is still being made. And so do the keys typed right after each
// of the other actions that end with a composer taking the focus: a reply, a reply in a thread,
// an edit and the edit saved with Enter, a forward, a thread opened from its summary or from the
// room's thread list, a search hit's "Go to chat location", a jump to a replied-to message, a
// room chosen with the keyboard, a click on a desktop notification and a link of the
// application's scheme given to a second start while the window is minimised (the room left
// behind keeps no draft); and the keys typed at the composer with the focus once the page's
// selection has gone from it. Keys typed with a click, which reach the busy page before the click
// does, go where the click leads too.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/notifications/notifications.hpp"
#include "app/signin/deep_links.hpp"
#include "base/json/value.hpp"
#include "base/url/percent_encoding.hpp"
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
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

// Last: Xlib names macros that the headers above would meet.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace app::testing {
namespace {

using base::json::Value;

// True once the focused composer holds exactly `text`.
std::string composer_holding_exactly(std::string_view text) {
  return "(() => { const f = document.activeElement; if (!f || !f.isContentEditable ||"
         " !f.closest('.composer')) return null; return f.textContent.replace(/\\ufeff/g, '') === " +
         std::string(js_string(text)) + " ? true : null; })()";
}

// A person's window has the keyboard already: the pointer over `point` gives it the focus. The
// page notes its keys (and a key's target without the page's selection, where the web view
// inserts nothing), focus moves and clicks, to say where they went should a key be lost.
Steps::Step give_the_window_the_keyboard(shell::App& app, Steps* steps, std::shared_ptr<shell::Window> window,
                                         shell::testing::X11Input& input, std::string point) {
  return [&app, steps, window, &input, point](std::function<void()> next) {
    shell::testing::poll_global(
        app, window, point, [&app, steps, window, &input, next](std::string at) {
          auto [x, y] = parse_point(at);
          auto origin = window->page_position();
          input.move((origin ? origin->x : 0) + x, (origin ? origin->y : 0) + y);
          input.sync();
          window->evaluate_script("window.__log = []; const note = (t) => window.__log.push(t + ' @' + Math.round(performance.now()));"
            "window.addEventListener('keydown', (e) => { const s = getSelection();"
            " note('kd ' + e.key + ' ' + e.target.tagName + '.' + e.target.className + ' ts' + Math.round(e.timeStamp) +"
            " (s && s.rangeCount > 0 && e.target.contains(s.anchorNode) ? '' : ' no-caret')); }, true);"
            "window.addEventListener('focusin', (e) => note('fi ' + e.target.tagName + '.' + e.target.className + ' ' + location.hash), true);"
            "for (const f of ['pushState', 'replaceState']) { const was = history[f].bind(history);"
            " history[f] = (...a) => { note(f + ' ' + String(a[2])); return was(...a); }; }"
            "window.addEventListener('hashchange', () => note('hash ' + location.hash), true);"
            "window.addEventListener('click', (e) => note('click ' + e.target.tagName), true);"
            "window.addEventListener('pointerdown', (e) => note('pd ts' + Math.round(e.timeStamp)), true);"
            "window.addEventListener('beforeinput', (e) => note('bi ' + e.inputType + ' ' + e.data), true);");
          WindowSteps{&app, steps, &input}.wait_in("main", "document.hasFocus() ? true : null")(next);
        });
  };
}

// Waits until the composer holds exactly `text`, else fails saying what it holds and where the
// keys went.
Steps::Step composer_holds(shell::App& app, Steps* steps, std::shared_ptr<shell::Window> window, std::string text) {
  return [&app, steps, window, text](std::function<void()> next) {
    shell::testing::poll_global(
        app, window, composer_holding_exactly(text),
        [steps, window, next](std::string r) {
          if (r != "timeout") return next();
          window->evaluate_script_with_result(
              "JSON.stringify([document.querySelector('.composer [contenteditable]')?.textContent"
              " ?? null, location.href, window.__log])",
              [steps](auto shown) { steps->fail("the composer holds " + (shown ? *shown : std::string("?"))); });
        },
        /*tries=*/200);
  };
}

// The centre of the first visible element matching `selector` whose trimmed text is `text`.
std::string centre_of_element(std::string_view selector, std::string_view text) {
  return "(() => { for (const el of document.querySelectorAll(" + js_string(selector) +
         ")) { if (el.textContent.trim() !== " + js_string(text) + ") continue;"
         " const r = el.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// Clicks the dialog's button `label` once it may be clicked and, once the click is in (the button
// is busy or the dialog gone), types `text` as a quick typist does, with no wait for what the button opens.
Steps::Step click_and_type(shell::App& app, Steps* steps, std::shared_ptr<shell::Window> window,
                           shell::testing::X11Input& input, std::string label, std::string text) {
  return [&app, steps, window, &input, label, text](std::function<void()> next) {
    const std::string button = centre_of_element("[role=\"dialog\"] button:enabled", label);
    shell::testing::poll_global(
        app, window, button, [&app, steps, window, &input, label, text, next](std::string point) {
          if (point == "timeout") return steps->fail("no " + label + " to click");
          click_at(*window, input, point);
          shell::testing::poll_global(
              app, window,
              "(() => { const b = [...document.querySelectorAll('[role=\"dialog\"] button')]"
              ".find((b) => b.type === 'submit' || b.textContent.trim() === " + js_string(label) +
                  "); return !b || b.disabled ? true : null; })()",
              [&app, steps, &input, label, text, next](std::string r) {
                if (r == "timeout") return steps->fail("the click never reached " + label);
                type_quickly(app, input, text, std::chrono::milliseconds(15), next);
              });
        });
  };
}

// Alice signed in, as an earlier run left her, with Bob's message waiting in "Planning"; and the
// display's input. Each run ends by checking `code` and `failure` and removing its folder.
class FirstRoomTypingJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    input = shell::testing::X11Input::open();
    ASSERT_TRUE(input) << "the display has no XTEST";
    auto made = planning_room();
    ASSERT_TRUE(made) << made.error();
    planning = std::move(*made);
    ASSERT_TRUE(planning.hs->send_text("@bob:localhost", planning.room_id, "Morning, anything new?"));
    root = std::filesystem::temp_directory_path() /
           ("tovra-first-room-typing-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    auto signed_in =
        sign_in_account(root / "data" / "tamsi.messenger", planning.hs->base_url(), "alice", "pw-a",
                        std::make_shared<matrix_core::testing::RecordingSink>());
    ASSERT_TRUE(signed_in) << signed_in.error();
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }

  // The first steps of every run: the room list shows Planning and the window has the keyboard.
  void start(shell::App& app, Steps* steps, std::shared_ptr<shell::Window> window) {
    const WindowSteps w{&app, steps, input.get()};
    steps->add("the room list shows the room",
               w.wait_in("main", centre_of_text("body", "Planning")));
    steps->add("the window has the keyboard",
               give_the_window_the_keyboard(app, steps, window, *input,
                                            centre_of_text("body", "Planning")));
  }

  std::unique_ptr<shell::testing::X11Input> input;
  PlanningRoom planning;
  std::filesystem::path root;
};

TEST_F(FirstRoomTypingJourney, KeysTypedRightAfterTheFirstClickAfterAStartAllReachTheComposer) {
  auto& hs = *planning.hs;
  const auto bob = planning.bob;
  const auto room = planning.room_id;
  const std::string typed = "typed at once";
  std::vector<std::string> bodies;
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        start(app, steps, window);
        // The click and the keys in one go: nothing waits for the room to show.
        steps->add("click the room and type at once", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, centre_of_text("body", "Planning"),
              [&, steps, window, next](std::string point) {
                if (point == "timeout") return steps->fail("no room to click");
                click_at(*window, *input, point);
                // The page takes a pointer's events a little after keys sent at the same moment;
                // the typing starts once the click is in, before anything of the room shows.
                shell::testing::poll_global(
                    app, window,
                    "document.activeElement?.closest('a')?.textContent.includes('Planning') ?"
                    " true : null",
                    [&, steps, next](std::string r) {
                      if (r == "timeout") return steps->fail("the click never reached the room's row");
                      type_quickly(app, *input, typed, std::chrono::milliseconds(15), next);
                    });
              });
        });
        steps->add("the composer holds every key typed", composer_holds(app, steps, window, typed));
        steps->add("send", [&](std::function<void()> next) {
          input->key("Return");
          input->sync();
          next();
        });
        steps->add("bob receives the whole text", [&, steps](std::function<void()> next) {
          poll_until(
              app,
              [&] {
                bodies.clear();
                for (const Value& c : message_contents_seen_by(hs, bob.access_token, room)) {
                  const Value* body = c.find("body");
                  if (body && body->as_string()) bodies.emplace_back(*body->as_string());
                }
                for (const auto& b : bodies) {
                  if (b == typed) return true;
                }
                return false;
              },
              [steps, next](bool seen) { seen ? next() : steps->fail("bob never received it"); });
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
}

TEST_F(FirstRoomTypingJourney, KeysTypedRightAfterMessageOnACardAndAfterCreateGroupAllReachTheComposer) {
  const std::string to_bob = "hi bob, direct and private";
  const std::string to_group = "typed right after create";
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        start(app, steps, window);
        steps->add("open Planning", w.click("main", centre_of_text("body", "Planning")));
        steps->add("open bob's card",
                   w.click("main", "(() => { const b = document.querySelector("
                                   "'button[aria-label=\"Open the card of Bob\"]'); if (!b) return null;"
                                   " const r = b.getBoundingClientRect(); return r.width ?"
                                   " Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2) : null; })()"));
        steps->add("message bob and type at once",
                   click_and_type(app, steps, window, *input, "Message", to_bob));
        steps->add("the direct chat's composer holds every key typed",
                   composer_holds(app, steps, window, to_bob));

        steps->add("open the New menu",
                   w.click("main", "(() => { const b = document.querySelector('button[aria-label=\"New\"]');"
                                   " if (!b) return null; const r = b.getBoundingClientRect();"
                                   " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()"));
        steps->add("choose Create group",
                   w.click("main", centre_of_element("[role=\"menuitem\"]", "Create group")));
        steps->add("choose bob",
                   w.click("main", "(() => { const c = document.querySelector("
                                   "'[role=\"dialog\"] input[type=\"checkbox\"][aria-label=\"Bob\"]');"
                                   " if (!c) return null; const r = c.getBoundingClientRect();"
                                   " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()"));
        steps->add("create the group and type at once",
                   click_and_type(app, steps, window, *input, "Create group", to_group));
        steps->add("the group's composer holds every key typed",
                   composer_holds(app, steps, window, to_group));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  ASSERT_EQ(code, 0) << failure;
}

// The page's thread pane: the pane whose header closes the thread.
constexpr std::string_view kThreadPane =
    "([...document.querySelectorAll('section')].find((s) =>"
    " s.querySelector('button[aria-label=\"Close thread\"]')) ?? null)";

// True once the focused composer, in the thread pane or in the main one, holds exactly `text`.
std::string composer_in_pane_holding(bool in_thread, std::string_view text) {
  return "(() => { const f = document.activeElement; if (!f || !f.isContentEditable ||"
         " !f.closest('.composer')) return null; const thread = " + std::string(kThreadPane) +
         "; if ((thread !== null && thread.contains(f)) !== " + (in_thread ? "true" : "false") +
         ") return null; return f.textContent.replace(/\\ufeff/g, '') === " +
         std::string(js_string(text)) + " ? true : null; })()";
}

constexpr std::string_view kQuestion = "Who takes the launch notes?";
constexpr std::string_view kAnswer = "I can look into it";
constexpr std::string_view kOlder = "The budget sheet is in the shared folder";
constexpr std::string_view kReply = "Thanks, found it";
constexpr std::string_view kOwn = "Alice drafts the agenda";

// What a case has at hand to do its action.
struct Scene {
  shell::App& app;
  Steps* steps;
  std::shared_ptr<shell::Window> window;
  Driver& page;
  shell::testing::X11Input& input;
  std::string room_id;
  // The application's folders.
  std::filesystem::path root;

  // Clicks `point` (pointing at `hover` first when given) and, once the click is in, types
  // `text` as a quick typist does, with no wait for what the click does.
  Steps::Step click_and_type(std::string hover, std::string point, std::string text) const {
    return [this, hover, point, text](std::function<void()> next) {
      if (!hover.empty()) {
        page.poll(hover, [this, point, text, next](std::string at) {
          page.hover(at);
          click_now(point, text, next);
        });
        return;
      }
      click_now(point, text, next);
    };
  }

  // Clicks `point` and types `text` right after the click, as a quick typist does, with no
  // wait for the page to take the click: on a busy page the first keys reach it before the
  // button's release does.
  Steps::Step click_and_type_with_it(std::string point, std::string text) const {
    return [this, point, text](std::function<void()> next) {
      page.settled(point, [this, text, next](std::string at) {
        page.click(at);
        type_quickly(app, input, text, std::chrono::milliseconds(15), next);
      });
    };
  }

  // Does `act` (what the desktop does for the user) and types `text` right after it.
  Steps::Step act_and_type(std::function<void()> act, std::string text) const {
    return [this, act, text](std::function<void()> next) {
      act();
      type_quickly(app, input, text, std::chrono::milliseconds(15), next);
    };
  }

  // Presses `keysym` and types `text` right after it.
  Steps::Step press_and_type(std::string keysym, std::string text) const {
    return [this, keysym, text](std::function<void()> next) {
      input.key(keysym);
      input.sync();
      type_quickly(app, input, text, std::chrono::milliseconds(15), next);
    };
  }

 private:
  void click_now(std::string point, std::string text, std::function<void()> next) const {
    page.settled(point, [this, text, next](std::string at) {
      window->evaluate_script("window.__ups = (window.__ups ?? 0); if (!window.__counting) {"
                              " window.__counting = true; window.addEventListener('pointerup',"
                              " () => { window.__ups += 1; }, true); } window.__upsBefore = window.__ups;");
      page.click(at);
      // The page takes a pointer's events a little after keys sent at the same moment: the
      // typing starts once the click is in, before anything it opens shows.
      page.poll("window.__ups > window.__upsBefore ? true : null",
                [this, text, next](std::string) {
                  type_quickly(app, input, text, std::chrono::milliseconds(15), next);
                });
    });
  }
};

// An action that ends with a composer taking the focus: the steps that reach it and do it,
// typing `typed` at once; which pane's composer then has the focus, and what it held before.
struct ComposerAction {
  const char* name;
  std::function<void(const Scene&, const std::string& typed)> add;
  bool in_thread;
  std::string_view before;
};

// Names a case by its action in the test's listing.
void PrintTo(const ComposerAction& action, std::ostream* out) { *out << action.name; }

void open_planning(const Scene& s) {
  s.steps->add("open Planning", s.page.click_at(centre_of_text("body", "Planning")));
  s.steps->add("the room shows", s.page.wait(centre_of_text("[role=\"log\"]", kReply)));
}

// Opens the message menu of the message holding `text` and chooses `entry`, typing at once.
void choose_in_menu(const Scene& s, std::string_view text, std::string entry, const std::string& typed) {
  const std::string item = centre_of(element_with_text("document", "[role=\"menuitem\"]", entry));
  s.steps->add("open the message's actions",
               s.page.right_click_then(centre_of_text("[role=\"log\"]", text), item));
  s.steps->add("choose " + entry + " and type at once", s.click_and_type({}, item, typed));
}

// The thread of kQuestion in the room's thread list.
std::string thread_in_the_list() {
  return centre_of("[...document.querySelectorAll('button')].find((b) =>"
                   " !b.closest('[role=\"log\"]') && !b.hasAttribute('aria-pressed') &&"
                   " b.textContent.includes(" +
                   js_string(kQuestion) + ")) ?? null");
}

// Opens the thread of kQuestion from the room's thread list and types at once.
void choose_thread_in_the_list(const Scene& s, const std::string& typed) {
  s.steps->add("open the thread from the room's thread list and type at once",
               s.click_and_type({}, thread_in_the_list(), typed));
}

// The focused composer in the thread pane (`in_thread`) or in the main one, as a script true then.
std::string composer_in_pane_focused(bool in_thread) {
  return "(() => { const f = document.activeElement; if (!f || !f.isContentEditable ||"
         " !f.closest('.composer')) return null; const thread = " + std::string(kThreadPane) +
         "; return (thread !== null && thread.contains(f)) === " + (in_thread ? "true" : "false") +
         " ? true : null; })()";
}

// Opens the thread of kQuestion from the room's thread list, brings the main timeline forward
// again with the caret in its composer, then chooses the open thread in the list once more and
// types at once.
void choose_the_open_thread_in_the_list(const Scene& s, const std::string& typed) {
  const std::string pane = "document.querySelector('[data-pane=\"left\"]')";
  s.steps->add("open the thread from the room's thread list", s.page.click_at(thread_in_the_list()));
  s.steps->add("the thread's composer has the keyboard", s.page.wait(composer_in_pane_focused(true)));
  // Where the panes lie one over the other the main one shows only its edge, which brings it
  // forward; side by side a click in its timeline does.
  s.steps->add("bring the main timeline forward",
               s.page.click_at(centre_of("document.querySelector('button[aria-label=\"Bring left panel to front\"]') ?? " +
                                         pane + "?.querySelector('[role=\"log\"]')")));
  s.steps->add("the main timeline is in front",
               s.page.wait("(" + pane + ")?.dataset.active === 'true' ? true : null"));
  s.steps->add("click into the main composer",
               s.page.click_at(centre_of("(" + pane + ")?.querySelector('.composer [contenteditable=\"true\"]')")));
  s.steps->add("the main composer has the keyboard", s.page.wait(composer_in_pane_focused(false)));
  s.steps->add("choose the open thread in the list and type at once",
               s.click_and_type({}, thread_in_the_list(), typed));
}

// Sizes the main window to `width` by `height` and waits until its page has that width.
void size_window(const Scene& s, int width, int height) {
  s.steps->add("size the window to " + std::to_string(width) + " by " + std::to_string(height),
               [&s, width, height](std::function<void()> next) {
                 if (!s.window->set_inner_size(
                         {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})) {
                   return s.steps->fail("the window was not resized");
                 }
                 next();
               });
  s.steps->add("the page has that width",
               s.page.wait("window.innerWidth === " + std::to_string(width) + " ? true : null"));
}

// Calls `done` once `holds` is true of the window, or with false after `tries` looks 10 ms apart.
void wait_for_window(shell::App& app, std::shared_ptr<shell::Window> window,
                     std::function<bool(shell::Window&)> holds, int tries,
                     std::function<void(bool)> done) {
  if (holds(*window)) return done(true);
  if (tries <= 0) return done(false);
  app.scheduler().schedule(std::chrono::milliseconds(10), [&app, window, holds, tries, done] {
    wait_for_window(app, window, holds, tries - 1, done);
  });
}

// What a window manager does with a window asked to be minimised (none runs on the test's
// display): it takes the window off the screen, and the keyboard with it.
bool iconify_as_the_desktop_does(shell::App& app) {
  GtkWindow* main = gtk_window_of(app, "main");
  GdkWindow* window = main ? gtk_widget_get_window(GTK_WIDGET(main)) : nullptr;
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XUnmapWindow(display, GDK_WINDOW_XID(window));
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  return true;
}

// Starts the built application with `args` as the desktop does, without waiting for it: a second
// start hands its arguments to the running one and ends.
bool start_second_process(const std::filesystem::path& root, const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  std::string binary = TOVRA_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> kept = args;
  for (auto& a : kept) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  envp = g_environ_setenv(envp, "XDG_DATA_HOME", (root / "data").c_str(), TRUE);
  envp = g_environ_setenv(envp, "XDG_STATE_HOME", (root / "state").c_str(), TRUE);
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean ok = g_spawn_async(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                    nullptr, &pid, &error);
  g_strfreev(envp);
  if (!ok) {
    ADD_FAILURE() << "start " << binary << ": " << error->message;
    g_error_free(error);
    return false;
  }
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return true;
}

constexpr std::string_view kOtherRoom = "Launch";

std::string row_of_room(std::string_view name) {
  return "[...document.querySelectorAll('nav a')].find((a) => a.textContent.includes(" +
         js_string(name) + ")) ?? null";
}

const ComposerAction kComposerActions[] = {
    {"Reply",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       choose_in_menu(s, kOlder, "Reply", typed);
     },
     false, ""},
    {"ReplyInThread",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       choose_in_menu(s, kOlder, "Reply in thread", typed);
     },
     true, ""},
    {"Edit",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       choose_in_menu(s, kOwn, "Edit again", typed);
     },
     false, kOwn},
    {"SavingAnEdit",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       choose_in_menu(s, kOwn, "Edit again", "");
       s.steps->add("the message is in the composer", s.page.wait(composer_in_pane_holding(false, kOwn)));
       s.steps->add("save the edit with Enter and type at once", s.press_and_type("Return", typed));
       s.steps->add("the edit is saved",
                    s.page.wait("(() => { const log = document.querySelector('[role=\"log\"]');"
                                " return log && log.innerText.includes('Edited') ? true : null; })()"));
     },
     false, ""},
    {"ThreadFromItsSummary",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       s.steps->add("open the thread from its summary and type at once",
                    s.click_and_type({}, centre_of(element_with_text("document.querySelector('[role=\"log\"]')", "button[aria-pressed]", "1 reply")), typed));
     },
     true, ""},
    {"SearchHit",
     [](const Scene& s, const std::string& typed) {
       const std::string dialog = "document.querySelector('[role=\"dialog\"]')";
       open_planning(s);
       s.steps->add("open the search panel",
                    s.page.click_at(centre_of("document.querySelector('button[aria-label=\"Search messages\"]')")));
       s.steps->add("search for the message",
                    s.page.type_into(centre_of("(" + dialog + ")?.querySelector('input[type=\"search\"]')"),
                                     dialog, "budget", "Return"));
       s.steps->add("go to the hit's chat location and type at once",
                    s.click_and_type(centre_of(element_with_text(dialog, "[data-result]", kOlder)),
                                     centre_of(element_with_text(dialog, "button", "Go to chat location")),
                                     typed));
     },
     false, ""},
    {"JumpToARepliedMessage",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       s.steps->add("jump to the message replied to and type at once",
                    s.click_and_type({}, centre_of("document.querySelector('[role=\"log\"] button[aria-label=\"Go to referenced message\"]')"),
                                     typed));
     },
     false, ""},
    {"ThreadFromTheList",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       choose_thread_in_the_list(s, typed);
     },
     true, ""},
    {"ThreadFromTheListAtTheSmallestSize",
     [](const Scene& s, const std::string& typed) {
       size_window(s, 976, 528);
       open_planning(s);
       choose_thread_in_the_list(s, typed);
     },
     true, ""},
    {"ThreadFromTheListAtTheSmallestSizeTypedWithTheClick",
     [](const Scene& s, const std::string& typed) {
       size_window(s, 976, 528);
       open_planning(s);
       s.steps->add("open the thread from the room's thread list, typing with the click",
                    s.click_and_type_with_it(thread_in_the_list(), typed));
     },
     true, ""},
    {"TheOpenThreadFromTheListAfterTheMainTimeline",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       choose_the_open_thread_in_the_list(s, typed);
     },
     true, ""},
    {"TheOpenThreadFromTheListAfterTheMainTimelineAtTheSmallestSize",
     [](const Scene& s, const std::string& typed) {
       size_window(s, 976, 528);
       open_planning(s);
       choose_the_open_thread_in_the_list(s, typed);
     },
     true, ""},
    {"AForward",
     [](const Scene& s, const std::string& typed) {
       const std::string dialog = "document.querySelector('[role=\"dialog\"]')";
       const std::string item = centre_of(element_with_text("document", "[role=\"menuitem\"]", "Forward"));
       open_planning(s);
       s.steps->add("open the message's actions",
                    s.page.right_click_then(centre_of_text("[role=\"log\"]", kOlder), item));
       s.steps->add("choose Forward", s.page.click_at(item));
       s.steps->add("choose the room to forward to",
                    s.page.click_at(centre_of("(" + element_with_text(dialog, "label", "Planning") +
                                              ")?.querySelector('input[type=\"checkbox\"]')")));
       s.steps->add("forward and type at once",
                    s.click_and_type({}, centre_of(element_with_text(dialog, "button:enabled", "Forward to 1")), typed));
     },
     false, ""},
    {"ANotification",
     [](const Scene& s, const std::string& typed) {
       s.steps->add("click the notification and type at once",
                    s.act_and_type([&s] { app::notifications::route_click(s.app, s.room_id, std::nullopt); }, typed));
     },
     false, ""},
    {"ADeepLinkToAMinimisedWindow",
     [](const Scene& s, const std::string& typed) {
       // Another room is open, its composer holding the keyboard, when the window goes down.
       s.steps->add("open another room", s.page.click_at(centre_of_text("body", kOtherRoom)));
       s.steps->add("its composer has the keyboard",
                    s.page.wait("document.hasFocus() && "
                                "document.activeElement?.closest('.composer') ? true : null"));
       s.steps->add("minimise the window", [&s](std::function<void()> next) {
         if (!s.window->minimize() || !iconify_as_the_desktop_does(s.app))
           return s.steps->fail("the window was not minimised");
         wait_for_window(
             s.app, s.window, [](shell::Window& w) { return w.is_minimized().value_or(false); }, 500,
             [&s, next](bool minimised) {
               if (!minimised) return s.steps->fail("the window was not minimised");
               next();
             });
       });
       s.steps->add("the page has lost the keyboard", s.page.wait("document.hasFocus() ? null : true"));
       s.steps->add("follow a link to the room from a second start and type at once",
                    [&s, typed](std::function<void()> next) {
                      const std::string link =
                          std::string(app::deep_links::kScheme) + "://open?room_id=" +
                          base::url::percent_encode(s.room_id, base::url::kComponentSet);
                      if (!start_second_process(s.root, {link}))
                        return s.steps->fail("the second start did not run");
                      // The keys go out the moment the window is back with the keyboard, as a
                      // user types once it shows, before the page has drawn anything of the room.
                      s.page.poll("document.hasFocus() ? true : null", [&s, typed, next](std::string r) {
                        if (r == "timeout") return s.steps->fail("the window never came back");
                        type_quickly(s.app, s.input, typed, std::chrono::milliseconds(15), next);
                      });
                    });
       s.steps->add("the linked room's composer has the keys",
                    s.page.wait("(location.hash.includes(encodeURIComponent(" + js_string(s.room_id) +
                                ")) ? " + composer_in_pane_holding(false, typed) + " : null)"));
       // The room list shows a draft as soon as a composer holds text: the room left behind
       // shows none, nothing typed went into its composer.
       s.steps->add("the room left behind keeps no draft", [&s](std::function<void()> next) {
         s.window->evaluate_script_with_result(
             "(() => { const row = " + row_of_room(kOtherRoom) +
                 "; return row ? row.textContent : 'no row'; })()",
             [&s, next](auto shown) {
               const std::string text = shown ? *shown : std::string("?");
               if (!shown || text.find("no row") != std::string::npos ||
                   text.find("Draft") != std::string::npos) {
                 return s.steps->fail("the row of the room left behind reads " + text);
               }
               next();
             });
       });
     },
     false, ""},
    {"RoomChosenWithTheKeyboard",
     [](const Scene& s, const std::string& typed) {
       s.steps->add("the room's row has the focus", [&s](std::function<void()> next) {
         s.window->evaluate_script("(" + row_of_room("Planning") + ")?.focus()");
         s.page.poll("document.activeElement?.closest('nav a')?.textContent.includes('Planning') ? true : null",
                     [next](std::string) { next(); });
       });
       s.steps->add("choose it with Enter and type at once", s.press_and_type("Return", typed));
     },
     false, ""},
    {"ThePageSelectionGoneFromTheFocusedComposer",
     [](const Scene& s, const std::string& typed) {
       open_planning(s);
       s.steps->add("the composer has the keyboard", s.page.wait(composer_in_pane_focused(false)));
       // The first key finds the page's selection gone from the composer that has the focus, as
       // another editor of the page clears it when it draws believing itself focused (the
       // composer puts it back at its own next drawing): the web view inserts nothing for it.
       s.steps->add("the first key comes with the page's selection gone, and the keys are typed", [&s, typed](std::function<void()> next) {
         s.window->evaluate_script(
             "window.addEventListener('keydown', function take() { window.removeEventListener('keydown', take, true);"
             " getSelection().removeAllRanges(); window.__caretTaken = true; }, true); window.__caretArmed = true;");
         s.page.poll("window.__caretArmed ? true : null", [&s, typed, next](std::string r) {
           if (r == "timeout") return s.steps->fail("the page never took the script");
           type_quickly(s.app, s.input, typed, std::chrono::milliseconds(15), next);
         });
       });
     },
     false, ""},
};

class ComposerActionTypingJourney : public FirstRoomTypingJourney,
                                    public ::testing::WithParamInterface<ComposerAction> {
 protected:
  void SetUp() override {
    FirstRoomTypingJourney::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto& hs = *planning.hs;
    const auto& room = planning.room_id;
    // A room of Alice's own besides, listed under Planning, which has the newer messages.
    ASSERT_TRUE(
        hs.create_room("@alice:localhost", Value::object({{"name", std::string(kOtherRoom)}})));
    auto older = hs.send_text("@bob:localhost", room, std::string(kOlder));
    ASSERT_TRUE(older) << older.error();
    ASSERT_TRUE(hs.send_text("@alice:localhost", room, std::string(kOwn)));
    auto question = hs.send_text("@bob:localhost", room, std::string(kQuestion));
    ASSERT_TRUE(question) << question.error();
    ASSERT_TRUE(hs.send_event(
        "@bob:localhost", room, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", std::string(kAnswer)},
                       {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                       {"event_id", *question},
                                                       {"is_falling_back", true}})}})));
    ASSERT_TRUE(hs.send_event(
        "@bob:localhost", room, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "> <@bob:localhost> " + std::string(kOlder) + "\n\n" + std::string(kReply)},
                       {"m.relates_to",
                        Value::object({{"m.in_reply_to", Value::object({{"event_id", *older}})}})}})));
  }
};

TEST_P(ComposerActionTypingJourney, KeysTypedRightAfterTheActionAllReachTheComposerItFocuses) {
  const ComposerAction& action = GetParam();
  const std::string typed = "bob typed at once";
  const std::string expected = action.before.empty() ? typed : std::string(action.before) + typed;
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        auto driver = std::make_shared<Driver>(app, window, *steps, *input);
        (void)app.manage(driver);
        auto scene = std::make_shared<Scene>(
            Scene{app, steps, window, *driver, *input, planning.room_id, root});
        (void)app.manage(scene);
        start(app, steps, window);
        action.add(*scene, typed);
        steps->add("the composer holds every key typed", [&app, steps, window, in_thread = action.in_thread,
                                                          expected](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, composer_in_pane_holding(in_thread, expected),
              [steps, window, next](std::string r) {
                if (r != "timeout") return next();
                window->evaluate_script_with_result(
                    "JSON.stringify([document.activeElement?.tagName + '.' + document.activeElement?.className,"
                    " [...document.querySelectorAll('.composer [contenteditable]')].map((e) => e.textContent),"
                    " window.__log])",
                    [steps](auto shown) { steps->fail("the composers hold " + (shown ? *shown : std::string("?"))); });
              },
              /*tries=*/200);
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  ASSERT_EQ(code, 0) << failure;
}

INSTANTIATE_TEST_SUITE_P(EveryAction, ComposerActionTypingJourney, ::testing::ValuesIn(kComposerActions),
                         [](const ::testing::TestParamInfo<ComposerAction>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace app::testing
