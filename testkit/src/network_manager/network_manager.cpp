/*
 * Runs python3-dbusmock with its NetworkManager template as a child process and steers it over
 * D-Bus. Starting forks the child, connects to the same bus and polls until the child owns the
 * NetworkManager name, so a returned mock is ready for calls. The methods that add devices,
 * networks and connections all go through one blocking call to the mock's control interface. The
 * strings they return name the created objects and are what the later calls take as arguments.
 * Start-up failures come back as error values, while a failed control call throws.
 */
#include "testkit/network_manager.hpp"

#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <string_view>
#include <vector>

namespace testkit {

namespace {
constexpr const char* kName = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
// The interface on which dbusmock offers its control methods, beside the NetworkManager interfaces
// that it imitates.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
}  // namespace

// Makes a bus of its own for the mock. The mock takes the bus over on success, and its destructor
// body ends the child before the bus member goes; on failure the bus ends on return.
std::expected<std::unique_ptr<NetworkManagerMock>, std::string> NetworkManagerMock::start() {
  auto bus = SessionBus::start();
  if (!bus) return std::unexpected(bus.error());
  auto mock = start_on((*bus)->address());
  if (mock) (*mock)->bus_ = std::move(*bus);
  return mock;
}

std::expected<std::unique_ptr<NetworkManagerMock>, std::string> NetworkManagerMock::start_on(
    const std::string& bus_address) {
  // Owned from the start, so that each error return below runs the destructor, which ends the
  // child if one was started.
  std::unique_ptr<NetworkManagerMock> mock(new NetworkManagerMock());
  mock->address_ = bus_address;
  // The environment is built before the fork: the child only executes.
  std::vector<std::string> env_strings = {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_address};
  for (char** e = environ; *e; ++e) {
    // The inherited value is left out, so the child finds a single address for the system bus.
    if (std::string_view(*e).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) continue;
    env_strings.emplace_back(*e);
  }
  std::vector<char*> envp;
  // These pointers lead into env_strings, which must not grow or change from here on.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Writable arrays, since execve takes pointers to non-const char. With --system the mock joins
  // the system bus, which the environment variable points at the given address.
  char python[] = "python3", m[] = "-m", module[] = "dbusmock", t[] = "--template", nm[] = "networkmanager",
       system[] = "--system";
  char* argv[] = {python, m, module, t, nm, system, nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return std::unexpected(std::string("cannot start python3-dbusmock"));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died between the fork and prctl, no death signal would come; a changed parent
    // id reveals that case.
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execve("/usr/bin/python3", argv, envp.data());
    // Reached when execve fails. _exit skips the exit handlers and output buffers copied from the
    // parent, which sees the early end in its polling loop.
    _exit(127);
  }
  mock->pid_ = pid;
  GError* error = nullptr;
  mock->connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!mock->connection_) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("connect to the mock's bus: " + text);
  }
  // The template owns its name once it has set the manager up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Asks every 20 ms until the name is owned, the child has ended or 60 seconds have passed. A
  // failed query counts as not owned yet.
  for (;;) {
    GVariant* owned = g_dbus_connection_call_sync(
        mock->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    gboolean has = FALSE;
    if (owned) {
      g_variant_get(owned, "(b)", &has);
      g_variant_unref(owned);
    }
    if (has) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // The child is already reaped, so the destructor must not signal this process id, which the
      // system may give to another process.
      mock->pid_ = -1;
      return std::unexpected(std::string("python3-dbusmock ended before it served NetworkManager"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(std::string("python3-dbusmock did not serve NetworkManager"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return mock;
}

// Waits for the child after SIGTERM, so it has left the bus and is no zombie when this returns.
NetworkManagerMock::~NetworkManagerMock() {
  if (connection_) g_object_unref(connection_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// Takes over a floating args, as g_variant_new returns it. The result is the reply's first value
// when that is a string; a reply of "()" or of another type gives an empty string. An error reply
// throws with the method's name in the text.
std::string NetworkManagerMock::call(const std::string& method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_, kName, kPath, kMock, method.c_str(), args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("NetworkManager mock " + method + ": " + text);
  }
  std::string out;
  if (g_variant_n_children(reply) > 0) {
    GVariant* first = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(first, nullptr);
    g_variant_unref(first);
  }
  g_variant_unref(reply);
  return out;
}

std::string NetworkManagerMock::add_wifi_device(const std::string& interface_name) {
  // 100: NM_DEVICE_STATE_ACTIVATED; 30: DISCONNECTED.
  return call("AddWiFiDevice", g_variant_new("(ssu)", interface_name.c_str(), interface_name.c_str(), 30u));
}

std::string NetworkManagerMock::add_access_point(const std::string& device, const std::string& name,
                                                 const std::string& ssid) {
  // Everything after the ssid is the same for every access point, the hardware address included,
  // so tests tell them apart by name and ssid. The cast matches the byte that "y" in the format
  // reads.
  return call("AddAccessPoint", g_variant_new("(ssssuuuyu)", device.c_str(), name.c_str(), ssid.c_str(),
                                              "00:11:22:33:44:55", 2u, 2437u, 54000u, static_cast<guchar>(80), 0x100u));
}

std::string NetworkManagerMock::add_saved_network(const std::string& device, const std::string& name,
                                                  const std::string& ssid) {
  return call("AddWiFiConnection", g_variant_new("(ssss)", device.c_str(), name.c_str(), ssid.c_str(), "wpa-psk"));
}

void NetworkManagerMock::connect(const std::string& device, const std::string& connection,
                                 const std::string& access_point) {
  // The "^as" format reads a null-terminated array of strings, hence the closing nullptr.
  const char* devices[] = {device.c_str(), nullptr};
  call("AddActiveConnection",
       g_variant_new("(^assssu)", devices, connection.c_str(), access_point.c_str(),
                     ("test" + std::to_string(active_count_++)).c_str(), 2u));
}

void NetworkManagerMock::disconnect(const std::string& device) {
  call("SetDeviceDisconnected", g_variant_new("(s)", device.c_str()));
}

}  // namespace testkit
