/*
 * Builds the core for a desktop data folder and manages which account folder is in use.
 * Construction loads the account registry and fills one shared state, to which copies of the core
 * all point. A login first asks for a folder, either the active account's or a new pending one; a
 * cleanup guard then deletes a pending folder unless it is disarmed or its account has been
 * recorded. Later operations take a consistent snapshot of the client, folder and account under
 * the client lock.
 */
#include "matrix_core/client/core/matrix_core.hpp"

#include <system_error>

#include "base/log/log.hpp"
#include "client/core/shared_state.hpp"
#include "matrix_core/account/startup.hpp"
#include "matrix_core/account_state/account_state.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client";

}  // namespace

MatrixCore::MatrixCore(std::shared_ptr<Shared> shared, std::string device_display_name,
                       StoreKey store_key)
    : shared_(std::move(shared)),
      device_display_name_(std::move(device_display_name)),
      store_key_(std::move(store_key)) {}
MatrixCore::MatrixCore(const MatrixCore&) = default;
MatrixCore::MatrixCore(MatrixCore&&) noexcept = default;
MatrixCore& MatrixCore::operator=(const MatrixCore&) = default;
MatrixCore& MatrixCore::operator=(MatrixCore&&) noexcept = default;
MatrixCore::~MatrixCore() = default;

CoreResult<MatrixCore> MatrixCore::new_managed_for_desktop(std::filesystem::path data,
                                                           std::shared_ptr<EventSink> event_sink,
                                                           std::string device_display_name,
                                                           CoreEnvironment environment) {
  // Creates accounts/, restores a registry left beside its backup, loads, checks or migrates it
  // and prunes folders no record names.
  auto loaded = account::load_account_registry(data);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (loaded->repaired) {
    base::log::warn(kLog, "account registry was damaged and has been rebuilt",
                    {{"error", loaded->repaired->display()}});
  }
  // With no active account the core works in the data root itself; otherwise in the folder of the
  // active id under the accounts folder.
  std::filesystem::path active = data;
  if (const auto& id = loaded->registry.active_account_id) {
    active = data / account::kAccountsDirName / *id;
  }

  auto shared = std::make_shared<Shared>();
  shared->data_dir.with([&](std::filesystem::path& p) { p = active; });
  shared->account_store = std::make_shared<Locked<account::AccountStore>>(
      account::AccountStore(data, std::move(loaded->registry)));
  shared->read_model = make_read_model();
  shared->event_sink = std::move(event_sink);
  // The read model and the sink must both be set before they are connected here.
  shared->read_model->relay_to(shared->event_sink);
  shared->executor = environment.executor;
  // The clock is stored as a plain pointer, so one supplied by the caller must outlive the shared
  // state. It also has to be set before the platform sessions below, which dereference it.
  shared->clock = environment.clock ? environment.clock : &base::SystemClock::instance();
  shared->secrets = std::move(environment.secrets);
  shared->platform_sessions = std::make_shared<platform_auth::PlatformSessionStore>(*shared->clock);
  base::http::ClientOptions http;
  // The whole request, not only connecting; redirects are never followed by this client's
  // requests (each request leaves follow_redirects off).
  http.timeout = std::chrono::seconds(15);
  shared->http_client = std::make_unique<base::http::Client>(environment.executor, http);
  return MatrixCore(std::move(shared), std::move(device_display_name), DesktopDerived{});
}

CoreResult<std::filesystem::path> MatrixCore::data_dir() const {
  return shared_->data_dir.with([](const std::filesystem::path& p) { return p; });
}

// Affects all copies of the core, as well as paths derived later, such as the media store root.
// Paths already handed out are copies and keep the old folder.
CoreResult<void> MatrixCore::set_data_dir(std::filesystem::path path) const {
  shared_->data_dir.with([&](std::filesystem::path& p) { p = std::move(path); });
  return {};
}

CoreResult<std::filesystem::path> MatrixCore::active_media_store_root() const {
  auto dir = data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return *dir / "media-store";
}

// An empty pending means there is nothing to clean up if the login fails: the folder is either the
// only one, when no account store exists, or belongs to an existing account. A filled pending
// holds the new id and its folder, which the caller can pass to pending_account_cleanup.
CoreResult<PreparedLoginAccount> MatrixCore::prepare_login_account(bool client_signed_in,
                                                                   bool new_account) const {
  if (!shared_->account_store) {
    auto dir = data_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return PreparedLoginAccount{.pending = std::nullopt, .data_dir = std::move(*dir)};
  }
  return shared_->account_store->with(
      [&](account::AccountStore& store) -> CoreResult<PreparedLoginAccount> {
        // The re-login of an account whose session ended reuses its folder.
        if (!client_signed_in && !new_account) {
          if (const auto& id = store.registry().active_account_id) {
            return PreparedLoginAccount{.pending = std::nullopt,
                                        .data_dir = store.account_dir(*id)};
          }
        }
        // Reached for an additional account, when a client is already signed in, or when no
        // account is active. Reusing the active folder in the first two cases would mix two
        // accounts' data.
        auto created = store.create_pending_account();
        if (!created) return std::unexpected(std::move(created.error()));
        // Copied before the pair is moved into pending on the next line, which would otherwise
        // leave the path moved-from.
        auto folder = created->second;
        return PreparedLoginAccount{.pending = std::move(*created), .data_dir = std::move(folder)};
      });
}

PendingAccountCleanup MatrixCore::pending_account_cleanup(
    std::optional<std::pair<std::string, std::filesystem::path>> pending) const {
  return PendingAccountCleanup(std::move(pending), shared_->account_store);
}

PendingAccountCleanup::PendingAccountCleanup(
    std::optional<std::pair<std::string, std::filesystem::path>> pending,
    std::shared_ptr<Locked<account::AccountStore>> account_store)
    : pending_(std::move(pending)), account_store_(std::move(account_store)) {}

// A moved-from optional still holds a value, so the source is reset explicitly. Otherwise its
// destructor would delete the folder that the new guard now owns.
PendingAccountCleanup::PendingAccountCleanup(PendingAccountCleanup&& other) noexcept
    : pending_(std::exchange(other.pending_, std::nullopt)),
      account_store_(std::move(other.account_store_)) {}

PendingAccountCleanup::~PendingAccountCleanup() {
  discard();
}

// Ends the guard's responsibility and hands the id and folder to the caller; the destructor then
// does nothing.
std::optional<std::pair<std::string, std::filesystem::path>> PendingAccountCleanup::disarm() {
  return std::exchange(pending_, std::nullopt);
}

PendingAccountCleanup& PendingAccountCleanup::operator=(PendingAccountCleanup&& other) noexcept {
  if (this != &other) {
    // The folder this guard already holds is discarded before another is taken over, or it would
    // stay on disk with no owner. The self-check prevents an assignment to itself from deleting
    // its own folder.
    discard();
    pending_ = std::exchange(other.pending_, std::nullopt);
    account_store_ = std::move(other.account_store_);
  }
  return *this;
}

void PendingAccountCleanup::discard() {
  // Emptying the member first makes a repeated call harmless, such as the destructor running after
  // a move assignment.
  auto pending = std::exchange(pending_, std::nullopt);
  if (!pending || !account_store_) return;
  account_store_->with([&](account::AccountStore& store) {
    const auto& records = store.registry().accounts;
    // A recorded account owns its folder, so it must survive even if the guard was not disarmed.
    // The check and the removal share one access to the store, so no change made through it can
    // fall between them.
    for (const auto& record : records) {
      if (record.id == pending->first) return;  // committed meanwhile
    }
    std::error_code ec;
    // The error_code overload matters because this runs from a destructor and a noexcept
    // assignment, where an escaping exception would end the program. Failure is therefore just
    // logged.
    std::filesystem::remove_all(pending->second, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      auto error =
          CoreError::storage_fmt("{}: {}", "remove pending account directory", ec.message());
      base::log::warn(kLog, "failed to discard pending account", {{"error", error.display()}});
    }
  });
}

// Uses the folder captured in this snapshot, so it stays with the same account after a switch,
// unlike active_media_store_root, which follows the current folder.
media_store::MediaStore ActiveClient::media_store() const {
  return media_store::MediaStore::for_account_dir(data_dir);
}

base::Task<MatrixCore::InnerGuard> MatrixCore::lock_inner() const {
  // The local copy lives in the coroutine frame and keeps the lock and the state alive while
  // waiting, even if this core is destroyed meanwhile.
  auto shared = shared_;
  auto guard = co_await shared->inner_lock.lock();
  co_return InnerGuard(std::move(guard), &shared->inner);
}

base::Task<CoreResult<ActiveClient>> MatrixCore::active_client() const {
  // Everything is read under the client lock, so that a switch cannot pair one account's client
  // with another's folder. The folder and the registry locks are held only for a copy.
  auto inner = co_await lock_inner();
  if (!inner->client) co_return std::unexpected(CoreError::not_logged_in());
  auto dir = data_dir();
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  std::optional<std::string> account_id;
  if (shared_->account_store) {
    account_id = shared_->account_store->with(
        [](const account::AccountStore& store) { return store.registry().active_account_id; });
  }
  // The client is shared, not copied, and the lock is released on return. The generation records
  // which sync run was current at that moment, so it can be compared with a later one.
  co_return ActiveClient{.client = inner->client,
                         .data_dir = std::move(*dir),
                         .account_id = std::move(account_id),
                         .generation = inner->sync_generation};
}

}  // namespace matrix_core
