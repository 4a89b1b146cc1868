#pragma once
// BlueZ for tests: a private bus of the test's own with python-dbusmock's bluez5 template, extended
// with recording pens (the Nordic UART Service and its RX/TX characteristics). One adapter "hci0"
// is powered on. Code under test finds the bus through DBUS_SYSTEM_BUS_ADDRESS, which
// `use_as_system_bus` sets for this process.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "testkit/notification_daemon.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace testkit {

struct MockPen {
  std::string address;  // "AA:BB:CC:DD:EE:01": the device identifier the bridge reports
  std::string name;     // the advertised name
  bool advertise_service = true;
  std::vector<std::uint8_t> manufacturer_data;
  std::vector<std::uint8_t> service_data;
  bool with_service = true;  // false: the device has no Nordic UART Service
  bool with_tx = true;       // false: the service lacks its TX characteristic
};

class BluezMock {
 public:
  // Skips nothing: fails with the reason when dbus-daemon or python-dbusmock cannot run.
  static std::expected<std::unique_ptr<BluezMock>, std::string> start();
  BluezMock(const BluezMock&) = delete;
  BluezMock& operator=(const BluezMock&) = delete;
  ~BluezMock();

  const std::string& bus_address() const { return bus_->address(); }
  void use_as_system_bus() const;

  // Each returns false (and logs why to stderr) when the mock refused.
  bool add_pen(const MockPen& pen);
  // Another Bluetooth device that is not a pen.
  bool add_device(const std::string& address, const std::string& name);
  // The pen goes out of range: its link is lost.
  bool drop(const std::string& address);
  bool refuse_connect(const std::string& address, bool refuse);
  bool set_powered(bool powered);
  // Bytes the pen sends as soon as notifications are enabled, before the subscription is answered.
  bool set_greeting(const std::string& address, const std::vector<std::uint8_t>& bytes);
  // One notification of the pen's TX characteristic; false when it was not delivered.
  bool notify(const std::string& address, const std::vector<std::uint8_t>& bytes);
  // The object path of a pen's RX characteristic, where "Written" is signalled.
  static std::string rx_path(const std::string& address);

  GDBusConnection* connection() const { return connection_; }

 private:
  BluezMock() = default;
  bool call(const char* method, void* args, const char* reply_type = nullptr);
  std::unique_ptr<SessionBus> bus_;
  int pid_ = -1;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace testkit
