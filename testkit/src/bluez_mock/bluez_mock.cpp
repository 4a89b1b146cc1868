/*
 * Puts a fake BlueZ on a private message bus by running python-dbusmock with a template as a child
 * process, and steers it over D-Bus. start() brings up the bus, forks the child, connects to the
 * same bus, waits until "org.bluez" has an owner and then adds the adapter hci0, which the pen and
 * device methods rely on. Those methods pack their arguments into a GVariant and make a blocking
 * call on the mock's own interface. The code under test reaches the mock once use_as_system_bus()
 * has pointed the process at the private bus.
 */
#include "testkit/bluez_mock.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testkit {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The loop upper-cases the prefix too, which is then put back: "aa:bb:cc:dd:ee:ff" becomes
// "DEV_AA_BB_CC_DD_EE_FF" and ends as "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF".
std::string device_path(const std::string& address) {
  std::string name = "dev_" + address;
  for (char& c : name) {
    if (c == ':') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // "dev_" itself stays lower case.
  name[0] = 'd', name[1] = 'e', name[2] = 'v';
  return "/org/bluez/hci0/" + name;
}

// Copies the bytes into a floating variant. The "@ay" in the callers' format strings takes it
// over, so nobody unrefs it.
GVariant* byte_array(const std::vector<std::uint8_t>& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

}  // namespace

std::expected<std::unique_ptr<BluezMock>, std::string> BluezMock::start() {
  if (access(kPython, X_OK) != 0) return std::unexpected(std::string("no /usr/bin/python3"));
  auto bus = SessionBus::start();
  if (!bus) return std::unexpected(bus.error());
  std::unique_ptr<BluezMock> mock(new BluezMock());
  mock->bus_ = std::move(*bus);
  const std::string address = mock->bus_->address();
  // putenv() keeps the pointer instead of copying, so this string has to stay alive until execv.
  // It makes the mock's "--system" mean the private bus.
  std::string env = "DBUS_SYSTEM_BUS_ADDRESS=" + address;
  std::string template_path = TESTKIT_BLUEZ_TEMPLATE;
  std::vector<std::string> args = {kPython, "-m", "dbusmock", "--system", "--template", template_path};
  // These pointers lead into args, which must not change from here on.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Read before the fork, so that the child can tell whether its parent is still there.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return std::unexpected(std::string("cannot start python-dbusmock"));
  if (pid == 0) {
    // The signal is tied to the thread that forked: the mock ends when the thread that called
    // start() ends, even if the process goes on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect would never trigger the signal; a changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // Setting the variable to any value, even an empty one, keeps the mock's error output visible.
    if (std::getenv("TESTKIT_BLUEZ_LOG") == nullptr) dup2(null, 2);
    putenv(env.data());
    execv(kPython, argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // From here on, an early return destroys the mock object, whose destructor ends and reaps the
  // child.
  mock->pid_ = pid;
  GError* error = nullptr;
  // A connection of its own, not GIO's shared one, so the destructor may close it. The message bus
  // flag makes GIO register with the bus, which is needed before calling others by name.
  mock->connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (mock->connection_ == nullptr) {
    std::string reason = error != nullptr ? error->message : "no connection";
    g_clear_error(&error);
    return std::unexpected("connect to the test bus: " + reason);
  }
  // The mock is there once it owns the name and answers; python starts in well under the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The bus itself answers NameHasOwner, so the question works before the mock is up. The deadline
  // is looked at only after a call, which may itself take up to 5 seconds.
  for (;;) {
    GVariant* owner = g_dbus_connection_call_sync(mock->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.bluez"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean has = FALSE;
    if (owner != nullptr) {
      g_variant_get(owner, "(b)", &has);
      g_variant_unref(owner);
    }
    if (has) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has already reaped the child; without this the destructor would signal a pid that
      // may belong to another process by then.
      mock->pid_ = -1;
      return std::unexpected(std::string("python-dbusmock ended at start (is python3-dbusmock installed?)"));
    }
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(std::string("python-dbusmock did not start"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!mock->call("AddAdapter", g_variant_new("(ss)", "hci0", "tovra-test"), "(s)")) {
    return std::unexpected(std::string("the mock refused its adapter"));
  }
  return mock;
}

// The body runs before the members are destroyed, so the private bus is still up while the child
// ends. waitpid blocks until it has.
BluezMock::~BluezMock() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// Changes the environment of the whole process. A system bus connection that is already open stays
// where it is, so call this first.
void BluezMock::use_as_system_bus() const { setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address().c_str(), 1); }

// The call consumes the floating args, so callers do not unref them. A reply of another type than
// reply_type counts as a failure.
bool BluezMock::call(const char* method, void* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(connection_, "org.bluez", "/", "org.bluez.Mock", method,
                                                 static_cast<GVariant*>(args),
                                                 reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (result == nullptr) {
    std::fprintf(stderr, "bluez mock %s: %s\n", method, error != nullptr ? error->message : "failed");
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(result);
  return true;
}

// The format string must match the arguments one by one, as the compiler does not check them; each
// bool is promoted to the int that "b" reads.
bool BluezMock::add_pen(const MockPen& pen) {
  return call("AddPen",
              g_variant_new("(sssb@ay@aybb)", "hci0", pen.address.c_str(), pen.name.c_str(), pen.advertise_service,
                            byte_array(pen.manufacturer_data), byte_array(pen.service_data), pen.with_service,
                            pen.with_tx),
              "(s)");
}

bool BluezMock::add_device(const std::string& address, const std::string& name) {
  return call("AddDevice", g_variant_new("(sss)", "hci0", address.c_str(), name.c_str()), "(s)");
}

bool BluezMock::drop(const std::string& address) { return call("DropPen", g_variant_new("(s)", address.c_str())); }

bool BluezMock::refuse_connect(const std::string& address, bool refuse) {
  return call("RefuseConnect", g_variant_new("(sb)", address.c_str(), refuse));
}

bool BluezMock::set_greeting(const std::string& address, const std::vector<std::uint8_t>& bytes) {
  return call("SetGreeting", g_variant_new("(s@ay)", address.c_str(), byte_array(bytes)));
}

bool BluezMock::set_powered(bool powered) { return call("SetPowered", g_variant_new("(sb)", "hci0", powered)); }

// False means either that the call failed, which is not printed here, or that the mock answered
// that nothing was delivered.
bool BluezMock::notify(const std::string& address, const std::vector<std::uint8_t>& bytes) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(connection_, "org.bluez", "/", "org.bluez.Mock", "Notify",
                                                 g_variant_new("(s@ay)", address.c_str(), byte_array(bytes)),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (result == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean delivered = FALSE;
  g_variant_get(result, "(b)", &delivered);
  g_variant_unref(result);
  return delivered;
}

std::string BluezMock::rx_path(const std::string& address) { return device_path(address) + "/service000c/char000d"; }

}  // namespace testkit
