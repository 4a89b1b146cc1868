// Keeps session.json in step with the client's session: the listener of session changes saves
// refreshed tokens, and the library's reload and save hooks read and write the same file. Ends a
// session the homeserver stopped accepting.
#include <cctype>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/broadcast.hpp"
#include "matrix_core/client/core/client_stores.hpp"
#include "matrix_core/client/core/error_chain.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/session.hpp"
#include "matrix_core/ui_services/stop_ui_services.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {

namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";

base::json::Value native_session_json(const mxc::Session& s) {
  auto v = base::json::Value::object(
      {{"user_id", s.user_id}, {"device_id", s.device_id}, {"access_token", s.access_token}});
  if (s.refresh_token) v.set("refresh_token", *s.refresh_token);
  return v;
}

// The stored form of a session: an OAuth one keeps its client id beside the tokens, so that it is
// restored as one and goes on refreshing at the token endpoint.
session::StoredSession stored_session(const session::ClientSession& client_session,
                                      const mxc::Session& current,
                                      const std::optional<std::string>& oauth_client_id) {
  session::StoredSession stored{.client_session = client_session,
                                .matrix_session_json = std::nullopt,
                                .oauth_session_json = std::nullopt};
  if (oauth_client_id) {
    stored.oauth_session_json = base::json::Value::object(
        {{"client_id", *oauth_client_id}, {"user", native_session_json(current)}});
  } else {
    stored.matrix_session_json = native_session_json(current);
  }
  return stored;
}

base::Task<void> listen_for_session_changes(base::broadcast::Receiver<mxc::SessionChange> changes,
                                            std::filesystem::path account_folder,
                                            std::weak_ptr<mxc::Client> weak_client,
                                            session::ClientSession client_session,
                                            std::shared_ptr<session::SecretStore> secrets) {
  for (;;) {
    auto change = co_await changes.recv();
    if (!change) {
      if (auto* lagged = std::get_if<base::broadcast::Lagged>(&change.error())) {
        base::log::warn(kLog, "lagged while receiving Matrix session changes",
                        {{"skipped", static_cast<std::uint64_t>(lagged->skipped)}});
        continue;
      }
      co_return;  // the client is gone
    }
    if (auto* unknown = std::get_if<mxc::api::UnknownToken>(&*change)) {
      std::string text = fmt::format("UnknownToken {{ soft_logout: {} }}", unknown->soft_logout);
      base::log::warn(kLog, "Matrix session reported an unknown token", {{"error", text}});
      continue;
    }
    auto client = weak_client.lock();
    if (!client) co_return;
    auto save = [&] {
      return save_client_session(account_folder, *client, client_session, secrets.get());
    };
    auto saved = co_await base::blocking(std::move(save));
    if (!saved) {
      base::log::warn(kLog, "failed to persist refreshed Matrix session",
                      {{"error", saved.error().display()}});
    }
  }
}

}  // namespace

CoreResult<void> save_client_session(const std::filesystem::path& account_folder,
                                     const mxc::Client& client,
                                     const session::ClientSession& client_session,
                                     session::SecretStore* secrets) {
  auto current = client.session();
  if (!current) return std::unexpected(CoreError::matrix("no session after login"));
  auto stored = stored_session(client_session, *current, client.oauth_client_id());
  return session::save_session(account_folder, stored, secrets);
}

base::JoinHandle<void> MatrixCore::spawn_session_change_persistence(
    std::shared_ptr<mxc::Client> client, session::ClientSession client_session) const {
  auto changes = client->subscribe_session_changes();
  auto folder = data_dir();
  // data_dir cannot fail here: its lock never poisons.
  return base::spawn(executor(),
                     listen_for_session_changes(std::move(changes), std::move(*folder), client,
                                                std::move(client_session), secrets()));
}

CoreResult<void> MatrixCore::install_session_callbacks(const std::shared_ptr<mxc::Client>& client,
                                                       session::ClientSession client_session,
                                                       std::filesystem::path account_folder) const {
  std::weak_ptr<mxc::Client> weak = client;
  auto secrets = this->secrets();
  mxc::api::SessionHooks hooks;
  hooks.reload = [weak]() -> std::expected<std::optional<mxc::Session>, mxc::Error> {
    auto c = weak.lock();
    auto s = c ? c->session() : std::nullopt;
    if (!s) {
      return std::unexpected(mxc::Error::make(
          mxc::ErrorKind::NotLoggedIn, "missing Matrix session tokens while reloading session"));
    }
    return s;
  };
  hooks.save = [weak, client_session = std::move(client_session),
                account_folder = std::move(account_folder),
                secrets](const mxc::Session& next) -> std::expected<void, mxc::Error> {
    auto c = weak.lock();
    if (!c) return std::unexpected(mxc::Error::make(mxc::ErrorKind::NotLoggedIn, "client gone"));
    // The library calls this with the new session just before it is used; write that one.
    auto stored = stored_session(client_session, next, c->oauth_client_id());
    auto saved = session::save_session(account_folder, stored, secrets.get());
    if (!saved)
      return std::unexpected(mxc::Error::make(mxc::ErrorKind::Store, saved.error().display()));
    return {};
  };
  client->set_session_hooks(std::move(hooks));
  return {};
}

CoreResult<std::optional<std::string>> MatrixCore::sso_logout_url() const {
  auto dir = data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto loaded = session::load_session(*dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::optional<std::string>{};
  return (*loaded)->client_session.sso_logout_url;
}

bool is_ignorable_logout_error(const mxc::Error& error) {
  std::string joined;
  for (const auto& text : error_chain(error)) {
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  // Error codes are not part of every display text; look at them too.
  for (const mxc::Error* e = &error; e; e = e->cause.get()) {
    if (!e->errcode.empty()) joined += '\n' + e->errcode;
  }
  for (char& c : joined) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view phrase :
       {"unknown token", "unknowntoken", "unknown_token", "token is not active", "invalid_grant"}) {
    if (joined.find(phrase) != std::string::npos) return true;
  }
  return false;
}

base::Task<void> MatrixCore::end_invalid_session() const {
  auto self = *this;
  std::optional<AccountTaskSupervisor> supervisor = task_supervisor()->with(
      [](std::optional<AccountTaskSupervisor>& slot) { return std::exchange(slot, std::nullopt); });
  if (supervisor) {
    auto shutdown = supervisor->shutdown();
    co_await std::move(shutdown);
    supervisor.reset();
  }
  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<ui_services::UiServices> services;
  std::optional<PendingSsoLogin> pending;
  std::optional<base::JoinHandle<void>> session_task;
  {
    auto inner = co_await self.lock_inner();
    ++inner->sync_generation;
    // The loop that ends the session is the one running: its handle only detaches.
    inner->sync_task.reset();
    services = std::move(inner->ui_services);
    client = std::move(inner->client);
    pending = std::exchange(inner->pending_login, std::nullopt);
    session_task = std::exchange(inner->session_task, std::nullopt);
  }
  if (services) {
    auto stop = ui_services::stop_ui_services(std::move(services));
    co_await std::move(stop);
  }
  if (session_task) {
    session_task->abort();
    auto joined = session_task->join();
    (void)co_await std::move(joined);
  }
  if (client) {
    auto close = accounts::close_client_stores(std::move(client), accounts::kReasonSessionExpired);
    co_await std::move(close);
  }
  if (pending && pending->client) {
    auto close = accounts::close_client_stores(pending->client, accounts::kReasonPendingDiscarded);
    co_await std::move(close);
  }
  pending.reset();
  self.clear_read_model();
  // The cached contact list is the account's and is not kept per account: the next account to
  // sign in must not be shown it.
  self.reset_contact_directory_cache();
}

}  // namespace matrix_core
