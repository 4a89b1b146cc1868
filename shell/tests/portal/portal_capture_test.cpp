// Monitor capture through the desktop portal's Screenshot interface, against a stand-in portal
// on a private session bus: the desktop image it writes is cut into the monitors pixel for
// pixel, and its file is gone afterwards, whether the user took the screenshot or cancelled.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"
// Last: Xlib's macros clash with names in the shell's headers.
#include "capture/two_screen_x.hpp"

namespace {

using shell::testing::pattern;

// GDBus checks each incoming call against this description, so portal_method runs only for a call
// whose arguments are a string and an a{sv} dictionary.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// The desktop of two monitors side by side (800 x 600 at 0,0 and 640 x 480 at 800,0), each
// with its screen's pattern; black where no monitor is.
std::uint32_t desktop_pixel(int x, int y) {
  // Each monitor's pattern is counted from its own top-left corner: (900, 100) gives pattern(1,
  // 100, 100), while (900, 500) lies below the second monitor and gives 0.
  if (x < 800) return pattern(0, x, y);
  if (y < 480) return pattern(1, x - 800, y);
  return 0;
}

// Shared by the fixture and portal_method, which gets it as its user data. The handler is
// dispatched by the main loop that capture() turns on the test's own thread, so the fields need no
// lock.
struct StandInPortal {
  GDBusConnection* bus = nullptr;
  guint response = 0;  // what the user did: 0 took it, 1 cancelled
  // One path for each call, cancelled ones included, so that a test can check that the file is
  // gone.
  std::vector<std::string> files;
  std::vector<std::string> options;  // the printed options of each call
  int calls = 0;
};

// Writes the whole desktop as one image: 1440 is 800 + 640 and 600 is the taller monitor's height.
// `n` keeps the file names apart.
std::string write_desktop_png(const std::filesystem::path& folder, int n) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1440, 600);
  auto* rows = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < 600; ++y) {
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(rows + y * stride);
    for (int x = 0; x < 1440; ++x) row[x] = desktop_pixel(x, y);
  }
  // Cairo has to be told of pixels written behind its back before it uses the surface again.
  cairo_surface_mark_dirty(s);
  const std::string path = (folder / ("Screenshot-" + std::to_string(n) + ".png")).string();
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

// Answers in the portal's two stages: the method returns a request handle at once, and the outcome
// follows as a Response signal on that handle. Both leave on one connection, so the caller gets
// the handle first.
void portal_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                   const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
  auto* portal = static_cast<StandInPortal*>(data);
  GVariant* options = g_variant_get_child_value(parameters, 1);
  gchar* printed = g_variant_print(options, FALSE);
  portal->options.push_back(printed);
  g_free(printed);
  const gchar* token = "t";
  // "&s" lends a pointer into `options`, so the token has to be copied into the request path
  // before `options` is released. Without a handle_token the fallback "t" stays.
  g_variant_lookup(options, "handle_token", "&s", &token);
  // The caller works out the same path from its unique name and token: sender ":1.7" with token
  // "t" gives ".../request/1_7/t".
  std::string who = sender + 1;  // without the leading ':'
  for (char& c : who) {
    if (c == '.') c = '_';
  }
  const std::string request = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
  g_variant_unref(options);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));

  // Process 1234 writes Screenshot-12340.png, then Screenshot-12341.png. The file is complete
  // before the signal names it.
  const std::string file = write_desktop_png(std::filesystem::temp_directory_path(), getpid() * 10 + portal->calls++);
  portal->files.push_back(file);
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri));
  g_free(uri);
  // Sent to the caller alone. The uri goes out even with response 1, which lets the cancelled case
  // check the clean-up too. g_variant_new consumes the builder, so it needs no clearing.
  g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request",
                                "Response", g_variant_new("(ua{sv})", portal->response, &results),
                                nullptr);
}

// Gives each test a bus daemon of its own. g_test_dbus_up points the process's session bus address
// at it, which is how the code under test finds this portal instead of the desktop's.
class PortalCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(dbus_);
    GError* error = nullptr;
    // A separate connection gives the portal its own unique name on the bus, distinct from that of
    // the process's shared session connection.
    portal_.bus = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(dbus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(portal_.bus) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{portal_method, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // the object. The registration keeps its own reference to the interface description.
    g_dbus_connection_register_object(portal_.bus, "/org/freedesktop/portal/desktop",
                                      node->interfaces[0], &vtable, &portal_, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        portal_.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_TRUE(owned) << (error ? error->message : "");
    g_variant_unref(owned);
  }
  void TearDown() override {
    // Null when SetUp stopped before connecting: GoogleTest runs TearDown even after a fatal
    // failure there.
    if (portal_.bus) g_object_unref(portal_.bus);
    g_test_dbus_down(dbus_);
    g_object_unref(dbus_);
  }

  // Turns the asynchronous capture into a blocking call. The geometries have to agree with
  // desktop_pixel, or the cut images would not match their patterns.
  shell::Result<std::vector<shell::MonitorCapture>> capture() {
    std::vector<shell::Monitor> monitors(2);
    monitors[0].geometry = {{0, 0}, {800, 600}};
    monitors[0].primary = true;
    monitors[1].geometry = {{800, 0}, {640, 480}};
    shell::Result<std::vector<shell::MonitorCapture>> out = shell::fail("no answer");
    bool answered = false;
    shell::gtk::capture_through_portal(monitors, [&](auto r) {
      out = std::move(r);
      answered = true;
    });
    // Both sides run from this loop: the portal's handler and the client's answer. The limit
    // counts iterations, not time, and when it runs out the result is still the "no answer"
    // failure.
    for (int i = 0; i < 2000 && !answered; ++i) g_main_context_iteration(nullptr, TRUE);
    return out;
  }

  GTestDBus* dbus_ = nullptr;
  StandInPortal portal_;
};

TEST_F(PortalCapture, TheDesktopIsCutIntoTheMonitorsAndItsFileRemoved) {
  auto captured = capture();
  ASSERT_TRUE(captured) << captured.error().message;
  ASSERT_EQ(portal_.options.size(), 1u);
  // Matches the text g_variant_print gives for the options: the screenshot has to be asked for
  // without a dialog.
  EXPECT_NE(portal_.options[0].find("'interactive': <false>"), std::string::npos) << portal_.options[0];
  ASSERT_EQ(captured->size(), 2u);
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE("monitor " + std::to_string(m));
    const auto [w, h] = shell::testing::kScreens[m];
    const auto& c = (*captured)[static_cast<std::size_t>(m)];
    EXPECT_EQ(c.width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(c.height, static_cast<std::uint32_t>(h));
    shell::testing::Decoded image = shell::testing::decode_png(c.png);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    // The pattern depends on the screen number, so swapped monitors or a shifted cut show up as a
    // mismatch.
    EXPECT_EQ(shell::testing::pattern_mismatch(image, m), "");
  }
  ASSERT_EQ(portal_.files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(portal_.files[0]));
}

TEST_F(PortalCapture, ACancelledScreenshotFailsAndLeavesNoFile) {
  // Set before capture(), because portal_method reads it while the call is being answered.
  portal_.response = 1;
  auto captured = capture();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().message, "portal screenshot: cancelled");
  ASSERT_EQ(portal_.files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(portal_.files[0]));
}

}  // namespace
