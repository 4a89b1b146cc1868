/*
 * Puts an object and a well-known name on the session bus so that a tray item can register, then
 * reads that item's menu with two chained asynchronous calls. Registration arrives in on_call,
 * which keeps the item's sender and path; read_menu needs both. It asks the item for its Menu
 * property, then asks the object at that path for its layout, and hands the labels to the
 * callback. Replies and registrations are dispatched by the main context, so it must be running.
 */
#include "tray_watcher.hpp"

#include <memory>
#include <string_view>
#include <utility>

namespace app::testing {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// GDBus serves the object from this description, so the variants on_property returns must keep the
// types declared here: as, b and i.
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

// The labels of the top-level entries of a dbusmenu GetLayout answer, (u(ia{sv}av)).
std::vector<std::string> layout_labels(GVariant* answer) {
  std::vector<std::string> out;
  GVariant* layout = g_variant_get_child_value(answer, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    // "&s" lends a pointer into props, so the label has to be copied into out before props is
    // released. A missing key leaves the pointer null: an entry without a label gives "", a
    // separator gives "-".
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    out.emplace_back(type && std::string_view(type) == "separator" ? "-" : (label ? label : ""));
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return out;
}

// State of one read_menu call, handed from callback to callback on the heap. It holds its own copy
// of the sender and no pointer to the watcher, so a later registration does not redirect a read
// under way.
struct MenuRead {
  GDBusConnection* bus;
  std::string sender;
  std::function<void(std::optional<std::vector<std::string>>)> done;
};

void layout_read(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<MenuRead> read(static_cast<MenuRead*>(data));
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  if (!answer) return read->done(std::nullopt);
  auto labels = layout_labels(answer);
  g_variant_unref(answer);
  read->done(std::move(labels));
}

// First reply, a variant holding the menu's object path. A failed call ends the chain here with
// none.
void menu_path_read(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<MenuRead> read(static_cast<MenuRead*>(data));
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  if (!answer) return read->done(std::nullopt);
  GVariant* boxed = nullptr;
  g_variant_get(answer, "(v)", &boxed);
  const std::string path = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(answer);
  // Copied out first because the order in which call arguments are evaluated is unspecified:
  // read-> after read.release() would go through a null pointer.
  GDBusConnection* bus = read->bus;
  const std::string sender = read->sender;
  g_dbus_connection_call(bus, sender.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, layout_read, read.release());
}

}  // namespace

TrayWatcher::TrayWatcher(GDBusConnection* bus) : bus_(bus) {
  node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  // The object goes up before the name is requested, so whoever sees the name appear can already
  // call it.
  object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
  GVariant* answer = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kWatcherName, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  guint32 reply = 0;
  if (answer) {
    g_variant_get(answer, "(u)", &reply);
    g_variant_unref(answer);
  }
  // Reply 1 means this connection became the primary owner; a failed call leaves 0, so it counts
  // as not owned.
  owned_ = reply == 1;
}

TrayWatcher::~TrayWatcher() {
  if (owned_) {
    GVariant* released = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", kWatcherName), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (released) g_variant_unref(released);
  }
  // The registration carries this as user data, so it must go before the watcher does.
  g_dbus_connection_unregister_object(bus_, object_);
  g_dbus_node_info_unref(node_);
}

// Without a registered item, done runs at once, inside this call; otherwise later, from a reply.
// Each of the two calls waits 5 s at most.
void TrayWatcher::read_menu(std::function<void(std::optional<std::vector<std::string>>)> done) {
  if (sender_.empty()) return done(std::nullopt);
  auto* read = new MenuRead{bus_, sender_, std::move(done)};
  g_dbus_connection_call(bus_, sender_.c_str(), path_.c_str(), "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, menu_path_read, read);
}

void TrayWatcher::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                          gpointer self) {
  auto* w = static_cast<TrayWatcher*>(self);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const gchar* item = nullptr;
    g_variant_get(args, "(&s)", &item);
    w->sender_ = sender;
    // An item may register with an object path or a bus name: "/a/b" is kept as the path, while
    // ":1.7" selects the default path. Either way calls go to the sender, and a later registration
    // replaces the earlier one.
    w->path_ = item && item[0] == '/' ? item : "/StatusNotifierItem";
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TrayWatcher::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer) {
  const std::string_view n(name);
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace app::testing
