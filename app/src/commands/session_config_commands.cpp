/*
 * Serves two reads of the application configuration: discovery of a homeserver before sign-in, and
 * the configuration of the signed-in account. Both fetch the raw document through the core and
 * pass it through front_end_config, which reshapes it section by section with the small helpers
 * above it. Discovery leaves analytics alone, while the account's read also sets or clears the
 * analytics collector. Optional sections that are absent stay absent in the result.
 */
#include <optional>
#include <string>
#include <vector>

#include "app/commands/session_commands.hpp"
#include "app/commands/session_contract.hpp"
#include "base/json/codec.hpp"
#include "commands/session_commands_parts.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace session_contract;
template <class T>
using Reply = ipc::Reply<T>;
using namespace session_parts;

// --- the application configuration as the front end reads it ---

base::json::Value text_list(const std::vector<std::string>& items) {
  base::json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return base::json::Value(std::move(out));
}

// Absent text becomes a default-built value, so the key that holds it is still written to the
// object.
base::json::Value optional_text(const std::optional<std::string>& text) {
  return text ? base::json::Value(*text) : base::json::Value();
}

// The base URL is what makes the section count: one that lists allowed organizations but has no
// URL is dropped whole.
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
  // The blocked list is optional, unlike the allowed one: a missing list gives a default-built
  // value and an empty list an empty array, so the front end can tell them apart.
  out.fields.set("blockedOrganizationIds", raw->blocked_organization_ids
                                               ? text_list(*raw->blocked_organization_ids)
                                               : base::json::Value());
  out.fields.set("workspaceBots", text_list(raw->workspace_bots));
  // Minutes can be left out while the rest of the platform section is kept.
  out.minutes = minutes_section(raw->minutes);
  return out;
}

// A template because the raw sections that carry an organization list have different types; it
// needs only an allowed_organization_ids member.
template <class Raw>
std::optional<matrix_core::OrganizationSection> organization_section(
    const std::optional<Raw>& raw) {
  if (!raw) return std::nullopt;
  return matrix_core::OrganizationSection{raw->allowed_organization_ids};
}

// Both id and name must be present, as the result holds them as plain values; an entry with only
// one of them gives nullopt.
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
  // The section is kept even when it has no base URL, in contrast to minutes, because the seamless
  // login setting is sent with it.
  if (raw.meeting) {
    out.meeting = base::json::Value::object({{"baseUrl", optional_text(raw.meeting->base_url)},
                                             {"seamlessLogin", raw.meeting->seamless_login}});
  }
  out.minutes = minutes_section(raw.minutes);
  if (raw.analytics) {
    out.analytics =
        base::json::Value::object({{"baseUrl", optional_text(raw.analytics->base_url)}});
  }
  if (raw.messenger) {
    out.messenger = base::json::Value::object(
        {{"allowedOrganizationIds", text_list(raw.messenger->allowed_organization_ids)}});
  }
  out.wexel = platform_section(raw.wexel);
  out.tovra = platform_section(raw.tovra);
  out.tamsi = organization_section(raw.tamsi);
  out.dingtalk = organization_section(raw.dingtalk);
  // With no clients the field keeps its default instead of becoming an empty object; commands
  // below are treated the same way.
  if (!raw.oidc_static_clients.empty()) {
    out.oidc_static_clients = base::json::Value::empty_object();
    for (const auto& [name, client] : raw.oidc_static_clients) {
      // A client without an id keeps its entry under its name, with clientId holding the
      // default-built value.
      out.oidc_static_clients.set(
          name, base::json::Value::object({{"clientId", optional_text(client.client_id)}}));
    }
  }
  for (const auto& bridge : raw.bridges) {
    // Incomplete bridges are skipped and the order of the others is kept: of three bridges where
    // the second has no name, the first and third remain.
    if (!bridge.id || !bridge.name) continue;
    out.bridges.push_back({*bridge.id, *bridge.name, bridge.bot_prefixes});
  }
  // The section is sent whenever the document has one, even if none of its providers is complete.
  if (raw.workspaces) {
    matrix_core::WorkspacesSection w;
    w.bridge_provider = provider(raw.workspaces->bridge_provider);
    for (const auto& p : raw.workspaces->bridge_providers) {
      // Incomplete entries vanish from the list, so positions here need not match those in the raw
      // list.
      if (auto kept = provider(p)) w.bridge_providers.push_back(std::move(*kept));
    }
    // The named providers are single values, so an incomplete one becomes nullopt instead of being
    // skipped.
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

// Analytics are left alone here: the collector a homeserver names is taken only once an
// account of that homeserver is signed in.
base::Task<Reply<DiscoveredHomeserver>> matrix_discover_homeserver(std::shared_ptr<Call> call,
                                                                   HomeserverRequest request) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  // The scheme is checked before discovery starts, so a refused address is not contacted by this
  // command. Discovery then receives the text as typed, not the normalized form used for the
  // check.
  if (auto allowed = check_homeserver_scheme(request.homeserver); !allowed) {
    co_return core_failure(allowed.error());
  }
  auto discover = matrix_core::accounts::discover_homeserver(context->core, request.homeserver);
  auto found = co_await std::move(discover);
  if (!found) co_return core_failure(found.error());
  // The homeserver is the one discovery returned, which may differ from the typed text. Whether
  // OIDC is offered is taken from supports_sso, and no client id is given at this stage.
  co_return DiscoveredHomeserver{.homeserver = std::move(found->homeserver),
                                 .tamsi_config = front_end_config(found->config),
                                 .oidc_available = found->supports_sso,
                                 .oidc_client_id = std::nullopt};
}

// The signed-in account's application configuration, read afresh; usage analytics follow the
// collector it names (none when it names none), and are cleared when it cannot be had.
base::Task<Reply<matrix_core::TamsiConfig>> matrix_get_tamsi_config(std::shared_ptr<Call> call,
                                                                    ipc::NoArgs) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  // May be null when no manager is registered, hence the checks below; the configuration is still
  // read and returned in that case.
  auto analytics = analytics_of(call->app);
  auto read = matrix_core::accounts::effective_tamsi_config(context->core);
  auto config = co_await std::move(read);
  if (!config) {
    if (analytics) analytics->clear_configuration();
    co_return core_failure(config.error());
  }
  if (analytics) {
    // Uses the raw document, where the base URL is still optional text; the front end's form wraps
    // it in a JSON object.
    analytics->configure(config->analytics ? config->analytics->base_url : std::nullopt);
  }
  co_return front_end_config(*config);
}

}  // namespace

namespace session_parts {

void register_config_commands(ipc::CommandTable& table) {
  table.add(kDiscoverHomeserver, matrix_discover_homeserver);
  table.add(kGetTamsiConfig, matrix_get_tamsi_config);
}

}  // namespace session_parts
}  // namespace app::commands
