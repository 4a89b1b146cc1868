// A status-notifier watcher of the test's own on the session bus, standing in for the desktop's
// panel: the application's tray registers with it, and the menu is read back over dbusmenu the
// way a panel reads it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app::testing {

class TrayWatcher {
 public:
  // Takes the watcher's well-known name on `bus` (the session bus, not owned).
  explicit TrayWatcher(GDBusConnection* bus);
  ~TrayWatcher();
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  // False when another watcher holds the name (a desktop's panel runs on this bus).
  bool owned() const { return owned_; }
  // Whether an item has registered.
  bool registered() const { return !sender_.empty(); }
  // The labels of the registered item's top-level menu entries ("-" for a separator), read on
  // the calling thread's main context; none when the item or its menu cannot be read.
  void read_menu(std::function<void(std::optional<std::vector<std::string>>)> done);

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer);

  GDBusConnection* bus_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  bool owned_ = false;
  std::string sender_;
  std::string path_;
};

}  // namespace app::testing
