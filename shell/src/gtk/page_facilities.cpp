// What pages ask of the desktop beyond windows: pictures read and put on the clipboard, the
// user's folders, pop-up menus and tray icons of their own, the theme variant, and the window
// facts the toolkit knows.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstring>
#include <filesystem>

#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

// Pictures cross this code as tightly packed RGBA: decode_image produces that form, and
// valid_image must accept one before pixbuf_of wraps it for the clipboard or a tray icon. The side
// limit below applies in both directions. Clipboard, menu and tray calls start with check_main and
// report failure through Result before they touch the toolkit. State between calls is one pop-up
// menu in popup_menu_, replaced by the next, and page_trays_, which keeps an indicator, its icon
// file and a counter per tray id. The window queries ask ready() first and then read GTK's current
// values.
constexpr int kMaxDecodedSide = 8192;

// The image must have passed valid_image, since its size and row length are taken on trust here.
// g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the result
// may outlive the image. The caller owns the pixbuf and must unref it.
GdkPixbuf* pixbuf_of(const Image& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// The sides are bounded before the byte count is compared, and the product is computed in size_t.
// A 2 by 3 picture needs exactly 24 bytes; the largest accepted one, 8192 by 8192, needs
// 268435456. The bound also keeps the casts to int in pixbuf_of in range.
bool valid_image(const Image& image) {
  return image.width > 0 && image.height > 0 && image.width <= kMaxDecodedSide &&
         image.height <= kMaxDecodedSide &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// Carries the verdict out of the signal handler, which has no return value, to decode_image, where
// it lives on the stack while the loader runs.
struct SizeCheck {
  bool too_large = false;
};
// The loader emits this once it has read the dimensions and before it allocates pixels. One long
// side is enough: 9000 by 10 is refused too.
void size_prepared_cb(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  if (width > kMaxDecodedSide || height > kMaxDecodedSide) {
    static_cast<SizeCheck*>(data)->too_large = true;
    // Nothing of that size is allocated: the picture is refused below.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

// GLib returns null for a folder the user has not configured. That becomes an empty path, which
// base_directory turns into an error.
std::filesystem::path user_dir(GUserDirectory kind) {
  const gchar* dir = g_get_user_special_dir(kind);
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

}  // namespace

Result<void> GtkApp::write_clipboard_image(const Image& image) {
  if (auto r = check_main("write clipboard image"); !r) return r;
  if (!valid_image(image)) return fail("write clipboard image: not a valid RGBA picture");
  GdkPixbuf* pixbuf = pixbuf_of(image);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The clipboard takes its own reference to the pixbuf, so ours is dropped below.
  gtk_clipboard_set_image(clipboard, pixbuf);
  // Asks for the picture to be handed to a clipboard manager, where one runs, so that it can still
  // be pasted after the application ends.
  gtk_clipboard_store(clipboard);
  g_object_unref(pixbuf);
  return {};
}

Result<Image> GtkApp::decode_image(const Bytes& encoded) {
  if (encoded.empty()) return fail("decode image: no bytes");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeCheck check;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(size_prepared_cb), &check);
  GError* error = nullptr;
  // Closing tells the decoder that no more bytes follow, so truncated data may be reported only
  // then. It runs only after a successful write, so error is set at most once.
  bool ok = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string message = error ? error->message : "unknown format";
    g_clear_error(&error);
    // A loader has to be closed before its last reference goes, also when writing failed.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail("decode image: " + message);
  }
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader);
  // The flag is needed besides the null check: an oversized picture was scaled to 1 by 1, so the
  // loader may well hold a pixbuf that must not pass as the result.
  if (check.too_large || !loaded) {
    g_object_unref(loader);
    return fail(check.too_large ? "decode image: a side is larger than " +
                                      std::to_string(kMaxDecodedSide) + " pixels"
                                : std::string("decode image: no picture"));
  }
  // Makes a new pixbuf with four channels even if the source already had alpha. FALSE means that
  // no colour is turned transparent, so a source without alpha comes out opaque.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  // The loaded pixbuf belongs to the loader, so the loader may go only after the copy is made.
  g_object_unref(loader);
  if (!rgba) return fail("decode image: out of memory");
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  // Rows in a pixbuf may be padded, while Image has no padding, hence the copy row by row. With a
  // width of 3 and a stride of 16, row 2 is read from byte 32 and written to byte 24.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(image.rgba.data() + static_cast<std::size_t>(row) * image.width * 4,
                pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                static_cast<std::size_t>(image.width) * 4);
  }
  g_object_unref(rgba);
  return image;
}

Result<std::filesystem::path> GtkApp::base_directory(BaseDirectory kind) {
  namespace fs = std::filesystem;
  // The folder name for this application's own directories: the identifier, or the name when there
  // is no identifier.
  const std::string app =
      config_.info.identifier.empty() ? config_.info.name : config_.info.identifier;
  fs::path out;
  switch (kind) {
    case BaseDirectory::Audio:
      out = user_dir(G_USER_DIRECTORY_MUSIC);
      break;
    case BaseDirectory::Cache:
      out = g_get_user_cache_dir();
      break;
    case BaseDirectory::Config:
      out = g_get_user_config_dir();
      break;
    // Both kinds give the same folder, as do AppData and AppLocalData below.
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      out = g_get_user_data_dir();
      break;
    case BaseDirectory::Document:
      out = user_dir(G_USER_DIRECTORY_DOCUMENTS);
      break;
    case BaseDirectory::Download:
      out = user_dir(G_USER_DIRECTORY_DOWNLOAD);
      break;
    case BaseDirectory::Picture:
      out = user_dir(G_USER_DIRECTORY_PICTURES);
      break;
    case BaseDirectory::Public:
      out = user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
      break;
    case BaseDirectory::Video:
      out = user_dir(G_USER_DIRECTORY_VIDEOS);
      break;
    case BaseDirectory::Resource:
      return fail("resolve directory: this application keeps its resources inside its executable");
    case BaseDirectory::Temp:
      out = g_get_tmp_dir();
      break;
    case BaseDirectory::AppConfig:
      out = fs::path(g_get_user_config_dir()) / app;
      break;
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      out = data_dir();
      break;
    case BaseDirectory::AppCache:
      out = fs::path(g_get_user_cache_dir()) / app;
      break;
    case BaseDirectory::AppLog:
      out = fs::path(g_get_user_state_dir()) / app / "logs";
      break;
    case BaseDirectory::Desktop:
      out = user_dir(G_USER_DIRECTORY_DESKTOP);
      break;
    case BaseDirectory::Executable: {
      const gchar* bin = g_getenv("XDG_BIN_HOME");
      // A variable that is set but empty counts as unset, which leaves .local/bin under the home
      // folder.
      out = bin && *bin ? fs::path(bin) : fs::path(g_get_home_dir()) / ".local" / "bin";
      break;
    }
    case BaseDirectory::Font:
      out = fs::path(g_get_user_data_dir()) / "fonts";
      break;
    case BaseDirectory::Home:
      out = g_get_home_dir();
      break;
    case BaseDirectory::Runtime: {
      // Read from the environment because g_get_user_runtime_dir falls back to the cache folder,
      // which would hide that the session has no runtime folder.
      const gchar* runtime = g_getenv("XDG_RUNTIME_DIR");
      if (!runtime || !*runtime)
        return fail("resolve directory: this session has no runtime folder");
      out = runtime;
      break;
    }
    case BaseDirectory::Template:
      out = user_dir(G_USER_DIRECTORY_TEMPLATES);
      break;
  }
  // Reached with an empty path when, for example, user_dir found nothing configured. Nothing here
  // creates the folder or checks that it exists.
  if (out.empty()) return fail("resolve directory: this user has no such folder");
  return out;
}

std::string GtkApp::theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
               nullptr);
  // Either sign is enough: a theme named "Adwaita-dark" counts as dark even if the preference is
  // off. The name is compared before it is freed, as the view points into it.
  const bool dark_theme = name && std::string_view(name).ends_with("-dark");
  g_free(name);
  return dark || dark_theme ? "dark" : "light";
}

// --- pop-up menus ---

Result<void> GtkApp::popup_menu(std::string_view label, const Menu& menu,
                                std::optional<Position> at) {
  if (auto r = check_main("popup menu"); !r) return r;
  std::shared_ptr<GtkShellWindow> window;
  {
    // The lock covers only the lookup. The shared pointer keeps the window alive afterwards, even
    // if it leaves the map meanwhile.
    std::lock_guard lock(windows_mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) window = it->second;
  }
  if (!window || !window->webview())
    return fail("popup menu: window not found: " + std::string(label));
  if (menu.items.empty()) return fail("popup menu: the menu is empty");
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->webview()));
  if (!surface || !gtk_widget_get_mapped(GTK_WIDGET(window->webview()))) {
    return fail("popup menu: window " + std::string(label) + " is not shown");
  }
  // Comes after the checks above, so a request refused by them leaves the earlier menu alone.
  drop_popup_menu();
  GtkWidget* shell = build_menu_shell(menu.items, false, nullptr);
  // Held until the next pop-up or the end: the window it is attached to may go first.
  popup_menu_ = GTK_WIDGET(g_object_ref_sink(shell));
  gtk_menu_attach_to_widget(GTK_MENU(shell), GTK_WIDGET(window->webview()), nullptr);
  // Returns a copy that is ours to free, so both this event and the one made below end in
  // gdk_event_free.
  GdkEvent* event = gtk_get_current_event();
  if (!event) {
    // A page asks through a call, not from inside a click the toolkit saw: the menu grabs the
    // pointer as for a click in the window now.
    event = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event releases its window, so it needs a reference of its own; without it the
    // webview's surface would lose one with each pop-up.
    event->button.window = GDK_WINDOW(g_object_ref(surface));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = GDK_BUTTON_SECONDARY;
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface))) {
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    }
  }
  if (at) {
    // A rectangle of one pixel stands for the point, counted from the surface's origin. With both
    // gravities north-west, the menu's top left corner is placed there: at 40, 25 it opens from
    // that pixel to the right and down, if there is room.
    GdkRectangle rect{at->x, at->y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shell), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, event);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shell), event);
  }
  gdk_event_free(event);
  return {};
}

// Destroying takes the menu down and detaches it, while our reference keeps the pointer valid
// until the unref. The field is cleared in the same step, so a further call does nothing.
void GtkApp::drop_popup_menu() {
  if (!popup_menu_) return;
  gtk_widget_destroy(popup_menu_);
  g_object_unref(std::exchange(popup_menu_, nullptr));
}

// --- page trays ---

void GtkApp::drop_page_indicator(PageIndicator& tray) {
  // The indicator is null if the tray's first icon could not be prepared. The fields keep their
  // old values, so the entry must be discarded after this, as remove_page_tray does.
  if (tray.indicator) {
    app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(tray.indicator);
  }
  std::error_code ec;
  // The error_code form does not throw if the file is already gone.
  if (!tray.icon_file.empty()) std::filesystem::remove(tray.icon_file, ec);
}

// Creates the tray on the first call with an id and updates it on later ones.
Result<void> GtkApp::show_page_tray(const PageTray& tray) {
  if (auto r = check_main("tray"); !r) return r;
  namespace fs = std::filesystem;
  const std::string app =
      config_.info.identifier.empty() ? config_.info.name : config_.info.identifier;
  auto& slot = page_trays_[tray.id];
  if (!slot) slot = std::make_unique<PageIndicator>();
  PageIndicator& entry = *slot;
  // Judged by the indicator and not by the map: a call that failed over its icon leaves an entry
  // without one, and the next call must still create it.
  const bool fresh = entry.indicator == nullptr;
  // The icon goes to a file of its own, named anew at each change: the panel reads icons by name
  // and keeps what it read under a name.
  std::string icon_name = "application-x-executable";
  fs::path folder;
  if (tray.icon) {
    if (!valid_image(*tray.icon)) return fail("tray: not a valid RGBA picture");
    folder = !tray.icon_folder.empty() ? tray.icon_folder
                                       : fs::path(g_get_user_runtime_dir()) / app / "tray-icons";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
      return fail("tray: cannot make the icon folder " + folder.string() + ": " + ec.message());
    // For an app "demo" and a tray "main" the files are demo-tray-main-1.png, then
    // demo-tray-main-2.png. The counter belongs to the entry, so it starts again once the tray is
    // removed.
    icon_name = app + "-tray-" + tray.id + "-" + std::to_string(++entry.seq);
    fs::path file = folder / (icon_name + ".png");
    GdkPixbuf* pixbuf = pixbuf_of(*tray.icon);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail("tray: cannot write its icon: " + message);
    }
    std::error_code rm;
    // The previous file goes only after the new one is written, so a failed save leaves the old
    // icon on disk.
    if (!entry.icon_file.empty() && entry.icon_file != file) fs::remove(entry.icon_file, rm);
    entry.icon_file = file;
  }
  if (fresh) {
    entry.indicator = new_page_tray_indicator(app + "-page-" + tray.id, icon_name);
  }
  // The folder is empty when no picture was given; the stock icon name needs no search path of
  // ours.
  if (!folder.empty()) app_indicator_set_icon_theme_path(entry.indicator, folder.c_str());
  const std::string& description = tray.tooltip.empty() ? tray.title : tray.tooltip;
  app_indicator_set_icon_full(entry.indicator, icon_name.c_str(), description.c_str());
  app_indicator_set_title(entry.indicator, description.c_str());
  app_indicator_set_label(entry.indicator, tray.title.c_str(), nullptr);
  // An indicator shows a menu on every click: one without items gets an empty menu.
  app_indicator_set_menu(entry.indicator,
                         GTK_MENU(build_menu_shell(tray.menu.items, false, nullptr)));
  // Hiding keeps the entry, its indicator and its icon file, so a later call can show the tray
  // again.
  app_indicator_set_status(
      entry.indicator, tray.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

Result<void> GtkApp::remove_page_tray(std::string_view id) {
  if (auto r = check_main("tray"); !r) return r;
  auto it = page_trays_.find(id);
  if (it == page_trays_.end()) return fail("tray: no tray " + std::string(id));
  // Must come before the erase, since it needs the entry to reach the indicator and the icon file.
  drop_page_indicator(*it->second);
  page_trays_.erase(it);
  return {};
}

// --- window facts ---

Result<Position> GtkShellWindow::inner_position() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  gint x = 0, y = 0;
  // The GDK window exists once the widget is realized; its origin leaves out a frame drawn by the
  // window manager. Before that, the position GTK reports is used.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  return Position{x, y};
}
Result<bool> GtkShellWindow::is_decorated() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  return gtk_window_get_decorated(window_) != FALSE;
}
Result<bool> GtkShellWindow::is_resizable() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  return gtk_window_get_resizable(window_) != FALSE;
}
Result<bool> GtkShellWindow::is_enabled() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  return gtk_widget_get_sensitive(GTK_WIDGET(window_)) != FALSE;
}
Result<bool> GtkShellWindow::is_closable() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  return gtk_window_get_deletable(window_) != FALSE;
}
// Window managers offer to maximize and minimize normal windows; dialogs and utility windows
// they keep as they are, and a window of fixed size is not maximized.
Result<bool> GtkShellWindow::is_maximizable() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  // Both conditions are needed: a resizable dialog gives false, and so does a normal window of
  // fixed size, which is_minimizable still accepts.
  return gtk_window_get_resizable(window_) &&
         gtk_window_get_type_hint(window_) == GDK_WINDOW_TYPE_HINT_NORMAL;
}
Result<bool> GtkShellWindow::is_minimizable() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  return gtk_window_get_type_hint(window_) == GDK_WINDOW_TYPE_HINT_NORMAL;
}
Result<Rect> GtkShellWindow::webview_bounds() const {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  gint x = 0, y = 0;
  // Maps the webview's top left corner into the window's coordinates. The allocation's own x and y
  // may count from another origin, so only its size is used.
  gtk_widget_translate_coordinates(GTK_WIDGET(webview_), GTK_WIDGET(window_), 0, 0, &x, &y);
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(webview_), &a);
  // A negative size would wrap in the unsigned cast, -1 becoming 4294967295, so it is raised to 0
  // first.
  return Rect{{x, y},
              {static_cast<std::uint32_t>(std::max(a.width, 0)),
               static_cast<std::uint32_t>(std::max(a.height, 0))}};
}

}  // namespace shell::gtk
