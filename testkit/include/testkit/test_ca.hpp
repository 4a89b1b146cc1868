#pragma once
// A certificate authority made at test time, so that TLS servers on loopback can be trusted by a
// client through its CA file option without any certificate checked into the repository.

#include <expected>
#include <filesystem>
#include <string>

namespace testkit {

class TestCa {
 public:
  // Makes a CA and a server certificate for "localhost" and 127.0.0.1 (EC P-256, SHA-256), and
  // writes them as PEM into a new temporary folder that the destructor removes.
  static std::expected<TestCa, std::string> create();

  TestCa(TestCa&& other) noexcept;
  TestCa& operator=(TestCa&& other) noexcept;
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  ~TestCa();

  const std::filesystem::path& folder() const { return folder_; }
  // The CA certificate: what a client trusts.
  std::filesystem::path ca_cert_file() const { return folder_ / "ca.pem"; }
  // The server certificate (signed by the CA) and its private key: what a server presents.
  std::filesystem::path server_cert_file() const { return folder_ / "server.pem"; }
  std::filesystem::path server_key_file() const { return folder_ / "server-key.pem"; }

 private:
  explicit TestCa(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace testkit
