#pragma once
// NetworkManager on a private bus: python3-dbusmock's "networkmanager" template, run by
// /usr/bin/python3, with Wi-Fi devices, access points and saved networks the test adds.
#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>

#include "testkit/notification_daemon.hpp"

struct _GVariant;
struct _GDBusConnection;

namespace testkit {

class NetworkManagerMock {
 public:
  // Starts a bus and the mock on it; the bus address is the one the controller is given.
  static std::expected<std::unique_ptr<NetworkManagerMock>, std::string> start();
  // The mock on a bus that another part of the test runs (BlueZ's, so that one system bus holds
  // both); the bus must outlive the mock.
  static std::expected<std::unique_ptr<NetworkManagerMock>, std::string> start_on(const std::string& bus_address);
  ~NetworkManagerMock();
  NetworkManagerMock(const NetworkManagerMock&) = delete;
  NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

  const std::string& bus_address() const { return address_; }

  // Each returns the object path the mock made.
  std::string add_wifi_device(const std::string& interface_name);
  std::string add_access_point(const std::string& device, const std::string& name, const std::string& ssid);
  std::string add_saved_network(const std::string& device, const std::string& name, const std::string& ssid);
  // Makes the saved network the device's active one, as if the computer had joined it.
  void connect(const std::string& device, const std::string& connection, const std::string& access_point);
  void disconnect(const std::string& device);

 private:
  NetworkManagerMock() = default;
  std::string call(const std::string& method, ::_GVariant* args);

  std::unique_ptr<SessionBus> bus_;
  std::string address_;
  pid_t pid_ = -1;
  ::_GDBusConnection* connection_ = nullptr;
  int active_count_ = 0;
};

}  // namespace testkit
