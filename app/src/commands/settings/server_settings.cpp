/*
 * Reads and writes the custom homeserver, meeting server and Minutes server settings and developer
 * mode, with the store used on the blocking pool. The homeserver and meeting setters write, read
 * back and emit the stored value. Setting the Minutes server or developer mode can move the
 * Minutes backend, so these two first plan under the Minutes locks, then ask a guard if the move
 * is allowed, and only then write, apply overrides, clear sessions and emit. The locks stay held
 * across all stages. The hooks for this come from `ServerSwitchServices` in the app's state, and a
 * step whose hook is empty is passed over.
 */
#include "app/commands/settings/server_settings.hpp"

#include <string>

#include "app/commands/account/session_commands.hpp"
#include "app/commands/settings/notification_settings_contract.hpp"
#include "app/commands/settings/settings_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/tamsi_config/front_end_config.hpp"
#include "shell/api/opener.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using settings::CustomMinutesServerSetting;
using settings::MinutesBackendOverrides;

constexpr std::string_view kSwitchBusy = "MINUTES_BACKEND_SWITCH_BUSY";

// Returns the bare unexpected value, which converts to a Reply of whatever type the calling
// command answers.
std::unexpected<std::string> failed(const CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

// Gives a copy, so a command works with one set of hooks from start to end. With none registered
// the result is a default value, and the helpers below test each hook before calling it.
ServerSwitchServices services_of(shell::App& app) {
  if (auto s = app.state<ServerSwitchServices>()) return *s;
  return {};
}

// Both Minutes locks, or the refusal; an empty hold when no Minutes subsystem runs.
CoreResult<std::shared_ptr<void>> hold_minutes_locks(const ServerSwitchServices& services) {
  // An empty pointer inside a successful result means there was nothing to lock; a refusal is the
  // error below. Callers must test the result, not the pointer.
  if (!services.try_hold_minutes_locks) return std::shared_ptr<void>();
  auto hold = services.try_hold_minutes_locks();
  if (!hold) return std::unexpected(CoreError::invalid_argument(std::string(kSwitchBusy)));
  return std::move(*hold);
}

// No hook means the switch is allowed. `services` is held by reference across the await, so the
// caller must keep it alive until this task ends.
base::Task<CoreResult<void>> ensure_switch_allowed(const ServerSwitchServices& services) {
  if (!services.ensure_minutes_backend_switch_allowed) co_return CoreResult<void>();
  auto guard = services.ensure_minutes_backend_switch_allowed();
  co_return co_await std::move(guard);
}

// Without a hook this succeeds, so the stored setting stands alone.
CoreResult<void> apply_overrides(const ServerSwitchServices& services,
                                 const MinutesBackendOverrides& overrides) {
  if (!services.set_minutes_backend_overrides) return {};
  return services.set_minutes_backend_overrides(overrides);
}

void clear_sessions(const ServerSwitchServices& services) {
  if (services.clear_minutes_sessions) services.clear_minutes_sessions();
}

void clear_invitations(const ServerSwitchServices& services) {
  if (services.clear_meeting_invitations) services.clear_meeting_invitations();
}

// Runs `fn` on the blocking pool (the store is a file) and gives its result.
template <class F>
auto on_pool(F fn) -> base::Task<std::invoke_result_t<F&>> {
  // The callers' lambdas hold references to their locals, which is valid only because each caller
  // awaits the job before its own frame ends.
  auto job = base::blocking(std::move(fn));
  co_return co_await std::move(job);
}

// Fits any setting with `enabled` and `server`, and shapes both the getters' answers and the
// meeting server's event.
template <class Setting>
settings_contract::CustomServer server_of(const Setting& s) {
  return settings_contract::CustomServer{s.enabled, s.server};
}

base::Task<Reply<settings_contract::CustomHomeserver>> get_custom_homeserver(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  shell::App& app = call->app;
  auto job = on_pool([&app]() -> Reply<settings_contract::CustomHomeserver> {
    auto s = settings::resolve_custom_homeserver(app);
    if (!s) return failed(s.error());
    return settings_contract::CustomHomeserver{s->enabled, s->server};
  });
  co_return co_await std::move(job);
}

base::Task<Reply<void>> set_custom_homeserver(std::shared_ptr<Call> call,
                                              settings_contract::CustomHomeserver request) {
  shell::App& app = call->app;
  // Stored as typed, trimmed: the sign-in checks the address when it is used.
  auto job = on_pool([&app, on = request.enabled,
                      text = std::move(request.homeserver)]() -> Reply<void> {
    if (auto w = settings::write_custom_homeserver(app, on, text); !w) return failed(w.error());
    // Read back so that the event carries what the store now gives, not the text of the request.
    // If this read fails the caller gets an error and no event goes out, though the write has been
    // done.
    auto s = settings::resolve_custom_homeserver(app);
    if (!s) return failed(s.error());
    (void)app.emit(events::kCustomHomeserverChanged,
                   base::json::to_json(settings_contract::CustomHomeserver{s->enabled, s->server}));
    return {};
  });
  co_return co_await std::move(job);
}

base::Task<Reply<settings_contract::CustomServer>> get_custom_meeting_server(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  shell::App& app = call->app;
  auto job = on_pool([&app]() -> Reply<settings_contract::CustomServer> {
    auto s = settings::resolve_custom_meeting_server(app);
    if (!s) return failed(s.error());
    return server_of(*s);
  });
  co_return co_await std::move(job);
}

base::Task<Reply<void>> set_custom_meeting_server(std::shared_ptr<Call> call,
                                                  settings_contract::CustomServer request) {
  shell::App& app = call->app;
  auto job = on_pool([&app, on = request.enabled,
                      text = std::move(request.server)]() -> Reply<void> {
    // Unlike the Minutes setter, this takes no locks and asks no guard: write, read back, drop the
    // invitations, then emit.
    if (auto w = settings::write_custom_meeting_server(app, on, text); !w) {
      return failed(w.error());
    }
    auto s = settings::resolve_custom_meeting_server(app);
    if (!s) return failed(s.error());
    // Invitations name meetings of the server they came from.
    clear_invitations(services_of(app));
    (void)app.emit(events::kCustomMeetingServerChanged, base::json::to_json(server_of(*s)));
    return {};
  });
  co_return co_await std::move(job);
}

base::Task<Reply<settings_contract::CustomServer>> get_custom_minutes_server(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  shell::App& app = call->app;
  auto job = on_pool([&app]() -> Reply<settings_contract::CustomServer> {
    auto s = settings::resolve_custom_minutes_server(app);
    if (!s) return failed(s.error());
    return server_of(*s);
  });
  co_return co_await std::move(job);
}

base::Task<Reply<bool>> get_dev_mode(std::shared_ptr<Call> call, ipc::NoArgs) {
  shell::App& app = call->app;
  auto job = on_pool([&app]() -> Reply<bool> {
    auto on = settings::resolve_dev_mode(app);
    if (!on) return failed(on.error());
    return *on;
  });
  co_return co_await std::move(job);
}

// What a custom Minutes server request comes to, decided under the locks.
struct MinutesServerPlan {
  // Carries the Minutes locks from planning to the last step. An early return drops the plan, and
  // this pointer with it.
  std::shared_ptr<void> hold;
  CustomMinutesServerSetting requested;
  // Set when the request equals the stored setting; the command then succeeds without a guard,
  // write or event.
  bool unchanged = false;
  bool dev_mode = false;
};

base::Task<Reply<void>> set_custom_minutes_server(std::shared_ptr<Call> call,
                                                  settings_contract::CustomServer request) {
  shell::App& app = call->app;
  // Lives in the coroutine's frame, as the lambdas below use it by reference across the awaits.
  ServerSwitchServices services = services_of(app);

  auto planning = on_pool([&app, &services, on = request.enabled,
                           text = std::move(request.server)]() -> CoreResult<MinutesServerPlan> {
        MinutesServerPlan plan;
        // Taken before any setting is read, so the plan and the later write belong to one hold.
        // `set_dev_mode` takes the same one, which keeps the mode read here from changing through
        // it midway.
        auto hold = hold_minutes_locks(services);
        if (!hold) return std::unexpected(hold.error());
        plan.hold = std::move(*hold);
        auto current = settings::resolve_custom_minutes_server(app);
        if (!current) return std::unexpected(current.error());
        auto dev = settings::resolve_dev_mode(app);
        if (!dev) return std::unexpected(dev.error());
        plan.dev_mode = *dev;
        // Developer mode is needed only to switch a custom server on; switching it off works in
        // either mode.
        if (on) {
          if (!*dev)
            return std::unexpected(CoreError::invalid_argument("developer mode is required"));
          // The normalized origin is what gets compared and stored, so two spellings that
          // normalize alike count as the same server.
          auto origin = matrix_core::normalize_minutes_origin(text);
          if (!origin)
            return std::unexpected(CoreError::invalid_argument("MINUTES_BACKEND_INVALID_URL"));
          plan.requested = {true, std::move(*origin)};
        } else {
          // The request's address is ignored when disabling. With {true, A} stored, a request of
          // {false, B} plans {false, A}, so the saved address is there for next time.
          plan.requested = {false, current->server};
        }
        plan.unchanged = plan.requested == *current;
        return plan;
      });
  auto plan = co_await std::move(planning);
  if (!plan) co_return failed(plan.error());
  if (plan->unchanged) co_return Reply<void>();
  // Only a disabling request gets here with developer mode off; it moves no traffic.
  if (plan->dev_mode) {
    // Awaited with the locks still held by the plan and before anything is written, so a refusal
    // leaves the store and backend as they were.
    auto guard = ensure_switch_allowed(services);
    auto allowed = co_await std::move(guard);
    if (!allowed) co_return failed(allowed.error());
  }
  auto job = on_pool([&app, &services, &plan]() -> Reply<void> {
    // The order matters: the overrides are computed from the store, so the write comes first.
    // Sessions are cleared once the new overrides are applied, and listeners hear of the change
    // after that.
    if (auto w = settings::write_custom_minutes_server(app, plan->requested); !w) {
      return failed(w.error());
    }
    auto overrides = settings::minutes_backend_overrides(app);
    if (!overrides) return failed(overrides.error());
    if (auto applied = apply_overrides(services, *overrides); !applied) {
      return failed(applied.error());
    }
    clear_sessions(services);
    (void)app.emit(events::kCustomMinutesServerChanged,
                   base::json::to_json(notification_settings_contract::MinutesServerChanged{}));
    // Released only when every step is done. The error returns above leave the release to the
    // plan's destruction.
    plan->hold.reset();
    return {};
  });
  co_return co_await std::move(job);
}

// What a developer mode change does to Minutes, worked out under the locks before anything is
// written.
struct DevModePlan {
  std::shared_ptr<void> hold;
  MinutesBackendOverrides requested;
  bool moves_minutes = false;
};

base::Task<Reply<void>> set_dev_mode(std::shared_ptr<Call> call,
                                     settings_contract::EnabledRequest request) {
  shell::App& app = call->app;
  bool on = request.enabled;
  ServerSwitchServices services = services_of(app);

  auto planning = on_pool([&app, &services, on]() -> CoreResult<DevModePlan> {
    DevModePlan plan;
    auto hold = hold_minutes_locks(services);
    if (!hold) return std::unexpected(hold.error());
    plan.hold = std::move(*hold);
    auto stored = settings::resolve_dev_mode(app);
    if (!stored) return std::unexpected(stored.error());
    // The overrides are computed for the stored mode and for the requested one, and Minutes moves
    // only if they differ. A request for the mode already stored computes the same set twice, so
    // it needs no guard and clears no sessions.
    auto before = settings::minutes_backend_overrides_for_mode(app, *stored);
    if (!before) return std::unexpected(before.error());
    auto after = settings::minutes_backend_overrides_for_mode(app, on);
    if (!after) return std::unexpected(after.error());
    plan.moves_minutes = *before != *after;
    plan.requested = std::move(*after);
    return plan;
  });
  auto plan = co_await std::move(planning);
  if (!plan) co_return failed(plan.error());
  if (plan->moves_minutes) {
    auto guard = ensure_switch_allowed(services);
    auto allowed = co_await std::move(guard);
    if (!allowed) co_return failed(allowed.error());
  }
  auto job = on_pool([&app, &services, &plan, on]() -> Reply<void> {
    if (auto w = settings::write_dev_mode(app, on); !w) return failed(w.error());
    // Applied even when Minutes does not move; the set then equals the one for the mode stored
    // before.
    if (auto applied = apply_overrides(services, plan->requested); !applied) {
      return failed(applied.error());
    }
    if (plan->moves_minutes) {
      clear_sessions(services);
      (void)app.emit(events::kCustomMinutesServerChanged,
                     base::json::to_json(notification_settings_contract::MinutesServerChanged{}));
    }
    if (!on) {
      // A custom meeting server is a developer setting too: switched off, its address kept.
      auto meeting = settings::resolve_custom_meeting_server(app);
      if (!meeting) return failed(meeting.error());
      // A meeting server that is already off gets no write and no event, and the invitations stay.
      if (meeting->enabled) {
        if (auto w = settings::write_custom_meeting_server(app, false, meeting->server); !w) {
          return failed(w.error());
        }
        clear_invitations(services);
        (void)app.emit(events::kCustomMeetingServerChanged,
                       base::json::to_json(settings_contract::CustomServer{false, meeting->server}));
      }
    }
    // This event comes last. When developer mode goes off with both custom servers in effect,
    // listeners hear of Minutes, then the meeting server, then the mode itself.
    auto stored = settings::resolve_dev_mode(app);
    if (!stored) return failed(stored.error());
    (void)app.emit(events::kDevModeChanged,
                   base::json::to_json(settings_contract::EnabledPayload{*stored}));
    plan->hold.reset();
    return {};
  });
  co_return co_await std::move(job);
}

}  // namespace

void register_server_settings_commands(ipc::CommandTable& table) {
  namespace c = settings_contract;
  table.add(c::kGetCustomHomeserver, get_custom_homeserver);
  table.add(c::kSetCustomHomeserver, set_custom_homeserver);
  table.add(c::kGetCustomMeetingServer, get_custom_meeting_server);
  table.add(c::kSetCustomMeetingServer, set_custom_meeting_server);
  table.add(c::kGetCustomMinutesServer, get_custom_minutes_server);
  // This setter's contract sits with the notification settings, while its getter's is in
  // `settings_contract` with the rest.
  table.add(notification_settings_contract::kSetCustomMinutesServer, set_custom_minutes_server);
  table.add(c::kGetDevMode, get_dev_mode);
  table.add(c::kSetDevMode, set_dev_mode);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::settings_contract::CustomHomeserver>;
template struct base::json::Record<app::commands::settings_contract::CustomServer>;
template struct base::json::Record<app::commands::notification_settings_contract::MinutesServerChanged>;
