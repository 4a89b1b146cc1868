/*
 * Brings a stored account back into use: reads the saved session, builds a client over its stores,
 * hands the saved credentials to that client and activates it in the core.
 * restore_session_with_mode drives this path and keeps the restore lock until it returns, so
 * concurrent callers end up with one client. A stored session that turns out to be unusable yields
 * the signed-out state, while failures of the core's own steps, such as reading the session or
 * preparing the stores, come back as errors.
 */
#include "matrix_core/accounts/session_restore.hpp"

#include <algorithm>
#include <chrono>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/account_helpers.hpp"
#include "matrix_core/accounts/account_services.hpp"
#include "matrix_core/accounts/devices.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/store_config.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth.hpp"
#include "mxc/store/damaged_store.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::session_restore";
constexpr std::string_view kReasonRestoreRefused = "stored session refused";

// Checkpoint log of a restore, on only in the cached mode.
class SessionRestoreTiming {
 public:
  SessionRestoreTiming(base::Clock& clock, bool enabled)
      : clock_(clock), start_(clock.monotonic_now()), last_(start_), enabled_(enabled) {}
  // stage_ms counts from the previous checkpoint and total_ms from construction: checkpoints at 40
  // ms and 100 ms log 40/40 and then 60/100.
  void checkpoint(std::string_view stage) {
    if (!enabled_) return;
    auto now = clock_.monotonic_now();
    // A negative count is clamped to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    auto ms = [](auto d) -> std::uint64_t {
      auto n = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
      return n < 0 ? 0 : static_cast<std::uint64_t>(n);
    };
    base::log::info(
        kLog, "mobile session restore checkpoint",
        {{"stage", stage}, {"stage_ms", ms(now - last_)}, {"total_ms", ms(now - start_)}});
    last_ = now;
  }

 private:
  base::Clock& clock_;
  // Has to stay declared before last_, which the constructor copies from it; members are
  // initialised in the order of declaration.
  base::Clock::MonotonicTime start_;
  base::Clock::MonotonicTime last_;
  bool enabled_;
};

// A failure that passes by itself: the homeserver could not be reached, failed (5xx) or asked to
// slow down (429). Anything else (a refusal, a store that cannot be opened) is definite.
bool passes_by_itself(const mxc::Error& error) {
  // Goes from the outermost error down its causes and lets the first Transport or Http level
  // decide, skipping levels of other kinds. A 503 wrapped in another error is therefore retried, a
  // wrapped 403 is not, and a chain with neither kind counts as definite.
  for (const mxc::Error* level = &error; level != nullptr; level = level->cause.get()) {
    if (level->kind == mxc::ErrorKind::Transport) {
      // These two are transport errors by kind, yet waiting would not cure them: the request was
      // cancelled, or the body exceeded its limit.
      return level->transport != mxc::TransportKind::Cancelled &&
             level->transport != mxc::TransportKind::BodyTooLarge;
    }
    if (level->kind == mxc::ErrorKind::Http) return level->status >= 500 || level->status == 429;
  }
  return false;
}

// The wait before building the client again: 1 s, doubling up to a minute, or what the server
// asked for when it is longer (within the same bound).
std::chrono::seconds build_retry_delay(const mxc::Error& error, unsigned failures) {
  // Failures 1, 2 and 3 give 1, 2 and 4 s. The exponent stops at 6, so from the seventh failure on
  // this is 64 s, which the last line cuts to 60. The count starts at 1; a 0 would wrap around in
  // the unsigned subtraction and give the longest wait.
  std::chrono::seconds delay(1LL << std::min(failures - 1, 6u));
  for (const mxc::Error* level = &error; level != nullptr; level = level->cause.get()) {
    if (level->retry_after) {
      // Rounded up, so a request for 1.2 s waits 2 s rather than 1. The longest request in the
      // chain counts, and one for 300 s still ends at the 60 s bound.
      delay = std::max(delay, std::chrono::ceil<std::chrono::seconds>(*level->retry_after));
    }
  }
  return std::min(delay, std::chrono::seconds(60));
}

// Takes the guard rather than the state behind it, so a caller has to hold the inner lock to ask.
bool client_is_active(MatrixCore::InnerGuard& inner) {
  return inner->client != nullptr;
}

// A store found damaged as the client reads it is set aside; any other refusal leaves the stores.
SignInAgain sign_in_again_for(const mxc::Error& error) {
  if (mxc::store::is_damaged(error)) return SignInAgain::StoreDamaged;
  return SignInAgain::No;
}

}  // namespace

// Builds a client over the store folder but restores no session into it; that is left to the
// caller, be it a restore or a new login. The parameters are taken by value, as the coroutine
// keeps them in its frame while suspended. Without `http` the builder's own HTTP options stay in
// force.
base::Task<std::expected<std::shared_ptr<mxc::Client>, mxc::Error>> build_account_client(
    MatrixCore core, std::string homeserver, std::filesystem::path folder,
    mxc::store::StoreSecret secret, std::optional<base::http::ClientOptions> http) {
  mxc::ClientBuilder builder(core.executor());
  builder.homeserver_url(std::move(homeserver));
  builder.clock(core.clock());
  if (http) builder.http_options(std::move(*http));
  builder.store_folder(std::move(folder), std::move(secret));
  auto build = builder.build();
  co_return co_await std::move(build);
}

// Hands the stored credentials to an already built client. When both kinds are stored, the native
// Matrix session wins over the OAuth one. Both ways parse first, install the callbacks second and
// restore last: unparsable data leaves no callbacks behind, and the callbacks are in place before
// the client takes up the session. The failure names its step, because the caller treats a failed
// callback install differently from a refused session.
base::Task<std::expected<void, RestoreFailure>> restore_stored_login(
    MatrixCore core, std::shared_ptr<mxc::Client> client, session::StoredSession stored,
    std::filesystem::path folder, bool install_callbacks,
    std::function<void(std::string_view stage)> stage) {
  auto reached = [&](std::string_view label) {
    // An empty function means that nobody listens; calling it would throw std::bad_function_call.
    if (stage) stage(label);
  };
  auto install = [&]() -> CoreResult<void> {
    // With the callbacks switched off this reports success without touching the core, so both ways
    // below can share one error path.
    if (!install_callbacks) return {};
    return core.install_session_callbacks(client, stored.client_session, folder);
  };
  if (stored.matrix_session_json) {
    auto parsed = base::json::from_value<mxc::Session>(*stored.matrix_session_json);
    if (!parsed) {
      co_return std::unexpected(RestoreFailure{RestoreStep::SessionUnparsable,
                                               "failed to parse stored native Matrix session",
                                               parsed.error().message});
    }
    // The core's error travels whole in `cause`, for the caller to return with its own kind. The
    // text is taken before the error is moved from, which holds because braced initialisers are
    // evaluated in the order written.
    if (auto installed = install(); !installed) {
      co_return std::unexpected(RestoreFailure{.step = RestoreStep::CallbacksNotInstalled,
                                               .warning = "",
                                               .error = installed.error().display(),
                                               .cause = std::move(installed.error())});
    }
    reached("native Matrix session prepared");
    auto restore = client->restore_session(std::move(*parsed));
    if (auto restored = co_await std::move(restore); !restored) {
      co_return std::unexpected(
          RestoreFailure{RestoreStep::Refused, "Matrix SDK rejected stored native session",
                         restored.error().full_message(), sign_in_again_for(restored.error())});
    }
    co_return std::expected<void, RestoreFailure>{};
  }
  if (!stored.oauth_session_json) {
    co_return std::unexpected(
        RestoreFailure{RestoreStep::NoAuthenticationData,
                       "stored Matrix session has no supported authentication data", ""});
  }
  const auto& oauth = *stored.oauth_session_json;
  const auto* client_id = oauth.is_object() ? oauth.find("client_id") : nullptr;
  // A value that is no object, a missing key and a client_id that is not a string all end in this
  // one failure.
  if (!client_id || !client_id->as_string()) {
    co_return std::unexpected(
        RestoreFailure{RestoreStep::MissingClientId, "stored Matrix session is missing client id",
                       CoreError::storage("missing client_id in session").display()});
  }
  const auto* user = oauth.find("user");
  if (!user) {
    co_return std::unexpected(
        RestoreFailure{RestoreStep::MissingUser, "stored Matrix session is missing user session",
                       CoreError::storage("missing user in session").display()});
  }
  auto parsed = base::json::from_value<mxc::Session>(*user);
  if (!parsed) {
    co_return std::unexpected(RestoreFailure{RestoreStep::UserSessionUnparsable,
                                             "failed to parse stored Matrix user session",
                                             parsed.error().message});
  }
  if (auto installed = install(); !installed) {
    co_return std::unexpected(RestoreFailure{.step = RestoreStep::CallbacksNotInstalled,
                                             .warning = "",
                                             .error = installed.error().display(),
                                             .cause = std::move(installed.error())});
  }
  reached("OAuth session prepared");
  mxc::oauth::OAuthSession session{.client_id = *client_id->as_string(),
                                   .user = std::move(*parsed)};
  auto restore = client->oauth().restore_session(std::move(session));
  if (auto restored = co_await std::move(restore); !restored) {
    co_return std::unexpected(
        RestoreFailure{RestoreStep::Refused, "Matrix SDK rejected stored session",
                       restored.error().full_message(), sign_in_again_for(restored.error())});
  }
  co_return std::expected<void, RestoreFailure>{};
}

// Reads the login state of the client that is active now and fails when there is none. Full mode
// first sees to the device's display name and then goes through login_state_for_client; cached
// mode puts the state together from the client and the saved account record.
base::Task<CoreResult<LoginStateDto>> restored_login_state(MatrixCore core,
                                                           SessionRestoreMode mode) {
  auto active = co_await core.active_client();
  if (!active) co_return std::unexpected(std::move(active.error()));
  if (mode == SessionRestoreMode::Full) {
    auto name = ensure_device_display_name(core, active->client);
    // The outcome is dropped on purpose: trouble with the device name does not keep the login
    // state from being returned.
    co_await std::move(name);
    auto state = login_state_for_client(core, std::move(*active));
    co_return co_await std::move(state);
  }
  std::optional<account::AccountSummary> record;
  if (core.account_store()) {
    record = core.account_store()->with(
        [&](const account::AccountStore& store) -> std::optional<account::AccountSummary> {
          auto all = store.accounts();
          // The client's own account id is matched first. The record marked active is the fallback
          // for a client without an id or with one the store does not list; with neither, the
          // state is built without a record.
          for (const auto& a : all) {
            if (active->account_id && a.id == *active->account_id) return a;
          }
          for (const auto& a : all) {
            if (a.is_active) return a;
          }
          return std::nullopt;
        });
  }
  LoginStateDto state = cached_login_state_from_account(active->client->session().has_value(),
                                                        active->client->user_id().value_or(""),
                                                        active->client->homeserver_url(), record);
  // The record was read after the client was fetched, so a switch in between could pair one
  // account's client with another's record. Such a mix is refused here instead of being returned.
  auto check = ensure_active_account_unchanged(core, std::move(*active));
  if (auto unchanged = co_await std::move(check); !unchanged) {
    co_return std::unexpected(std::move(unchanged.error()));
  }
  co_return state;
}

base::Task<CoreResult<LoginStateDto>> restore_session_with_mode(MatrixCore core,
                                                                SessionRestoreMode mode,
                                                                HomeserverAway away) {
  SessionRestoreTiming timing(core.clock(), mode == SessionRestoreMode::Cached);
  bool active = false;
  {
    // The inner lock is held just for this look and released at the end of the block, before the
    // login state is awaited.
    auto inner = co_await core.lock_inner();
    active = client_is_active(inner);
  }
  if (active) {
    auto state = restored_login_state(core, mode);
    auto result = co_await std::move(state);
    timing.checkpoint("existing client login state loaded");
    co_return result;
  }

  // Two callers can both have found no client above. The one that has to wait here looks again
  // once it holds the lock, finds the client the other has activated and returns its state,
  // instead of opening the same stores a second time. The guard lives until the coroutine ends, so
  // the lock covers the activation too.
  auto restore_guard = co_await core.restore_lock().lock();
  timing.checkpoint("restore lock acquired");
  {
    auto inner = co_await core.lock_inner();
    active = client_is_active(inner);
  }
  if (active) {
    auto state = restored_login_state(core, mode);
    auto result = co_await std::move(state);
    timing.checkpoint("concurrent restore login state loaded");
    co_return result;
  }

  // With an account store, its active account decides the folder, and having no active account
  // means signed out. Without a store, the folder the core already has is used.
  if (core.account_store()) {
    auto folder = core.account_store()->with(
        [](const account::AccountStore& store) { return store.active_data_dir(); });
    if (!folder) co_return signed_out_login_state();
    if (auto set = core.set_data_dir(*folder); !set)
      co_return std::unexpected(std::move(set.error()));
  }
  auto folder = core.data_dir();
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  timing.checkpoint("active account data directory resolved");

  auto loaded = session::load_session(*folder, core.secrets().get());
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  // There are two levels of result: a failed read was returned as an error above, while an empty
  // value means that nothing is stored, which is an ordinary signed-out state.
  if (!*loaded) {
    timing.checkpoint("no stored session found");
    co_return signed_out_login_state();
  }
  timing.checkpoint("stored session loaded");
  session::StoredSession stored = std::move(**loaded);

  // Brings the store files under the key that config->secret carries, so it has to finish before a
  // client opens them.
  auto config_task = desktop_sqlite_store_config(stored.client_session);
  auto config = co_await std::move(config_task);
  if (!config) co_return std::unexpected(std::move(config.error()));
  if (config->needs_sign_in()) co_return signed_out_login_state();

  // A store found damaged only as the client reads it is set aside once the client let go of it.
  auto set_aside_damaged = [&]() -> base::Task<CoreResult<LoginStateDto>> {
    auto checked = set_aside_damaged_stores(config->folder);
    auto set = co_await std::move(checked);
    if (!set) co_return std::unexpected(std::move(set.error()));
    co_return signed_out_login_state();
  };

  // Folder and secret are passed as copies, because the retries below build from them again and
  // set_aside_damaged needs the folder afterwards.
  auto build =
      build_account_client(core, stored.client_session.homeserver, config->folder, config->secret);
  auto built = co_await std::move(build);
  // A homeserver that is away or failing for the moment is waited for, the window showing the
  // account as connecting: the stored session is intact, and only a definite answer ends it.
  for (unsigned failures = 1; !built && away == HomeserverAway::WaitForIt &&
                              passes_by_itself(built.error());
       ++failures) {
    auto delay = build_retry_delay(built.error(), failures);
    base::log::warn(kLog, "the homeserver could not be reached for the stored session; retrying",
                    {{"error", built.error().full_message()},
                     {"failures", static_cast<std::uint64_t>(failures)},
                     {"delay_secs", static_cast<std::uint64_t>(delay.count())}});
    // The restore lock stays held during the sleep, so other callers that found no client wait for
    // this attempt rather than starting their own.
    co_await core.clock().sleep_for(delay);
    auto again = build_account_client(core, stored.client_session.homeserver, config->folder,
                                      config->secret);
    built = co_await std::move(again);
  }
  if (!built) {
    base::log::warn(kLog, "failed to build Matrix client for stored session",
                    {{"error", built.error().full_message()}});
    // The failed build handed over no client, so there is nothing to close before the files are
    // moved, unlike after a refused restore further down.
    if (sign_in_again_for(built.error()) == SignInAgain::StoreDamaged) {
      auto set_aside = set_aside_damaged();
      co_return co_await std::move(set_aside);
    }
    co_return signed_out_login_state();
  }
  timing.checkpoint("Matrix client and SQLite store built");
  auto client = std::move(*built);
  // Follows the precedence in restore_stored_login: an OAuth session counts only when no native
  // one is stored beside it.
  const bool oauth = !stored.matrix_session_json && stored.oauth_session_json;

  auto restore = restore_stored_login(core, client, stored, *folder, /*install_callbacks=*/true,
                                      [&](std::string_view stage) { timing.checkpoint(stage); });
  auto restored = co_await std::move(restore);
  if (!restored) {
    // In restore_stored_login this is the one step that fills `cause`, so the step has to be
    // tested before the dereference.
    if (restored.error().step == RestoreStep::CallbacksNotInstalled) {
      // The callbacks could not be installed: the core's own failure, with its own kind.
      co_return std::unexpected(std::move(*restored.error().cause));
    }
    if (restored.error().error.empty()) {
      base::log::warn(kLog, restored.error().warning);
    } else {
      base::log::warn(kLog, restored.error().warning, {{"error", restored.error().error}});
    }
    // A refusal without store damage moves no store file; the user just sees the signed-out state.
    if (restored.error().sign_in_again == SignInAgain::No) co_return signed_out_login_state();
    // The damaged file can be set aside only once the client let go of its stores.
    auto close = close_client_stores(std::move(client), kReasonRestoreRefused);
    co_await std::move(close);
    auto set_aside = set_aside_damaged();
    co_return co_await std::move(set_aside);
  }
  timing.checkpoint(oauth ? "Matrix SDK OAuth session restored"
                          : "Matrix SDK native session restored");

  // Loaded before the activation, so the cleared counts are already in the read model when the
  // client goes live. A failed read costs just these counts and is logged, not returned.
  if (oauth) {
    auto unread = session::load_cleared_sdk_mention_counts(*folder);
    if (!unread) {
      base::log::warn(kLog, "failed to restore local unread state",
                      {{"error", unread.error().display()}});
    } else {
      core.read_model()->restore_cleared_sdk_mention_counts(std::move(*unread));
    }
    timing.checkpoint("local unread state restored");
  }

  auto start = activate_client(core, stored.client_session, client);
  if (auto started = co_await std::move(start); !started) {
    co_return std::unexpected(std::move(started.error()));
  }
  timing.checkpoint("core client activated");

  // A profile field that cannot be read is logged and left as saved by the login state itself;
  // what fails here is the core's own (no active client any more, another account active), and
  // the client installed above stays active.
  auto state = restored_login_state(core, mode);
  auto result = co_await std::move(state);
  timing.checkpoint("cached login state loaded");
  co_return result;
}

}  // namespace matrix_core::accounts
