/*
 * Gives a test its own D-Bus session bus and a notification server on it that records what
 * applications send. The bus is a dbus-daemon child process with its socket in a temporary folder.
 * The notification server runs a GLib main loop on its own thread, where method calls and name
 * changes arrive; they are stored under a mutex and announced through a condition variable. The
 * test's threads read the records, wait for a number of them, or send back the signals of a user's
 * click. The bus has to be running before the server starts, since starting connects to it and
 * claims the notification name.
 */
#include "testkit/notification_daemon.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testkit {

std::expected<std::unique_ptr<SessionBus>, std::string> SessionBus::start() {
  char tmpl[] = "/tmp/testkit-bus-XXXXXX";
  // mkdtemp writes the real name over the X's in tmpl. The new object takes the folder right
  // after, so its destructor removes it on each later failure.
  if (!mkdtemp(tmpl)) return std::unexpected(std::string("cannot make the bus folder"));
  std::unique_ptr<SessionBus> bus(new SessionBus());
  bus->dir_ = tmpl;
  bus->address_ = "unix:path=" + bus->dir_ + "/bus";
  std::string address_arg = "--address=" + bus->address_;
  int fds[2];
  // Close-on-exec keeps both ends out of the programs started from this process. The copy that
  // dup2 makes on descriptor 1 lacks the flag, so the daemon keeps that one.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  // The test's own configuration, not the standard session one: that one reads the service
  // folders of the machine and the user, and would start whatever is installed there (a desktop's
  // notification daemon answering the test in place of its own double).
  std::string config_arg = std::string("--config-file=") + TESTKIT_SESSION_BUS_CONFIG;
  // --nofork keeps the daemon under the forked process id, which the destructor signals, and
  // --print-address=1 sends the address to standard output, which is the pipe.
  std::vector<std::string> args = {"dbus-daemon", config_arg, "--nofork", "--nopidfile",
                                   address_arg, "--print-address=1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::unexpected(std::string("cannot start dbus-daemon"));
  }
  if (pid == 0) {
    // The bus ends with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Covers a parent that died before prctl took effect, when no signal would follow.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(null, 2);
    execvp("dbus-daemon", argv.data());
    _exit(127);
  }
  // While the parent held a write end, the read below would never see the end of the pipe if the
  // daemon died.
  close(fds[1]);
  bus->pid_ = pid;
  // The daemon prints its address once it listens.
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(fds[0]);
  // The pipe closes without a line when the daemon could not be executed or ended early. The
  // printed text serves as the sign of readiness; address_ stays as set above.
  if (line.empty()) return std::unexpected(std::string("dbus-daemon printed no address"));
  return bus;
}

// The daemon is waited for before its folder is removed, as its socket lies there. The error_code
// form keeps a failed removal from throwing in a destructor.
SessionBus::~SessionBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

namespace {

// GDBus checks the argument types of incoming calls against this description before it hands them
// on, so the formats used in method_call must agree with it.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

// mutex guards received, next_id and name, and cv announces changes to received and name. The GLib
// thread writes them; the caller's threads read them.
struct NotificationDaemon::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  guint owner = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<ReceivedNotification> received;
  std::uint32_t next_id = 1;
  // Waiting lasts until the bus answers the request for the name; start() blocks on leaving it.
  enum class NameState { Waiting, Acquired, Lost } name = NameState::Waiting;

  // Runs on the GLib thread, with the Impl given at registration as data. Each branch answers the
  // invocation, without which the caller would wait until its timeout.
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string name = method;
    if (name == "Notify") {
      ReceivedNotification n;
      const gchar *app_name, *icon, *summary, *body;
      GVariant* actions = nullptr;
      GVariant* hints = nullptr;
      // In the format, "&" lends strings that belong to params, so they are copied into n, while
      // "@" hands out new references that are released below.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app_name, &n.replaces_id, &icon, &summary,
                    &body, &actions, &hints, &n.expire_timeout);
      n.app_name = app_name;
      n.summary = summary;
      n.body = body;
      gsize count = 0;
      const gchar** keys = g_variant_get_strv(actions, &count);
      for (gsize i = 0; i < count; ++i) n.actions.emplace_back(keys[i]);
      // Only the array is freed: its strings belong to actions.
      g_free(keys);
      GVariantIter iter;
      g_variant_iter_init(&iter, hints);
      const gchar* key;
      GVariant* value;
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        // Hints of other types, such as the urgency byte, are not recorded.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
          n.string_hints[key] = g_variant_get_string(value, nullptr);
        }
        g_variant_unref(value);
      }
      g_variant_unref(actions);
      g_variant_unref(hints);
      std::uint32_t id;
      {
        std::lock_guard lock(self->mutex);
        // A replaces_id of 0 asks for a new notification. Two such calls get 1 and 2; a third that
        // replaces 1 is answered 1 and leaves next_id at 3. The replacement is appended too, so
        // received then holds three entries.
        id = n.replaces_id ? n.replaces_id : self->next_id++;
        n.id = id;
        self->received.push_back(std::move(n));
      }
      // Recorded and announced before the reply, so a sender that has its id can count on the
      // entry being there.
      self->cv.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "testkit", "tovra", "1.0", "1.2"));
    } else if (name == "CloseNotification") {
      // Answered with an empty reply; the recorded notification stays in the list.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no method %s", method);
    }
  }

  void set_name(NameState state) {
    {
      std::lock_guard lock(mutex);
      name = state;
    }
    cv.notify_all();
  }
};

NotificationDaemon::NotificationDaemon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Returns once the object is exported and the name is owned. The work passes to the new thread in
// two stages: ready reports the export, then the name callbacks, run by the loop, report the name.
std::expected<std::unique_ptr<NotificationDaemon>, std::string> NotificationDaemon::start(
    const std::string& bus_address) {
  auto impl = std::make_unique<Impl>();
  GError* error = nullptr;
  impl->connection = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!impl->connection) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("connect to the session bus: " + message);
  }
  // A context of its own lets the server answer without the test running a main loop.
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  // Stays valid when impl moves into the daemon object, since the Impl itself does not move.
  Impl* raw = impl.get();
  std::mutex ready_mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  std::string failure;
  impl->thread = std::thread([raw, &ready_mutex, &ready_cv, &ready, &failure] {
    // GDBus delivers callbacks to the context that is the thread's default at registration, so
    // this must come before the object and the name are registered.
    g_main_context_push_thread_default(raw->context);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&Impl::method_call, nullptr, nullptr, {}};
    GError* err = nullptr;
    raw->registration = g_dbus_connection_register_object(
        raw->connection, kPath, node->interfaces[0], &vtable, raw, nullptr, &err);
    g_dbus_node_info_unref(node);
    // The thread ends without running the loop, and start() turns the text into its error.
    if (!raw->registration) {
      std::lock_guard lock(ready_mutex);
      failure = err ? err->message : "register failed";
      if (err) g_error_free(err);
      ready = true;
      ready_cv.notify_all();
      g_main_context_pop_thread_default(raw->context);
      return;
    }
    // The object is exported first, so a client that sees the name finds the object behind it.
    // DO_NOT_QUEUE reports a name held by someone else as lost instead of waiting in line for it.
    raw->owner = g_bus_own_name_on_connection(
        raw->connection, kInterface, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer d) {
          static_cast<Impl*>(d)->set_name(Impl::NameState::Acquired);
        },
        [](GDBusConnection*, const gchar*, gpointer d) {
          static_cast<Impl*>(d)->set_name(Impl::NameState::Lost);
        },
        raw, nullptr);
    {
      std::lock_guard lock(ready_mutex);
      ready = true;
      // Notified under the lock, so start() cannot wake, return and destroy the condition variable
      // during this call. After this block the thread must not touch start()'s locals.
      ready_cv.notify_all();
    }
    g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->context);
  });
  {
    std::unique_lock lock(ready_mutex);
    ready_cv.wait(lock, [&] { return ready; });
  }
  // Built before failure is checked, because its destructor joins the thread; destroying a
  // joinable std::thread would end the process.
  std::unique_ptr<NotificationDaemon> daemon(new NotificationDaemon(std::move(impl)));
  if (!failure.empty()) return std::unexpected("export the notification server: " + failure);
  std::unique_lock lock(raw->mutex);
  // Ten seconds without an answer and a lost name give the same error. This lock is declared after
  // daemon and so released first, which lets the GLib thread take the mutex while the destructor
  // joins it.
  if (!raw->cv.wait_for(lock, std::chrono::seconds(10),
                        [&] { return raw->name != Impl::NameState::Waiting; }) ||
      raw->name != Impl::NameState::Acquired) {
    return std::unexpected(std::string("the name org.freedesktop.Notifications is taken"));
  }
  return daemon;
}

NotificationDaemon::~NotificationDaemon() {
  if (!impl_) return;
  // The loop is stopped and its thread joined first, so no callback is running when the Impl is
  // taken apart. After a failed export, owner and registration are 0 and are skipped.
  g_main_loop_quit(impl_->loop);
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->owner) g_bus_unown_name(impl_->owner);
  if (impl_->registration) {
    g_dbus_connection_unregister_object(impl_->connection, impl_->registration);
  }
  g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
  g_object_unref(impl_->connection);
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

std::vector<ReceivedNotification> NotificationDaemon::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

// Counts everything received since the start, not just what arrives during the wait. It returns at
// once when count is already reached, and false on timeout.
bool NotificationDaemon::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

// Imitates a click: ActionInvoked, then NotificationClosed with reason 2, which the notification
// specification defines as dismissed by the user. Both are broadcast, and the id is not compared
// with those received. If the first signal cannot be sent, the second is not tried.
bool NotificationDaemon::invoke_action(std::uint32_t id, const std::string& action) {
  GError* error = nullptr;
  bool ok = g_dbus_connection_emit_signal(impl_->connection, nullptr, kPath, kInterface,
                                          "ActionInvoked",
                                          g_variant_new("(us)", id, action.c_str()), &error);
  if (error) g_error_free(error);
  if (!ok) return false;
  ok = g_dbus_connection_emit_signal(impl_->connection, nullptr, kPath, kInterface,
                                     "NotificationClosed", g_variant_new("(uu)", id, 2u), nullptr);
  // Signals are queued for sending, so the flush pushes them out before the caller goes on.
  g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
  return ok;
}

}  // namespace testkit
