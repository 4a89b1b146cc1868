// The built application on a real display, started several times on one data folder: the main
// window opens where the user left it, after a quit and after a SIGTERM, and so does the Minutes
// window. The desktop's part (moving, resizing, maximising and the close button) is played here
// the way a window manager does it, straight on the X server; the close button only hides the
// window; the user quits from the tray's menu or with the Quit shortcut, or the session ends the
// process with SIGTERM; every start reads the window back from X.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/windows/minutes_window.hpp"
#include "app/entry/menu.hpp"
#include "app/tray/tray.hpp"
#include "base/json/value.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "tray_watcher.hpp"
#include "x11_input.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app::testing {
namespace {

// What the X server says of one top-level window.
struct XPlacement {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  bool maximized = false;  // both maximised states are in its _NET_WM_STATE
  friend bool operator==(const XPlacement&, const XPlacement&) = default;
};

std::ostream& operator<<(std::ostream& out, const XPlacement& p) {
  return out << p.width << "x" << p.height << "+" << p.x << "+" << p.y
             << (p.maximized ? " maximised" : "");
}

// A connection of the test's own to the display the application draws on.
class XDisplay {
 public:
  XDisplay() : display_(XOpenDisplay(nullptr)) {}
  ~XDisplay() {
    if (display_) XCloseDisplay(display_);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  explicit operator bool() const { return display_ != nullptr; }

  unsigned screen_width() const { return static_cast<unsigned>(DisplayWidth(display_, 0)); }
  unsigned screen_height() const { return static_cast<unsigned>(DisplayHeight(display_, 0)); }

  // The mapped top-level window of this process with that title.
  std::optional<::Window> find(const std::string& title) {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (pid_of(children[i]) != static_cast<long>(getpid())) continue;
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  XPlacement placement(::Window w) {
    XPlacement p;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, w, &attributes)) return p;
    ::Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &p.x, &p.y, &child);
    p.width = static_cast<unsigned>(attributes.width);
    p.height = static_cast<unsigned>(attributes.height);
    auto states = atoms(w, "_NET_WM_STATE");
    p.maximized = std::count(states.begin(), states.end(), atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
                  std::count(states.begin(), states.end(), atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    return p;
  }

  // What a window manager does when the user drags and resizes the window.
  void move_resize(::Window w, int x, int y, unsigned width, unsigned height) {
    XMoveResizeWindow(display_, w, x, y, width, height);
    XSync(display_, False);
  }

  // What a window manager does when the user clicks the window's close button.
  void request_close(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XSync(display_, False);
  }

  bool mapped(::Window w) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
  }

  // What a window manager does when the user maximises the window: the state first, then the
  // whole screen.
  void mark_maximized(::Window w) {
    Atom states[] = {atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
    XChangeProperty(display_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 2);
    XSync(display_, False);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  long pid_of(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
      pid = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return pid;
  }

  std::vector<Atom> atoms(::Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> out;
    if (XGetWindowProperty(display_, w, atom(property), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
      auto* list = reinterpret_cast<Atom*>(data);
      out.assign(list, list + count);
    }
    if (data) XFree(data);
    return out;
  }

  Display* display_;
};

// A window's entry of the window-state file under `root`, as "WxH+X+Y".
std::string saved_geometry(const std::filesystem::path& root, const char* label) {
  std::ifstream in(root / "data" / "tamsi.messenger" / ".window-state.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = base::json::parse(text.str());
  const base::json::Value* main = parsed ? parsed->find(label) : nullptr;
  if (!main) return "no entry";
  auto number = [main](const char* key) {
    const base::json::Value* v = main->find(key);
    auto n = v ? v->as_i64() : std::nullopt;
    return n ? std::to_string(*n) : std::string("?");
  };
  return number("width") + "x" + number("height") + "+" + number("x") + "+" + number("y");
}

std::string saved_main_geometry(const std::filesystem::path& root) {
  return saved_geometry(root, "main");
}

// One start of the application on `root`: `steps` fills in what the user does, up to the quit. Answers the process's exit code; `failure` says which step went wrong.
int start_once(const std::filesystem::path& root, std::string& failure,
               std::function<void(shell::App&, Steps&)> steps) {
  return run_gui_entry(
      root,
      [&failure, steps](shell::App& app) -> shell::Result<void> {
        Steps& kept = Steps::kept_by(app, failure);
        steps(app, kept);
        kept.run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(60));
}

TEST(MainWindowRestore, OpensWhereTheUserLeftItAfterAQuit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  XDisplay x;
  ASSERT_TRUE(x) << "the display cannot be opened";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  // The main window's smallest size, and room around it to place it off the default.
  if (x.screen_width() < 1200 || x.screen_height() < 760) {
    GTEST_SKIP() << "needs a screen of at least 1200x760 (xvfb-run -s \"-screen 0 1600x1000x24\")";
  }
  // A panel for the tray: only a window that the tray can bring back hides on its close button.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  auto watcher = std::make_unique<TrayWatcher>(bus);
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-main-window-restore-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const XPlacement left{61, 43, 1040, 600, false};
  std::optional<::Window> main_x;
  std::string saved_on_close;
  std::vector<XPlacement> seen;
  std::string failure;

  // Waits until the main window is on the screen and remembers its X window.
  auto mapped = [&x, &main_x](shell::App& app, Steps& steps) {
    return [&app, &steps, &x, &main_x](std::function<void()> next) {
      main_x.reset();
      poll_until(
          app, [&x, &main_x] { return (main_x = x.find("Tovra")).has_value(); },
          [&steps, next](bool ok) { ok ? next() : steps.fail("the main window never showed"); },
          200);
    };
  };
  // Waits until X shows the main window as `expected`; what it showed last lands in `seen`.
  auto placed = [&x, &main_x, &seen](shell::App& app, Steps& steps, XPlacement expected) {
    return [&app, &steps, &x, &main_x, &seen, expected](std::function<void()> next) {
      seen.emplace_back();
      poll_until(
          app, [&] { return (seen.back() = x.placement(*main_x)) == expected; },
          [&steps, next](bool ok) { ok ? next() : steps.fail("the window is elsewhere"); }, 100);
    };
  };
  // Waits until the application itself sees its window as `wanted` (it keeps what it sees).
  auto seen_by_app = [](shell::App& app, Steps& steps, std::function<bool(shell::Window&)> wanted) {
    return [&app, &steps, wanted](std::function<void()> next) {
      poll_until(
          app,
          [&app, wanted] {
            auto main = app.window("main");
            return main && wanted(*main);
          },
          [&steps, next](bool ok) { ok ? next() : steps.fail("the application never saw it"); },
          100);
    };
  };

  // Whether the application sees its window at `p`'s place and size.
  auto sits_at = [](XPlacement p) {
    return [p](shell::Window& w) {
      auto at = w.outer_position();
      auto size = w.inner_size();
      return at && size && at->x == p.x && at->y == p.y && size->width == p.width &&
             size->height == p.height;
    };
  };

  // First start: the window opens at its default place; the user moves and resizes it.
  int first = start_once(root, failure, [&](shell::App& app, Steps& steps) {
    steps.add("mapped", mapped(app, steps));
    steps.add("move and resize", [&](std::function<void()> next) {
      x.move_resize(*main_x, left.x, left.y, left.width, left.height);
      next();
    });
    steps.add("moved", seen_by_app(app, steps, sits_at(left)));
    steps.add("the tray is shown", [&app, &steps](std::function<void()> next) {
      poll_until(
          app, [&app] { return app.tray_shown_by_desktop(); },
          [&steps, next](bool ok) { ok ? next() : steps.fail("no panel shows the tray"); }, 200);
    });
    // Its close button only hides it, and where it was is on disk at once.
    steps.add("close", [&app, &steps, &x, &main_x, &saved_on_close, root](std::function<void()> next) {
      x.request_close(*main_x);
      poll_until(
          app, [&x, &main_x] { return !x.mapped(*main_x); },
          [&app, &steps, &saved_on_close, root, next](bool hidden) {
            if (!hidden || !app.window("main")) return steps.fail("the close button did not hide it");
            saved_on_close = saved_main_geometry(root);
            next();
          },
          100);
    });
    // With the window hidden, from the tray's menu.
    steps.add("quit", [&app](std::function<void()>) { handle_menu_event(app, std::string(tray::kQuitItem)); });
  });
  ASSERT_EQ(first, 0) << failure;
  EXPECT_EQ(saved_on_close, "1040x600+61+43");

  // A start that ends with SIGTERM, as a session's log-out ends it: the window was moved and never
  // closed, and the place it had at the end is still what the next start finds.
  const XPlacement moved{97, 71, 1080, 620, false};
  int terminated = start_once(root, failure, [&](shell::App& app, Steps& steps) {
    steps.add("mapped", mapped(app, steps));
    steps.add("placed", placed(app, steps, left));
    steps.add("move and resize", [&](std::function<void()> next) {
      x.move_resize(*main_x, moved.x, moved.y, moved.width, moved.height);
      next();
    });
    steps.add("moved", seen_by_app(app, steps, sits_at(moved)));
    steps.add("terminated", [](std::function<void()>) { kill(getpid(), SIGTERM); });
  });
  ASSERT_EQ(terminated, 0) << failure;
  EXPECT_EQ(saved_main_geometry(root), "1080x620+97+71");

  // Second start: back where it was left; the user maximises it.
  int second = start_once(root, failure, [&](shell::App& app, Steps& steps) {
    steps.add("mapped", mapped(app, steps));
    steps.add("placed", placed(app, steps, moved));
    steps.add("maximise", [&](std::function<void()> next) {
      x.mark_maximized(*main_x);
      next();
    });
    steps.add("maximised", seen_by_app(app, steps, [](shell::Window& w) {
                return w.is_maximized().value_or(false);
              }));
    steps.add("whole screen", [&](std::function<void()> next) {
      x.move_resize(*main_x, 0, 0, x.screen_width(), x.screen_height());
      next();
    });
    steps.add("resized", seen_by_app(app, steps, [&x](shell::Window& w) {
                auto size = w.inner_size();
                return size && size->width == x.screen_width();
              }));
    // With the window in front, by its shortcut.
    steps.add("focused", seen_by_app(app, steps, [](shell::Window& w) {
                return w.is_focused().value_or(false);
              }));
    steps.add("quit", [&input](std::function<void()>) {
      input->key("q", /*shift=*/false, /*control=*/true);
      input->sync();
    });
  });
  ASSERT_EQ(second, 0) << failure;
  ASSERT_EQ(seen.back(), moved);

  // Third start: it asks to open maximised, and its normal place is still the one left before.
  XPlacement maximised = moved;
  maximised.maximized = true;
  int third = start_once(root, failure, [&](shell::App& app, Steps& steps) {
    steps.add("mapped", mapped(app, steps));
    steps.add("placed", placed(app, steps, maximised));
    steps.add("maximised", seen_by_app(app, steps, [](shell::Window& w) {
                return w.is_maximized().value_or(false);
              }));
    steps.add("quit", [&app](std::function<void()>) { handle_menu_event(app, "quit"); });
  });
  EXPECT_EQ(third, 0) << failure;
  EXPECT_EQ(seen.back(), maximised);

  watcher.reset();
  g_object_unref(bus);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// The Minutes window opens at its own size with its title, is saved where the user left it, and
// the next start opens it there at once (the shell's own restore leaves it alone).
TEST(MinutesWindowRestore, OpensAtItsSizeAndThenWhereTheUserLeftIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  XDisplay x;
  ASSERT_TRUE(x) << "the display cannot be opened";
  if (x.screen_width() < 1200 || x.screen_height() < 760) {
    GTEST_SKIP() << "needs a screen of at least 1200x760 (xvfb-run -s \"-screen 0 1600x1000x24\")";
  }
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-minutes-window-restore-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::string failure;
  std::string title;

  auto opened = [](shell::App& app, Steps& steps, std::function<bool(shell::Window&)> wanted) {
    return [&app, &steps, wanted](std::function<void()> next) {
      if (!commands::show_minutes_window_with_payload(app, std::nullopt)) {
        return steps.fail("the Minutes window did not open");
      }
      poll_until(
          app,
          [&app, wanted] {
            auto minutes = app.window("minutes");
            return minutes && minutes->is_visible().value_or(false) && wanted(*minutes);
          },
          [&steps, next](bool ok) { ok ? next() : steps.fail("the Minutes window is elsewhere"); },
          200);
    };
  };
  auto sized = [](unsigned width, unsigned height) {
    return [width, height](shell::Window& w) {
      auto size = w.inner_size();
      return size && size->width == width && size->height == height;
    };
  };

  int first = start_once(root, failure, [&](shell::App& app, Steps& steps) {
    steps.add("opened", opened(app, steps, sized(900, 640)));
    steps.add("title", [&app, &title](std::function<void()> next) {
      title = app.window("minutes")->title().value_or("");
      next();
    });
    steps.add("move and resize", [&app](std::function<void()> next) {
      auto minutes = app.window("minutes");
      (void)minutes->set_inner_size({960, 700});
      (void)minutes->set_position({130, 90});
      next();
    });
    steps.add("moved", [&app, &steps](std::function<void()> next) {
      poll_until(
          app,
          [&app] {
            auto minutes = app.window("minutes");
            if (!minutes) return false;
            auto at = minutes->outer_position();
            return at && at->x == 130 && at->y == 90 &&
                   minutes->inner_size().value_or(shell::Size{}) == shell::Size{960, 700};
          },
          [&steps, next](bool ok) { ok ? next() : steps.fail("the Minutes window did not move"); },
          100);
    });
    steps.add("quit", [&app](std::function<void()>) { handle_menu_event(app, std::string(tray::kQuitItem)); });
  });
  ASSERT_EQ(first, 0) << failure;
  EXPECT_EQ(title, "Listening notes");
  EXPECT_EQ(saved_geometry(root, "minutes"), "960x700+130+90");

  int second = start_once(root, failure, [&](shell::App& app, Steps& steps) {
    steps.add("opened", opened(app, steps, [](shell::Window& w) {
                auto at = w.outer_position();
                auto size = w.inner_size();
                return at && size && at->x == 130 && at->y == 90 && *size == shell::Size{960, 700};
              }));
    steps.add("quit", [&app](std::function<void()>) { handle_menu_event(app, std::string(tray::kQuitItem)); });
  });
  EXPECT_EQ(second, 0) << failure;

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
