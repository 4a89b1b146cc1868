// Real windows beside the page bridge: a second start, the tray and its badge, saved window
// state and the focus between windows.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using namespace real_window;

// The second start runs this test's binary again with TOVRA_SHELL_SECOND set.
TEST(SingleInstance, SecondStartForwardsItsArgumentsToTheFirst) {
  const char* app_id_env = std::getenv("TOVRA_SHELL_SECOND");
  if (app_id_env) {
    AppBuilder b;
    b.info({"Tovra", "0", app_id_env});
    b.app_scheme("tovra", serve({}));
    bool ran_setup = false;
    int code = run_app(b,
                       [&](App&) -> shell::Result<void> {
                         ran_setup = true;
                         return {};
                       },
                       {"tamsi.messenger://open?room_id=%21r", "--verbose"});
    EXPECT_FALSE(ran_setup);
    EXPECT_EQ(code, 0);
    return;
  }
  std::string app_id = "tovra.shelltest.p" + std::to_string(getpid());
  AppBuilder b;
  b.info({"Tovra", "0", app_id});
  b.app_scheme("tovra", serve({}));
  std::vector<std::string> forwarded, links;
  b.single_instance([&](App&, std::vector<std::string> args, std::string) { forwarded = args; });
  b.deep_links({"tamsi.messenger"}, [&](App& app, std::vector<std::string> urls) {
    links = urls;
    app.exit(0);
  });
  int code = run_app(b, [&](App&) -> shell::Result<void> {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SingleInstance.SecondStartForwardsItsArgumentsToTheFirst";
    std::string env = "TOVRA_SHELL_SECOND=" + app_id;
    gchar* argv[] = {const_cast<gchar*>(self.c_str()), const_cast<gchar*>(filter.c_str()), nullptr};
    gchar** envp = g_environ_setenv(g_get_environ(), "TOVRA_SHELL_SECOND", app_id.c_str(), TRUE);
    GError* error = nullptr;
    gboolean ok =
        g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    g_strfreev(envp);
    if (!ok) {
      std::string m = error->message;
      g_error_free(error);
      return shell::fail("spawn second instance: " + m);
    }
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(forwarded,
            (std::vector<std::string>{"tamsi.messenger://open?room_id=%21r", "--verbose"}));
  EXPECT_EQ(links, std::vector<std::string>{"tamsi.messenger://open?room_id=%21r"});
}

// A 32 by 32 blue PNG for the tray to draw its badge on.
std::filesystem::path write_tray_icon(const std::filesystem::path& dir,
                                      std::string_view name = "tovra-tray.png",
                                      double red = 0, double blue = 1) {
  std::filesystem::create_directories(dir);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, red, 0, blue);
  cairo_paint(cr);
  cairo_destroy(cr);
  const auto file = dir / name;
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  return file;
}

// The clipboard's content types: a copied text offers text, a copied picture only a picture, and
// either counts as content; a cleared clipboard offers nothing.
TEST(Clipboard, OffersTheTypesOfWhatWasCopied) {
  std::vector<std::vector<std::string>> seen;
  AppBuilder b;
  int code = run_app(b, [&seen](App& app) -> shell::Result<void> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    gdk_pixbuf_fill(picture, 0xff0000ff);
    auto steps = std::make_shared<std::vector<std::function<void()>>>();
    auto next = [&app, &seen, steps](std::vector<std::string> types) {
      seen.push_back(std::move(types));
      if (seen.size() == steps->size()) return app.exit(0);
      (*steps)[seen.size()]();
    };
    *steps = {
        [&app, clipboard, next] {
          gtk_clipboard_set_text(clipboard, "copied", -1);
          app.read_clipboard_types(next);
        },
        [&app, clipboard, picture, next] {
          gtk_clipboard_set_image(clipboard, picture);
          g_object_unref(picture);
          app.read_clipboard_types(next);
        },
        [&app, clipboard, next] {
          gtk_clipboard_clear(clipboard);
          app.read_clipboard_types(next);
        },
    };
    (*steps)[0]();
    return {};
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(seen.size(), 3u);
  auto has = [](const std::vector<std::string>& types, std::string_view type) {
    return std::ranges::find(types, type) != types.end();
  };
  EXPECT_TRUE(has(seen[0], "UTF8_STRING"));
  EXPECT_FALSE(has(seen[0], "TARGETS"));
  EXPECT_TRUE(has(seen[1], "image/png"));
  EXPECT_FALSE(has(seen[1], "UTF8_STRING"));
  EXPECT_TRUE(seen[2].empty());
}

// The badge: the icon, then 12 pixels to its right a strip with the count in white; the icon
// alone for no count; the disconnected icon is badged the same way.
TEST(TrayBadge, DrawsTheCountBesideTheIcon) {
  auto dir = std::filesystem::temp_directory_path() / ("shell-badge-" + std::to_string(getpid()));
  const auto base = write_tray_icon(dir);
  ASSERT_TRUE(std::filesystem::exists(base));
  const auto offline_icon = write_tray_icon(dir, "tovra-tray-disconnected.png", 1, 0);
  struct Drawn {
    int width = 0;
    std::uint32_t icon_pixel = 0;
    bool white_in_strip = false;
    bool gap_clear = true;
  };
  auto draw = [&](std::uint32_t count, const std::filesystem::path& icon) {
    Drawn d;
    EXPECT_TRUE(shell::gtk::render_badge_png(icon, count, dir / "badge.png"));
    cairo_surface_t* out = cairo_image_surface_create_from_png((dir / "badge.png").c_str());
    EXPECT_EQ(cairo_surface_status(out), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(out);
    d.width = cairo_image_surface_get_width(out);
    const int h = cairo_image_surface_get_height(out);
    auto pixel = [&](int x, int y) {
      auto* data = cairo_image_surface_get_data(out);
      return *reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(out) +
                                               x * 4);
    };
    d.icon_pixel = pixel(1, 30);
    for (int y = 0; y < h; ++y) {
      for (int x = 32; x < d.width; ++x) {
        const std::uint32_t p = pixel(x, y);
        if (x < 44 && (p >> 24) != 0) d.gap_clear = false;
        if (x >= 44 && (p >> 24) == 0xFF && (p & 0xFFFFFF) == 0xFFFFFF) d.white_in_strip = true;
      }
    }
    cairo_surface_destroy(out);
    return d;
  };
  const Drawn none = draw(0, base);
  EXPECT_EQ(none.width, 32);
  EXPECT_EQ(none.icon_pixel, 0xFF0000FFu) << "the icon as it is";
  const Drawn three = draw(3, base);
  EXPECT_GT(three.width, 32 + 12 + 4);
  EXPECT_EQ(three.icon_pixel, 0xFF0000FFu);
  EXPECT_TRUE(three.gap_clear);
  EXPECT_TRUE(three.white_in_strip);
  const Drawn many = draw(120, base);
  EXPECT_GT(many.width, three.width) << "\"99+\" is wider than \"3\"";
  const Drawn offline = draw(0, offline_icon);
  EXPECT_EQ(offline.width, 32);
  EXPECT_EQ(offline.icon_pixel, 0xFFFF0000u) << "the disconnected icon as it is";
  const Drawn offline_three = draw(3, offline_icon);
  EXPECT_EQ(offline_three.width, three.width);
  EXPECT_EQ(offline_three.icon_pixel, 0xFFFF0000u);
  EXPECT_TRUE(offline_three.white_in_strip);

  auto missing = shell::gtk::render_badge_png(dir / "nope.png", 1, dir / "x.png");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to load base icon: "))
      << missing.error().message;
  std::filesystem::remove_all(dir);
}

// The toolkit's theme variant as the app asks for it: dark and light whatever the desktop
// prefers, and, asked for none, what the desktop preferred before the app chose (here a desktop
// that prefers dark).
TEST(DarkTheme, TheAppsChoiceHoldsAndNoneGivesTheDesktopsPreferenceBack) {
  struct Case {
    std::optional<bool> asked;
    bool drawn_dark;
  };
  const Case cases[] = {{false, false}, {true, true}, {std::nullopt, true},
                        {false, false}, {std::nullopt, true}};
  std::vector<bool> seen;
  std::string error;
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    for (const Case& c : cases) {
      if (auto r = app.set_dark_theme(c.asked); !r) error = r.error().message;
      gboolean dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      seen.push_back(dark != FALSE);
    }
    app.exit(0);
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(error, "");
  std::vector<bool> wanted;
  for (const Case& c : cases) wanted.push_back(c.drawn_dark);
  EXPECT_EQ(seen, wanted);
}

// Where a window without a position opens: in the middle of the screen by default, and where the
// window manager puts a new window when it asks not to be centred.
TEST(WindowPlacement, AWindowWithoutAPositionIsCentredOnlyWhenItAsks) {
  struct Case {
    std::string label;
    bool center;
    GtkWindowPosition placed;
  };
  const Case cases[] = {{"centred", true, GTK_WIN_POS_CENTER}, {"placed", false, GTK_WIN_POS_NONE}};
  std::map<std::string, GtkWindowPosition> seen;
  std::string error;
  AppBuilder b;
  b.app_scheme("tovra", serve({}));
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    for (const Case& c : cases) {
      shell::WindowOptions o;
      o.label = c.label;
      o.title = "placement " + c.label;
      o.url = shell::WindowUrl::app("index.html");
      o.visible = false;
      o.center = c.center;
      if (auto w = app.build_window(std::move(o)); !w) error = w.error().message;
    }
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      const char* title = gtk_window_get_title(w);
      if (!title) continue;
      for (const Case& c : cases) {
        if (title == "placement " + c.label) {
          GtkWindowPosition pos = GTK_WIN_POS_NONE;
          g_object_get(w, "window-position", &pos, nullptr);
          seen[c.label] = pos;
        }
      }
    }
    g_list_free(toplevels);
    app.exit(0);
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(error, "");
  std::map<std::string, GtkWindowPosition> wanted;
  for (const Case& c : cases) wanted[c.label] = c.placed;
  EXPECT_EQ(seen, wanted);
}

// Font families against the system's font configuration: one it lists is installed whatever the
// letter case asked; a made-up name, a generic name and an empty one are not.
TEST(FontFamilies, OnlyTheFamiliesTheSystemListsAreInstalled) {
  std::string listed;
  FcPattern* any = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  if (FcFontSet* fonts = FcFontList(nullptr, any, objects)) {
    FcChar8* family = nullptr;
    for (int i = 0; i < fonts->nfont && listed.empty(); ++i) {
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
        listed = reinterpret_cast<const char*>(family);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(any);
  if (listed.empty()) GTEST_SKIP() << "the system lists no font";
  std::string shouted = listed;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(shell::gtk::system_font_families(
                {"No Such Family 8d2f", listed, "sans-serif", "", shouted}),
            (std::vector<std::string>{listed, shouted}));
}

// The window-state file as the shell finds it at start-up: a window saved on a monitor that is
// gone opens centred on the primary one and fully inside it; a file cut short is set aside and
// the window opens where its options put it.
TEST(WindowState, SavedWindowsComeBackOnAConnectedMonitorAndBadFilesAreSetAside) {
  struct Case {
    const char* name;
    std::string file;
    bool set_aside;
  };
  const Case cases[] = {
      {"monitor gone",
       R"({"event-source":{"width":700,"height":500,"x":20000,"y":20000,"maximized":false,)"
       R"("fullscreen":false,"monitor_name":"no-such-monitor"}})",
       false},
      {"truncated", R"({"event-source":{"width":700,"height":5)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data =
        std::filesystem::temp_directory_path() / ("shell-gtk-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::ofstream(data / ".window-state.json") << c.file;
    AppBuilder b;
    shell::WindowStateOptions state;
    state.enabled = true;
    b.window_state(state);
    b.app_scheme("tovra", serve({{"/index.html", {"text/html", "<p>state</p>", {}}}}));
    std::optional<shell::Rect> placed;
    std::optional<shell::Monitor> primary;
    bool aside = false;
    int code = run_app(b, [&](App& app) -> shell::Result<void> {
      auto w = app.build_window(page_window("event-source", shell::WindowUrl::app("index.html")));
      if (!w) return std::unexpected(w.error());
      for (const auto& entry : std::filesystem::directory_iterator(data)) {
        aside |= entry.path().filename().string().starts_with(".window-state.json.corrupt-");
      }
      // Read before the first frame: the placement is decided when the window is built.
      auto position = (*w)->outer_position();
      auto size = (*w)->inner_size();
      if (position && size) placed = shell::Rect{*position, *size};
      primary = app.primary_monitor();
      app.exit(0);
      return {};
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(aside, c.set_aside);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(primary);
    const shell::Rect area = primary->work_area;
    if (c.set_aside) {
      EXPECT_EQ(placed->size, (shell::Size{480, 320}));  // the window's own options
    } else {
      EXPECT_EQ(placed->size, (shell::Size{700, 500}));
      EXPECT_EQ(placed->position.x,
                area.position.x + static_cast<std::int32_t>(area.size.width - 700) / 2);
      EXPECT_EQ(placed->position.y,
                area.position.y + static_cast<std::int32_t>(area.size.height - 500) / 2);
    }
  }
}

// Runs `step` on the main loop every 20 ms until it answers true (the watchdog of `run_app` ends
// a run that never gets there).
void poll_until(App& app, std::function<bool()> step) {
  if (step()) return;
  app.scheduler().schedule(std::chrono::milliseconds(20),
                           [&app, step = std::move(step)] { poll_until(app, step); });
}

// Activation from outside a user event (the tray, a second launch) still moves the keyboard
// focus to the window asked for, back and forth.
TEST(WindowActivation, FocusMovesBetweenWindowsOutsideUserEvents) {
  AppBuilder b;
  b.app_scheme("tovra", serve({{"/index.html", {"text/html", "<p>focus</p>", {}}}}));
  std::vector<std::string> reached;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    for (const char* label : {"first", "second"}) {
      auto w = app.build_window(page_window(label, shell::WindowUrl::app("index.html")));
      if (!w) return std::unexpected(w.error());
    }
    auto only = [&app](const char* label) {
      const char* other = std::string_view(label) == "first" ? "second" : "first";
      return app.window(label)->is_focused().value_or(false) &&
             !app.window(other)->is_focused().value_or(true);
    };
    poll_until(app, [&app, &reached, only] {
      if (!app.window("first")->is_visible().value_or(false)) return false;
      (void)app.window("first")->focus();
      poll_until(app, [&app, &reached, only] {
        if (!only("first")) return false;
        reached.push_back("first");
        (void)app.window("second")->focus();
        poll_until(app, [&app, &reached, only] {
          if (!only("second")) return false;
          reached.push_back("second");
          app.exit(0);
          return true;
        });
        return true;
      });
      return true;
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(reached, (std::vector<std::string>{"first", "second"}));
}

// A StatusNotifierWatcher of our own on the session bus: it records the item that registers.
struct Watcher {
  GDBusConnection* bus = nullptr;
  guint object = 0;
  std::string sender;
  std::string path;
  int refusals = 0;  // registrations still to refuse, as a watcher that is not ready does
  int refused = 0;
};

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                  const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                  gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  if (std::string_view(method) == "RegisterStatusNotifierItem" && w->refusals > 0) {
    --w->refusals;
    ++w->refused;
    return g_dbus_method_invocation_return_dbus_error(
        invocation, "org.kde.StatusNotifierWatcher.Error.NotReady", "not ready");
  }
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const gchar* item = nullptr;
    g_variant_get(args, "(&s)", &item);
    w->sender = sender;
    w->path = item && item[0] == '/' ? item : "/StatusNotifierItem";
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* name, GError**, gpointer) {
  std::string_view n(name);
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// The labels and ids of the menu's top-level entries, from a dbusmenu GetLayout answer.
std::vector<std::pair<std::string, gint32>> layout_entries(GVariant* answer) {
  std::vector<std::pair<std::string, gint32>> out;
  GVariant* layout = g_variant_get_child_value(answer, 1);  // (ia{sv}av)
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    out.emplace_back(type && std::string_view(type) == "separator" ? "-" : (label ? label : ""),
                     id);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return out;
}

// Our watcher under the well-known name for the length of a test; `owned` is false when a
// desktop's own watcher holds the name (its panel would get the item).
struct OwnedWatcher {
  Watcher watcher;
  GDBusNodeInfo* node = nullptr;
  bool owned = false;

  explicit OwnedWatcher(GDBusConnection* bus) {
    watcher.bus = bus;
    node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {watcher_call, watcher_property, nullptr, {}};
    watcher.object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                       node->interfaces[0], &vtable, &watcher,
                                                       nullptr, nullptr);
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 reply = 0;
    if (answer) {
      g_variant_get(answer, "(u)", &reply);
      g_variant_unref(answer);
    }
    owned = reply == 1;
  }
  ~OwnedWatcher() {
    if (owned) {
      GVariant* released = g_dbus_connection_call_sync(
          watcher.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (released) g_variant_unref(released);
    }
    g_dbus_connection_unregister_object(watcher.bus, watcher.object);
    g_dbus_node_info_unref(node);
    g_object_unref(watcher.bus);
  }
  OwnedWatcher(const OwnedWatcher&) = delete;
  OwnedWatcher& operator=(const OwnedWatcher&) = delete;
};

// How often each folder stands on the default icon theme's search path.
std::map<std::string, int> theme_search_path() {
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &path, &count);
  std::map<std::string, int> out;
  for (gint i = 0; i < count; ++i) ++out[path[i]];
  g_strfreev(path);
  return out;
}

// The tray registers with the desktop's StatusNotifierWatcher, publishes its menu over
// dbusmenu, and choosing "Open" there reaches the application's menu listener.
TEST(Tray, RegistersWithTheWatcherAndItsMenuItemsReachTheApplication) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  OwnedWatcher owner(bus);
  if (!owner.owned) GTEST_SKIP() << "another StatusNotifierWatcher runs on this session bus";
  Watcher& watcher = owner.watcher;

  struct Seen {
    std::vector<std::pair<std::string, gint32>> entries;
    std::vector<std::string> activated;
  } seen;
  AppBuilder b;
  b.on_menu_event([&seen](App& app, const std::string& id) {
    seen.activated.push_back(id);
    app.exit(0);
  });
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("open", "_Open Tovra"), shell::MenuItem::separator(),
                  shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", "", "Tovra", menu, ""}); !r) return r;
    poll_until(app, [&app, &watcher, &seen] {
      if (watcher.sender.empty()) return false;
      struct Ctx {
        App* app;
        Watcher* watcher;
        Seen* seen;
        std::string menu_path;
      };
      auto* ctx = new Ctx{&app, &watcher, &seen, {}};
      g_dbus_connection_call(
          watcher.bus, watcher.sender.c_str(), watcher.path.c_str(),
          "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* ctx = static_cast<Ctx*>(data);
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            if (!answer) return ctx->app->exit(3), delete ctx;
            GVariant* boxed = nullptr;
            g_variant_get(answer, "(v)", &boxed);
            ctx->menu_path = g_variant_get_string(boxed, nullptr);
            g_variant_unref(boxed);
            g_variant_unref(answer);
            g_dbus_connection_call(
                ctx->watcher->bus, ctx->watcher->sender.c_str(), ctx->menu_path.c_str(),
                "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                  auto* ctx = static_cast<Ctx*>(data);
                  GVariant* layout =
                      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                  if (!layout) return ctx->app->exit(4), delete ctx;
                  ctx->seen->entries = layout_entries(layout);
                  g_variant_unref(layout);
                  if (ctx->seen->entries.empty()) return ctx->app->exit(5), delete ctx;
                  // What a keyboard or a click on "Open" in the panel sends.
                  g_dbus_connection_call(
                      ctx->watcher->bus, ctx->watcher->sender.c_str(), ctx->menu_path.c_str(),
                      "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", ctx->seen->entries.front().second, "clicked",
                                    g_variant_new_int32(0), 0u),
                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
                  delete ctx;
                },
                ctx);
          },
          ctx);
      return true;
    });
    return {};
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(seen.entries.size(), 3u);
  EXPECT_EQ(seen.entries[0].first, "_Open Tovra");
  EXPECT_EQ(seen.entries[1].first, "-");
  EXPECT_EQ(seen.entries[2].first, "_Quit");
  EXPECT_EQ(seen.activated, (std::vector<std::string>{"open"}));
}

}  // namespace

namespace {

struct TrayItemIcon {
  std::string icon_name;
  std::string theme_path;
  bool file_exists = false;
};

// Sets each badge in turn and reads the item's icon back over the bus as a panel would.
struct BadgeProbe {
  App* app = nullptr;
  Watcher* watcher = nullptr;
  std::vector<std::uint32_t> counts;
  std::vector<TrayItemIcon> seen;

  void step() {
    if (seen.size() == counts.size()) return app->exit(0);
    if (!app->set_tray_badge(counts[seen.size()], false)) return app->exit(3);
    g_dbus_connection_call(watcher->bus, watcher->sender.c_str(), watcher->path.c_str(),
                           "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &BadgeProbe::answered, this);
  }
  static void answered(GObject* source, GAsyncResult* res, gpointer data) {
    auto* self = static_cast<BadgeProbe*>(data);
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (!answer) return self->app->exit(4);
    GVariant* props = g_variant_get_child_value(answer, 0);
    const gchar* name = "";
    const gchar* path = "";
    g_variant_lookup(props, "IconName", "&s", &name);
    g_variant_lookup(props, "IconThemePath", "&s", &path);
    TrayItemIcon icon{name, path, false};
    icon.file_exists = std::filesystem::exists(std::filesystem::path(path) / (icon.icon_name + ".png"));
    self->seen.push_back(std::move(icon));
    g_variant_unref(props);
    g_variant_unref(answer);
    self->step();
  }
};

// The unread badge reaches the desktop through the item's properties: a fresh icon in the
// user's runtime folder while there is a count, the plain icon in its own folder at zero.
TEST(Tray, TheBadgeReachesTheWatcherAsTheItemsIcon) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  OwnedWatcher owner(bus);
  if (!owner.owned) GTEST_SKIP() << "another StatusNotifierWatcher runs on this session bus";
  const auto dir =
      std::filesystem::temp_directory_path() / ("shell-tray-badge-" + std::to_string(getpid()));
  const auto icon = write_tray_icon(dir);
  BadgeProbe probe;
  bool shown = false;
  probe.watcher = &owner.watcher;
  probe.counts = {7, 120, 0};
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    probe.app = &app;
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", icon.string(), "Tovra", menu, ""}); !r) return r;
    poll_until(app, [&probe, &app, &shown] {
      if (probe.watcher->sender.empty()) return false;
      shown = app.tray_shown_by_desktop();
      probe.step();
      return true;
    });
    return {};
  });
  std::filesystem::remove_all(dir);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(probe.seen.size(), 3u);
  // The desktop shows the tray: the item has a watcher.
  EXPECT_TRUE(shown);
  const std::string runtime = g_get_user_runtime_dir();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(probe.seen[i].icon_name.starts_with("tray-badge-")) << probe.seen[i].icon_name;
    EXPECT_TRUE(probe.seen[i].theme_path.starts_with(runtime)) << probe.seen[i].theme_path;
    EXPECT_TRUE(probe.seen[i].file_exists) << i;
  }
  // Panels cache icons by name: every badge gets a name of its own.
  EXPECT_NE(probe.seen[0].icon_name, probe.seen[1].icon_name);
  EXPECT_EQ(probe.seen[2].icon_name, "tovra-tray");
  EXPECT_EQ(probe.seen[2].theme_path, dir.string());
  EXPECT_TRUE(probe.seen[2].file_exists);
}

// An item the desktop's watcher did not take (the indicator library can see the watcher before
// its own bus connection is there and then never asks it; a watcher that is still starting
// refuses) is registered again while the watcher is there, with its badge and its menu.
TEST(Tray, AnItemTheWatcherDidNotTakeIsRegisteredAgainWithItsBadgeAndMenu) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  OwnedWatcher owner(bus);
  if (!owner.owned) GTEST_SKIP() << "another StatusNotifierWatcher runs on this session bus";
  owner.watcher.refusals = 1;
  const auto dir =
      std::filesystem::temp_directory_path() / ("shell-tray-again-" + std::to_string(getpid()));
  const auto icon = write_tray_icon(dir);
  struct Seen {
    App* app = nullptr;
    Watcher* watcher = nullptr;
    std::string icon_name;
    std::string menu_path;
    std::vector<std::pair<std::string, gint32>> entries;
    bool shown = false;
  } seen;
  seen.watcher = &owner.watcher;
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    seen.app = &app;
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("open", "_Open Tovra"), shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", icon.string(), "Tovra", menu, ""}); !r) return r;
    if (auto r = app.set_tray_badge(3, false); !r) return r;
    poll_until(app, [&seen] {
      if (seen.watcher->sender.empty()) return false;
      seen.shown = seen.app->tray_shown_by_desktop();
      g_dbus_connection_call(
          seen.watcher->bus, seen.watcher->sender.c_str(), seen.watcher->path.c_str(),
          "org.freedesktop.DBus.Properties", "GetAll",
          g_variant_new("(s)", "org.kde.StatusNotifierItem"), nullptr, G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* seen = static_cast<Seen*>(data);
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            if (!answer) return seen->app->exit(3);
            GVariant* props = g_variant_get_child_value(answer, 0);
            const gchar* name = "";
            const gchar* menu = "";
            g_variant_lookup(props, "IconName", "&s", &name);
            g_variant_lookup(props, "Menu", "&o", &menu);
            seen->icon_name = name;
            seen->menu_path = menu;
            g_variant_unref(props);
            g_variant_unref(answer);
            g_dbus_connection_call(
                seen->watcher->bus, seen->watcher->sender.c_str(), seen->menu_path.c_str(),
                "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                  auto* seen = static_cast<Seen*>(data);
                  GVariant* layout =
                      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                  if (!layout) return seen->app->exit(4);
                  seen->entries = layout_entries(layout);
                  g_variant_unref(layout);
                  seen->app->exit(0);
                },
                seen);
          },
          &seen);
      return true;
    });
    return {};
  });
  std::filesystem::remove_all(dir);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(owner.watcher.refused, 1);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.icon_name.starts_with("tray-badge-")) << seen.icon_name;
  ASSERT_EQ(seen.entries.size(), 2u);
  EXPECT_EQ(seen.entries[0].first, "_Open Tovra");
  EXPECT_EQ(seen.entries[1].first, "_Quit");
}

// Without a watcher on the bus the status-notifier library falls back to a status icon, which
// looks for the tray's icon folders on the default theme's search path on every change and reads
// past the end of the list for a folder that is not there: each folder the tray hands over stands
// on it, once, however often the badge changes.
TEST(Tray, WithoutAWatcherEveryIconFolderStandsOnTheThemePathOnce) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("shell-tray-fallback-" + std::to_string(getpid()));
  const auto icon = write_tray_icon(dir);
  std::vector<std::map<std::string, int>> paths;
  bool shown = true;
  AppBuilder b;
  int code = run_app(b, [&](App& app) -> shell::Result<void> {
    shell::Menu menu;
    menu.items = {shell::MenuItem::item("quit", "_Quit")};
    if (auto r = app.create_tray({"tray", icon.string(), "Tovra", menu, ""}); !r) return r;
    paths.push_back(theme_search_path());
    // Changes before and after the library has fallen back (it waits for the watcher first).
    auto rounds = std::make_shared<int>(0);
    poll_until(app, [&app, &paths, &shown, rounds] {
      const std::uint32_t count = static_cast<std::uint32_t>(*rounds % 3);
      if (!app.set_tray_badge(count, count == 2)) {
        app.exit(3);
        return true;
      }
      paths.push_back(theme_search_path());
      if (++*rounds < 12) return false;
      shown = app.tray_shown_by_desktop();
      app.exit(0);
      return true;
    });
    return {};
  });
  std::filesystem::remove_all(dir);
  ASSERT_EQ(code, 0);
  const std::string runtime = g_get_user_runtime_dir();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front()[dir.string()], 1);
  for (const auto& path : paths) {
    for (const auto& [folder, n] : path) {
      if (folder == dir.string() || folder.starts_with(runtime)) {
        EXPECT_EQ(n, 1) << folder;
      }
    }
  }
  // No desktop panel shows it, so the count goes to the window title instead.
  EXPECT_FALSE(shown);
  const auto& last = paths.back();
  EXPECT_TRUE(std::ranges::any_of(last, [&](const auto& e) { return e.first.starts_with(runtime); }));
}

// The search-path helper on a theme of its own: added once, in the form given.
TEST(Tray, IconFoldersAreAddedToTheSearchPathOnce) {
  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::filesystem::path folder = "/tmp/tovra-icons-test";
  shell::gtk::ensure_icon_search_path(theme, folder);
  shell::gtk::ensure_icon_search_path(theme, folder);
  shell::gtk::ensure_icon_search_path(theme, "/tmp/tovra-icons-test/");
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  std::map<std::string, int> seen;
  for (gint i = 0; i < count; ++i) ++seen[path[i]];
  g_strfreev(path);
  g_object_unref(theme);
  EXPECT_EQ(seen["/tmp/tovra-icons-test"], 1);
  EXPECT_EQ(seen["/tmp/tovra-icons-test/"], 1);
}

}  // namespace
