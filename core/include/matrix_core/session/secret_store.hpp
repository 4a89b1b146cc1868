// Where the store passphrases of the accounts are kept when the desktop offers a secret service:
// a small interface with the Secret Service implementation (libsecret) and an in-memory one for
// tests. Every operation reports a service that does not answer as an error, so the caller can
// fall back to the private session file.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace matrix_core::session {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret kept under `key`, or nothing when none is kept; an error when the service fails.
  virtual std::expected<std::optional<std::string>, std::string> lookup(std::string_view key) = 0;
  virtual std::expected<void, std::string> store(std::string_view key, std::string_view secret) = 0;
  // Removing a secret that is not kept is success.
  virtual std::expected<void, std::string> clear(std::string_view key) = 0;
};

// Secrets held in memory; `set_available(false)` makes every call fail as a missing service does.
class InMemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view key) override;
  std::expected<void, std::string> store(std::string_view key, std::string_view secret) override;
  std::expected<void, std::string> clear(std::string_view key) override;

  void set_available(bool available);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// The freedesktop Secret Service through libsecret, under the schema "app.tovra.StorePassphrase"
// with the attribute "account". Blocking: each call is a D-Bus round trip.
class LibsecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view key) override;
  std::expected<void, std::string> store(std::string_view key, std::string_view secret) override;
  std::expected<void, std::string> clear(std::string_view key) override;
};

}  // namespace matrix_core::session
