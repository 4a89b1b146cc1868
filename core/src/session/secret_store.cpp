/*
 * Keeps secrets by key in two stores with the same lookup, store and clear calls: one holds them
 * in a container guarded by a mutex, the other hands them to the Secret Service through libsecret.
 * A missing key is an empty optional and a failing service is an error text, so callers can tell
 * the two apart. The in-memory store can be switched to unavailable, which makes those three calls
 * fail without dropping what it holds.
 */
#include "matrix_core/session/secret_store.hpp"

#include <libsecret/secret.h>

namespace matrix_core::session {

// ---- in memory ----

std::expected<std::optional<std::string>, std::string> InMemorySecretStore::lookup(
    std::string_view key) {
  std::lock_guard lock(mu_);
  if (!available_) return std::unexpected(std::string("secret service is not available"));
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> InMemorySecretStore::store(std::string_view key,
                                                            std::string_view secret) {
  std::lock_guard lock(mu_);
  if (!available_) return std::unexpected(std::string("secret service is not available"));
  secrets_.insert_or_assign(std::string(key), std::string(secret));
  return {};
}

std::expected<void, std::string> InMemorySecretStore::clear(std::string_view key) {
  std::lock_guard lock(mu_);
  if (!available_) return std::unexpected(std::string("secret service is not available"));
  // Clearing a key that is not held succeeds and changes nothing.
  if (auto it = secrets_.find(key); it != secrets_.end()) secrets_.erase(it);
  return {};
}

void InMemorySecretStore::set_available(bool available) {
  std::lock_guard lock(mu_);
  available_ = available;
}

std::size_t InMemorySecretStore::size() const {
  std::lock_guard lock(mu_);
  return secrets_.size();
}

// ---- libsecret ----

namespace {

// The schema is static, so its address stays valid between calls. Its name and the "account"
// attribute take part in matching: changing either would leave secrets stored earlier unfound. The
// entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"app.tovra.StorePassphrase",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Takes ownership of the error. The text is copied before the error is freed, because the message
// belongs to it; a null error gives the fallback text.
std::string take_error(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "secret service failed";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> LibsecretStore::lookup(
    std::string_view key) {
  // libsecret takes null-terminated strings, which a string_view does not promise, hence the copy.
  // The final nullptr in the call ends its list of attributes.
  std::string account(key);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return std::unexpected(take_error(error));
  }
  // A null secret without an error means that nothing matched the account.
  if (secret == nullptr) return std::optional<std::string>{};
  std::optional<std::string> out{std::string(secret)};
  secret_password_free(secret);  // wipes the copy libsecret made
  return out;
}

std::expected<void, std::string> LibsecretStore::store(std::string_view key,
                                                       std::string_view secret) {
  std::string account(key);
  std::string value(secret);
  std::string label = "Tovra store passphrase (" + account + ")";
  GError* error = nullptr;
  gboolean ok =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, &error, "account", account.c_str(), nullptr);
  // Either sign of failure counts; if the call fails without setting an error, take_error supplies
  // the text.
  if (!ok || error != nullptr) return std::unexpected(take_error(error));
  return {};
}

std::expected<void, std::string> LibsecretStore::clear(std::string_view key) {
  std::string account(key);
  GError* error = nullptr;
  // The returned boolean is ignored because it is also false when there was nothing to remove;
  // only the error marks a failure.
  secret_password_clear_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_error(error));
  return {};
}

}  // namespace matrix_core::session
