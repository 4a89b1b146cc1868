#pragma once
// A desktop notification server for tests: owns "org.freedesktop.Notifications" on a session bus,
// records every notification it is sent and lets the test click one (the "ActionInvoked" signal
// a real server sends). `SessionBus` starts a bus of the test's own, so tests never meet each
// other or the desktop's server.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testkit {

// A private dbus-daemon for the life of the object.
class SessionBus {
 public:
  static std::expected<std::unique_ptr<SessionBus>, std::string> start();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus();
  const std::string& address() const { return address_; }

 private:
  SessionBus() = default;
  int pid_ = -1;
  std::string address_;
  std::string dir_;
};

struct ReceivedNotification {
  std::uint32_t id = 0;  // as answered to the sender
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::map<std::string, std::string> string_hints;
  std::int32_t expire_timeout = 0;
};

class NotificationDaemon {
 public:
  // Connects to the bus at `bus_address` and takes the name; fails when it cannot.
  static std::expected<std::unique_ptr<NotificationDaemon>, std::string> start(
      const std::string& bus_address);
  NotificationDaemon(const NotificationDaemon&) = delete;
  NotificationDaemon& operator=(const NotificationDaemon&) = delete;
  ~NotificationDaemon();

  std::vector<ReceivedNotification> received() const;
  // Waits until at least `count` notifications arrived.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;
  // What a click does: "ActionInvoked" (id, action key), then "NotificationClosed" (id, 2).
  bool invoke_action(std::uint32_t id, const std::string& action);

  struct Impl;

 private:
  explicit NotificationDaemon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace testkit
