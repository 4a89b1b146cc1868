#include "app/commands/session_commands.hpp"

#include <algorithm>

#include "app/commands/meeting_state.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "commands/session_commands_parts.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/session_restore.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace app::commands {
namespace session_parts {

std::expected<Context, std::string> context_of(const ipc::Call& call) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) return std::unexpected(ipc::error_object_json(core.error()));
  return Context{*state, **core};
}

std::shared_ptr<analytics::AnalyticsManager> analytics_of(shell::App& app) {
  return app.state<analytics::AnalyticsManager>();
}

base::Task<void> follow_in_analytics(shell::App& app, matrix_core::MatrixCore core,
                                     const matrix_core::LoginStateDto& state) {
  if (state.has_session) {
    auto configure = configure_analytics_for_active_session(app, std::move(core));
    co_await std::move(configure);
  } else if (auto analytics = analytics_of(app)) {
    analytics->clear_configuration();
  }
}

std::string login_state_json(const matrix_core::LoginStateDto& state) {
  return base::json::to_json(state);
}

void reset_meeting_state(shell::App& app, const AppState& state) {
  if (state.meeting) state.meeting->clear();
  if (auto invitations = state.meeting_invitations) {
    invitations->clear();
    app.main_thread().post(
        [&app, invitations] { refresh_meeting_invitation_window(app, *invitations); });
  }
}

}  // namespace session_parts

namespace {

using ipc::Call;
using ipc::Outcome;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using namespace session_parts;

constexpr std::string_view kTarget = "app::session_commands";
constexpr std::string_view kMainWindow = "main";

// --- the application configuration as the front end reads it ---

base::json::Value text_list(const std::vector<std::string>& items) {
  base::json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return base::json::Value(std::move(out));
}

base::json::Value optional_text(const std::optional<std::string>& text) {
  return text ? base::json::Value(*text) : base::json::Value();
}

std::optional<matrix_core::MinutesSection> minutes_section(
    const std::optional<matrix_core::RawTamsiMinutesConfig>& raw) {
  if (!raw || !raw->base_url) return std::nullopt;
  return matrix_core::MinutesSection{*raw->base_url, raw->allowed_organization_ids};
}

std::optional<matrix_core::PlatformSection> platform_section(
    const std::optional<matrix_core::RawTamsiPlatformConfig>& raw) {
  if (!raw) return std::nullopt;
  matrix_core::PlatformSection out;
  out.fields.set("allowedOrganizationIds", text_list(raw->allowed_organization_ids));
  out.fields.set("blockedOrganizationIds", raw->blocked_organization_ids
                                               ? text_list(*raw->blocked_organization_ids)
                                               : base::json::Value());
  out.fields.set("workspaceBots", text_list(raw->workspace_bots));
  out.minutes = minutes_section(raw->minutes);
  return out;
}

template <class Raw>
std::optional<matrix_core::OrganizationSection> organization_section(const std::optional<Raw>& raw) {
  if (!raw) return std::nullopt;
  return matrix_core::OrganizationSection{raw->allowed_organization_ids};
}

std::optional<matrix_core::BridgeProviderConfig> provider(
    const std::optional<matrix_core::RawBridgeProviderConfig>& raw) {
  if (!raw || !raw->id || !raw->name) return std::nullopt;
  return matrix_core::BridgeProviderConfig{*raw->id, *raw->name};
}

// The published document in the form the front end receives; entries without the names they
// need are left out.
matrix_core::TamsiConfig front_end_config(const matrix_core::RawTamsiConfig& raw) {
  matrix_core::TamsiConfig out;
  out.tamsi_contacts_room_id = raw.tamsi_contacts_room_id;
  if (raw.meeting) {
    out.meeting = base::json::Value::object(
        {{"baseUrl", optional_text(raw.meeting->base_url)},
         {"seamlessLogin", raw.meeting->seamless_login}});
  }
  out.minutes = minutes_section(raw.minutes);
  if (raw.analytics) {
    out.analytics = base::json::Value::object({{"baseUrl", optional_text(raw.analytics->base_url)}});
  }
  if (raw.messenger) {
    out.messenger = base::json::Value::object(
        {{"allowedOrganizationIds", text_list(raw.messenger->allowed_organization_ids)}});
  }
  out.wexel = platform_section(raw.wexel);
  out.tovra = platform_section(raw.tovra);
  out.tamsi = organization_section(raw.tamsi);
  out.dingtalk = organization_section(raw.dingtalk);
  if (!raw.oidc_static_clients.empty()) {
    out.oidc_static_clients = base::json::Value::empty_object();
    for (const auto& [name, client] : raw.oidc_static_clients) {
      out.oidc_static_clients.set(
          name, base::json::Value::object({{"clientId", optional_text(client.client_id)}}));
    }
  }
  for (const auto& bridge : raw.bridges) {
    if (!bridge.id || !bridge.name) continue;
    out.bridges.push_back({*bridge.id, *bridge.name, bridge.bot_prefixes});
  }
  if (raw.workspaces) {
    matrix_core::WorkspacesSection w;
    w.bridge_provider = provider(raw.workspaces->bridge_provider);
    for (const auto& p : raw.workspaces->bridge_providers) {
      if (auto kept = provider(p)) w.bridge_providers.push_back(std::move(*kept));
    }
    w.wexel_provider = provider(raw.workspaces->wexel_provider);
    w.tovra_provider = provider(raw.workspaces->tovra_provider);
    w.tamsi_provider = provider(raw.workspaces->tamsi_provider);
    w.allow_developer_image_profile = raw.workspaces->allow_developer_image_profile;
    w.allow_public_workspace = raw.workspaces->allow_public_workspace;
    out.workspaces = std::move(w);
  }
  if (!raw.commands.empty()) {
    out.commands = base::json::Value::empty_object();
    for (const auto& [name, value] : raw.commands) out.commands.set(name, value);
  }
  return out;
}

// --- commands ---

base::Task<Outcome> matrix_restore_session(std::shared_ptr<Call> call) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto restore = matrix_core::accounts::restore_session_with_mode(
      context->core, matrix_core::accounts::SessionRestoreMode::Full);
  auto restored = co_await std::move(restore);
  if (!restored) co_return core_failure(restored.error());
  auto follow = follow_in_analytics(call->app, context->core, *restored);
  co_await std::move(follow);
  co_return login_state_json(*restored);
}

base::Task<Outcome> matrix_get_login_state(std::shared_ptr<Call> call) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto read = matrix_core::accounts::login_state(context->core);
  auto state = co_await std::move(read);
  co_return ipc::core_outcome(state, login_state_json);
}

// Analytics are left alone here: the collector a homeserver names is taken only once an
// account of that homeserver is signed in.
base::Task<Outcome> matrix_discover_homeserver(std::shared_ptr<Call> call) {
  auto typed = call->args.required<std::string>("homeserver");
  if (!typed) co_return ipc::fail_text(typed.error());
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  if (auto allowed = check_homeserver_scheme(*typed); !allowed) {
    co_return core_failure(allowed.error());
  }
  auto discover = matrix_core::accounts::discover_homeserver(context->core, *typed);
  auto found = co_await std::move(discover);
  if (!found) co_return core_failure(found.error());
  std::string out = "{\"homeserver\":";
  out += base::json::Value(found->homeserver).to_string();
  out += ",\"tamsiConfig\":";
  out += base::json::to_json(front_end_config(found->config));
  out += found->supports_sso ? ",\"oidcAvailable\":true" : ",\"oidcAvailable\":false";
  out += ",\"oidcClientId\":null}";
  co_return out;
}

// The signed-in account's application configuration, read afresh; usage analytics follow the
// collector it names (none when it names none), and are cleared when it cannot be had.
base::Task<Outcome> matrix_get_tamsi_config(std::shared_ptr<Call> call) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto analytics = analytics_of(call->app);
  auto read = matrix_core::accounts::effective_tamsi_config(context->core);
  auto config = co_await std::move(read);
  if (!config) {
    if (analytics) analytics->clear_configuration();
    co_return core_failure(config.error());
  }
  if (analytics) {
    analytics->configure(config->analytics ? config->analytics->base_url : std::nullopt);
  }
  co_return base::json::to_json(front_end_config(*config));
}

}  // namespace

CoreResult<void> check_homeserver_scheme(std::string_view typed) {
  auto normalized = matrix_core::accounts::normalize_homeserver_input(typed);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  auto url = base::url::Url::parse(*normalized);
  if (!url || url->scheme() != "http") return {};
  const std::string_view host = url->hostname();
  if (host == "localhost" || host == "[::1]" || host.starts_with("127.")) return {};
  return std::unexpected(
      CoreError::invalid_argument("homeserver must use https unless it runs on this computer"));
}

void close_secondary_windows_except(shell::App& app, std::span<const std::string_view> keep) {
  std::vector<std::string> kept(keep.begin(), keep.end());
  app.main_thread().post([&app, kept = std::move(kept)] {
    for (const std::string& label : app.window_labels()) {
      if (label == kMainWindow || std::ranges::find(kept, label) != kept.end()) continue;
      auto window = app.window(label);
      if (!window) continue;
      if (auto closed = window->close(); !closed) {
        base::log::warn(kTarget, "failed to close secondary window",
                        {{"label", label}, {"error", closed.error().message}});
      }
    }
  });
}

base::Task<void> configure_analytics_for_active_session(shell::App& app,
                                                        matrix_core::MatrixCore core) {
  auto analytics = analytics_of(app);
  if (!analytics) co_return;
  auto configure = configure_analytics_for_active_session(std::move(core), std::move(analytics));
  co_await std::move(configure);
}

base::Task<void> configure_analytics_for_active_session(
    matrix_core::MatrixCore core, std::shared_ptr<analytics::AnalyticsManager> analytics) {
  auto read = matrix_core::accounts::effective_tamsi_config(std::move(core));
  auto config = co_await std::move(read);
  if (!config) {
    base::log::warn(kTarget, "failed to configure analytics for active session",
                    {{"error", config.error().display()}});
    analytics->clear_configuration();
    co_return;
  }
  analytics->configure(config->analytics ? config->analytics->base_url : std::nullopt);
}

void register_session_commands(ipc::CommandTable& table) {
  table.add_async("matrix_restore_session", matrix_restore_session);
  table.add_async("matrix_get_login_state", matrix_get_login_state);
  table.add_async("matrix_discover_homeserver", matrix_discover_homeserver);
  table.add_async("matrix_get_tamsi_config", matrix_get_tamsi_config);
  session_parts::register_sign_in_commands(table);
  session_parts::register_account_switch_commands(table);
}

}  // namespace app::commands
