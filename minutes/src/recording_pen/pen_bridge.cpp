// The pen bridge on BlueZ. Method calls are made synchronously from the calling thread on a
// private connection to the system bus; the signals that carry the pen's notifications and the
// loss of the link are dispatched on the link's own thread, which only takes the lock to buffer
// bytes and update flags.
#include "minutes/recording_pen/pen_bridge.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "minutes/recording_pen/pen_identity.hpp"
#include "base/crypto/base64.hpp"
#include "base/json/value.hpp"

namespace {

using minutes::recording_pen::is_pen;
using minutes::recording_pen::kNusRxUuid;
using minutes::recording_pen::kNusServiceUuid;
using minutes::recording_pen::kNusTxUuid;
using minutes::recording_pen::pen_serial_number;
using minutes::recording_pen::same_uuid;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharacteristicIface = "org.bluez.GattCharacteristic1";
constexpr std::chrono::milliseconds kResolvePoll{50};
constexpr int kWriteTimeoutMs = 2000;
// A pen that sends this much while nobody drains the link is cut off: every reader drains at
// least every 50 ms, and a pen sends far less than this in that time.
constexpr std::size_t kPendingLimit = 1024 * 1024;
// Adapter states, numbered as the system reports them.
constexpr long kStateUnsupported = 2;
constexpr long kStatePoweredOff = 4;

char* dup_text(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void reply(char** out, const Value& value) {
  if (out != nullptr) *out = dup_text(value.to_string());
}

Value error_object(std::string_view text) { return Value::object({{"error", Value(text)}}); }

Value text_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

std::chrono::nanoseconds window_of(double seconds) {
  const double ns = seconds * 1'000'000'000.0;
  if (!(ns >= 1.0) || !std::isfinite(ns)) return std::chrono::seconds(1);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(ns, 9.0e18)));
}

std::string unavailable(long state) { return "Bluetooth is unavailable (state " + std::to_string(state) + ")"; }

std::string message_of(GError* error, std::string_view fallback) {
  if (error == nullptr) return std::string(fallback);
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message != nullptr && *error->message != '\0' ? error->message : std::string(fallback);
  g_error_free(error);
  return text;
}

struct VariantRef {
  GVariant* value = nullptr;
  VariantRef() = default;
  explicit VariantRef(GVariant* v) : value(v) {}
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
  VariantRef(VariantRef&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
  VariantRef& operator=(VariantRef&& other) noexcept {
    std::swap(value, other.value);
    return *this;
  }
  ~VariantRef() {
    if (value != nullptr) g_variant_unref(value);
  }
};

std::optional<std::string> string_prop(GVariant* props, const char* key) {
  VariantRef v(g_variant_lookup_value(props, key, G_VARIANT_TYPE_STRING));
  if (v.value == nullptr) v = VariantRef(g_variant_lookup_value(props, key, G_VARIANT_TYPE_OBJECT_PATH));
  if (v.value == nullptr) return std::nullopt;
  return std::string(g_variant_get_string(v.value, nullptr));
}

bool bool_prop(GVariant* props, const char* key) {
  VariantRef v(g_variant_lookup_value(props, key, G_VARIANT_TYPE_BOOLEAN));
  return v.value != nullptr && g_variant_get_boolean(v.value);
}

std::vector<std::uint8_t> bytes_of(GVariant* v) {
  if (v == nullptr || !g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) return {};
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(v, &size, 1));
  return data == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(data, data + size);
}

// One object of the bus's object tree: its interfaces and their properties.
struct BusObject {
  std::string path;
  std::map<std::string, VariantRef> interfaces;  // a{sv} per interface
  GVariant* props(const char* iface) const {
    auto it = interfaces.find(iface);
    return it == interfaces.end() ? nullptr : it->second.value;
  }
};

struct Bus {
  GDBusConnection* connection = nullptr;
  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus() {
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }

  // A connection of our own, so that no other user of the bus shares its queue.
  bool open() {
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address = env != nullptr && *env != '\0' ? env : "unix:path=/run/dbus/system_bus_socket";
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection != nullptr;
  }

  // Calls a method of BlueZ; the answer, or the error's text.
  std::optional<VariantRef> call(const std::string& path, const char* iface, const char* method, GVariant* args,
                                 int timeout_ms, std::string& error_text, const GVariantType* reply = nullptr) const {
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(connection, kBluez, path.c_str(), iface, method, args, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, std::max(timeout_ms, 1), nullptr, &error);
    if (result == nullptr) {
      const bool timed_out = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
      const bool already = error != nullptr && error->message != nullptr &&
                           std::strstr(error->message, "AlreadyConnected") != nullptr;
      error_text = timed_out ? std::string("timed out") : message_of(error, "");
      if (already) {
        error_text.clear();
        return VariantRef(g_variant_new_tuple(nullptr, 0));
      }
      return std::nullopt;
    }
    return VariantRef(result);
  }

  // Every object BlueZ offers, in path order; none when BlueZ does not answer.
  std::optional<std::vector<BusObject>> objects(int timeout_ms) const {
    std::string error;
    auto answer = call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, timeout_ms, error,
                       G_VARIANT_TYPE("(a{oa{sa{sv}}})"));
    if (!answer) return std::nullopt;
    std::vector<BusObject> out;
    GVariantIter* paths = nullptr;
    g_variant_get(answer->value, "(a{oa{sa{sv}}})", &paths);
    const gchar* path = nullptr;
    GVariantIter* ifaces = nullptr;
    while (g_variant_iter_next(paths, "{&oa{sa{sv}}}", &path, &ifaces)) {
      BusObject object{path, {}};
      const gchar* iface = nullptr;
      GVariant* props = nullptr;
      while (g_variant_iter_next(ifaces, "{&s@a{sv}}", &iface, &props)) object.interfaces.emplace(iface, VariantRef(props));
      g_variant_iter_free(ifaces);
      out.push_back(std::move(object));
    }
    g_variant_iter_free(paths);
    std::ranges::sort(out, {}, &BusObject::path);
    return out;
  }
};

const BusObject* first_adapter(const std::vector<BusObject>& objects) {
  auto it = std::ranges::find_if(objects, [](const BusObject& o) { return o.props(kAdapterIface) != nullptr; });
  return it == objects.end() ? nullptr : &*it;
}

// What a device object says of itself, when it is a pen.
struct PenAdvert {
  std::string path;
  std::string device_id;
  std::string name;
  std::optional<std::int64_t> rssi;
  std::optional<std::string> serial;
};

std::optional<PenAdvert> pen_of(const BusObject& object, const std::string& adapter_path) {
  GVariant* props = object.props(kDeviceIface);
  if (props == nullptr || string_prop(props, "Adapter").value_or("") != adapter_path) return std::nullopt;
  const std::string name = string_prop(props, "Name").value_or("");
  std::vector<std::string> uuids;
  if (VariantRef v(g_variant_lookup_value(props, "UUIDs", G_VARIANT_TYPE_STRING_ARRAY)); v.value != nullptr) {
    gsize count = 0;
    const gchar** items = g_variant_get_strv(v.value, &count);
    for (gsize i = 0; i < count; ++i) uuids.emplace_back(items[i]);
    g_free(items);
  }
  if (!is_pen(name, uuids)) return std::nullopt;
  PenAdvert pen;
  pen.path = object.path;
  pen.device_id = string_prop(props, "Address").value_or("");
  if (pen.device_id.empty()) return std::nullopt;
  pen.name = name.empty() ? pen.device_id : name;
  if (VariantRef v(g_variant_lookup_value(props, "RSSI", G_VARIANT_TYPE_INT16)); v.value != nullptr) {
    pen.rssi = g_variant_get_int16(v.value);
  }
  // The manufacturer data as advertised: each company identifier (little-endian) and its bytes.
  std::vector<std::uint8_t> manufacturer;
  if (VariantRef v(g_variant_lookup_value(props, "ManufacturerData", G_VARIANT_TYPE("a{qv}"))); v.value != nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, v.value);
    guint16 company = 0;
    GVariant* data = nullptr;
    while (g_variant_iter_next(&iter, "{qv}", &company, &data)) {
      manufacturer.push_back(static_cast<std::uint8_t>(company & 0xFF));
      manufacturer.push_back(static_cast<std::uint8_t>(company >> 8));
      auto bytes = bytes_of(data);
      manufacturer.insert(manufacturer.end(), bytes.begin(), bytes.end());
      g_variant_unref(data);
    }
  }
  std::vector<std::vector<std::uint8_t>> service_data;
  if (VariantRef v(g_variant_lookup_value(props, "ServiceData", G_VARIANT_TYPE("a{sv}"))); v.value != nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, v.value);
    const gchar* key = nullptr;
    GVariant* data = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &data)) {
      service_data.push_back(bytes_of(data));
      g_variant_unref(data);
    }
  }
  pen.serial = pen_serial_number(manufacturer, service_data, name);
  return pen;
}

// Ends `loop` from another thread: the quit runs on the loop's own context, so it also ends a
// loop that has not begun to run yet.
void quit_loop(GMainContext* context, GMainLoop* loop) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      g_main_loop_ref(loop), [](gpointer data) { g_main_loop_unref(static_cast<GMainLoop*>(data)); });
  g_source_attach(source, context);
  g_source_unref(source);
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1'000'000'000));
}

// Low-energy devices of every kind: a pen is known by its name as well as by its service, and a
// pen that advertises only its name must be heard too, so no service narrows the discovery.
GVariant* discovery_filter() {
  GVariantBuilder filter;
  g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
  return g_variant_new("(@a{sv})", g_variant_builder_end(&filter));
}

// Starts a discovery for pens on the adapter; false when the adapter refuses (another discovery
// of ours or of another program already running counts as started).
bool start_discovery(const Bus& bus, const std::string& adapter, std::string& error) {
  std::string ignored;
  bus.call(adapter, kAdapterIface, "SetDiscoveryFilter", discovery_filter(), 2000, ignored);
  if (bus.call(adapter, kAdapterIface, "StartDiscovery", nullptr, 2000, error)) return true;
  return error.find("InProgress") != std::string::npos;
}

void stop_discovery(const Bus& bus, const std::string& adapter) {
  std::string ignored;
  bus.call(adapter, kAdapterIface, "StopDiscovery", nullptr, 2000, ignored);
}

Value scan(double timeout_seconds) {
  const auto window = window_of(timeout_seconds);
  const auto result = [](Value devices, std::optional<std::string> error) {
    return Value::object({{"devices", std::move(devices)}, {"error", text_or_null(error)}});
  };
  Bus bus;
  if (!bus.open()) return result(base::json::Array{}, unavailable(kStateUnsupported));
  const int call_ms = static_cast<int>(std::clamp<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(window).count(), 1, 25'000));
  auto objects = bus.objects(call_ms);
  const BusObject* adapter = objects ? first_adapter(*objects) : nullptr;
  if (adapter == nullptr) return result(base::json::Array{}, unavailable(kStateUnsupported));
  if (!bool_prop(adapter->props(kAdapterIface), "Powered")) return result(base::json::Array{}, unavailable(kStatePoweredOff));
  const std::string adapter_path = adapter->path;
  std::string error;
  if (!start_discovery(bus, adapter_path, error)) return result(base::json::Array{}, "start Bluetooth discovery: " + error);
  std::this_thread::sleep_for(window);
  objects = bus.objects(call_ms);
  stop_discovery(bus, adapter_path);
  std::vector<PenAdvert> pens;
  if (objects) {
    for (const auto& object : *objects) {
      if (auto pen = pen_of(object, adapter_path)) pens.push_back(std::move(*pen));
    }
  }
  const auto folded = [](const std::string& text) {
    gchar* fold = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = fold != nullptr ? fold : text;
    g_free(fold);
    return out;
  };
  std::ranges::sort(pens, [&](const PenAdvert& a, const PenAdvert& b) {
    const auto fa = folded(a.name), fb = folded(b.name);
    return fa != fb ? fa < fb : a.device_id < b.device_id;
  });
  base::json::Array devices;
  for (const auto& pen : pens) {
    devices.push_back(Value::object({{"deviceId", Value(pen.device_id)},
                                     {"name", Value(pen.name)},
                                     {"rssi", pen.rssi ? Value(*pen.rssi) : Value()},
                                     {"serialNumber", text_or_null(pen.serial)}}));
  }
  return result(Value(std::move(devices)), std::nullopt);
}

// One link to one pen.
class PenLink {
 public:
  explicit PenLink(std::string target) : target_(std::move(target)) {}
  PenLink(const PenLink&) = delete;
  PenLink& operator=(const PenLink&) = delete;
  ~PenLink() { stop(); }

  void start(double timeout_seconds) {
    const auto deadline = Clock::now() + window_of(timeout_seconds);
    if (!bus_.open()) return fail(unavailable(kStateUnsupported));
    listen();
    if (auto reason = connect(deadline)) return fail(*reason);
    std::lock_guard guard(lock_);
    if (!ready_ && !error_) error_ = "recording pen connection timed out";
  }

  std::optional<std::string> write(std::span<const std::uint8_t> bytes) {
    std::string rx;
    {
      std::lock_guard guard(lock_);
      if (!ready_ || rx_path_.empty()) return "recording pen is not connected";
      rx = rx_path_;
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string("request"));
    GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    GVariant* args = g_variant_new("(@ay@a{sv})", value, g_variant_builder_end(&options));
    std::string error;
    if (bus_.call(rx, kCharacteristicIface, "WriteValue", args, kWriteTimeoutMs, error)) return std::nullopt;
    if (error == "timed out") return "timed out writing recording pen command";
    std::lock_guard guard(lock_);
    if (!error.empty() && !error_) error_ = error;
    return error.empty() ? "failed to write recording pen command" : error;
  }

  Value status() {
    std::lock_guard guard(lock_);
    return Value::object({{"connected", Value(connected_)},
                          {"deviceId", text_or_null(device_id_)},
                          {"deviceName", text_or_null(device_name_)},
                          {"serialNumber", text_or_null(serial_)},
                          {"error", text_or_null(error_)},
                          {"notifications", Value(notifications_)},
                          {"bytes", Value(bytes_)}});
  }

  Value drain() {
    std::vector<std::uint8_t> taken;
    bool connected = false;
    std::optional<std::string> error;
    std::uint64_t notifications = 0;
    {
      std::lock_guard guard(lock_);
      taken.swap(pending_);
      connected = connected_;
      error = error_;
      notifications = notifications_;
    }
    return Value::object({{"connected", Value(connected)},
                          {"error", text_or_null(error)},
                          {"bytesBase64", Value(base::crypto::base64_encode(taken))},
                          {"notifications", Value(notifications)}});
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    std::string device;
    {
      std::lock_guard guard(lock_);
      device = device_path_;
      connected_ = ready_ = link_up_ = false;
    }
    if (bus_.connection != nullptr && !device.empty()) {
      std::string ignored;
      bus_.call(device, kDeviceIface, "Disconnect", nullptr, 2000, ignored);
    }
    if (loop_ != nullptr) {
      quit_loop(context_, loop_);
      if (worker_.joinable()) worker_.join();
    }
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.connection, id);
    subscriptions_.clear();
    // Signals queued before the unsubscription are discarded by running them out here (GDBus
    // skips the callbacks of a removed subscription); left queued they would keep the context.
    if (context_ != nullptr) {
      while (g_main_context_iteration(context_, FALSE)) {
      }
    }
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
    loop_ = nullptr;
    context_ = nullptr;
  }

 private:
  // Subscribes to the signals of BlueZ on the link's own context and starts its thread.
  void listen() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.connection, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PenLink::on_properties, this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.connection, nullptr, "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", "/", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PenLink::on_removed, this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kBluez, G_DBUS_SIGNAL_FLAGS_NONE, &PenLink::on_owner, this, nullptr));
    g_main_context_pop_thread_default(context_);
    worker_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }

  // Finds the pen, connects, finds its service and characteristics and enables notifications.
  // The reason of a failure, or nothing (also when the deadline passed first).
  std::optional<std::string> connect(Clock::time_point deadline) {
    auto objects = bus_.objects(std::max(remaining_ms(deadline), 1));
    const BusObject* adapter = objects ? first_adapter(*objects) : nullptr;
    if (adapter == nullptr) return unavailable(kStateUnsupported);
    if (!bool_prop(adapter->props(kAdapterIface), "Powered")) return unavailable(kStatePoweredOff);
    const std::string adapter_path = adapter->path;
    const auto find_pen = [&]() -> std::optional<PenAdvert> {
      if (!objects) return std::nullopt;
      for (const auto& object : *objects) {
        if (auto pen = pen_of(object, adapter_path); pen && pen->device_id == target_) return pen;
      }
      return std::nullopt;
    };
    auto pen = find_pen();
    if (!pen) {
      std::string error;
      if (!start_discovery(bus_, adapter_path, error)) return "start Bluetooth discovery: " + error;
      while (!pen && remaining_ms(deadline) > 0) {
        std::this_thread::sleep_for(std::min(kResolvePoll, std::chrono::milliseconds(remaining_ms(deadline))));
        objects = bus_.objects(std::max(remaining_ms(deadline), 1));
        pen = find_pen();
      }
      stop_discovery(bus_, adapter_path);
      if (!pen) return std::nullopt;
    }
    {
      std::lock_guard guard(lock_);
      device_path_ = pen->path;
      device_id_ = pen->device_id;
      device_name_ = pen->name;
      serial_ = pen->serial;
      connected_ = false;
    }
    if (remaining_ms(deadline) <= 0) return std::nullopt;
    std::string error;
    if (!bus_.call(pen->path, kDeviceIface, "Connect", nullptr, remaining_ms(deadline), error)) {
      if (error == "timed out") return std::nullopt;
      return error.empty() ? std::string("failed to connect recording pen") : error;
    }
    {
      std::lock_guard guard(lock_);
      link_up_ = true;
    }
    // The service and its characteristics appear once the device's services are resolved.
    for (;;) {
      objects = bus_.objects(std::max(remaining_ms(deadline), 1));
      if (!objects) return remaining_ms(deadline) > 0 ? std::optional<std::string>("recording pen unavailable") : std::nullopt;
      std::string service;
      for (const auto& object : *objects) {
        GVariant* props = object.props(kServiceIface);
        if (props != nullptr && string_prop(props, "Device").value_or("") == pen->path &&
            same_uuid(string_prop(props, "UUID").value_or(""), kNusServiceUuid)) {
          service = object.path;
          break;
        }
      }
      if (!service.empty()) {
        std::string rx, tx;
        for (const auto& object : *objects) {
          GVariant* props = object.props(kCharacteristicIface);
          if (props == nullptr || string_prop(props, "Service").value_or("") != service) continue;
          const auto uuid = string_prop(props, "UUID").value_or("");
          if (same_uuid(uuid, kNusRxUuid)) rx = object.path;
          if (same_uuid(uuid, kNusTxUuid)) tx = object.path;
        }
        if (rx.empty() || tx.empty()) return "recording pen RX/TX characteristics were not found";
        return enable_notifications(rx, tx, deadline);
      }
      bool resolved = false;
      bool present = false;
      for (const auto& object : *objects) {
        if (object.path != pen->path) continue;
        present = true;
        resolved = bool_prop(object.props(kDeviceIface), "ServicesResolved");
      }
      if (!present) return std::string("recording pen disconnected");
      if (resolved) return std::string("recording pen NUS service was not found");
      if (remaining_ms(deadline) <= 0) return std::nullopt;
      std::this_thread::sleep_for(std::min(kResolvePoll, std::chrono::milliseconds(remaining_ms(deadline))));
    }
  }

  std::optional<std::string> enable_notifications(const std::string& rx, const std::string& tx,
                                                  Clock::time_point deadline) {
    {
      std::lock_guard guard(lock_);
      rx_path_ = rx;
      tx_path_ = tx;
    }
    std::string error;
    if (!bus_.call(tx, kCharacteristicIface, "StartNotify", nullptr, std::max(remaining_ms(deadline), 1), error)) {
      if (error == "timed out") return std::nullopt;
      return error.empty() ? std::string("recording pen unavailable") : error;
    }
    std::lock_guard guard(lock_);
    if (!link_up_) return error_ ? *error_ : std::string("recording pen disconnected");
    connected_ = ready_ = true;
    return std::nullopt;
  }

  void fail(const std::string& reason) {
    std::lock_guard guard(lock_);
    error_ = reason.empty() ? std::string("recording pen unavailable") : reason;
    connected_ = ready_ = false;
  }

  void lost() {
    std::lock_guard guard(lock_);
    connected_ = ready_ = link_up_ = false;
  }

  static void on_properties(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                            GVariant* parameters, gpointer user) {
    auto* self = static_cast<PenLink*>(user);
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    g_variant_get(parameters, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    VariantRef hold(changed);
    std::lock_guard guard(self->lock_);
    if (std::strcmp(iface, kCharacteristicIface) == 0 && path == self->tx_path_) {
      VariantRef value(g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING));
      auto bytes = bytes_of(value.value);
      // Kept from the moment notifications are on, also before the link is marked ready: a pen
      // may speak as soon as it is subscribed.
      if (bytes.empty() || !self->link_up_) return;
      if (self->pending_.size() + bytes.size() > kPendingLimit) {
        self->error_ = "recording pen sent more than 1 MiB without being drained";
        self->connected_ = self->ready_ = self->link_up_ = false;
        return;
      }
      self->pending_.insert(self->pending_.end(), bytes.begin(), bytes.end());
      ++self->notifications_;
      self->bytes_ += bytes.size();
    } else if (std::strcmp(iface, kDeviceIface) == 0 && path == self->device_path_) {
      VariantRef connected(g_variant_lookup_value(changed, "Connected", G_VARIANT_TYPE_BOOLEAN));
      if (connected.value != nullptr && !g_variant_get_boolean(connected.value)) {
        self->connected_ = self->ready_ = self->link_up_ = false;
      }
    }
  }

  static void on_removed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer user) {
    auto* self = static_cast<PenLink*>(user);
    const gchar* path = nullptr;
    g_variant_get(parameters, "(&oas)", &path, nullptr);
    bool ours = false;
    {
      std::lock_guard guard(self->lock_);
      ours = !self->device_path_.empty() && path == self->device_path_;
    }
    if (ours) self->lost();
  }

  static void on_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer user) {
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (new_owner == nullptr || *new_owner == '\0') static_cast<PenLink*>(user)->lost();
  }

  std::string target_;
  Bus bus_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread worker_;
  std::vector<guint> subscriptions_;
  bool stopped_ = false;

  std::mutex lock_;  // guards everything below
  std::vector<std::uint8_t> pending_;
  bool connected_ = false;
  bool ready_ = false;
  bool link_up_ = false;  // connected at the Bluetooth level, notifications or not
  std::optional<std::string> error_;
  std::optional<std::string> device_id_, device_name_, serial_;
  std::string device_path_, rx_path_, tx_path_;
  std::uint64_t notifications_ = 0;
  std::uint64_t bytes_ = 0;
};

bool valid_utf8(const char* text) { return g_utf8_validate(text, -1, nullptr) != FALSE; }

}  // namespace

extern "C" {

bool minutes_recording_pen_scan(char** out, double timeout_seconds) {
  Value result = scan(timeout_seconds);
  const bool ok = result.find("error")->is_null();
  reply(out, result);
  return ok;
}

void* minutes_recording_pen_start(const char* device_id, char** out, double timeout_seconds) {
  if (device_id == nullptr) {
    reply(out, error_object("recording pen device identifier is missing"));
    return nullptr;
  }
  if (*device_id == '\0' || !valid_utf8(device_id)) {
    reply(out, error_object("recording pen device identifier is invalid"));
    return nullptr;
  }
  auto* link = new PenLink(device_id);
  link->start(timeout_seconds);
  reply(out, link->status());
  return link;
}

bool minutes_recording_pen_write(void* handle, const uint8_t* bytes, size_t length, char** out) {
  if (handle == nullptr) {
    reply(out, error_object("recording pen handle is missing"));
    return false;
  }
  auto failure = static_cast<PenLink*>(handle)->write(
      bytes == nullptr ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(bytes, length));
  reply(out, failure ? error_object(*failure) : Value::empty_object());
  return !failure;
}

bool minutes_recording_pen_drain(void* handle, char** out) {
  if (handle == nullptr) {
    reply(out, error_object("recording pen handle is missing"));
    return false;
  }
  reply(out, static_cast<PenLink*>(handle)->drain());
  return true;
}

bool minutes_recording_pen_stop(void* handle, char** out) {
  if (handle == nullptr) {
    reply(out, error_object("recording pen handle is missing"));
    return false;
  }
  auto* link = static_cast<PenLink*>(handle);
  link->stop();
  reply(out, link->status());
  delete link;
  return true;
}

void minutes_recording_pen_free_string(char* text) { std::free(text); }

}  // extern "C"
