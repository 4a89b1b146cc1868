// Still images of every monitor for region screenshots. On X11 each X screen's root window is
// read through GDK, monitor by monitor (screens beyond the first through a connection of their
// own). Without X11 the desktop portal's Screenshot interface takes one image of the desktop,
// which is cut into the monitors; the portal's file is removed once read.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk/gtk_app.hpp"
// Last: Xlib's macros (None, Status, ...) clash with names in the shell's headers.
#include <gdk/gdkx.h>

namespace shell::gtk {
namespace {

using Captures = std::vector<MonitorCapture>;
using CaptureDone = std::function<void(Result<Captures>)>;

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A monitor's image as taken, before it is encoded.
struct Taken {
  PixbufPtr image;
  Monitor monitor;
  int x_screen = 0;
};
using Images = std::vector<Taken>;

// The image as PNG with an alpha channel, whatever the source had.
Result<MonitorCapture> encode(const Taken& taken) {
  PixbufPtr rgba(gdk_pixbuf_add_alpha(taken.image.get(), FALSE, 0, 0, 0));
  if (!rgba) return fail(std::string(kEncodeCaptureFailure) + "out of memory");
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(rgba.get(), &buffer, &size, "png", &error, nullptr)) {
    return fail(std::string(kEncodeCaptureFailure) + take_error(error));
  }
  MonitorCapture out;
  out.monitor = taken.monitor;
  out.x_screen = taken.x_screen;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  out.png.assign(reinterpret_cast<const std::uint8_t*>(buffer),
                 reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return out;
}

struct EncodeJob {
  Images images;
  Result<Captures> result = fail("screen capture was not encoded");
  CaptureDone done;
};

// Encodes the images on GLib's pool of worker threads, so that the main loop goes on meanwhile;
// `done` runs on the main thread once every image is encoded or one failed.
void encode_off_main(Result<Images> taken, CaptureDone done) {
  if (!taken) return done(std::unexpected(taken.error()));
  auto* job = new EncodeJob{std::move(*taken), fail("screen capture was not encoded"),
                            std::move(done)};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* finished = static_cast<EncodeJob*>(g_task_get_task_data(G_TASK(result)));
        CaptureDone deliver = std::move(finished->done);
        deliver(std::move(finished->result));
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<EncodeJob*>(data); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    auto* work = static_cast<EncodeJob*>(data);
    Captures out;
    for (const Taken& taken : work->images) {
      auto encoded = encode(taken);
      if (!encoded) {
        work->result = std::unexpected(encoded.error());
        g_task_return_boolean(running, TRUE);
        return;
      }
      out.push_back(std::move(*encoded));
    }
    work->result = std::move(out);
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

// Every monitor of the display's screen, read from its root window.
Result<void> capture_display(GdkDisplay* display, int x_screen, Images& out) {
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    Monitor monitor = describe_monitor(gdk_display_get_monitor(display, i));
    // The primary monitor is one of the first screen's.
    if (x_screen != 0) monitor.primary = false;
    const Rect& g = monitor.geometry;
    // Window coordinates are logical; the image comes in device pixels.
    PixbufPtr image(gdk_pixbuf_get_from_window(root, g.position.x, g.position.y,
                                               static_cast<int>(g.size.width),
                                               static_cast<int>(g.size.height)));
    if (!image) {
      return fail(std::string(kCaptureDisplayFailure) + "monitor " + std::to_string(i) +
                  " of X screen " + std::to_string(x_screen) + ": the window server gave no image");
    }
    out.push_back(Taken{std::move(image), std::move(monitor), x_screen});
  }
  return {};
}

// The display name of another screen of the same X server: ":83.0" -> ":83.1".
std::string screen_display_name(const char* name, int screen) {
  std::string text = name ? name : "";
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return text;
  const auto dot = text.find('.', colon);
  if (dot != std::string::npos) text.resize(dot);
  return text + "." + std::to_string(screen);
}

}  // namespace

Monitor describe_monitor(GdkMonitor* m) {
  Monitor mon;
  const char* model = gdk_monitor_get_model(m);
  mon.name = model ? model : "";
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  mon.geometry = {{g.x, g.y},
                  {static_cast<std::uint32_t>(g.width), static_cast<std::uint32_t>(g.height)}};
  mon.work_area = {{wa.x, wa.y},
                   {static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height)}};
  mon.scale_factor = gdk_monitor_get_scale_factor(m);
  mon.primary = gdk_monitor_is_primary(m);
  return mon;
}

GdkScreen* other_x_screen(int x_screen) {
  static std::map<int, GdkDisplay*> opened;
  if (auto it = opened.find(x_screen); it != opened.end()) {
    return gdk_display_get_default_screen(it->second);
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  if (x_screen < 0 || x_screen >= ScreenCount(xdisplay) || x_screen == DefaultScreen(xdisplay)) {
    return nullptr;
  }
  GdkDisplay* other =
      gdk_display_open(screen_display_name(DisplayString(xdisplay), x_screen).c_str());
  if (!other) return nullptr;
  opened.emplace(x_screen, other);
  return gdk_display_get_default_screen(other);
}

namespace {

Result<Images> capture_x11(GdkDisplay* display) {
  Images out;
  if (auto r = capture_display(display, 0, out); !r) return std::unexpected(r.error());
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const int screens = ScreenCount(xdisplay);
  const int first = DefaultScreen(xdisplay);
  for (int s = 0; s < screens; ++s) {
    if (s == first) continue;
    GdkScreen* other = other_x_screen(s);
    if (!other) return fail("open X screen " + std::to_string(s) + ": refused");
    if (auto r = capture_display(gdk_screen_get_display(other), s, out); !r) {
      return std::unexpected(r.error());
    }
  }
  return out;
}

// --- the desktop portal ---

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct PortalJob {
  CaptureDone done;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::vector<Monitor> monitors;
  bool answered = false;

  // The first answer only; later signals of the request are ignored.
  bool take_answer() {
    if (answered) return false;
    answered = true;
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = 0;
    return true;
  }
  void finish(Result<Captures> result) {
    if (take_answer()) done(std::move(result));
  }
  ~PortalJob() {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (bus) g_object_unref(bus);
  }
};

// The portal's desktop image cut into the monitors, in their order. The image may be larger
// than the logical desktop (scaled monitors): every monitor is scaled by the same ratio.
Result<Images> cut_desktop(const std::string& path, const std::vector<Monitor>& monitors) {
  GError* error = nullptr;
  PixbufPtr desktop(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!desktop) return fail("read portal screenshot: " + take_error(error));
  std::int64_t right = 1, bottom = 1;
  for (const Monitor& m : monitors) {
    right = std::max<std::int64_t>(right, m.geometry.position.x + m.geometry.size.width);
    bottom = std::max<std::int64_t>(bottom, m.geometry.position.y + m.geometry.size.height);
  }
  const int width = gdk_pixbuf_get_width(desktop.get());
  const int height = gdk_pixbuf_get_height(desktop.get());
  const double sx = static_cast<double>(width) / static_cast<double>(right);
  const double sy = static_cast<double>(height) / static_cast<double>(bottom);
  Images out;
  for (const Monitor& m : monitors) {
    const int x = std::clamp(static_cast<int>(m.geometry.position.x * sx), 0, width - 1);
    const int y = std::clamp(static_cast<int>(m.geometry.position.y * sy), 0, height - 1);
    const int w = std::clamp(static_cast<int>(m.geometry.size.width * sx), 1, width - x);
    const int h = std::clamp(static_cast<int>(m.geometry.size.height * sy), 1, height - y);
    PixbufPtr part(gdk_pixbuf_new_subpixbuf(desktop.get(), x, y, w, h));
    if (!part) return fail("cut portal screenshot: out of memory");
    out.push_back(Taken{std::move(part), m, 0});
  }
  return out;
}

void portal_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
  PortalJob* job = static_cast<std::shared_ptr<PortalJob>*>(data)->get();
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  const gchar* uri = nullptr;
  if (results) g_variant_lookup(results, "uri", "&s", &uri);
  std::string path;
  if (uri) {
    if (gchar* file = g_filename_from_uri(uri, nullptr, nullptr)) {
      path = file;
      g_free(file);
    }
  }
  if (results) g_variant_unref(results);
  if (response != 0) {
    if (!path.empty()) std::filesystem::remove(path);
    return job->finish(fail(response == 1 ? "portal screenshot: cancelled"
                                          : "portal screenshot: refused"));
  }
  if (path.empty()) return job->finish(fail("portal screenshot: no local file in the answer"));
  auto images = cut_desktop(path, job->monitors);
  // The image lives on in memory only; the portal's copy is not the user's file.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (job->answered) return;
  // Taken before the answer ends the subscription, which may release the job.
  CaptureDone done = std::move(job->done);
  job->take_answer();
  encode_off_main(std::move(images), std::move(done));
}

void portal_called(GObject* source, GAsyncResult* result, gpointer data) {
  std::shared_ptr<PortalJob>* holder = static_cast<std::shared_ptr<PortalJob>*>(data);
  std::shared_ptr<PortalJob> job = *holder;
  delete holder;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) return job->finish(fail("portal screenshot: " + take_error(error)));
  g_variant_unref(reply);
}

}  // namespace

void capture_through_portal(std::vector<Monitor> monitors, CaptureDone done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return done(fail("portal screenshot: session bus: " + take_error(error)));
  auto job = std::make_shared<PortalJob>();
  job->done = std::move(done);
  job->bus = bus;
  job->monitors = std::move(monitors);
  // The request object's path is known before the call, so its answer cannot be missed.
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  gchar* token_raw = g_strdup_printf("tovra_capture_%u", g_random_int());
  const std::string token = token_raw;
  g_free(token_raw);
  const std::string request = std::string(kPortalPath) + "/request/" + sender + "/" + token;
  // The subscription holds the job until the answer arrives.
  auto* held = new std::shared_ptr<PortalJob>(job);
  job->subscription = g_dbus_connection_signal_subscribe(
      // Any sender: the request's path is of this call alone, and a well-known sender name
      // does not match the portal's unique name on older buses.
      bus, nullptr, "org.freedesktop.portal.Request", "Response", request.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, portal_response, held,
      [](gpointer data) { delete static_cast<std::shared_ptr<PortalJob>*>(data); });
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  g_dbus_connection_call(bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot",
                         "Screenshot", g_variant_new("(sa{sv})", "", &options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         portal_called, new std::shared_ptr<PortalJob>(job));
}

void GtkApp::capture_monitors(CaptureDone done) {
  if (auto r = check_main("capture monitors"); !r) return done(std::unexpected(r.error()));
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return done(fail("capture monitors: no display"));
  // The images are taken here, on the main thread as GDK wants; encoding them is not.
  if (GDK_IS_X11_DISPLAY(display)) return encode_off_main(capture_x11(display), std::move(done));
  capture_through_portal(monitors(), std::move(done));
}

}  // namespace shell::gtk
