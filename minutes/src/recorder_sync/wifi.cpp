/*
 * Joins and leaves Wi-Fi networks by talking to NetworkManager over D-Bus, so that a recording
 * pen's hotspot can be used and the earlier network brought back. The WifiController methods hold
 * the policy (input checks, polling, deadlines, restoring) and reach the system through virtual
 * methods that NetworkManagerWifi implements. Its requests go through call(), which opens the bus
 * connection on first use. A join returns once the request is accepted, so associate,
 * wait_for_network and restore poll current_network to learn the result. Profiles added by a join
 * are remembered in temporary_ until forget_temporary_profiles, which restore runs before anything
 * else.
 */
#include "minutes/recorder_sync/wifi.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include <thread>
#include <utility>
#include <vector>

#include "base/log/log.hpp"
#include "base/text/text.hpp"

namespace minutes::recorder_sync {

namespace {

constexpr std::string_view kLog = "minutes::recorder_sync";
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
// Same text as kService but a different role: this one is the interface holding the manager's
// methods, the other the bus name that requests are sent to.
constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kSettings = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnection = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kActive = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
constexpr std::uint32_t kWifiDeviceType = 2;
constexpr std::uint32_t kActivated = 2;

RecorderSyncError wifi_error(std::string message) {
  return sync_error(RecorderSyncErrorCode::WifiAssociateFailed, std::move(message));
}

// Owns one GVariant reference and releases it on destruction. The constructor takes over the
// reference it is given and adds none, so pass it a full reference, not a borrowed pointer. Moving
// empties the source, which keeps the release to one; null is allowed and stands for a lookup that
// found nothing.
struct Variant {
  GVariant* v = nullptr;
  Variant() = default;
  explicit Variant(GVariant* value) : v(value) {}
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept : v(std::exchange(other.v, nullptr)) {}
  ~Variant() {
    if (v) g_variant_unref(v);
  }
};

// Frees the error after copying its message, so the caller must not touch the pointer again. Null
// is accepted and gives the generic text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown D-Bus error";
  if (error) g_error_free(error);
  return text;
}

// An SSID is a byte array, not a terminated string, so the length comes from the array and
// embedded zero bytes survive. An empty array yields a null pointer with size 0, hence the
// fallback to "".
std::string ssid_of(GVariant* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  return std::string(data ? data : "", size);
}

// One controller for one bus connection. Devices, active connections, profiles and access points
// are all handled as D-Bus object paths, and a property that cannot be read or has an unexpected
// type is treated as absent rather than as an error.
class NetworkManagerWifi final : public WifiController {
 public:
  NetworkManagerWifi(std::optional<std::string> bus_address, std::optional<std::string> device)
      : bus_address_(std::move(bus_address)), interface_(std::move(device)) {}
  ~NetworkManagerWifi() override {
    if (bus_) g_object_unref(bus_);
  }

  // Returns the object path of the first device that is Wi-Fi and, when interface_ is set, carries
  // that interface name. A device whose properties cannot be read is passed over, so one that
  // vanishes during the scan does not fail the search.
  SyncResult<std::string> wifi_device() override {
    // Connecting first lets a bus failure be reported as such, instead of as a failure to list
    // devices.
    auto bus = connection();
    if (!bus) return std::unexpected(wifi_error(bus.error()));
    auto devices = call(kManagerPath, kManager, "GetDevices", nullptr, "(ao)");
    if (!devices) return std::unexpected(wifi_error("list NetworkManager devices: " + devices.error()));
    GVariantIter* iter = nullptr;
    const char* path = nullptr;
    g_variant_get(devices->v, "(ao)", &iter);
    std::optional<std::string> found;
    // "&o" lends a pointer into the reply, so the path is copied into found before the reply goes.
    // Testing found first stops the iterator at the first match.
    while (!found && g_variant_iter_next(iter, "&o", &path)) {
      auto type = property(path, kDevice, "DeviceType");
      // The type is checked before the value is read, because GLib's typed getters require a
      // variant of exactly that type.
      if (!type || !g_variant_is_of_type(type->v, G_VARIANT_TYPE_UINT32) ||
          g_variant_get_uint32(type->v) != kWifiDeviceType) {
        continue;
      }
      if (interface_) {
        auto name = property(path, kDevice, "Interface");
        if (!name || !g_variant_is_of_type(name->v, G_VARIANT_TYPE_STRING) ||
            *interface_ != g_variant_get_string(name->v, nullptr)) {
          continue;
        }
      }
      found = path;
    }
    // g_variant_get allocated this iterator. The loop has no early return, so this one call covers
    // both a match and none.
    g_variant_iter_free(iter);
    if (!found) return std::unexpected(wifi_error("no Wi-Fi device is managed by NetworkManager"));
    return *found;
  }

  // Follows the device to its active connection, then to the saved profile behind it, and takes
  // the SSID from that profile rather than from the access point. A failed read gives the
  // undetermined result, kept apart from NotAssociated because associate treats the two
  // differently.
  CurrentNetwork current_network(const std::string& device) override {
    CurrentNetwork undetermined;
    auto active = property(device, kDevice, "ActiveConnection");
    if (!active || !g_variant_is_of_type(active->v, G_VARIANT_TYPE_OBJECT_PATH)) return undetermined;
    const std::string active_path = g_variant_get_string(active->v, nullptr);
    // D-Bus has no null object path; NetworkManager uses "/" to say that there is no active
    // connection.
    if (active_path == "/") return CurrentNetwork{CurrentNetwork::Kind::NotAssociated, {}};
    auto state = property(active_path, kActive, "State");
    auto settings_path = property(active_path, kActive, "Connection");
    if (!state || !settings_path || !g_variant_is_of_type(state->v, G_VARIANT_TYPE_UINT32) ||
        !g_variant_is_of_type(settings_path->v, G_VARIANT_TYPE_OBJECT_PATH)) {
      return undetermined;
    }
    // A connection still being set up already has a path and a profile. With State 1, for
    // instance, it is reported as not associated, so pollers do not take a join in progress for a
    // finished one.
    if (g_variant_get_uint32(state->v) != kActivated) return CurrentNetwork{CurrentNetwork::Kind::NotAssociated, {}};
    auto ssid = connection_ssid(g_variant_get_string(settings_path->v, nullptr));
    if (!ssid) return undetermined;
    // An empty SSID means that the profile was read but names no wireless network, unlike the
    // failed read above.
    if (ssid->empty()) return CurrentNetwork{CurrentNetwork::Kind::NotAssociated, {}};
    return CurrentNetwork{CurrentNetwork::Kind::Associated, *ssid};
  }

 protected:
  // Falls back to the object path when the name cannot be read, so the log line in join_network
  // still identifies the device.
  std::string interface_name(const std::string& device) override {
    auto name = property(device, kDevice, "Interface");
    if (!name || !g_variant_is_of_type(name->v, G_VARIANT_TYPE_STRING)) return device;
    return g_variant_get_string(name->v, nullptr);
  }

  // Only asks NetworkManager to start the connection; success means that the request was accepted,
  // not that the link is up. Without a password and without a saved profile it also ends up
  // building a new profile.
  SyncResult<void> join(const std::string& device, const std::string& ssid,
                        const std::optional<std::string>& password) override {
    // Without a password (the rejoin of the user's own network) a saved profile is activated as it
    // stands, keeping its secrets. A join with a password always goes through a profile of its own
    // that never joins by itself and is removed afterwards, so the password given is the one used.
    if (auto saved = password ? std::nullopt : saved_connection(ssid)) {
      auto activated = call(kManagerPath, kManager, "ActivateConnection",
                            g_variant_new("(ooo)", saved->c_str(), device.c_str(), "/"), "(o)");
      if (!activated) return std::unexpected(wifi_error("activate " + ssid + ": " + activated.error()));
      return {};
    }
    // Settings are a dictionary of sections, each a dictionary of values. Adding &section to the
    // outer builder ends the inner one, which is why section has to be initialised again before
    // each reuse.
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantBuilder section;
    g_variant_builder_init(&section, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&section, "{sv}", "type", g_variant_new_string("802-11-wireless"));
    g_variant_builder_add(&section, "{sv}", "id", g_variant_new_string(ssid.c_str()));
    g_variant_builder_add(&section, "{sv}", "autoconnect", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&all, "{sa{sv}}", "connection", &section);
    g_variant_builder_init(&section, G_VARIANT_TYPE("a{sv}"));
    // Sent as raw bytes with an explicit length, matching how ssid_of reads them back.
    g_variant_builder_add(&section, "{sv}", "ssid",
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, ssid.data(), ssid.size(), 1));
    g_variant_builder_add(&section, "{sv}", "mode", g_variant_new_string("infrastructure"));
    g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless", &section);
    // An empty password leaves the security section out, so the profile describes an open network.
    if (password && !password->empty()) {
      g_variant_builder_init(&section, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&section, "{sv}", "key-mgmt", g_variant_new_string("wpa-psk"));
      g_variant_builder_add(&section, "{sv}", "psk", g_variant_new_string(password->c_str()));
      g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless-security", &section);
    }
    // "/" names no particular access point and leaves the choice to NetworkManager, so a network
    // absent from the list of access points can still be tried.
    const std::string ap = access_point(device, ssid).value_or("/");
    auto added = call(kManagerPath, kManager, "AddAndActivateConnection",
                      g_variant_new("(a{sa{sv}}oo)", &all, device.c_str(), ap.c_str()), "(oo)");
    if (!added) return std::unexpected(wifi_error("join " + ssid + ": " + added.error()));
    const char* profile = nullptr;
    // The first path is the new profile, the second the active connection, which is skipped with
    // nullptr. The profile path is borrowed from the reply and copied into temporary_.
    g_variant_get(added->v, "(&oo)", &profile, nullptr);
    if (profile) temporary_.emplace_back(profile);
    return {};
  }

  // The profiles this controller made are removed, so the hotspot (and its password) is not kept
  // among the user's networks; removing the active one also leaves the hotspot.
  void forget_temporary_profiles() override {
    // The list is emptied before the calls, so a profile whose deletion fails is logged once and
    // not tried again by a later call.
    for (const auto& profile : std::exchange(temporary_, {})) {
      auto deleted = call(profile, kConnection, "Delete", nullptr, nullptr);
      if (!deleted) {
        base::log::warn(kLog, "NetworkManager temporary profile not removed",
                        {{"profile", profile}, {"error", deleted.error()}});
      }
    }
  }

 private:
  // Returns a borrowed pointer: bus_ keeps the reference, and callers must not release it. After a
  // failure bus_ stays null, so the next request tries to connect again.
  std::expected<GDBusConnection*, std::string> connection() {
    // A bus that went away (the system's message bus restarted) is dropped and joined again.
    if (bus_ && g_dbus_connection_is_closed(bus_)) {
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    if (bus_) return bus_;
    GError* error = nullptr;
    // A connection of our own, not GLib's shared one: the shared connection ends the process
    // when the bus goes away, and once closed it is handed out again until every holder lets go.
    std::string address;
    if (bus_address_) {
      address = *bus_address_;
    } else {
      gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
      if (!system) return std::unexpected("connect to the system bus: " + take_error(error));
      address = system;
      g_free(system);
    }
    // The message bus flag makes GLib register with the bus as a client, which is needed before
    // requests can be addressed to a service by name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) return std::unexpected("connect to the system bus: " + take_error(error));
    return bus_;
  }

  // Sends one request and blocks for up to 10 seconds. It takes over a floating args value on each
  // path. A reply signature makes GLib turn a reply of another type into an error, so callers can
  // unpack without checking; nullptr accepts any reply.
  std::expected<Variant, std::string> call(const std::string& path, const char* interface, const char* method,
                                           GVariant* args, const char* reply) {
    auto bus = connection();
    if (!bus) {
      // GLib would have consumed the floating arguments during the call. As no call is made, they
      // are sunk and released here, or they would leak.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return std::unexpected(bus.error());
    }
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(*bus, kService, path.c_str(), interface, method, args,
                                                   reply ? G_VARIANT_TYPE(reply) : nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    if (!result) return std::unexpected(take_error(error));
    return Variant(result);
  }

  // Turns every failure into nullopt and loses the reason. The value arrives wrapped in a variant
  // of any type, so callers check its type before reading it.
  std::optional<Variant> property(const std::string& path, const char* interface, const char* name) {
    auto reply = call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    // Unpacking "v" hands out a new reference, which the returned Variant then owns.
    g_variant_get(reply->v, "(v)", &value);
    return Variant(value);
  }

  // The SSID of a saved profile ("" for a profile without one), none when it cannot be read.
  std::optional<std::string> connection_ssid(const std::string& settings_path) {
    auto settings = call(settings_path, kConnection, "GetSettings", nullptr, "(a{sa{sv}})");
    if (!settings) return std::nullopt;
    Variant dict(g_variant_get_child_value(settings->v, 0));
    // The lookup gives null for a missing key as well as for a value of another type, so both
    // count as a profile without an SSID.
    Variant wireless(g_variant_lookup_value(dict.v, "802-11-wireless", G_VARIANT_TYPE("a{sv}")));
    if (!wireless.v) return std::string();
    Variant ssid(g_variant_lookup_value(wireless.v, "ssid", G_VARIANT_TYPE("ay")));
    if (!ssid.v) return std::string();
    return ssid_of(ssid.v);
  }

  // Returns the first profile with this SSID. An unreadable profile compares as nullopt, which
  // never equals a string, so it is skipped.
  std::optional<std::string> saved_connection(const std::string& ssid) {
    auto list = call(kSettingsPath, kSettings, "ListConnections", nullptr, "(ao)");
    if (!list) return std::nullopt;
    GVariantIter* iter = nullptr;
    const char* path = nullptr;
    g_variant_get(list->v, "(ao)", &iter);
    std::optional<std::string> found;
    while (!found && g_variant_iter_next(iter, "&o", &path)) {
      if (connection_ssid(path) == ssid) found = path;
    }
    g_variant_iter_free(iter);
    return found;
  }

  // Returns the first listed access point broadcasting this name, or none, in which case join lets
  // NetworkManager choose.
  std::optional<std::string> access_point(const std::string& device, const std::string& ssid) {
    auto points = property(device, kWireless, "AccessPoints");
    if (!points || !g_variant_is_of_type(points->v, G_VARIANT_TYPE("ao"))) return std::nullopt;
    GVariantIter iter;
    // This iterator lives on the stack and needs no freeing, but points must outlive it.
    g_variant_iter_init(&iter, points->v);
    const char* path = nullptr;
    while (g_variant_iter_next(&iter, "&o", &path)) {
      auto name = property(path, kAccessPoint, "Ssid");
      if (name && g_variant_is_of_type(name->v, G_VARIANT_TYPE("ay")) && ssid_of(name->v) == ssid) return path;
    }
    return std::nullopt;
  }

  // When set, this address is used instead of looking up the system bus.
  std::optional<std::string> bus_address_;
  std::optional<std::string> interface_;
  // Owned reference; null before the first request and after a closed connection has been dropped.
  GDBusConnection* bus_ = nullptr;
  // Object paths of the profiles added by join and not yet handed to forget_temporary_profiles.
  std::vector<std::string> temporary_;
};

}  // namespace

// Uses the sleep hook when one is set, so the polling loops can run without real waiting. Zero and
// negative durations return at once.
void WifiController::pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  if (sleep) {
    sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

// Checks the input, finds the device, then joins and logs the outcome. The password is left out of
// the log fields.
SyncResult<void> WifiController::join_network(const std::string& ssid, const std::optional<std::string>& password) {
  // Trimming serves only to reject blank names. The SSID is used untrimmed, since spaces at its
  // ends are part of the name.
  if (base::text::trim(ssid).empty() || has_control_character(ssid)) return std::unexpected(wifi_error("recording pen hotspot SSID is invalid"));
  if (password && has_control_character(*password)) {
    return std::unexpected(wifi_error("recording pen hotspot password is invalid"));
  }
  auto device = wifi_device();
  if (!device) return std::unexpected(device.error());
  auto joined = join(*device, ssid, password);
  base::log::info(kLog, "NetworkManager join finished",
                  {{"interface", interface_name(*device)},
                   {"ssid", ssid},
                   {"status", joined ? "activated" : "failed"},
                   {"error", joined ? std::string() : joined.error().message}});
  return joined;
}

// Reads the state before looking at the deadline, so even a limit of 0 gives one check. The limit
// is tested between reads and does not cut short a blocking read. An undetermined state counts as
// not there yet.
bool WifiController::wait_for_network(const std::string& ssid, std::chrono::milliseconds limit) {
  auto device = wifi_device();
  if (!device) return false;
  const auto deadline = now() + limit;
  for (;;) {
    const auto current = current_network(*device);
    if (current.kind == CurrentNetwork::Kind::Associated && current.ssid == ssid) return true;
    if (now() >= deadline) return false;
    pause(poll_interval);
  }
}

// Reports an error only when the join request fails. Reaching the deadline or an undetermined
// state also returns success, so success does not prove that the hotspot is active;
// wait_for_network gives that answer.
SyncResult<void> WifiController::associate(const std::string& ssid, const std::optional<std::string>& password) {
  if (auto joined = join_network(ssid, password); !joined) return joined;
  const auto deadline = now() + associate_timeout;
  for (;;) {
    if (now() >= deadline) return {};
    // The device is looked up anew in each round, and a failed lookup just means another round.
    if (auto device = wifi_device()) {
      const auto current = current_network(*device);
      if (current.kind == CurrentNetwork::Kind::Undetermined ||
          (current.kind == CurrentNetwork::Kind::Associated && current.ssid == ssid)) {
        return {};
      }
    }
    pause(poll_interval);
  }
}

// Goes from the gentlest step to the strongest: drop the hotspot profile, give the system
// restore_wait to return by itself, then ask for the previous network and wait rejoin_wait. A
// failed rejoin is an outcome with a message; an error is returned only when the final check finds
// no device.
SyncResult<RestoreOutcome> WifiController::restore(const std::optional<std::string>& previous,
                                                   const std::string& hotspot_ssid) {
  // An undetermined state counts as having left the hotspot.
  const auto still_on_hotspot = [&]() -> SyncResult<bool> {
    auto device = wifi_device();
    if (!device) return std::unexpected(device.error());
    const auto current = current_network(*device);
    return current.kind == CurrentNetwork::Kind::Associated && current.ssid == hotspot_ssid;
  };
  forget_temporary_profiles();
  if (previous) {
    const auto unrestored = [&] {
      return RestoreOutcome{false, std::nullopt, fmt::format("could not restore Wi-Fi network {}; connect manually", *previous)};
    };
    if (wait_for_network(*previous, restore_wait)) return RestoreOutcome{true, previous, {}};
    // No password is passed, so join prefers the saved profile and its stored secrets.
    if (!join_network(*previous, std::nullopt)) return unrestored();
    if (wait_for_network(*previous, rejoin_wait)) return RestoreOutcome{true, previous, {}};
    auto on_hotspot = still_on_hotspot();
    if (!on_hotspot) return std::unexpected(on_hotspot.error());
    if (*on_hotspot) return RestoreOutcome{false, std::nullopt, fmt::format("still connected to {}", hotspot_ssid)};
    // Restored only when the previous network is the active one again.
    return unrestored();
  }
  auto on_hotspot = still_on_hotspot();
  if (!on_hotspot) return std::unexpected(on_hotspot.error());
  if (*on_hotspot) return RestoreOutcome{false, std::nullopt, "still connected to the recording pen hotspot"};
  return RestoreOutcome{true, std::nullopt, {}};
}

// Does not touch the bus yet; a wrong address shows up as an error of the first request.
std::unique_ptr<WifiController> network_manager_wifi(std::optional<std::string> bus_address,
                                                     std::optional<std::string> device) {
  return std::make_unique<NetworkManagerWifi>(std::move(bus_address), std::move(device));
}

}  // namespace minutes::recorder_sync
